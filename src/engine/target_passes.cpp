#include "engine/target_passes.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/reference_model.h"
#include "params/decimal_text.h"
#include "synth/build_network.h"
#include "synth/word_network.h"
#include "timing/asic_layout.h"
#include "timing/network_walk.h"
#include "timing/timing.h"
#include "timing/word_pipeline.h"
#include "verilog/asic_cost.h"
#include "verilog/asic_reset_values.h"
#include "verilog/fpga_layout.h"
#include "verilog/fpga_writer.h"
#include "verilog/writing_pass.h"
#include "vhdl/asic_vhdl_writer.h"

namespace corvane {

namespace {

// The latency in input samples, refused when it leaves the 64-bit range; `why` and
// `remedy` follow the figure in the message.
int64_t CheckedLatency(__int128 latency, const std::string& why = {},
                       const std::string& remedy = {}) {
    if (latency > std::numeric_limits<int64_t>::max() ||
        latency < std::numeric_limits<int64_t>::min())
        throw SynthesisError("the latency of " + DecimalText(latency) + " input samples" + why +
                             " exceeds the 64-bit range" + remedy);
    return static_cast<int64_t>(latency);
}

bool AnyOutputSignal(const Network& net, const RunValues& values, int64_t stripLsbs) {
    const int64_t top = std::min<int64_t>(values.InternalTop, kColumns);
    for (int64_t c = stripLsbs; c < top; ++c) {
        const BitRef* cell = OutputCell(net, static_cast<int>(c));
        if (cell && !cell->IsConstant()) return true;
    }
    return false;
}

// What a word network takes on both FPGA families, as one figure: the xc7 LUTs and
// CARRY4s, the iCE40 LUTs and every register bit.
int64_t FpgaStructureCost(const DesignParameters& params, const WordNetwork& net,
                          const WordPipeline& pipe) {
    int64_t registers = 0;
    const auto add = [&](const std::vector<BitRange>& chain) {
        for (const BitRange& r : chain) registers += r.Width();
    };
    add(pipe.TapBits);
    add(pipe.FastBits);
    for (const auto& chain : pipe.SlowBits) add(chain);
    for (const auto& chain : pipe.SumBits) add(chain);
    FpgaModuleShape shape;
    shape.Adders = AdderInstances(net, pipe.Live());
    shape.FlipFlops = registers;
    const FpgaCostEstimate e = EstimateFpgaCost(shape);
    // The xc7 module's primitives are for that family alone, whose slices hold two
    // flip-flops per LUT: a LUT or CARRY4 counts as two register bits. (On filters a, b and
    // c of bench/fpga this keeps every tree but the half-band's at D = 1: 187 LUT + CARRY4
    // and 370 flip-flops there, against 201 and 346 with equal weights.)
    if (params.FpgaFamily == FpgaFamily::Xc7) return 2 * (e.Xc7Luts + e.Xc7Carry4) + registers;
    return e.Xc7Luts + e.Xc7Carry4 + e.Ice40Luts + registers;
}

} // namespace

void FpgaPasses(const DesignParameters& params, RunValues& values, CostCounters& counters,
                std::string* text, const CancelToken& token, RunOutcome& outcome) {
    values.InternalStrip = 0;
    if (values.InternalTop > kColumns)
        throw SynthesisError("the output is wider than 64 bits (" +
                             std::to_string(values.InternalTop) + ")");
    const int columns = values.InternalTop;
    // The tree is built with operands counted as arriving together within one, two and
    // three adders; the one that costs least on both FPGA families is kept. Measured on
    // six filters (15 to 127 taps), no step was best for all: one adder suits pipelined
    // low-pass filters (fewer waiting words), two or three the half-band and unpipelined
    // sums (narrower adders).
    // Only the cheapest tree so far is kept, with its registers (which refer to it).
    std::unique_ptr<WordNetwork> best;
    std::unique_ptr<WordPipeline> bestTiming;
    int64_t bestCost = -1;
    const std::vector<Term> terms = WordNetworkTerms(params, values, token);
    for (int step = 1; step <= 3; ++step) {
        auto net = std::make_unique<WordNetwork>(
            BuildWordNetwork(params, values, columns, terms, token, step));
        auto timing = std::make_unique<WordPipeline>(params, *net);
        const int64_t cost = FpgaStructureCost(params, *net, *timing);
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best = std::move(net);
            bestTiming = std::move(timing);
        }
    }
    const WordNetwork& net = *best;
    const WordPipeline& timing = *bestTiming;
    // The output register starts where an all-zero input history leaves it; a module
    // without output bits (all coefficients 0) has none.
    uint64_t outputReset = 0;
    if (values.OutputTop > 0) {
        const ReferenceModel model(params);
        const __int128 restSum = static_cast<__int128>(model.HistorySample()) * params.DcGain;
        outputReset = model.Bits(model.PortValue(model.FullPrecision(restSum)));
    }
    // Register layout, cost, latency: all the run reports; the text only writes them.
    FpgaLayout layout;
    if (CheckFpgaModule(params, values, text != nullptr)) {
        layout = LayOutFpgaRegisters(params, values, net, timing, outputReset);
        token.Report(text ? RunPhase::Writing : RunPhase::Counting, 0.0);
        CountFpgaCells(params, layout, counters);
    }
    outcome.HasFpgaCost = true;
    outcome.FpgaCost = EstimateFpgaCost(
        {layout.Adders, layout.RegisterBits, layout.LutFedRegisterBits, layout.OutputLogic});
    if (values.Taps > 0 && values.InputWidth > 0 && values.OutputTop > 0 && timing.AnyTapRead()) {
        outcome.Latency = CheckedLatency(static_cast<__int128>(timing.Latency()) - values.FirstTap);
        outcome.PipelineStages = timing.Stages();
    }
    if (text) WriteFpgaModule(params, values, net, timing, layout, *text, token);
}

void AsicPasses(const DesignParameters& params, RunValues& values, CostCounters& counters,
                std::string* text, TextSink sink, const CancelToken& token, RunOutcome& outcome) {
    Network net = BuildNetwork(params, values, token);
    outcome.InternalStripBits = values.InternalStrip;
    outcome.InternalStripErrorLsb = InternalStripErrorLsb(params, values);
    token.Check();
    const NetworkIndex idx = IndexNetwork(net, token);
    TimingState timing = RunTimingPhases(net, idx, values, params, token);

    // Register layout, reset values, cost, latency: all the run reports and the text
    // needs; the emitter only writes them.
    const bool forText = text != nullptr;
    AsicLayout layout;
    ResetConstants reset;
    if (CheckAsicModule(params, values, forText)) {
        layout = LayOutAsicRegisters(net, idx, std::move(timing.Stages), values, params.Decimation,
                                     forText, token);
        const bool inputPresent = values.Taps > 0 && values.InputWidth > 0;
        const bool registers =
            layout.Fifos.FifoBits > 0 || layout.PipelineBits > 0 || values.RegisteredSaturation;
        // Only the reset statements read them.
        if (forText && !params.ResetName.empty() && inputPresent && registers)
            reset = AsicResetValues(params, values, net, layout, token);
        token.Report(forText ? RunPhase::Writing : RunPhase::Counting, 0.0);
        CountAsicCells(params, values, net, layout, counters, token);
    }

    // Every path from an input sample to the output carries the same delay: the stages
    // left after the alignment (one output period each) and the output register, less
    // the delay the FIFO mappings dropped. The leading zero coefficients that were
    // trimmed count as negative delay.
    if (values.Taps > 0 && values.InputWidth > 0 && values.OutputTop > 0 &&
        AnyOutputSignal(net, values, params.StripLsbs)) {
        const int64_t stages = static_cast<int64_t>(timing.StagePositions.size()) -
                               timing.OutputShift + (values.RegisteredSaturation ? 1 : 0);
        // Exact, since stages times a large decimation may leave 64 bits.
        outcome.Latency =
            CheckedLatency(static_cast<__int128>(params.Decimation) * stages - timing.CommonDelay -
                               layout.CommonDelay - values.FirstTap,
                           " (" + std::to_string(stages) + " register stages at decimation 1:" +
                               std::to_string(params.Decimation) + ")",
                           "; a smaller decimation or a higher logic level limit lowers it");
        outcome.PipelineStages = stages;
    }
    if (forText && params.Language == HdlLanguage::Vhdl)
        WriteAsicVhdl(params, values, net, layout, reset, *text, token, std::move(sink));
    else if (forText)
        WriteAsicModule(params, values, net, layout, reset, *text, token, std::move(sink));
}

} // namespace corvane
