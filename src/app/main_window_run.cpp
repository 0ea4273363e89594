#include "app/main_window.h"

#include <QLabel>

#include <cmath>
#include <utility>

#include "app/window_look.h"
#include "engine/module_files.h"
#include "engine/synthesis_run.h"

namespace corvane {

using namespace look;

namespace {

using C = ControlId;

} // namespace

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
    model_.StartRun(sender == C::GenBut ? RunAction::Generate : RunAction::Calculate);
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
        fpgaCost_ = outcome.HasFpgaCost ? std::optional(outcome.FpgaCost) : std::nullopt;
        written_ = written;
        model_.EndRun();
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

} // namespace corvane
