// The desktop program: one window, open until it is closed.
#include <QApplication>

#include "app/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    corvane::TMain window;
    window.show();
    return QApplication::exec();
}
