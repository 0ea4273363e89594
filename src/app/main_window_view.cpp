#include "app/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>

#include <algorithm>
#include <utility>

#include "app/control_captions.h"
#include "app/control_layout.h"
#include "app/response_window.h"
#include "app/window_look.h"
#include "engine/real_design.h"
#include "params/display_text.h"

namespace corvane {

using namespace look;

namespace {

using C = ControlId;
using K = ControlKind;

// The failure row's text at `width`. A message about a line of a file keeps the file, the
// line and the word after it (the key of a settings extras line) and gives way at its end;
// any other gives way in a quoted value at its end first, then in the middle.
QString FittedFailure(const QFontMetrics& fm, const QString& text, int width) {
    if (fm.horizontalAdvance(text) <= width) return text;
    static const QRegularExpression kLine(QStringLiteral(" line \\d+: \\S+"));
    if (const QRegularExpressionMatch m = kLine.match(text); m.hasMatch()) {
        const QString head = text.left(m.capturedEnd());
        const int room = width - fm.horizontalAdvance(head);
        if (room > 0) return head + fm.elidedText(text.mid(head.size()), Qt::ElideRight, room);
    }
    const qsizetype close = text.lastIndexOf(u'"');
    const qsizetype open = close > 0 ? text.lastIndexOf(u'"', close - 1) : -1;
    if (open >= 0) {
        const QString head = text.left(open + 1), tail = text.mid(close);
        const int room = width - fm.horizontalAdvance(head + tail);
        const QString value =
            fm.elidedText(text.mid(open + 1, close - open - 1), Qt::ElideRight, room);
        if (!value.isEmpty()) return head + value + tail;
    }
    return fm.elidedText(text, Qt::ElideMiddle, width);
}

} // namespace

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
        fpgaCost_.reset();
    }
    for (size_t i = 0; i < kControlCount; ++i) {
        const ControlInfo& info = Info(static_cast<ControlId>(i));
        const Control& c = model_[info.Id];
        QWidget* w = widgets_[i];
        switch (info.Kind) {
        case K::Label: {
            auto* label = static_cast<QLabel*>(w);
            // Only the derived-value labels change their text; the others keep their
            // captions.
            if (!CaptionOf(info.Id) && label->text() != Q(c.Text)) label->setText(Q(c.Text));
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
    ShowModuleChoices();
    GateMenuActions();
    PlaceFrame();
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
        const ControlPlace& place = PlaceOf(info.Id);
        int left = place.Left;
        int width = place.Width;
        int height = place.Height;
        if (place.StretchRight) width += dx;
        if (place.MoveWithRight) left += dx;
        if (info.Kind == K::Label) {
            // Labels size themselves to their text.
            const QSize hint = w->sizeHint();
            width = std::max(1, hint.width());
            height = std::max(kLabelHeight, hint.height());
        } else if (info.Kind == K::CheckBox) {
            width = std::max(width, w->sizeHint().width());
        }
        w->setGeometry(left, place.Top, width, height);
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
    failTxt_->setText(FittedFailure(failTxt_->fontMetrics(), Message(failure_), failWidth));

    for (size_t row = 0; row < fpgaTxt_.size(); ++row) {
        const QRect label = Widget(row == 0 ? C::Label25 : C::Label26)->geometry();
        fpgaTxt_[row]->setGeometry(label.left(), label.top(), width() - label.left() - 4,
                                   label.height());
    }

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

} // namespace corvane
