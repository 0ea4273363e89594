#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "app/module_options_dialog.h"
#include "app/quantize_dialog.h"
#include "app/response_window.h"
#include "app/settings_location.h"
#include "engine/module_files.h"
#include "engine/quantize.h"
#include "engine/real_design.h"
#include "engine/synthesis_run.h"
#include "params/coefficient_list.h"
#include "params/display_text.h"

namespace corvane {
namespace {

using C = ControlId;
using K = ControlKind;

// The layout's design size: client area at 96 dpi (Qt's logical pixels).
constexpr int kDesignWidth = 387;
constexpr int kDesignHeight = 345;
constexpr int kLabelHeight = 13;
constexpr int kDesignAscent = 11; // Tahoma at 11 pixels

const QColor kRefusedBase(255, 96, 96);
const QColor kRedText(Qt::red);

// Tahoma 8 pt is what the layout was measured with. Debian's fonts-wine carries a
// metric-compatible Tahoma outside the fontconfig paths, so it is loaded directly.
// Only the regular face: its bold companion renders wide and thin at 11 pixels,
// while the bold that Qt derives from the regular face looks right.
QString DesignFontFamily() {
    static const QString family = [] {
        if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
            return QStringLiteral("Tahoma");
        for (const char* dir : {"/usr/share/wine/fonts", "/usr/share/fonts/truetype/wine",
                                "/usr/local/share/wine/fonts", "/opt/wine/share/wine/fonts"}) {
            const int id = QFontDatabase::addApplicationFont(QDir(dir).filePath("tahoma.ttf"));
            if (id < 0) continue;
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) return families.front();
        }
        return QString();
    }();
    return family;
}

QFont DesignFont() {
    QFont font;
    const QString family = DesignFontFamily();
    if (!family.isEmpty()) font.setFamily(family);
    font.setPixelSize(11); // 8 pt at 96 dpi
    return font;
}

// A label whose access key has no target still shows the underlined letter but does
// nothing; Qt would print the "&" literally, so such labels are drawn as rich text.
QString UnderlinedAccessKey(const QString& caption) {
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar ch = caption[i];
        if (ch == u'&' && i + 1 < caption.size()) {
            const QString next = QString(caption[++i]).toHtmlEscaped();
            out += caption[i] == u'&' ? next : QStringLiteral("<u>") + next + "</u>";
        } else {
            out += QString(ch).toHtmlEscaped();
        }
    }
    return out;
}

// Labels were placed for the designed font's ascent; a font with a smaller ascent
// gets its text moved down so that it stays on the baseline of the edits beside it.
void AlignToDesignBaseline(QLabel* label) {
    const int shift = std::max(0, kDesignAscent - label->fontMetrics().ascent());
    label->setContentsMargins(0, shift, 0, 0);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A column or row pasted from a spreadsheet or a numeric tool brings line breaks and
// tabs; the coefficient edit turns them into the list notation as they arrive, keeping
// the cursor behind the pasted text. Texts the window puts there itself (a settings
// line) are shown as they are, as the pass read them.
class ColumnPaste final : public QValidator {
  public:
    ColumnPaste(const bool& pushing, QObject* parent) : QValidator(parent), pushing_(pushing) {}
    State validate(QString& input, int& pos) const override {
        if (pushing_) return Acceptable;
        const bool column = std::any_of(input.cbegin(), input.cend(), [](QChar c) {
            return c == u'\n' || c == u'\r' || c == u'\t';
        });
        if (!column) return Acceptable;
        size_t position = static_cast<size_t>(input.left(pos).toUtf8().size());
        const std::string list = ColumnToList(input.toStdString(), &position);
        input = QString::fromStdString(list);
        pos = static_cast<int>(
            QString::fromUtf8(list.data(), static_cast<qsizetype>(position)).size());
        return Acceptable;
    }

  private:
    const bool& pushing_;
};

// Every reason the window shows passes through here: typed or read text in it may hold
// control characters or bytes that are not UTF-8.
QString Message(const std::string& s) {
    return Q(EscapedText(s));
}

// The first stored choice the window leaves at its default because it cannot use the
// value: "line N: key why"; empty when every one is used.
std::string UnusedExtra(const SettingsExtras& extras, const DesignChoices& used) {
    auto range = [](int64_t low, int64_t high) {
        return "takes a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    };
    for (const SettingsExtras::Entry& e : extras.Entries()) {
        const std::string& v = e.Value;
        std::string why;
        if (e.Key == kExtraInterface && v != "enable" && v != "axis") {
            why = "takes enable or axis";
        } else if (e.Key == kExtraTestSamples && !used.Module.Testbench) {
            why = range(1, kMaxBenchSamples);
        } else if (e.Key == kExtraLsbMode && !used.Module.Convergent) {
            why = "takes convergent";
        } else if (e.Key == kExtraCoefficientBits &&
                   !WholeNumber(v, kMinCoefficientBits, kMaxCoefficientBits)) {
            why = range(kMinCoefficientBits, kMaxCoefficientBits);
        } else if (e.Key == kExtraScale && v != "peak" && v != "dc") {
            why = "takes peak or dc";
        } else if (e.Key == kExtraTarget && v != "asic" && v != "fpga") {
            why = "takes asic or fpga";
        } else if ((e.Key == kExtraMaxAdderDepth || e.Key == kExtraFpgaFamily) &&
                   used.Module.Target != Target::Fpga) {
            return "line " + std::to_string(e.Line) + ": " + std::string(e.Key) +
                   " goes with target=fpga";
        } else if (e.Key == kExtraMaxAdderDepth && !WholeNumber(v, 0, kMaxAdderDepthValue)) {
            why = range(0, kMaxAdderDepthValue);
        } else if (e.Key == kExtraFpgaFamily && v != "generic" && v != "xc7") {
            why = "takes generic or xc7";
        } else if (e.Key == kExtraRealCoefficients && !used.Real) {
            // With the bits and scaling the window took (their defaults where refused).
            const auto* bits = extras.Find(kExtraCoefficientBits);
            const auto* scale = extras.Find(kExtraScale);
            QuantizedDesign design;
            std::string error;
            const std::optional<int64_t> bitCount =
                bits ? WholeNumber(bits->Value, kMinCoefficientBits, kMaxCoefficientBits)
                     : std::nullopt;
            QuantizeRealText(v, bitCount ? static_cast<int>(*bitCount) : kDefaultCoefficientBits,
                             scale && scale->Value == "dc" ? ScaleMode::Dc : ScaleMode::Peak,
                             design, error);
            return "line " + std::to_string(e.Line) + ": " + std::string(e.Key) + ": " + error;
        }
        if (!why.empty())
            return "line " + std::to_string(e.Line) + ": " + std::string(e.Key) + " " + why +
                   ", not " + QuotedText(v);
    }
    return {};
}

// `text` with every `from` replaced by `to`.
std::string ReplacedText(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

const std::array<QString, 4>& TMain::CaptionTexts() {
    static const std::array<QString, 4> texts{
        QStringLiteral("Corvane"),
        QStringLiteral("Corvane - multiplier-less FIR filters in Verilog"),
        QStringLiteral("Corvane - made by the Corvane developers"),
        QStringLiteral("Corvane " CORVANE_VERSION " - check every generated module"),
    };
    return texts;
}

TMain::TMain(QString settingsPath, QWidget* parent)
    : QWidget(parent), settingsPath_(std::move(settingsPath)) {
    setObjectName(QStringLiteral("Main"));
    setFont(DesignFont());
    // The background in the button-face colour; the roles stay those of a window, so
    // that labels draw with the window-text colour that red messages replace.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    // Fixed height; it can only be widened.
    resize(kDesignWidth, kDesignHeight);
    setMinimumSize(kDesignWidth, kDesignHeight);
    setMaximumHeight(kDesignHeight);

    CreateControls();
    PushToWidgets();
    Widget(C::IntInp)->setFocus(); // the initial focus; the first activation moves it

    timer1_ = new QTimer(this);
    timer1_->setInterval(2500);
    connect(timer1_, &QTimer::timeout, this, &TMain::DoTmr);
    timer1_->start();
}

TMain::~TMain() {
    StopRun();
}

void TMain::CreateControls() {
    for (size_t i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = Info(static_cast<ControlId>(i));
        QWidget* w = nullptr;
        switch (info.Kind) {
        case K::Label: {
            auto* label = new QLabel(this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setTextFormat(Qt::PlainText);
            if (info.Bold) {
                QFont bold = font();
                bold.setBold(true);
                label->setFont(bold);
            }
            AlignToDesignBaseline(label);
            w = label;
            break;
        }
        case K::Edit: {
            auto* edit = new QLineEdit(this);
            // Qt's line edits pad more than the designed ones; narrow the padding so that
            // the designed widths hold their texts.
            edit->setTextMargins(-1, 0, -1, 0);
            // Qt cuts an edit's text at 32767 characters by default; a list of a few
            // thousand coefficients or a long path must arrive whole.
            edit->setMaxLength(std::numeric_limits<int>::max());
            if (info.Id == C::CoefInp) edit->setValidator(new ColumnPaste(pushing_, edit));
            if (info.ReadOnly) {
                edit->setReadOnly(true);
                edit->setFocusPolicy(Qt::ClickFocus); // no tab stop
            }
            edit->installEventFilter(this);
            w = edit;
            break;
        }
        case K::CheckBox: {
            auto* box = new QCheckBox(QString::fromUtf8(info.Caption), this);
            connect(box, &QCheckBox::clicked, this, [this, id = info.Id] { DoEx(id); });
            w = box;
            break;
        }
        case K::ComboBox: {
            auto* combo = new QComboBox(this);
            combo->setEditable(false);
            for (const char* item : info.Items)
                if (item) combo->addItem(QString::fromUtf8(item));
            connect(combo, &QComboBox::activated, this, [this, id = info.Id] { DoEx(id); });
            w = combo;
            break;
        }
        case K::Button: {
            auto* button = new QPushButton(QString::fromUtf8(info.Caption), this);
            button->setAutoDefault(false);
            button->installEventFilter(this); // Enter clicks it, as Space does
            if (info.Id == C::FnBut) {
                connect(button, &QPushButton::clicked, this, [this] { DoBrowse(); });
            } else {
                connect(button, &QPushButton::clicked, this, [this, id = info.Id] { DoGen(id); });
                // A button's own access key works only while it is shown and enabled;
                // otherwise Alt+letter falls through to the edit being typed in and types
                // the letter. The window's shortcut is always the action: DoGen runs the
                // pending pass, then acts if the action is offered.
                const QKeySequence key = QKeySequence::mnemonic(button->text());
                button->setShortcut(QKeySequence());
                auto* access = new QShortcut(key, this);
                access->setAutoRepeat(false);
                connect(access, &QShortcut::activated, this, [this, id = info.Id] { DoGen(id); });
            }
            w = button;
            break;
        }
        }
        w->setObjectName(QString::fromUtf8(info.Name));
        if (info.Kind == K::Label) w->setFocusPolicy(Qt::NoFocus);
        widgets_[i] = w;
    }

    // Access keys of labels: a label with a target focuses it; one without only shows
    // the underline.
    for (size_t i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = Info(static_cast<ControlId>(i));
        if (info.Kind != K::Label) continue;
        auto* label = static_cast<QLabel*>(widgets_[i]);
        const QString caption = QString::fromUtf8(info.Caption);
        if (info.FocusTarget != C::Count) {
            label->setBuddy(Widget(info.FocusTarget));
            label->setText(caption);
        } else if (caption.contains(u'&')) {
            label->setTextFormat(Qt::RichText);
            label->setText(UnderlinedAccessKey(caption));
        } else {
            label->setText(caption);
        }
    }

    std::vector<const ControlInfo*> tabbed;
    for (size_t i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = Info(static_cast<ControlId>(i));
        if (info.TabOrder >= 0 && !info.ReadOnly) tabbed.push_back(&info);
    }
    std::sort(tabbed.begin(), tabbed.end(),
              [](const ControlInfo* a, const ControlInfo* b) { return a->TabOrder < b->TabOrder; });
    for (size_t i = 1; i < tabbed.size(); ++i)
        setTabOrder(Widget(tabbed[i - 1]->Id), Widget(tabbed[i]->Id));

    // The frequency response opens from the coefficient edit's context menu and Ctrl+R;
    // neither changes the window's layout.
    QWidget* coefficients = Widget(C::CoefInp);
    coefficients->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(coefficients, &QWidget::customContextMenuRequested, this,
            [this, coefficients](const QPoint& pos) {
                std::unique_ptr<QMenu> menu(CreateCoefficientMenu());
                menu->exec(coefficients->mapToGlobal(pos));
            });
    auto* responseKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(responseKey, &QShortcut::activated, this, &TMain::DoResponse);
    // The quantise and module-options dialogs, the same way: menus and shortcuts only.
    auto* quantizeKey = new QShortcut(QuantizeKey(), this);
    connect(quantizeKey, &QShortcut::activated, this, [this] { DoQuantize(); });
    auto* optionsKey = new QShortcut(OptionsKey(), this);
    connect(optionsKey, &QShortcut::activated, this, &TMain::DoModuleOptions);
    QWidget* file = Widget(C::FnInp);
    file->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(file, &QWidget::customContextMenuRequested, this, [this, file](const QPoint& pos) {
        std::unique_ptr<QMenu> menu(CreateFileMenu());
        menu->exec(file->mapToGlobal(pos));
    });

    // Two lines of this window beside the model: the reason of a failed run, shown in
    // red in the cell-count row, and the latency of the last successful run.
    failTxt_ = new QLabel(this);
    failTxt_->setObjectName(QStringLiteral("FailTxt"));
    failTxt_->setTextFormat(Qt::PlainText);
    failTxt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette red = failTxt_->palette();
    red.setColor(QPalette::WindowText, kRedText);
    failTxt_->setPalette(red);
    failTxt_->hide();
    AlignToDesignBaseline(failTxt_);
    progTxt_ = new QLabel(this);
    progTxt_->setObjectName(QStringLiteral("ProgTxt"));
    progTxt_->setTextFormat(Qt::PlainText);
    progTxt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    progTxt_->hide();
    AlignToDesignBaseline(progTxt_);
    latTxt_ = new QLabel(this);
    latTxt_->setObjectName(QStringLiteral("LatTxt"));
    latTxt_->setTextFormat(Qt::PlainText);
    latTxt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    latTxt_->hide();
    AlignToDesignBaseline(latTxt_);
    writtenTxt_ = new QLabel(this);
    writtenTxt_->setObjectName(QStringLiteral("WrittenTxt"));
    writtenTxt_->setTextFormat(Qt::PlainText);
    writtenTxt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    writtenTxt_->hide();
    AlignToDesignBaseline(writtenTxt_);
}

std::optional<ControlId> TMain::IdOf(const QObject* object) const {
    for (size_t i = 0; i < kControlCount; ++i)
        if (widgets_[i] == object) return static_cast<ControlId>(i);
    return std::nullopt;
}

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
        action->disconnect();
        connect(action, &QAction::triggered, this, &TMain::PasteIntoCoefficients);
    }
    QAction* open = menu->addAction(QStringLiteral("Frequency response"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(open, &QAction::triggered, this, &TMain::DoResponse);
    QAction* quantize = menu->addAction(QStringLiteral("Quantise a real-valued design\u2026"));
    quantize->setShortcut(QuantizeKey());
    quantize->setEnabled(!Running());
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

void TMain::PasteIntoCoefficients() {
    auto* edit = static_cast<QLineEdit*>(Widget(C::CoefInp));
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!Running() && !firstActivation_ && IsRealListText(pasted.toStdString())) {
        DoQuantize(pasted);
        return;
    }
    edit->paste();
}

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
    RealDesignChoice initial = choices_.Real.value_or(RealDesignChoice{});
    if (reals)
        initial.Reals = reals->toStdString();
    else if (IsRealListText(model_[C::CoefInp].Text))
        initial.Reals = model_[C::CoefInp].Text;
    quantize_ = new QuantizeDialog(initial, this);
    quantize_->setAttribute(Qt::WA_DeleteOnClose);
    connect(quantize_, &QDialog::accepted, this, [this, dialog = quantize_.data()] {
        if (dialog->Design()) AcceptDesign(dialog->Choice(), *dialog->Design());
    });
    quantize_->open();
}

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

void TMain::ShowResponseOfList() {
    const QuantizedDesign* design = CurrentDesign();
    response_->ShowResponse(model_.Params.Coefficients, model_.Params.Decimation,
                            design ? design->Reals : std::vector<double>{});
}

void TMain::DoResponse() {
    if (!response_) response_ = new ResponseWindow(this);
    ShowResponseOfList();
    response_->show();
    response_->raise();
    response_->activateWindow();
}

void TMain::PullFromWidgets() {
    for (size_t i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = Info(static_cast<ControlId>(i));
        Control& c = model_[info.Id];
        switch (info.Kind) {
        case K::Edit:
            c.Text = static_cast<QLineEdit*>(widgets_[i])->text().toStdString();
            break;
        case K::CheckBox:
            c.Checked = static_cast<QCheckBox*>(widgets_[i])->isChecked();
            break;
        case K::ComboBox:
            c.ItemIndex = static_cast<QComboBox*>(widgets_[i])->currentIndex();
            break;
        case K::Label:
        case K::Button:
            break;
        }
    }
}

const std::string& TMain::ConvergentRatioRefusal() {
    static const std::string why = "\"Round ties to even\" (Module options): convergent rounding "
                                   "needs an internal strip ratio of 0";
    return why;
}

void TMain::RefuseChoiceConflicts() {
    // Internal stripping would leave out the columns a tie is read from: refused before a
    // run, in the ratio's field, as long as both are chosen. A field already refused for
    // its own reason keeps that reason.
    DesignParameters p = model_.Params;
    p.ConvergentOutput = choices_.Module.Convergent;
    Control& ratio = model_[C::IntInp];
    if (!ConvergentRounding(p) || p.InternalStripRatio <= 0.0 || ratio.Red || model_[C::LSBinp].Red)
        return;
    ratio.Red = true;
    ratio.Reason = ConvergentRatioRefusal();
    model_[C::CalcBut].Enabled = false;
    model_[C::GenBut].Enabled = false;
}

void TMain::PushToWidgets() {
    const bool wasPushing = std::exchange(pushing_, true);
    RefuseChoiceConflicts();
    if (model_.RunState == kRunStateChanged) {
        latency_ = -1; // belongs to other parameters
        written_.clear();
    }
    for (size_t i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = Info(static_cast<ControlId>(i));
        const Control& c = model_[info.Id];
        QWidget* w = widgets_[i];
        switch (info.Kind) {
        case K::Label: {
            auto* label = static_cast<QLabel*>(w);
            // Only the derived-value labels change their text.
            if (label->textFormat() == Qt::PlainText && label->text() != Q(c.Text) &&
                info.FocusTarget == C::Count)
                label->setText(Q(c.Text));
            QPalette pal = label->palette();
            const QColor want = c.RedFont ? kRedText : palette().color(QPalette::WindowText);
            if (pal.color(QPalette::WindowText) != want) {
                pal.setColor(QPalette::WindowText, want);
                label->setPalette(pal);
            }
            label->setToolTip(Message(c.Reason));
            break;
        }
        case K::Edit: {
            auto* edit = static_cast<QLineEdit*>(w);
            if (edit->text() != Q(c.Text)) {
                edit->setText(Q(c.Text));
                // Like the designed edits, one that is not being typed in shows its
                // text from the start.
                if (!edit->hasFocus()) edit->setCursorPosition(0);
            }
            QPalette pal = edit->palette();
            const QColor want = c.Red ? kRefusedBase : palette().color(QPalette::Base);
            if (pal.color(QPalette::Base) != want) {
                pal.setColor(QPalette::Base, want);
                edit->setPalette(pal);
            }
            QString tip = Message(c.Reason);
            if (info.Id == C::CoefInp && c.Red && IsRealListText(c.Text))
                tip += QStringLiteral("\nA real-valued design: %1 or the context menu quantises it")
                           .arg(QuantizeKey().toString(QKeySequence::NativeText));
            edit->setToolTip(tip);
            break;
        }
        case K::CheckBox:
            static_cast<QCheckBox*>(w)->setChecked(c.Checked);
            break;
        case K::ComboBox:
            static_cast<QComboBox*>(w)->setCurrentIndex(c.ItemIndex);
            break;
        case K::Button:
            break;
        }
        w->setEnabled(c.Enabled);
        w->setHidden(!c.Visible);
    }

    // A failed run's reason takes the cell-count row until the next pass.
    const bool failed = !failure_.empty();
    failTxt_->setHidden(!failed);
    failTxt_->setToolTip(Message(failureTip_.empty() ? failure_ : failureTip_));
    if (failed)
        for (ControlId id : {C::CntTxt, C::InvCnt, C::HaCnt, C::FaCnt, C::FfCnt})
            Widget(id)->hide();
    // While a run works, the same row shows how far it is.
    const bool progressShown = Running() && !progress_.isEmpty();
    progTxt_->setHidden(!progressShown);
    progTxt_->setText(progress_);
    if (progressShown)
        for (ControlId id : {C::CntTxt, C::InvCnt, C::HaCnt, C::FaCnt, C::FfCnt})
            Widget(id)->hide();
    const bool latencyShown = !failed && latency_ >= 0 && model_[C::CntTxt].Visible &&
                              !model_[C::CalcBut].Visible && model_.RunState != kRunStateChanged;
    latTxt_->setHidden(!latencyShown);
    if (latency_ >= 0) {
        latTxt_->setText(latency_ == 1 ? QStringLiteral("latency 1 sample")
                                       : QStringLiteral("latency %1 samples").arg(latency_));
        latTxt_->setToolTip(
            QStringLiteral("The output shows y[n-%1] while x[n] is the input sample")
                .arg(latency_));
    }
    // After a Generate, the Generate button's place says which files were written.
    const bool writtenShown = latencyShown && !written_.empty() && !model_[C::GenBut].Visible;
    writtenTxt_->setHidden(!writtenShown);
    QStringList paths;
    for (const FileTarget& f : written_) paths << Q(EscapedText(f.Path));
    writtenTxt_->setToolTip(QStringLiteral("Written:\n") + paths.join(u'\n'));
    PlaceControls();
    // Every pass ends here: the response follows the valid coefficient list.
    if (response_ && response_->isVisible()) ShowResponseOfList();
    pushing_ = wasPushing;
}

void TMain::PlaceControls() {
    const int dx = std::max(0, width() - kDesignWidth);
    for (size_t i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = Info(static_cast<ControlId>(i));
        QWidget* w = widgets_[i];
        int left = info.Left;
        int width = info.Width;
        int height = info.Height;
        if (info.StretchRight) width += dx;
        if (info.MoveWithRight) left += dx;
        if (info.Kind == K::Label) {
            // Labels size themselves to their text.
            const QSize hint = w->sizeHint();
            width = std::max(1, hint.width());
            height = std::max(kLabelHeight, hint.height());
        } else if (info.Kind == K::CheckBox) {
            width = std::max(width, w->sizeHint().width());
        }
        w->setGeometry(left, info.Top, width, height);
    }
    // The area and power results are numbers of up to 15 digits, more than their
    // designed width shows: each grows to its text and its unit labels move along;
    // units pushed past the right edge widen the window by as much.
    int widen = 0;
    auto fit = [&](C result, std::initializer_list<C> units) {
        auto* edit = static_cast<QLineEdit*>(Widget(result));
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        const QMargins margins = edit->textMargins();
        const int needed = edit->fontMetrics().boundingRect(edit->text()).width() + 2 * frame +
                           2 * 2 + margins.left() + margins.right();
        const int grow = std::max(0, needed - edit->width());
        if (grow == 0) return;
        edit->resize(edit->width() + grow, edit->height());
        for (C unit : units) {
            QWidget* label = Widget(unit);
            label->move(label->x() + grow, label->y());
            if (label->geometry().right() >= width()) widen = std::max(widen, grow);
        }
    };
    fit(C::ARes, {C::SqmmTxt});
    fit(C::PRes, {C::uWTxt, C::MHzTxt});
    if (widen > 0) resize(width() + widen, height());

    const QRect calc = Widget(C::CalcBut)->geometry();
    const QRect gen = Widget(C::GenBut)->geometry();
    const QRect cnt = Widget(C::CntTxt)->geometry();
    const int latencyWidth = std::max(calc.width(), latTxt_->sizeHint().width());
    latTxt_->setGeometry(calc.left(), cnt.top(), latencyWidth, cnt.height());
    const bool rightFree = Widget(C::CalcBut)->isHidden() && latTxt_->isHidden();
    const int failRight = rightFree ? gen.right() : calc.left() - 5;
    const int failWidth = std::max(1, failRight - cnt.left() + 1);
    failTxt_->setGeometry(cnt.left(), cnt.top(), failWidth, cnt.height());
    progTxt_->setGeometry(cnt.left(), cnt.top(), failWidth, cnt.height());
    failTxt_->setText(
        failTxt_->fontMetrics().elidedText(Message(failure_), Qt::ElideMiddle, failWidth));

    // The names of the files written, or what they are, or how many: whichever fits.
    const int writtenWidth = std::max(1, width() - gen.left() - 4);
    writtenTxt_->setGeometry(gen.left(), gen.top() + 3, writtenWidth, cnt.height());
    QStringList names;
    for (const FileTarget& f : written_) names << QFileInfo(Q(EscapedText(f.Path))).fileName();
    const QString all = QStringLiteral("wrote ") + names.join(QStringLiteral(", "));
    const QStringList texts =
        written_.size() > 1
            ? QStringList{all, QStringLiteral("wrote module, testbench, vectors"),
                          QStringLiteral("module + testbench"),
                          QStringLiteral("wrote %1 files").arg(written_.size())}
            : QStringList{all, QStringLiteral("wrote the module"), QStringLiteral("wrote module")};
    QString shown = texts.back();
    for (const QString& text : texts)
        if (writtenTxt_->fontMetrics().horizontalAdvance(text) <= writtenWidth) {
            shown = text;
            break;
        }
    writtenTxt_->setText(shown);
}

void TMain::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlaceControls();
}

bool TMain::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) DoAct();
    return QWidget::event(e);
}

bool TMain::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::FocusOut && e->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, e);
    const std::optional<ControlId> id = IdOf(watched);
    if (id && Info(*id).Kind == K::Button && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return QWidget::eventFilter(watched, e);
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
    if (!id || Info(*id).Kind != K::Edit) return QWidget::eventFilter(watched, e);

    if (e->type() == QEvent::FocusOut) {
        // Leaving the window (another application, a popup) is not leaving the edit.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (Info(*id).HasDoKey && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason)
            DoEx(*id);
        return QWidget::eventFilter(watched, e);
    }

    const auto* key = static_cast<QKeyEvent*>(e);
    if (*id == C::CoefInp && key->matches(QKeySequence::Paste) &&
        IsRealListText(QGuiApplication::clipboard()->text().toStdString())) {
        PasteIntoCoefficients();
        return true;
    }
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QWidget::eventFilter(watched, e);
    PullFromWidgets();
    const std::optional<ControlId> next = model_.DoKey(*id, '\r');
    if (!next) return QWidget::eventFilter(watched, e);
    // Moving the focus runs the pass for the edit that is left.
    Widget(*next)->setFocus(Qt::TabFocusReason);
    return true;
}

void TMain::DoAct() {
    if (!firstActivation_) return;
    firstActivation_ = false;
    // Number texts are made locale-independently; this keeps the C library's own
    // conversions on "." as well (QApplication adopts the user's locale at start).
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());

    if (settingsPath_.isEmpty())
        settingsPath_ = ChooseSettingsPath(QCoreApplication::applicationFilePath());
    PullFromWidgets();
    WindowGeometry geometry;
    const std::string path = QDir::toNativeSeparators(settingsPath_).toStdString();
    ReadSettings(path, model_, geometry);
    // The choices beside the settings file. A damaged one leaves them at their defaults
    // (a value the window cannot use, that one) while the fields are read as usual; the
    // failure row says so until the next check, as the command line stops there.
    std::string extrasError, consequence;
    const ExtrasRead read = ReadSettingsExtras(path, extras_, extrasError);
    if (read != ExtrasRead::Read) {
        extras_ = SettingsExtras();
        consequence = "The module options and the real-valued design are at their defaults";
    }
    choices_ = ChoicesFromExtras(extras_);
    const std::string whole = SettingsExtrasPath(path);
    if (read == ExtrasRead::Read) {
        if (const std::string unused = UnusedExtra(extras_, choices_); !unused.empty()) {
            extrasError = "Settings extras file '" + whole + "' " + unused;
            consequence = "That choice is at its default";
        }
    }
    if (!extrasError.empty()) {
        // The row has room for the file's name, the line and what is wrong; the tool tip
        // names the whole path and what follows from it.
        const std::string lead = "Settings extras file '" + whole + "' ";
        const std::string name = QFileInfo(Q(whole)).fileName().toStdString();
        failure_ = extrasError.starts_with(lead) ? name + " " + extrasError.substr(lead.size())
                                                 : ReplacedText(extrasError, whole, name);
        failureTip_ =
            extrasError + "\n" + consequence + "; the file is written anew when the window closes.";
    }
    if (choices_.Real) {
        QuantizedDesign design;
        std::string error;
        if (QuantizeRealText(choices_.Real->Reals, choices_.Real->Bits, choices_.Real->Mode, design,
                             error))
            design_ = std::move(design);
    }
    ApplyGeometry(geometry);
    model_.DoEx(std::nullopt);
    PushToWidgets();
    Widget(C::CoefInp)->setFocus(Qt::OtherFocusReason);
    captionStep_ = 0;
    DoTmr();
}

void TMain::DoTmr() {
    ++captionStep_;
    switch (captionStep_) {
    case 1:
        setWindowTitle(CaptionTexts()[0]);
        break;
    case 3:
    case 4:
    case 5:
        setWindowTitle(CaptionTexts()[captionStep_ - 2]);
        break;
    case 6:
        captionStep_ = 0;
        break;
    default:
        break;
    }
}

void TMain::DoEx(std::optional<ControlId> sender) {
    // No pass while a run reads the parameters, while the widgets are being updated,
    // or before the settings have been read.
    if (Running() || pushing_ || firstActivation_) return;
    PullFromWidgets();
    failure_.clear();
    failureTip_.clear();
    model_.DoEx(sender);
    PushToWidgets();
}

void TMain::DoGen(ControlId sender) {
    if (Running() || firstActivation_) return;
    // An access key clicks without taking the focus, so the edit being typed in has not
    // been left yet: its pass runs first, and the run takes what the window shows.
    if (const std::optional<ControlId> typing = IdOf(focusWidget());
        typing && Info(*typing).HasDoKey)
        DoEx(*typing);
    PullFromWidgets();
    // The button may have been withdrawn by that pass or by the one its own focus
    // change started.
    const bool offered = sender == C::GenBut ? model_.GenerateOffered() : model_.CalculateOffered();
    if (!offered) return;
    failure_.clear();
    failureTip_.clear();
    model_.DoGen(sender);
    PushToWidgets();

    cancel_.store(false);
    const uint64_t serial = ++runSerial_;
    written_.clear();
    worker_ = std::thread([this, serial, params = model_.Params, module = choices_.Module] {
        CostCounters counters;
        auto progress = [this, serial](RunPhase phase, double fraction) {
            QMetaObject::invokeMethod(
                this, [this, serial, phase, fraction] { ShowProgress(serial, phase, fraction); },
                Qt::QueuedConnection);
        };
        GeneratedFiles run = GenerateModuleFiles(params, module, counters, &cancel_, progress);
        // Posted to the window's thread; dropped if the window is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, serial, run = std::move(run), counters] {
                RunEnded(serial, run.Outcome, counters, run.Written);
            },
            Qt::QueuedConnection);
    });
}

void TMain::ShowProgress(uint64_t serial, RunPhase phase, double fraction) {
    if (serial != runSerial_ || !worker_.joinable()) return; // from a run that has ended
    progress_ = QStringLiteral("%1 %2%")
                    .arg(QString::fromUtf8(PhaseName(phase)))
                    .arg(static_cast<int>(std::lround(fraction * 100.0)));
    // The counts of the row are hidden while a run works; only the label changes.
    progTxt_->setText(progress_);
    progTxt_->show();
}

void TMain::RunEnded(uint64_t serial, const RunOutcome& outcome, const CostCounters& counters,
                     const std::vector<FileTarget>& written) {
    if (serial != runSerial_ || !worker_.joinable()) return; // a run stopped at closing
    worker_.join();
    progress_.clear();
    if (outcome.Success) {
        model_.Counters = counters;
        latency_ = outcome.Latency;
        written_ = written;
        model_.RunEnded();
    } else {
        // RunState stays where it was, so the action is offered again and the report
        // keeps the counts of the last complete run.
        failure_ = outcome.Message.empty() ? std::string("The run failed") : outcome.Message;
        failureTip_.clear();
        model_.SetInputsEnabled(true);
    }
    PushToWidgets();
    QWidget* focused = focusWidget();
    if (!focused || !focused->isEnabled() || focused->isHidden()) {
        QWidget* next = Widget(model_.GenerateOffered() ? C::GenBut : C::CoefInp);
        next->setFocus(Qt::OtherFocusReason);
    }
    emit RunFinished();
}

void TMain::StopRun() {
    if (!worker_.joinable()) return;
    cancel_.store(true);
    worker_.join();
    ++runSerial_; // its queued end, if already posted, is ignored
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
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !QFileInfo(QFileInfo(files.front()).absolutePath()).isDir()) return;
        QFileDialog::accept();
    }
};

} // namespace

void TMain::ConfigureSaveDialog(QFileDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Select output file"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("v"));
    dialog.setNameFilter(QStringLiteral("*.v"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setSizeGripEnabled(true);
}

std::optional<QString> TMain::AskOutputFile(const QString& preset) {
    OutputFileDialog dialog(this);
    ConfigureSaveDialog(dialog);
    if (!preset.isEmpty()) {
        const QFileInfo info(preset);
        if (info.absoluteDir().exists()) dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

WindowGeometry TMain::CurrentGeometry() const {
    const QRect frame = frameGeometry();
    WindowGeometry g;
    g.Left = frame.x();
    g.Top = frame.y();
    g.Width = frame.width();
    return g;
}

void TMain::ApplyGeometry(const WindowGeometry& geometry) {
    const QRect frame = frameGeometry();
    QPoint pos = frame.topLeft();
    if (geometry.Left) pos.setX(*geometry.Left);
    if (geometry.Top) pos.setY(*geometry.Top);
    move(pos);
    if (geometry.Width) {
        const int border = frame.width() - width();
        resize(std::max(kDesignWidth, *geometry.Width - border), height());
    }
    KeepOnScreen();
}

void TMain::KeepOnScreen() {
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = this->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void TMain::closeEvent(QCloseEvent* e) {
    if (response_) response_->close();
    DoClos();
    QWidget::closeEvent(e);
}

void TMain::DoClos() {
    if (!firstActivation_) {
        PullFromWidgets();
        // The extras file goes with the settings file: both written or neither.
        const std::string path = QDir::toNativeSeparators(settingsPath_).toStdString();
        ChoicesToExtras(choices_, extras_);
        CommitFiles({SettingsFileText(path, model_, CurrentGeometry()),
                     SettingsExtrasFileText(path, extras_)});
    }
    // A run still working is stopped at its next check; it removes its temporary
    // module file, so no truncated module is left behind.
    StopRun();
    timer1_->stop();
}

} // namespace corvane
