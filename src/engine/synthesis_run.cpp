#include "engine/synthesis_run.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/reference_model.h"
#include "params/derive.h"
#include "synth/build_network.h"
#include "synth/word_network.h"
#include "timing/network_walk.h"
#include "timing/timing.h"
#include "timing/word_pipeline.h"
#include "verilog/axis_wrapper.h"
#include "verilog/fpga_writer.h"
#include "verilog/module_text.h"
#include "verilog/writing_pass.h"

namespace corvane {

namespace {

class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string Decimal(__int128 v) {
    const bool negative = v < 0;
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : v;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u != 0);
    return negative ? "-" + digits : digits;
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
    const FpgaCostEstimate e = EstimateFpgaCost(AdderInstances(net, pipe.Live()), registers);
    // The xc7 module's primitives are for that family alone, whose slices hold two
    // flip-flops per LUT: a LUT or CARRY4 counts as two register bits. (On filters a, b and
    // c of bench/fpga this keeps every tree but the half-band's at D = 1: 187 LUT + CARRY4
    // and 370 flip-flops there, against 201 and 346 with equal weights.)
    if (params.FpgaFamily == FpgaFamily::Xc7) return 2 * (e.Xc7Luts + e.Xc7Carry4) + registers;
    return e.Xc7Luts + e.Xc7Carry4 + e.Ice40Luts + registers;
}

// The FPGA target: word-level adders over the shared terms, its own writer. Exact sums:
// internal stripping leaves nothing out there.
void FpgaRun(const DesignParameters& params, RunValues& values, CostCounters& counters,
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
    const FpgaWriteResult written =
        WriteFpgaModule(params, values, net, timing, outputReset, counters, text, token);
    outcome.HasFpgaCost = true;
    outcome.FpgaCost = EstimateFpgaCost(written.Adders, written.RegisterBits);
    if (values.Taps > 0 && values.InputWidth > 0 && values.OutputTop > 0 && timing.AnyTapRead()) {
        const __int128 latency = static_cast<__int128>(timing.Latency()) - values.FirstTap;
        if (latency > std::numeric_limits<int64_t>::max() ||
            latency < std::numeric_limits<int64_t>::min())
            throw SynthesisError("the latency of " + Decimal(latency) +
                                 " input samples exceeds the 64-bit range");
        outcome.Latency = static_cast<int64_t>(latency);
        outcome.PipelineStages = timing.Stages();
    }
}

} // namespace

RunOutcome SynthesisRun(const DesignParameters& given, CostCounters& counters,
                        const std::atomic<bool>* cancel, ProgressCallback progress,
                        const RunFiles* files) {
    counters.Clear();
    RunOutcome outcome;
    ProgressMeter meter(std::move(progress));
    const CancelToken token{cancel, &meter};
    const RunPhase lastPhase = given.WriteModule ? RunPhase::Writing : RunPhase::Counting;
    try {
        // The derived values are the run's own: whatever the caller stored there.
        DesignParameters design = given;
        if (const Derivation derived = DeriveParameters(design); !derived.Ok)
            throw SynthesisError(derived.Error);
        outcome.OutputSigned = design.OutputSigned;

        // With the AXI4-Stream interface the filter below is the wrapper's core, which
        // always has the clock enables that the wrapper drives.
        const bool axis = design.Interface == ModuleInterface::Axis;
        if (axis) CheckAxisNames(design);
        const DesignParameters coreParams = axis ? AxisCoreParameters(design) : DesignParameters{};
        const DesignParameters& params = axis ? coreParams : design;

        // Everything a Generate writes, checked before the work so that a file that
        // cannot be written fails the run at once; nothing is created until the end.
        std::vector<FileText> commit;
        const bool toText = files && files->ModuleText;
        const bool toCaller = toText || (files && files->ModuleBlocks);
        if (params.WriteModule && !toCaller) {
            if (params.OutputFile.empty()) throw FileError("No module file name given");
            if (ModuleNameOf(params).empty())
                throw FileError("The module file name '" + params.OutputFile +
                                "' gives no module name");
            commit.push_back({{params.OutputFile, "module file"}, {}});
        }
        if (files) commit.insert(commit.end(), files->Companions.begin(), files->Companions.end());
        // Opened now: the module goes into its temporary as it is written.
        std::optional<StagedFiles> staged;
        if (!commit.empty()) {
            std::vector<FileTarget> targets;
            for (const FileText& f : commit) targets.push_back(f.Target);
            staged.emplace(std::move(targets), std::vector<FileTarget>{}, cancel);
            std::string error;
            if (!staged->Open(&error)) throw FileError(error);
        }
        auto hand = [&](std::string_view block) {
            std::string error;
            const bool ok =
                toCaller ? files->ModuleBlocks(block, &error) : staged->Append(0, block, &error);
            if (!ok) throw FileError(error);
        };

        RunValues values = SetUpRun(params);
        const int64_t outputWidth = static_cast<int64_t>(values.OutputTop) - params.StripLsbs;
        outcome.OutputWidth = static_cast<uint8_t>(std::clamp<int64_t>(outputWidth, 0, 255));
        token.Check();
        std::string text;
        bool stream = false;
        if (params.Target == Target::Fpga) {
            FpgaRun(params, values, counters, params.WriteModule ? &text : nullptr, token, outcome);
            token.Report(lastPhase, params.WriteModule ? 0.9 : 1.0);
        } else {
            Network net = BuildNetwork(params, values, token);
            outcome.InternalStripBits = values.InternalStrip;
            outcome.InternalStripErrorLsb = InternalStripErrorLsb(params, values);
            token.Check();
            const NetworkIndex idx = IndexNetwork(net, token);
            const TimingState timing = RunTimingPhases(net, idx, values, params, token);

            // The AXI4-Stream top comes first but needs the core's latency: only that core is
            // held whole.
            stream = params.WriteModule && !axis && !toText;
            const WritingResult written = WritingPass(params, values, net, idx, counters,
                                                      params.WriteModule ? &text : nullptr, token,
                                                      stream ? TextSink(hand) : TextSink{});
            token.Report(lastPhase, params.WriteModule ? 0.9 : 1.0);

            // Every path from an input sample to the output carries the same delay: the stages
            // left after the alignment (one output period each) and the output register,
            // less the delay the FIFO mappings dropped. The leading zero coefficients that
            // were trimmed count as negative delay.
            if (values.Taps > 0 && values.InputWidth > 0 && values.OutputTop > 0 &&
                AnyOutputSignal(net, values, params.StripLsbs)) {
                const int64_t stages = static_cast<int64_t>(timing.StagePositions.size()) -
                                       timing.OutputShift + (values.RegisteredSaturation ? 1 : 0);
                // Exact, since stages times a large decimation may leave 64 bits.
                const __int128 latency = static_cast<__int128>(params.Decimation) * stages -
                                         timing.CommonDelay - written.CommonDelay - values.FirstTap;
                if (latency > std::numeric_limits<int64_t>::max() ||
                    latency < std::numeric_limits<int64_t>::min())
                    throw SynthesisError(
                        "the latency of " + Decimal(latency) + " input samples (" +
                        std::to_string(stages) +
                        " register stages at decimation 1:" + std::to_string(params.Decimation) +
                        ") exceeds the 64-bit range; a smaller decimation or a "
                        "higher logic level limit lowers it");
                outcome.Latency = static_cast<int64_t>(latency);
                outcome.PipelineStages = stages;
            }
        }
        if (axis) {
            if (outputWidth < 1)
                throw SynthesisError(
                    "The AXI4-Stream interface needs an output of at least one bit");
            AxisCore shape;
            shape.HasInput = values.Taps > 0 && values.InputWidth > 0;
            shape.InputPortWidth = InputPortWidth(params.InputMin, params.InputMax);
            shape.OutputWidth = outputWidth;
            shape.Latency = outcome.Latency;
            // The top module comes first: tools that expect a file's first module to
            // carry the file's name find it there.
            std::string top;
            const int64_t coreFlipFlops = counters.FfCells();
            outcome.Latency =
                AxisWrapper(design, params, shape, counters, params.WriteModule ? &top : nullptr);
            if (params.WriteModule) text = AxisFileText(top, text, params.UnixLineEnds);
            // The top's registers sit on the FPGA too.
            const int64_t topFlipFlops = counters.FfCells() - coreFlipFlops;
            outcome.FpgaCost.Xc7FlipFlops += topFlipFlops;
            outcome.FpgaCost.Ice40FlipFlops += topFlipFlops;
        }
        // Each edge takes a sample, and the AXI4-Stream top marks a beat valid at the edge
        // that moves the core's output, so both interfaces follow by the sample latency
        // (the top's, with its input delay line).
        outcome.LatencyCycles = outcome.Latency;

        if (params.WriteModule) {
            if (toText)
                *files->ModuleText = std::move(text);
            else if (!stream)
                hand(text);
        }
        if (staged) {
            std::string error;
            const size_t first = commit.size() - (files ? files->Companions.size() : 0);
            for (size_t i = first; i < commit.size(); ++i)
                if (!staged->Append(i, commit[i].Text, &error)) throw FileError(error);
            if (!staged->Commit(&error)) throw FileError(error);
            meter.Report(lastPhase, 1.0);
        }
        outcome.Success = true;
        outcome.CountsComplete = true;
    } catch (const RunCancelled&) {
        outcome.Message = "Run cancelled";
    } catch (const SynthesisError& e) {
        outcome.Message = e.what();
    } catch (const FileError& e) {
        outcome.Message = e.what();
    } catch (const std::bad_alloc&) {
        outcome.Message = "out of memory";
    } catch (const std::exception& e) {
        outcome.Message = std::string("Internal error: ") + e.what();
    }
    return outcome;
}

} // namespace corvane
