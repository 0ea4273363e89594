#pragma once
// The one way a design becomes its outputs, for the window and the command line alike:
// the names checked up front for every target, the files to write checked and opened,
// the texts known before the run, the run (the module streamed into its temporary), the
// testbench and vectors once the latency is known, then one commit: every file or none.
// The cancel flag is looked at between these steps and while the late texts are written.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/synthesis_run.h"
#include "params/design_parameters.h"
#include "params/diagnostic.h"
#include "params/file_commit.h"
#include "params/signal_names.h"
#include "synth/run_progress.h"

namespace corvane {

// What a requested file holds, and so when its text is made.
enum class OutputKind : uint8_t {
    Module,               // streamed by the run (Generate only)
    Prepared,             // made by DesignRequest::Prepare before the run (settings, response)
    Testbench,            // made after the run, from its latency
    InputVectors,         // likewise
    OutputVectors,        // likewise
    Equivalence,          // the proof script, likewise
    EquivalenceReference, // the proof's reference module, likewise
};

struct RequestedFile {
    FileTarget Target;
    OutputKind Kind = OutputKind::Prepared;
};

struct DesignRequest {
    DesignParameters Params;          // as validated; WriteModule set: a Generate
    std::vector<RequestedFile> Files; // in commit order
    std::vector<FileTarget> Inputs;   // files the request was read from: never written
    int64_t TestSamples = 0;          // input samples of the testbench and the vectors
    // Fills the texts of the Prepared files (indexed as Files) once every file is known
    // to be writable and before the run, so that its failure costs no run; false with
    // `problem` set ends the request.
    std::function<bool(std::vector<std::string>& texts, Diagnostic& problem)> Prepare;
};

// Where a request stopped.
enum class DesignStage : uint8_t {
    None,
    Names,
    Files,
    Prepare,
    Run,
    Testbench,
    Equivalence,
    Commit
};

struct DesignResult {
    RunOutcome Outcome; // the run's figures; Success only once every file is committed
    Diagnostic Problem; // why not, when Outcome.Success is false
    DesignStage FailedAt = DesignStage::None;
    bool ReaderGone = false;         // the failure was a pipe whose reader had gone
    size_t FailedFile = SIZE_MAX;    // the file (index into Files) a failure names
    std::vector<FileTarget> Written; // every file, in commit order, after success
};

// The first port name that the module of the request's interface and target cannot
// take (the AXI4-Stream wrapper's names, the FPGA target's inside names), with the role
// that names it; nullopt when all fit. Both front ends refuse it with the fields.
std::optional<SignalClash> DesignNameClash(const DesignParameters& params);

// Runs `request`. `cancel`, when given, ends the request as "Run cancelled" with nothing
// written, at whatever step it is seen; `progress` is the run's.
DesignResult RunDesign(const DesignRequest& request, CostCounters& counters,
                       const std::atomic<bool>* cancel = nullptr, ProgressCallback progress = {});

} // namespace corvane
