#pragma once
// The engine entry point shared by the window and the command-line tool.

#include <atomic>
#include <cstdint>
#include <string>

#include "params/design_parameters.h"
#include "synth/run_progress.h"

namespace corvane {

struct RunOutcome {
    bool Success = false;
    std::string Message; // failure reason (names the file and the system's reason for I/O)
    bool CountsComplete = false;
    int64_t Latency = 0;     // input samples from x[n] to the output showing y[n - Latency]
    uint8_t OutputWidth = 0; // bits of the output port
    bool OutputSigned = false;
    int InternalStripBits = 0;
    double InternalStripErrorLsb = 0.0;
};

// Runs one Calculate (params.WriteModule false) or Generate (true). Clears and fills
// `counters`. `cancel`, when given, is polled; a set flag ends the run as a failure
// and leaves no partial module file behind. `progress`, when given, is called on the
// calling thread, at the same polls, with the phase and the fraction of it done.
RunOutcome SynthesisRun(const DesignParameters& params, CostCounters& counters,
                        const std::atomic<bool>* cancel = nullptr, ProgressCallback progress = {});

} // namespace corvane
