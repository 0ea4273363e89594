#pragma once
// Progress of a run: which phase it is in and how much of that phase is done, handed
// to an observer (the window, the command-line tool) together with the cancel polls.

#include <algorithm>
#include <cstdint>
#include <functional>

namespace corvane {

// The phases of a run, in the order they run. A run ends with Counting (Calculate) or
// Writing (Generate).
enum class RunPhase : uint8_t { Patterns, Sharing, Network, Timing, Counting, Writing };

// How the front ends name a phase.
inline const char* PhaseName(RunPhase phase) {
    switch (phase) {
    case RunPhase::Patterns:
        return "Finding patterns";
    case RunPhase::Sharing:
        return "Sharing patterns";
    case RunPhase::Network:
        return "Building adders";
    case RunPhase::Timing:
        return "Placing registers";
    case RunPhase::Counting:
        return "Counting cells";
    case RunPhase::Writing:
        return "Writing module";
    }
    return "";
}

// Called on the run's thread with the phase and the fraction of it done (0 to 1).
using ProgressCallback = std::function<void(RunPhase phase, double fraction)>;

// Passes progress on in whole percent steps: phases only move forward and, within a
// phase, the fraction only grows, so an observer is called at most about a hundred
// times per phase.
class ProgressMeter {
  public:
    explicit ProgressMeter(ProgressCallback callback) : callback_(std::move(callback)) {}

    void Report(RunPhase phase, double fraction) {
        if (!callback_) return;
        const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
        if (started_ && (phase < phase_ || (phase == phase_ && percent <= percent_))) return;
        started_ = true;
        phase_ = phase;
        percent_ = percent;
        callback_(phase, percent / 100.0);
    }

  private:
    ProgressCallback callback_;
    bool started_ = false;
    RunPhase phase_ = RunPhase::Patterns;
    int percent_ = 0;
};

} // namespace corvane
