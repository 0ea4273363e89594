/*
 * The main window's context menus for the coefficient and output-file fields, its quantise and
 * module-options dialogs, its frequency-response window and its output-file save dialog. Pasting
 * into the coefficient field is redirected, so a clipboard holding a real-valued list opens the
 * quantise dialog with that list. Each dialog exists only once: asking for it again raises it, and
 * it is deleted on close. Accepting a dialog updates choices_ or design_ and then runs the check
 * pass through DoEx.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>

#include "app/response_window.h"
#include "app/window_look.h"
#include "engine/real_design.h"

namespace corvane {

using namespace look;

namespace {

using C = ControlId;

} // namespace

// The menu starts from Qt's own menu for the coefficient edit. The added entries are enabled or
// disabled from Running() when the menu is built, and they do not change while it is open.
QMenu* TMain::CreateCoefficientMenu() {
    QMenu* menu = static_cast<QLineEdit*>(Widget(C::CoefInp))->createStandardContextMenu();
    menu->addSeparator();
    // A real list pasted is offered for quantising rather than refused. Qt names the
    // standard Paste entry only in some versions; its shortcut shown after a tab marks it
    // in any language.
    const QString pasteKey =
        u'\t' + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* action : menu->actions()) {
        if (action->objectName() != QStringLiteral("edit-paste") &&
            !action->text().endsWith(pasteKey))
            continue;
        // Dropping the entry's existing connections stops the edit's own paste from running as
        // well, so only PasteIntoCoefficients decides what happens.
        action->disconnect();
        connect(action, &QAction::triggered, this, &TMain::PasteIntoCoefficients);
    }
    QAction* open = menu->addAction(QStringLiteral("Frequency response"));
    open->setShortcut(ResponseKey());
    connect(open, &QAction::triggered, this, &TMain::DoResponse);
    QAction* quantize = menu->addAction(QStringLiteral("Quantise a real-valued design\u2026"));
    quantize->setShortcut(QuantizeKey());
    quantize->setEnabled(!Running());
    // The lambda calls DoQuantize with no list, so the dialog starts from the field's text when
    // that text is a real list.
    connect(quantize, &QAction::triggered, this, [this] { DoQuantize(); });
    QAction* options = menu->addAction(QStringLiteral("Module options\u2026"));
    options->setShortcut(OptionsKey());
    options->setEnabled(!Running());
    connect(options, &QAction::triggered, this, &TMain::DoModuleOptions);
    return menu;
}

QMenu* TMain::CreateFileMenu() {
    QMenu* menu = static_cast<QLineEdit*>(Widget(C::FnInp))->createStandardContextMenu();
    menu->addSeparator();
    QAction* options = menu->addAction(QStringLiteral("Module options\u2026"));
    options->setShortcut(OptionsKey());
    options->setEnabled(!Running());
    connect(options, &QAction::triggered, this, &TMain::DoModuleOptions);
    return menu;
}

// A real-valued list is sent to the quantise dialog only when no run is working and after the
// first activation, the same conditions DoQuantize checks. Any other clipboard text is pasted as
// usual.
void TMain::PasteIntoCoefficients() {
    auto* edit = static_cast<QLineEdit*>(Widget(C::CoefInp));
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!Running() && !firstActivation_ && IsRealListText(pasted.toStdString())) {
        DoQuantize(pasted);
        return;
    }
    edit->paste();
}

// Returns the accepted design only while the field still holds its quantised list. It returns null
// when there is no design, when the field is marked red, or when the parsed coefficients differ,
// so editing one value drops the real-valued reference.
const QuantizedDesign* TMain::CurrentDesign() const {
    if (!design_ || model_[C::CoefInp].Red ||
        design_->Quantized.Coefficients != model_.Params.Coefficients)
        return nullptr;
    return &*design_;
}

void TMain::DoQuantize(std::optional<QString> reals) {
    if (Running() || firstActivation_) return;
    if (quantize_) {
        quantize_->raise();
        quantize_->activateWindow();
        return;
    }
    PullFromWidgets();
    // The dialog's list comes first from the pasted text, then from the field if it holds a real
    // list, and otherwise from the last accepted choice. Every other setting comes from that
    // choice or its defaults.
    RealDesignChoice initial = choices_.Real.value_or(RealDesignChoice{});
    if (reals)
        initial.Reals = reals->toStdString();
    else if (IsRealListText(model_[C::CoefInp].Text))
        initial.Reals = model_[C::CoefInp].Text;
    quantize_ = new QuantizeDialog(initial, this);
    quantize_->setAttribute(Qt::WA_DeleteOnClose);
    // The handler captures the dialog that emitted the signal. An accepted dialog with no design
    // changes nothing.
    connect(quantize_, &QDialog::accepted, this, [this, dialog = quantize_.data()] {
        if (dialog->Design()) AcceptDesign(dialog->Choice(), *dialog->Design());
    });
    quantize_->open();
}

// Stores the choice and the design, writes the integer list into the field, runs the field's check
// pass and then shows the response. Does nothing while a run works.
void TMain::AcceptDesign(const RealDesignChoice& choice, const QuantizedDesign& design) {
    if (Running()) return;
    choices_.Real = choice;
    design_ = design;
    // Replacing the selection keeps it one step of the edit's undo history (setText
    // would clear the history).
    auto* edit = static_cast<QLineEdit*>(Widget(C::CoefInp));
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    edit->insert(QString::fromStdString(IntegerListText(design.Quantized.Coefficients)));
    // The check pass runs before the response, so the response reads the new list from
    // model_.Params and CurrentDesign matches it.
    DoEx(C::CoefInp);
    DoResponse();
}

void TMain::DoModuleOptions() {
    if (Running() || firstActivation_) return;
    if (options_) {
        options_->raise();
        options_->activateWindow();
        return;
    }
    options_ = new ModuleOptionsDialog(choices_.Module, this);
    options_->setAttribute(Qt::WA_DeleteOnClose);
    connect(options_, &QDialog::accepted, this, [this, dialog = options_.data()] {
        const ModuleChoices chosen = dialog->Choices();
        const ModuleChoices& old = choices_.Module;
        // old refers to choices_.Module, so this comparison must come before the next line
        // overwrites it. Accepting unchanged options starts no new pass.
        const bool changed = chosen != old;
        choices_.Module = chosen;
        // Another interface or target counts other cells, and other files are to be written: both
        // actions are offered again.
        if (changed && !Running()) {
            PullFromWidgets();
            model_.RunState = kRunStateChanged;
            DoEx(std::nullopt);
        }
    });
    options_->open();
}

// Real-valued coefficients are passed only while CurrentDesign matches the field. Otherwise an
// empty vector makes the window show the integer list alone.
void TMain::ShowResponseOfList() {
    const QuantizedDesign* design = CurrentDesign();
    response_->ShowResponse(model_.Params.Coefficients, model_.Params.Decimation,
                            design ? design->Reals : std::vector<double>{});
}

// The window is built once and kept. Band edges moved in it are copied back into bands_, which the
// settings files store. A running job does not block it.
void TMain::DoResponse() {
    if (!response_) {
        response_ = new ResponseWindow(this);
        response_->SetBands(bands_);
        connect(response_, &ResponseWindow::BandsChanged, this,
                [this](const BandEdges& bands) { bands_ = bands; });
    }
    ShowResponseOfList();
    response_->show();
    response_->raise();
    response_->activateWindow();
}

void TMain::DoBrowse() {
    if (Running() || firstActivation_) return;
    PullFromWidgets();
    const std::optional<QString> chosen = AskOutputFile(Q(model_.Params.OutputFile));
    if (!chosen) return;
    model_[C::FnInp].Text = QDir::toNativeSeparators(*chosen).toStdString();
    PushToWidgets();
    DoEx(std::nullopt);
}

namespace {

// The save dialog keeps itself open while the chosen file's folder does not exist.
class OutputFileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    // Refuses to accept while the chosen file's folder is not an existing directory, so the dialog
    // stays open for the name to be corrected.
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !QFileInfo(QFileInfo(files.front()).absolutePath()).isDir()) return;
        QFileDialog::accept();
    }
};

} // namespace

void TMain::ConfigureSaveDialog(QFileDialog& dialog, HdlLanguage language) {
    const bool vhdl = language == HdlLanguage::Vhdl;
    dialog.setWindowTitle(QStringLiteral("Select output file"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // VHDL gives the suffix vhd with the filter *.vhd, and any other language gives v with *.v.
    // Overwrite confirmation stays on.
    dialog.setDefaultSuffix(vhdl ? QStringLiteral("vhd") : QStringLiteral("v"));
    dialog.setNameFilter(vhdl ? QStringLiteral("*.vhd") : QStringLiteral("*.v"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setSizeGripEnabled(true);
}

std::optional<QString> TMain::AskOutputFile(const QString& preset) {
    OutputFileDialog dialog(this);
    ConfigureSaveDialog(dialog, choices_.Module.Language);
    if (!preset.isEmpty()) {
        const QFileInfo info(preset);
        // The preset's folder becomes the start directory only if it exists; its file name is
        // preselected either way.
        if (info.absoluteDir().exists()) dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    // Returns nullopt on cancel or on an empty selection, and otherwise the first selected file.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

} // namespace corvane
