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
    FillTestbenchPlan(plan, params, model, toleranceLsb);
    plan.InputWidth = std::max(InputPortWidth(params.InputMin, params.InputMax), 1);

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
    AddTestVectors(plan, v);
    plan.FlushInputs = std::max<int64_t>(latency, 0);
    // The top's output periods end where the input that completes beat 0's period, N - 1
    // + latency, falls modulo N.
    const int64_t rest = static_cast<int64_t>(
        (static_cast<__int128>(plan.Decimation) - 1 + latency) % plan.Decimation);
    plan.PeriodPhase = rest < 0 ? rest + plan.Decimation : rest;
    plan.FlushBits = static_cast<uint64_t>(model.HistorySample()) & InputPortMask(plan.InputWidth);

    return TestbenchFilesOf(plan, AxisTestbenchText(plan),
                            static_cast<int64_t>(plan.Expected.size()), plan.Expected);
}

} // namespace corvane
