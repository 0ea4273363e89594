// The menu bar above the designed layout and its file actions, and the frame of menu bar,
// layout and status line.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <system_error>

#include "app/main_window.h"
#include "app/quantize_dialog.h"
#include "app/window_look.h"
#include "params/bounded_read.h"
#include "params/coefficient_list.h"

namespace corvane {

using namespace look;

namespace {

using C = ControlId;

// The text types come first, so they are the filter the open dialogs start with.
const QString kTextFilter = QStringLiteral("Text files (*.txt *.csv *.dat);;All files (*)");

} // namespace

void TMain::CreateMenuBar() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MenuBar"));
    // The designed layout's access keys take most letters; the menus use free ones.
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    // Each action gets its shortcut in window context and calls its slot on this window. The slot
    // parameter is generic so that it accepts the lambdas passed below.
    auto add = [this](QMenu* menu, const QString& text, const QKeySequence& key, auto slot) {
        QAction* action = menu->addAction(text);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(file, QStringLiteral("&Open coefficient file\u2026"), QKeySequence(Qt::CTRL | Qt::Key_O),
        [this] { DoOpenCoefficients(); });
    add(file, QStringLiteral("Open &real-coefficient file\u2026"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] { DoOpenRealCoefficients(); });
    file->addSeparator();
    add(file, QStringLiteral("Save settings &as\u2026"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { DoSaveSettingsAs(); });
    file->addSeparator();
    add(file, QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });

    QMenu* synthesis = menuBar_->addMenu(QStringLiteral("Synt&hesis"));
    synthesis->setObjectName(QStringLiteral("SynthesisMenu"));
    add(synthesis, QStringLiteral("&Quantise a real-valued design\u2026"), QuantizeKey(),
        [this] { DoQuantize(); });
    add(synthesis, QStringLiteral("&Module options\u2026"), OptionsKey(),
        [this] { DoModuleOptions(); });
    add(synthesis, QStringLiteral("&Frequency response"), ResponseKey(), [this] { DoResponse(); });
    // Actions that would change the parameters wait while a run reads them; the response
    // and Exit do not.
    for (QMenu* menu : {file, synthesis}) {
        // Gated actions are picked by their shortcut: every action except those bound to the
        // response key or to Ctrl+Q. Changing either shortcut therefore changes which actions are
        // gated.
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->shortcut() != ResponseKey() &&
                action->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_Q))
                runGated_.push_back(action);
        // The enabled states are refreshed only as a menu is about to show, not when a run starts
        // or ends.
        connect(menu, &QMenu::aboutToShow, this, &TMain::GateMenuActions);
    }
}

void TMain::GateMenuActions() {
    for (QAction* action : runGated_) action->setEnabled(!Running());
}

// A native menu bar sits outside the window and takes no height.
int TMain::MenuHeight() const {
    return menuBar_->isNativeMenuBar() ? 0 : menuBar_->sizeHint().height();
}

int TMain::StatusHeight() const {
    return statusTxt_->fontMetrics().height() + 6;
}

// Stacks the menu bar, the fixed-height designed layout and the status line. The status tool tip
// holds the full text, and the label shows that text cut to fit with an ellipsis.
void TMain::PlaceFrame() {
    const int top = MenuHeight();
    menuBar_->setGeometry(0, 0, width(), top);
    client_->setGeometry(0, top, width(), kDesignHeight);
    statusTxt_->setGeometry(0, top + kDesignHeight, width(), StatusHeight());
    const QString full = statusTxt_->toolTip();
    // The room is at least 1 pixel. For example, a window 600 wide with an indent of 10 leaves 600
    // - 20 - 4 = 576.
    const int room = std::max(1, width() - 2 * kStatusIndent - 4);
    statusTxt_->setText(statusTxt_->fontMetrics().elidedText(full, Qt::ElideRight, room));
}

std::optional<QString> TMain::AskFile(const QString& title, const QString& filter, bool save) {
    const QString path = save ? QFileDialog::getSaveFileName(this, title, QString(), filter)
                              : QFileDialog::getOpenFileName(this, title, QString(), filter);
    // The standard file dialogs return an empty path when cancelled.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

void TMain::DoOpenCoefficients() {
    if (Running() || firstActivation_) return;
    const std::optional<QString> path =
        AskFile(QStringLiteral("Open coefficient file"), kTextFilter, false);
    if (!path) return;
    const std::string name = QDir::toNativeSeparators(*path).toStdString();
    std::string content;
    int err = 0;
    const ReadResult read = ReadBounded(name, content, err);
    // Any read result other than Complete goes to the failure row, and the field stays unchanged.
    // A file that is too large is reported with the size limit; any other failure is reported with
    // the system's message for err.
    if (read != ReadResult::Complete) {
        failure_ = "Cannot read coefficients file '" + name + "': " +
                   (read == ReadResult::TooLarge ? std::string("larger than ") + kReadLimitText
                                                 : std::generic_category().message(err));
        // Clears a tip left by an earlier failure, so it does not describe this one.
        failureTip_.clear();
        PushToWidgets();
        return;
    }
    // Replacing the selection keeps the list one step of the edit's undo history.
    auto* edit = static_cast<QLineEdit*>(Widget(C::CoefInp));
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    edit->insert(QString::fromStdString(CoefficientFileText(content)));
    // The cursor returns to the start, so a long list is shown from its first value.
    edit->setCursorPosition(0);
    DoEx(C::CoefInp);
}

void TMain::DoOpenRealCoefficients() {
    if (Running() || firstActivation_) return;
    const std::optional<QString> path =
        AskFile(QStringLiteral("Open real-coefficient file"), kTextFilter, false);
    if (!path) return;
    // DoQuantize opens the dialog or raises the one already open, and the file is then loaded into
    // whichever dialog exists.
    DoQuantize();
    if (quantize_) quantize_->Load(*path);
}

// Writes the settings and extras pair to a chosen path without changing the window's own settings
// path or extras_. It has no run check of its own; it relies on its menu entry being gated.
void TMain::DoSaveSettingsAs() {
    if (firstActivation_) return;
    const std::optional<QString> chosen =
        AskFile(QStringLiteral("Save settings as"),
                QStringLiteral("Settings (*.INI *.ini);;All files (*)"), true);
    if (!chosen) return;
    PullFromWidgets();
    // The copy goes with its extras file, as the window's own settings do: both or neither.
    const std::string path = QDir::toNativeSeparators(*chosen).toStdString();
    // A copy, so the current choices and bands are added without altering extras_.
    SettingsExtras extras = extras_;
    ChoicesToExtras(choices_, extras);
    BandsToExtras(bands_, extras);
    Diagnostic problem;
    if (!CommitFiles({SettingsFileText(path, model_, CurrentGeometry()),
                      SettingsExtrasFileText(path, extras)},
                     &problem)) {
        // A failure that carries no message of its own gets a generic one naming the path.
        failure_ =
            problem.What.empty() ? "Cannot write the settings file '" + path + "'" : problem.What;
        failureTip_.clear();
        PushToWidgets();
    }
}

} // namespace corvane
