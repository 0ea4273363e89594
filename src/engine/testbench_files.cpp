#include "engine/testbench_files.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/reference_model.h"
#include "params/decimal_text.h"
#include "verilog/module_text.h"
#include "verilog/testbench_writer.h"
#include "vhdl/vhdl_testbench_writer.h"

namespace corvane {

int64_t TestbenchToleranceLsb(const RunOutcome& outcome) {
    if (outcome.InternalStripBits <= 0 || !(outcome.InternalStripErrorLsb > 0)) return 0;
    return static_cast<int64_t>(std::ceil(std::min(outcome.InternalStripErrorLsb, 1e15)));
}

TestbenchFiles MakeTestbenchFiles(const DesignParameters& params, int64_t latency,
                                  int64_t toleranceLsb, int64_t samples) {
    // The testbench drives the bare module's clock enables, which the streaming top
    // module does not have.
    if (params.Interface == ModuleInterface::Axis)
        throw std::invalid_argument(
            "the testbench drives the clock-enable ports; it cannot test the AXI4-Stream "
            "interface");
    const ReferenceModel model(params);
    TestbenchPlan plan;
    FillTestbenchPlan(plan, params, model, toleranceLsb);
    plan.CeIn = params.CeInName;
    plan.CeOut = params.Decimation > 1 ? params.CeOutName : "";
    plan.Input = params.InputName;
    plan.Output = params.OutputName;
    plan.HasInput = model.HasInputPort();
    plan.InputWidth = InputPortWidth(params.InputMin, params.InputMax);

    std::vector<int64_t> stream;
    if (plan.HasInput) {
        if (samples < 1)
            throw std::invalid_argument("the number of test samples must be at least 1");
        const bool reset = !params.ResetName.empty();
        const TestVectors v = MakeTestVectors(params, latency, toleranceLsb, samples, reset, true);
        stream = v.Samples;
        for (const TestRun& r : v.Runs) plan.Runs.push_back({r.Start, r.Phase, r.FirstOutput});
        plan.CheckFrom = v.CheckFrom;
        plan.ResetBits = RestOutputBits(model);
        AddTestVectors(plan, v);
        const int64_t compared = static_cast<int64_t>(v.Outputs.size()) - v.CheckFrom;
        if (compared < 1) {
            // The first output edge, or without a reset the first whose taps all see
            // driven samples; worked out in 128 bits, as a decimation can be near 2^63.
            const Int128 taps = static_cast<Int128>(params.Coefficients.size());
            const Int128 phase = v.Runs.front().Phase;
            const Int128 lowest =
                params.ResetName.empty() ? std::max(phase, latency + taps - 1) : phase;
            const Int128 steps = (lowest - phase + plan.Decimation - 1) / plan.Decimation;
            const Int128 need = phase + steps * plan.Decimation + 1;
            throw std::invalid_argument("no output to compare with " + std::to_string(samples) +
                                        (samples == 1 ? " input sample" : " input samples") +
                                        "; at least " + DecimalText(need) + " are needed");
        }
    } else {
        // A constant: the filter over the resting sample (the only one, for a constant input).
        plan.Expected.push_back(RestOutputBits(model));
    }
    plan.Xc7Primitives =
        params.Target == Target::Fpga && params.FpgaFamily == FpgaFamily::Xc7 && plan.HasInput;

    // The vectors are the samples as one stream from the reset, line i of the outputs
    // y[N(i+1) - 1]: the latency and the testbench's further resets are its own.
    const int64_t resets =
        plan.HasInput && !params.ResetName.empty() ? static_cast<int64_t>(plan.Runs.size()) : 0;
    // The same plan, in the module's language.
    std::string text =
        params.Language == HdlLanguage::Vhdl ? VhdlTestbenchText(plan) : TestbenchText(plan);
    return TestbenchFilesOf(plan, std::move(text),
                            static_cast<int64_t>(plan.Expected.size()) - plan.CheckFrom + resets,
                            plan.HasInput ? StreamOutputBits(params, stream) : plan.Expected);
}

} // namespace corvane
