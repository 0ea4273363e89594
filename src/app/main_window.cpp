#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyleHints>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "app/control_captions.h"
#include "app/control_layout.h"
#include "app/list_edit.h"
#include "app/response_window.h"
#include "app/window_look.h"
#include "engine/real_design.h"
#include "params/coefficient_list.h"

namespace corvane {

using namespace look;

namespace {

using C = ControlId;
using K = ControlKind;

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
    // The designed layout keeps its places in a client widget of its own; the menu bar
    // stands above it and the status line below.
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Client"));
    client_->resize(kDesignWidth, kDesignHeight);
    CreateMenuBar();
    statusTxt_ = new QLabel(this);
    statusTxt_->setObjectName(QStringLiteral("StatusTxt"));
    statusTxt_->setTextFormat(Qt::PlainText);
    statusTxt_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusTxt_->setFrameShape(QFrame::Panel);
    statusTxt_->setFrameShadow(QFrame::Sunken);
    statusTxt_->setContentsMargins(kStatusIndent, 0, kStatusIndent, 0);
    // Fixed height; it can only be widened.
    const int height = MenuHeight() + kDesignHeight + StatusHeight();
    resize(kDesignWidth, height);
    setMinimumSize(kDesignWidth, height);
    setMaximumHeight(height);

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
    if (steadyCursor_) QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

void TMain::KeepCursorSteady() {
    // A line edit repaints its whole text at every blink of its cursor, and the text of a
    // long list takes a large share of a core to lay out and draw. While such a list has
    // the focus the cursor stays on instead, so that nothing is drawn while nothing changes;
    // no other text cursor shows meanwhile.
    auto* edit = static_cast<QLineEdit*>(Widget(C::CoefInp));
    const bool steady = edit->hasFocus() && edit->text().size() > kSteadyCursorLength;
    if (steady == steadyCursor_) return;
    QStyleHints* hints = QGuiApplication::styleHints();
    if (steady) flashTime_ = hints->cursorFlashTime();
    hints->setCursorFlashTime(steady ? 0 : flashTime_);
    steadyCursor_ = steady;
}

void TMain::CreateControls() {
    for (size_t i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = Info(static_cast<ControlId>(i));
        QWidget* w = nullptr;
        switch (info.Kind) {
        case K::Label: {
            auto* label = new QLabel(client_);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setTextFormat(Qt::PlainText);
            if (PlaceOf(info.Id).Bold) {
                QFont bold = font();
                bold.setBold(true);
                label->setFont(bold);
            }
            AlignToDesignBaseline(label);
            w = label;
            break;
        }
        case K::Edit: {
            // The coefficient list may run to hundreds of thousands of characters.
            auto* edit = info.Id == C::CoefInp ? new ListEdit(client_) : new QLineEdit(client_);
            // Qt's line edits pad more than the designed ones; narrow the padding so that
            // the designed widths hold their texts.
            edit->setTextMargins(-1, 0, -1, 0);
            // Qt cuts an edit's text at 32767 characters by default; a list of a few
            // thousand coefficients or a long path must arrive whole.
            edit->setMaxLength(std::numeric_limits<int>::max());
            if (info.Id == C::CoefInp) {
                edit->setValidator(new ColumnPaste(pushing_, edit));
                // Digits, signs and separators need no shaping; a long list is laid out
                // anew at every keystroke, and shaping was a third of that work.
                QFont plain = edit->font();
                plain.setStyleStrategy(QFont::PreferNoShaping);
                edit->setFont(plain);
                connect(edit, &QLineEdit::textChanged, this, &TMain::KeepCursorSteady);
            }
            if (info.ReadOnly) {
                edit->setReadOnly(true);
                edit->setFocusPolicy(Qt::ClickFocus); // no tab stop
            }
            edit->installEventFilter(this);
            w = edit;
            break;
        }
        case K::CheckBox: {
            auto* box = new QCheckBox(QString::fromUtf8(CaptionOf(info.Id)), client_);
            connect(box, &QCheckBox::clicked, this, [this, id = info.Id] { DoEx(id); });
            w = box;
            break;
        }
        case K::ComboBox: {
            auto* combo = new QComboBox(client_);
            combo->setEditable(false);
            for (const char* item : ItemsOf(info.Id))
                if (item) combo->addItem(QString::fromUtf8(item));
            connect(combo, &QComboBox::activated, this, [this, id = info.Id] { DoEx(id); });
            w = combo;
            break;
        }
        case K::Button: {
            auto* button = new QPushButton(QString::fromUtf8(CaptionOf(info.Id)), client_);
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
        // A label the pass writes starts with the form's text.
        const char* fixed = CaptionOf(info.Id);
        const QString caption = QString::fromUtf8(fixed ? fixed : model_[info.Id].Text.c_str());
        if (PlaceOf(info.Id).FocusTarget != C::Count) {
            label->setBuddy(Widget(PlaceOf(info.Id).FocusTarget));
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

    // The coefficient edit's context menu offers the frequency response and the dialogs as
    // the menu bar does.
    QWidget* coefficients = Widget(C::CoefInp);
    coefficients->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(coefficients, &QWidget::customContextMenuRequested, this,
            [this, coefficients](const QPoint& pos) {
                std::unique_ptr<QMenu> menu(CreateCoefficientMenu());
                menu->exec(coefficients->mapToGlobal(pos));
            });
    // The menu bar's actions carry the shortcuts Ctrl+R, Ctrl+F and Ctrl+B.
    QWidget* file = Widget(C::FnInp);
    file->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(file, &QWidget::customContextMenuRequested, this, [this, file](const QPoint& pos) {
        std::unique_ptr<QMenu> menu(CreateFileMenu());
        menu->exec(file->mapToGlobal(pos));
    });

    // Two lines of this window beside the model: the reason of a failed run, shown in
    // red in the cell-count row, and the latency of the last successful run.
    failTxt_ = new QLabel(client_);
    failTxt_->setObjectName(QStringLiteral("FailTxt"));
    failTxt_->setTextFormat(Qt::PlainText);
    failTxt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette red = failTxt_->palette();
    red.setColor(QPalette::WindowText, kRedText);
    failTxt_->setPalette(red);
    failTxt_->hide();
    AlignToDesignBaseline(failTxt_);
    progTxt_ = new QLabel(client_);
    progTxt_->setObjectName(QStringLiteral("ProgTxt"));
    progTxt_->setTextFormat(Qt::PlainText);
    progTxt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    progTxt_->hide();
    AlignToDesignBaseline(progTxt_);
    latTxt_ = new QLabel(client_);
    latTxt_->setObjectName(QStringLiteral("LatTxt"));
    latTxt_->setTextFormat(Qt::PlainText);
    latTxt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    latTxt_->hide();
    AlignToDesignBaseline(latTxt_);
    writtenTxt_ = new QLabel(client_);
    writtenTxt_->setObjectName(QStringLiteral("WrittenTxt"));
    writtenTxt_->setTextFormat(Qt::PlainText);
    writtenTxt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    writtenTxt_->hide();
    AlignToDesignBaseline(writtenTxt_);
    // With the FPGA target, its cost in the rows of the ASIC area and power.
    for (size_t row = 0; row < fpgaTxt_.size(); ++row) {
        QLabel* label = new QLabel(client_);
        label->setObjectName(QStringLiteral("FpgaTxt%1").arg(row));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->hide();
        AlignToDesignBaseline(label);
        fpgaTxt_[row] = label;
    }
}

std::optional<ControlId> TMain::IdOf(const QObject* object) const {
    for (size_t i = 0; i < kControlCount; ++i)
        if (widgets_[i] == object) return static_cast<ControlId>(i);
    return std::nullopt;
}

void TMain::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlaceFrame();
    PlaceControls();
}

bool TMain::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) DoAct();
    return QWidget::event(e);
}

bool TMain::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Widget(C::CoefInp) &&
        (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        QMetaObject::invokeMethod(this, &TMain::KeepCursorSteady, Qt::QueuedConnection);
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
    std::optional<ControlId> next = model_.DoKey(*id, '\r');
    // A field the chosen target does not use is passed over.
    while (next && next != *id && !Widget(*next)->isEnabled()) next = model_.DoKey(*next, '\r');
    if (!next) return QWidget::eventFilter(watched, e);
    // Moving the focus runs the pass for the edit that is left.
    Widget(*next)->setFocus(Qt::TabFocusReason);
    return true;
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
    model_.Validate(sender);
    PushToWidgets();
}

void TMain::closeEvent(QCloseEvent* e) {
    if (response_) response_->close();
    DoClos();
    QWidget::closeEvent(e);
}

} // namespace corvane
