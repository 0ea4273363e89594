/*
 * Writes a generated module together with its testbench and vectors through RunDesign. Before the
 * run, the interface, target and language from the choices replace those in the parameters.
 * BenchTargets names the three companion files beside the module, and the request lists them after
 * it in commit order. RunDesign's result comes back as a GeneratedFiles whose Written list is
 * filled only when no stage failed.
 */
#include "engine/module_files.h"

#include <filesystem>

#include "engine/design_run.h"
#include "verilog/module_text.h"

namespace corvane {

std::vector<FileTarget> BenchTargets(const std::string& moduleFile, const std::string& moduleName,
                                     HdlLanguage language) {
    // A bare file name has an empty parent, so "fir.v" gives "fir_tb.v" with no folder.
    const std::filesystem::path folder = std::filesystem::path(moduleFile).parent_path();
    auto beside = [&](const std::string& name) { return (folder / name).string(); };
    const char* ending = language == HdlLanguage::Vhdl ? "_tb.vhd" : "_tb.v";
    return {{beside(moduleName + ending), "testbench file"},
            {beside(moduleName + ".in.hex"), "input vector file"},
            {beside(moduleName + ".out.hex"), "output vector file"}};
}

GeneratedFiles GenerateModuleFiles(DesignParameters params, const ModuleChoices& choices,
                                   CostCounters& counters, const std::atomic<bool>* cancel,
                                   ProgressCallback progress) {
    params.Interface = choices.Interface;
    params.ConvergentOutput = choices.Convergent;
    params.Target = choices.Target;
    params.MaxAdderDepth = choices.MaxAdderDepth;
    params.FpgaFamily = choices.FpgaFamily;
    params.Language = choices.Language;
    GeneratedFiles result;
    // Refused before RunDesign, so this combination costs no run and writes nothing.
    if (params.WriteModule && choices.Testbench && choices.Interface == ModuleInterface::Axis &&
        choices.Language == HdlLanguage::Vhdl) {
        result.Outcome.Success = false;
        result.Outcome.Message = "Testbench: the AXI4-Stream testbench is written in Verilog "
                                 "only yet";
        return result;
    }
    DesignRequest request;
    request.TestSamples = choices.Samples;
    if (params.WriteModule) {
        // Without WriteModule the request lists no files.
        request.Files.push_back({{params.OutputFile, "module file"}, OutputKind::Module});
        if (choices.Testbench) {
            const std::vector<FileTarget> bench =
                BenchTargets(params.OutputFile, ModuleNameOf(params), params.Language);
            request.Files.push_back({bench[0], OutputKind::Testbench});
            request.Files.push_back({bench[1], OutputKind::InputVectors});
            request.Files.push_back({bench[2], OutputKind::OutputVectors});
        }
    }
    request.Params = std::move(params);
    DesignResult run = RunDesign(request, counters, cancel, std::move(progress));
    result.Outcome = std::move(run.Outcome);
    // The outcome still carries the run's figures, but any failed stage clears Success.
    if (run.FailedAt != DesignStage::None) {
        result.Outcome.Success = false;
        // A testbench the choices cannot make is named as the testbench's.
        const bool bench =
            run.FailedAt == DesignStage::Testbench && run.Problem.Class == ExitClass::Usage;
        if (bench) run.Problem.What = "Testbench: " + run.Problem.What;
        result.Outcome.Message = bench ? run.Problem.What : DiagnosticText(run.Problem);
        result.Outcome.Problem = std::move(run.Problem);
        return result;
    }
    result.Written = std::move(run.Written);
    return result;
}

} // namespace corvane
