#pragma once
// The testbench and the vector files of a generated module, from the reference model
// and the delay the run reports.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/reference_model.h"
#include "engine/synthesis_run.h"
#include "params/design_parameters.h"
#include "verilog/module_text.h"
#include "verilog/testbench_writer.h"

namespace corvane {

struct TestbenchFiles {
    std::string ModuleName;
    std::string Testbench; // the Verilog text of module <ModuleName>_tb
    std::string InputHex;  // one input sample a line, the input port's width
    // One output a line, the output port's width: line i is y[N(i+1) - 1], the filter's
    // output for the input lines up to N(i+1) - 1 taken as one stream after the history
    // sample (no latency, for both interfaces).
    std::string OutputHex;
    int64_t Outputs = 0; // outputs the testbench compares (with a reset, each reset value too)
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

// The fields that the clock-enable and the AXI4-Stream testbench plan take alike from
// the parameters and the reference model. Throws std::invalid_argument without a
// module name.
template <class Plan>
void FillTestbenchPlan(Plan& plan, const DesignParameters& params, const ReferenceModel& model,
                       int64_t toleranceLsb) {
    plan.ModuleName = ModuleNameOf(params);
    if (plan.ModuleName.empty()) throw std::invalid_argument("no module name for the testbench");
    plan.Reset = params.ResetName;
    plan.Clock = params.ClockName;
    plan.OutputWidth = model.OutputWidth();
    plan.OutputCoding = model.Coding() == OutputCoding::Unsigned         ? 0
                        : model.Coding() == OutputCoding::TwosComplement ? 1
                                                                         : 2;
    plan.Decimation = std::max<int64_t>(params.Decimation, 1);
    plan.ToleranceLsb = toleranceLsb;
    plan.Wraps = model.Wraps();
    plan.UnixLineEnds = params.UnixLineEnds;
}

// The mask of an input port of `width` bits.
inline uint64_t InputPortMask(int width) {
    return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

// Puts the samples of `v`, as input port bits, and its expected output bits into `plan`.
template <class Plan> void AddTestVectors(Plan& plan, const TestVectors& v) {
    const uint64_t mask = InputPortMask(plan.InputWidth);
    for (int64_t x : v.Samples) plan.Samples.push_back(static_cast<uint64_t>(x) & mask);
    for (const ExpectedOutput& out : v.Outputs) plan.Expected.push_back(out.Bits);
}

// The files of a plan whose testbench text is `testbench` and that compares `outputs`;
// `vectorOutputs` are the lines of the output vectors.
template <class Plan>
TestbenchFiles TestbenchFilesOf(const Plan& plan, std::string testbench, int64_t outputs,
                                const std::vector<uint64_t>& vectorOutputs) {
    TestbenchFiles files;
    files.ModuleName = plan.ModuleName;
    files.Testbench = std::move(testbench);
    files.InputHex = HexLines(plan.Samples, plan.InputWidth, plan.UnixLineEnds);
    files.OutputHex = HexLines(vectorOutputs, plan.OutputWidth, plan.UnixLineEnds);
    files.Outputs = outputs;
    return files;
}

} // namespace corvane
