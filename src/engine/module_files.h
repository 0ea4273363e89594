#pragma once
// A Generate that writes the module with its testbench and vectors beside it, in one
// commit: all the files or none.

#include <atomic>
#include <string>
#include <vector>

#include "engine/design_choices.h"
#include "engine/synthesis_run.h"
#include "params/file_commit.h"

namespace corvane {

// The files written with the module at `moduleFile` (module name `moduleName`): the
// testbench "<module>_tb.v" ("<module>_tb.vhd" in VHDL) and the vectors "<module>.in.hex"
// and "<module>.out.hex", in the module file's folder.
std::vector<FileTarget> BenchTargets(const std::string& moduleFile, const std::string& moduleName,
                                     HdlLanguage language = HdlLanguage::Verilog);

struct GeneratedFiles {
    RunOutcome Outcome;
    std::vector<FileTarget> Written; // in commit order, the module first; empty on failure
};

// Runs SynthesisRun for `params` (a Generate when params.WriteModule) with the interface
// of `choices`; with a testbench chosen, the module text, the testbench and the vectors
// are committed together once the run's latency is known.
GeneratedFiles GenerateModuleFiles(DesignParameters params, const ModuleChoices& choices,
                                   CostCounters& counters,
                                   const std::atomic<bool>* cancel = nullptr,
                                   ProgressCallback progress = {});

} // namespace corvane
