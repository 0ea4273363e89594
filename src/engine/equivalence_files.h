#pragma once
// The equivalence proof of a generated module: its behavioural reference (with the proof
// environment) and the Yosys script, from the design parameters and the latency the run
// reports, never from the module's adders.

#include <cstdint>
#include <string>

#include "params/design_parameters.h"

namespace corvane {

struct EquivalenceFiles {
    std::string ReferenceFile; // the reference's file name, beside the script
    std::string Reference;     // its Verilog text
    std::string Script;        // the Yosys Tcl script
};

// `scriptPath`: where the script goes (the reference goes beside it, named
// <module>_ref.v); `toleranceLsb`: the deviation internal stripping allows (a proof
// needs an exact module). Throws std::invalid_argument, naming the reason, for a design
// the proof cannot cover.
EquivalenceFiles MakeEquivalenceFiles(const DesignParameters& params, int64_t latency,
                                      int64_t toleranceLsb);

// The reference's path for a script at `scriptPath` and module `moduleName`.
std::string EquivalenceReferencePath(const std::string& scriptPath, const std::string& moduleName);

} // namespace corvane
