#pragma once
// The engine entry point shared by the window and the command-line tool.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "params/design_parameters.h"
#include "params/diagnostic.h"
#include "params/file_commit.h"
#include "synth/run_progress.h"
#include "verilog/fpga_cost.h"

namespace corvane {

struct RunOutcome {
    bool Success = false;
    std::string Message; // failure reason (names the file and the system's reason for I/O)
    Diagnostic Problem;  // the same failure as the front ends report it (What: Message)
    bool CountsComplete = false;
    int64_t Latency = 0; // input samples from x[n] to the output showing y[n - Latency]
    // The pipeline's depth in register stages of one output period each (pipelining
    // and output register), and the clock cycles from the edge that takes x[n] to the
    // edge after which the output shows y[n] when a sample is offered at every edge (the
    // AXI4-Stream top with a beat offered and the output taken at every edge).
    int64_t PipelineStages = 0;
    int64_t LatencyCycles = 0;
    uint8_t OutputWidth = 0; // bits of the output port
    bool OutputSigned = false;
    int InternalStripBits = 0;          // low columns of the final sum left out
    double InternalStripErrorLsb = 0.0; // their worst-case error, in output LSBs
    // The FPGA target: what its module takes on two FPGA families (estimated).
    bool HasFpgaCost = false;
    FpgaCostEstimate FpgaCost;
};

// What a run writes besides the module file, all of it or nothing (CommitFiles).
struct RunFiles {
    std::vector<FileText> Companions;  // written together with the module (or alone)
    std::string* ModuleText = nullptr; // when set, a Generate puts the module here instead
                                       // of into params.OutputFile
    // When set (and ModuleText not), a Generate hands the module here in blocks, in
    // order, as it is written; false ends the run with `problem` as its message.
    std::function<bool(std::string_view block, Diagnostic* problem)> ModuleBlocks;
};

// Runs one Calculate (params.WriteModule false) or Generate (true). Clears and fills
// `counters`. `cancel`, when given, is polled; a set flag ends the run as a failure.
// Files are created only once every text is complete, so a failed, cancelled or killed
// run leaves none behind; an allocation failure is a failed run "out of memory".
// `progress`, when given, is called on the calling thread, at the same polls, with the
// phase and the fraction of it done.
RunOutcome SynthesisRun(const DesignParameters& params, CostCounters& counters,
                        const std::atomic<bool>* cancel = nullptr, ProgressCallback progress = {},
                        const RunFiles* files = nullptr);

} // namespace corvane
