/*
 * Builds the two files of an equivalence proof for a generated module: a behavioural reference in
 * Verilog and a Yosys script. MakeEquivalenceFiles first refuses the designs the proof cannot
 * cover by throwing, then fills an EquivalencePlan from the design parameters, a ReferenceModel of
 * them and the latency it is given. It hands that plan to ReferenceText and ProofScriptText.
 * EquivalenceReferencePath places the reference beside the script, under the same name the script
 * is given.
 */
#include "engine/equivalence_files.h"

#include <algorithm>
#include <stdexcept>

#include "engine/reference_model.h"
#include "verilog/equivalence_writer.h"
#include "verilog/module_text.h"

namespace corvane {

namespace {

// Splits at the last '/' or '\\', so either separator works: "a/b\\fir.v" gives "fir.v".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The folder keeps its trailing separator: "out/fir.tcl" with "fir" gives "out/fir_ref.v", and
// "fir.tcl" gives "fir_ref.v".
std::string EquivalenceReferencePath(const std::string& scriptPath, const std::string& moduleName) {
    const size_t slash = scriptPath.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : scriptPath.substr(0, slash + 1);
    return folder + moduleName + "_ref.v";
}

EquivalenceFiles MakeEquivalenceFiles(const DesignParameters& params, int64_t latency,
                                      int64_t toleranceLsb) {
    // Every refusal is thrown before the plan or any text is built.
    if (params.Interface == ModuleInterface::Axis)
        throw std::invalid_argument(
            "the proof covers the clock-enable interface; for the AXI4-Stream top module use the "
            "testbench");
    if (params.Language == HdlLanguage::Vhdl)
        throw std::invalid_argument(
            "the proof reads the module with Yosys, which takes Verilog: generate the module in "
            "Verilog for a proof");
    if (toleranceLsb != 0)
        throw std::invalid_argument("internal stripping makes the output differ from the exact "
                                    "result by up to " +
                                    std::to_string(toleranceLsb) +
                                    " LSB; a proof needs an exact module (internal strip ratio 0)");
    const ReferenceModel model(params);
    EquivalencePlan plan;
    plan.ModuleName = ModuleNameOf(params);
    if (plan.ModuleName.empty()) throw std::invalid_argument("no module name for the proof");
    plan.HasInput = model.HasInputPort();
    if (plan.HasInput && params.ResetName.empty())
        throw std::invalid_argument("the proof starts from a reset: the module needs a reset port");
    // An empty or "-" output file gives the script "<module>.v"; any other keeps only its base
    // name.
    plan.ModuleFile = params.OutputFile.empty() || params.OutputFile == "-"
                          ? plan.ModuleName + ".v"
                          : BaseName(params.OutputFile);
    plan.Reset = params.ResetName;
    plan.Clock = params.ClockName;
    plan.CeIn = params.CeInName;
    // A decimation of 0 or less counts as 1, and then no CeOut name is passed.
    plan.Decimation = std::max<int64_t>(params.Decimation, 1);
    plan.CeOut = plan.Decimation > 1 ? params.CeOutName : "";
    plan.Input = params.InputName;
    plan.Output = params.OutputName;
    plan.InputWidth = InputPortWidth(params.InputMin, params.InputMax);
    plan.InputLow = model.InputLow();
    plan.InputHigh = model.InputHigh();
    // 0 when the input never goes negative, 1 when it spans zero (low -4, high 3), 2 when it is
    // wholly negative.
    plan.InputCoding = plan.InputLow >= 0 ? 0 : plan.InputHigh >= 0 ? 1 : 2;
    plan.History = model.HistorySample();
    plan.Coefficients = model.Coefficients();
    plan.Latency = latency;
    plan.Offset = model.FullPrecision(0);
    plan.StripLsbs = model.StrippedLsbs();
    // Convergent rounding and saturation only count when LSBs or MSBs are actually stripped.
    plan.Convergent = model.Convergent() && plan.StripLsbs > 0;
    plan.Saturate = params.StripMsbs > 0 && params.SaturateOutput;
    plan.Lowest = model.Lowest();
    plan.Highest = model.Highest();
    plan.OutputWidth = model.OutputWidth();
    plan.ResetBits = RestOutputBits(model);
    plan.Fpga = params.Target == Target::Fpga;
    plan.Xc7 = plan.Fpga && params.FpgaFamily == FpgaFamily::Xc7;
    plan.UnixLineEnds = params.UnixLineEnds;
    if (plan.HasInput) {
        // Long enough for the history to fill from the reset and an output edge to follow,
        // where the induction of a module without hidden state closes.
        const int64_t history = ReferenceHistoryDepth(plan);
        // For example, a history of 3 at decimation 2 gives a depth of (3 + 2) * 2 + 4 = 14.
        plan.Depth = (history + 2) * plan.Decimation + 4;
    }
    EquivalenceFiles files;
    // Only the bare name goes into the texts; the caller puts the file beside the script.
    files.ReferenceFile = plan.ModuleName + "_ref.v";
    files.Reference = ReferenceText(plan, files.ReferenceFile);
    files.Script = ProofScriptText(plan, files.ReferenceFile);
    return files;
}

} // namespace corvane
