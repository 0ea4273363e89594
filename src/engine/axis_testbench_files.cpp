#include "engine/axis_testbench_files.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/reference_model.h"
#include "verilog/axis_testbench_writer.h"
#include "verilog/module_text.h"
#include "verilog/testbench_writer.h"

namespace corvane {

TestbenchFiles MakeAxisTestbenchFiles(const DesignParameters& params, int64_t latency,
                                      int64_t toleranceLsb, int64_t samples) {
    if (params.Interface != ModuleInterface::Axis)
        throw std::invalid_argument("the AXI4-Stream testbench needs the AXI4-Stream interface");
    const ReferenceModel model(params);
    AxisTestbenchPlan plan;
    plan.ModuleName = ModuleNameOf(params);
    if (plan.ModuleName.empty()) throw std::invalid_argument("no module name for the testbench");
    plan.Reset = params.ResetName;
    plan.Clock = params.ClockName;
    plan.InputWidth = std::max(InputPortWidth(params.InputMin, params.InputMax), 1);
    plan.OutputWidth = model.OutputWidth();
    plan.OutputCoding = model.Coding() == OutputCoding::Unsigned         ? 0
                        : model.Coding() == OutputCoding::TwosComplement ? 1
                                                                         : 2;
    plan.Decimation = std::max<int64_t>(params.Decimation, 1);
    plan.ToleranceLsb = toleranceLsb;
    plan.Wraps = model.Wraps();
    plan.UnixLineEnds = params.UnixLineEnds;

    if (samples < 1) throw std::invalid_argument("the number of test samples must be at least 1");
    // Beat 0 is y[N - 1]: it needs N input samples.
    if (samples < plan.Decimation)
        throw std::invalid_argument("no output to compare with " + std::to_string(samples) +
                                    (samples == 1 ? " input sample" : " input samples") +
                                    "; at least " + std::to_string(plan.Decimation) +
                                    " are needed");
    // The beats count from the reset; the latency only delays them, so the vectors are
    // those of a module without latency.
    const TestVectors v = MakeTestVectors(params, 0, toleranceLsb, samples, true);
    const uint64_t mask =
        plan.InputWidth >= 64 ? ~uint64_t{0} : (uint64_t{1} << plan.InputWidth) - 1;
    for (int64_t x : v.Samples) plan.Samples.push_back(static_cast<uint64_t>(x) & mask);
    for (const ExpectedOutput& out : v.Outputs) plan.Expected.push_back(out.Bits);
    plan.FlushInputs = std::max<int64_t>(latency, 0);
    plan.FlushBits = static_cast<uint64_t>(model.HistorySample()) & mask;

    TestbenchFiles files;
    files.ModuleName = plan.ModuleName;
    files.Testbench = AxisTestbenchText(plan);
    files.InputHex = HexLines(plan.Samples, plan.InputWidth, params.UnixLineEnds);
    files.OutputHex = HexLines(plan.Expected, plan.OutputWidth, params.UnixLineEnds);
    files.Outputs = static_cast<int64_t>(plan.Expected.size());
    return files;
}

} // namespace corvane
