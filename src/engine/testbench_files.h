#pragma once
// The testbench and the vector files of a generated module, from the reference model
// and the delay the run reports.

#include <cstdint>
#include <string>

#include "engine/synthesis_run.h"
#include "params/design_parameters.h"

namespace corvane {

struct TestbenchFiles {
    std::string ModuleName;
    std::string Testbench; // the Verilog text of module <ModuleName>_tb
    std::string InputHex;  // one input sample a line, the input port's width
    std::string OutputHex; // one expected output a line, the output port's width
    int64_t Outputs = 0;   // outputs the testbench compares
};

// The deviation a testbench allows, in whole output LSBs: none without internal
// stripping; otherwise the run's stated worst-case error rounded up, which bounds how
// far the floor of the output can move.
int64_t TestbenchToleranceLsb(const RunOutcome& outcome);

// `latency`: the module shows y[n - latency] after taking x[n]; `toleranceLsb`: the
// largest deviation internal stripping allows, in output LSBs (0: exact). `samples`
// input samples are driven. Throws std::invalid_argument, naming the reason, when the
// parameters give no output to compare.
TestbenchFiles MakeTestbenchFiles(const DesignParameters& params, int64_t latency,
                                  int64_t toleranceLsb, int64_t samples);

} // namespace corvane
