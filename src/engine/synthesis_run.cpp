#include "engine/synthesis_run.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/target_passes.h"
#include "params/derive.h"
#include "synth/build_network.h"
#include "verilog/axis_wrapper.h"
#include "verilog/fpga_axis_cost.h"
#include "verilog/module_text.h"
#include "vhdl/axis_vhdl_wrapper.h"
#include "vhdl/vhdl_names.h"

namespace corvane {

namespace {

class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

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
        if (design.WriteModule && design.Language == HdlLanguage::Vhdl) CheckVhdlModule(design);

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
            targets.reserve(commit.size());
            for (const FileText& f : commit) targets.push_back(f.Target);
            staged.emplace(std::move(targets), std::vector<FileTarget>{}, cancel);
            Diagnostic problem;
            if (!staged->Open(&problem)) throw FileError(problem.What);
        }
        auto hand = [&](std::string_view block) {
            Diagnostic problem;
            const bool ok = toCaller ? files->ModuleBlocks(block, &problem)
                                     : staged->Append(0, block, &problem);
            if (!ok) throw FileError(problem.What);
        };

        RunValues values = SetUpRun(params);
        const int64_t outputWidth = static_cast<int64_t>(values.OutputTop) - params.StripLsbs;
        outcome.OutputWidth = static_cast<uint8_t>(std::clamp<int64_t>(outputWidth, 0, 255));
        token.Check();
        std::string text;
        bool stream = false;
        if (params.Target == Target::Fpga) {
            FpgaPasses(params, values, counters, params.WriteModule ? &text : nullptr, token,
                       outcome);
            token.Report(lastPhase, params.WriteModule ? 0.9 : 1.0);
        } else {
            // The AXI4-Stream top comes first but needs the core's latency: only that core
            // is held whole.
            stream = params.WriteModule && !axis && !toText;
            AsicPasses(params, values, counters, params.WriteModule ? &text : nullptr,
                       stream ? TextSink(hand) : TextSink{}, token, outcome);
            token.Report(lastPhase, params.WriteModule ? 0.9 : 1.0);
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
            // In VHDL the Verilog wrapper only counts; the VHDL top is written apart.
            const bool vhdl = design.Language == HdlLanguage::Vhdl;
            outcome.Latency = AxisWrapper(design, params, shape, counters,
                                          params.WriteModule && !vhdl ? &top : nullptr);
            if (params.WriteModule && vhdl)
                text =
                    AxisVhdlFileText(AxisVhdlTop(design, params, shape), text, params.UnixLineEnds);
            else if (params.WriteModule)
                text = AxisFileText(top, text, params.UnixLineEnds);
            // The top's registers sit on the FPGA too.
            const int64_t topFlipFlops = counters.FfCells() - coreFlipFlops;
            outcome.FpgaCost.Xc7FlipFlops += topFlipFlops;
            outcome.FpgaCost.Ice40FlipFlops += topFlipFlops;
            if (outcome.HasFpgaCost)
                AddAxisTopFpgaCost(params, shape, topFlipFlops, outcome.FpgaCost);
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
            Diagnostic problem;
            const size_t first = commit.size() - (files ? files->Companions.size() : 0);
            for (size_t i = first; i < commit.size(); ++i)
                if (!staged->Append(i, commit[i].Text, &problem)) throw FileError(problem.What);
            if (!staged->Commit(&problem)) throw FileError(problem.What);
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
    if (!outcome.Success) outcome.Problem = Diagnostic::Message(outcome.Message);
    return outcome;
}

} // namespace corvane
