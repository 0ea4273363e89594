#pragma once
// corvane-cli's progress indicator: one line on standard error, rewritten in place,
// shown only on a terminal and only once a run has taken about half a second, and
// erased before anything else is printed.

#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "synth/run_progress.h"

namespace corvane::cli {

class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(std::ostream& err, bool enabled,
                 std::function<Clock::time_point()> now = &Clock::now,
                 Clock::duration delay = std::chrono::milliseconds(500))
        : err_(err), enabled_(enabled), now_(std::move(now)), delay_(delay), start_(now_()) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { Clear(); }

    void Show(RunPhase phase, double fraction) {
        if (!enabled_ || (!shown_ && now_() - start_ < delay_)) return;
        const int percent = static_cast<int>(std::lround(fraction * 100.0));
        // Back to the line's start, the text, and the rest of the line cleared.
        err_ << "\rcorvane-cli: " << PhaseName(phase) << ' ' << percent << "%\x1b[K" << std::flush;
        shown_ = true;
    }

    void Clear() {
        if (!shown_) return;
        err_ << "\r\x1b[K" << std::flush;
        shown_ = false;
    }

  private:
    std::ostream& err_;
    bool enabled_;
    std::function<Clock::time_point()> now_;
    Clock::duration delay_;
    Clock::time_point start_;
    bool shown_ = false;
};

} // namespace corvane::cli
