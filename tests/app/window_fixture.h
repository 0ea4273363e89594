#pragma once
// Drives the real window like a user: it is shown and activated, edits get the focus,
// keys are sent to them and buttons are pressed after taking the focus.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <string>

#include "app/control_captions.h"
#include "app/main_window.h"

namespace corvane::testing {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Processes events until `done` holds or `ms` pass; the final value of `done`.
template <class Pred> bool WaitFor(Pred done, int ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class WindowTest : public ::testing::Test {
  protected:
    using C = ControlId;

    void SetUp() override {
        App();
        ASSERT_TRUE(dir.isValid());
        settings = dir.filePath("corvane.INI");
    }
    void TearDown() override {
        if (win) win->close();
        win.reset();
        QApplication::processEvents();
    }

    // Creates the window (at `pos` when given) and lets it reach its first activation.
    void Start(std::optional<QPoint> pos = std::nullopt) {
        win = std::make_unique<TMain>(settings);
        if (pos) win->move(*pos);
        win->show();
        win->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return !win->FirstActivation(); }, 5000))
            << "the window was never activated";
        QApplication::processEvents();
    }

    // The menu bar's action `text` (access key "&" included); nullptr when there is none.
    QAction* MenuAction(const QString& text) const {
        for (QAction* top : win->MenuBar()->actions())
            if (top->menu())
                for (QAction* a : top->menu()->actions())
                    if (a->text() == text) return a;
        return nullptr;
    }

    QLineEdit* Edit(ControlId id) const { return static_cast<QLineEdit*>(win->Widget(id)); }
    QLabel* Label(ControlId id) const { return static_cast<QLabel*>(win->Widget(id)); }
    QAbstractButton* Button(ControlId id) const {
        return static_cast<QAbstractButton*>(win->Widget(id));
    }
    QComboBox* Combo(ControlId id) const { return static_cast<QComboBox*>(win->Widget(id)); }
    std::string Text(ControlId id) const { return Edit(id)->text().toStdString(); }
    std::string Caption(ControlId id) const { return Label(id)->text().toStdString(); }
    bool Shown(ControlId id) const { return !win->Widget(id)->isHidden(); }
    bool Offered(ControlId id) const { return Shown(id) && win->Widget(id)->isEnabled(); }
    bool Focused(ControlId id) const { return QApplication::focusWidget() == win->Widget(id); }
    bool Red(ControlId id) const {
        return Edit(id)->palette().color(QPalette::Base) != win->palette().color(QPalette::Base);
    }

    // The colour a label's text is drawn in.
    static QColor TextColor(const QLabel* label) {
        return label->palette().color(label->foregroundRole());
    }

    void Key(QWidget* w, int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    }
    // Focuses the edit, replaces its text and presses Enter in it.
    void TypeEnter(ControlId id, const QString& text) {
        Edit(id)->setFocus(Qt::MouseFocusReason);
        Edit(id)->setText(text);
        Key(Edit(id), Qt::Key_Return, QStringLiteral("\r"));
    }
    // Focuses the edit and types `text` over its content, without leaving it.
    void Type(ControlId id, const QString& text) {
        Edit(id)->setFocus(Qt::MouseFocusReason);
        Edit(id)->selectAll();
        QTest::keyClicks(Edit(id), text);
    }
    // Alt+`key` as the keyboard delivers it, to the widget with the focus. A button's
    // access key presses it visibly and clicks a moment later; this waits for the click.
    void AccessKey(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : win.get(), key, Qt::AltModifier);
        ASSERT_TRUE(WaitFor(
            [&] { return !Button(C::CalcBut)->isDown() && !Button(C::GenBut)->isDown(); }, 5000));
    }
    // A mouse click: the button takes the focus first, then clicks if it still can.
    void Press(ControlId id) {
        Button(id)->setFocus(Qt::MouseFocusReason);
        if (Button(id)->isEnabled() && !Button(id)->isHidden()) Button(id)->click();
    }
    void PressAndWait(ControlId id) {
        Press(id);
        ASSERT_TRUE(WaitFor([&] { return !win->Running(); })) << "the run did not end";
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    QString settings;
    std::unique_ptr<TMain> win;
};

} // namespace corvane::testing
