#include "engine/module_files.h"

#include <filesystem>
#include <stdexcept>

#include "engine/axis_testbench_files.h"
#include "engine/testbench_files.h"
#include "verilog/module_text.h"

namespace corvane {

std::vector<FileTarget> BenchTargets(const std::string& moduleFile, const std::string& moduleName) {
    const std::filesystem::path folder = std::filesystem::path(moduleFile).parent_path();
    auto beside = [&](const std::string& name) { return (folder / name).string(); };
    return {{beside(moduleName + "_tb.v"), "testbench file"},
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
    GeneratedFiles result;
    const bool bench = params.WriteModule && choices.Testbench;
    std::vector<FileTarget> benchTargets;
    if (bench) {
        // The run hands the module text back and checks no file name: done here, with the
        // testbench's files, before the run, so that a file that cannot be written fails
        // at once.
        const std::string moduleName = ModuleNameOf(params);
        if (params.OutputFile.empty() || moduleName.empty()) {
            result.Outcome.Message =
                params.OutputFile.empty()
                    ? "No module file name given"
                    : "The module file name '" + params.OutputFile + "' gives no module name";
            return result;
        }
        benchTargets = BenchTargets(params.OutputFile, moduleName);
        std::vector<FileTarget> all{{params.OutputFile, "module file"}};
        all.insert(all.end(), benchTargets.begin(), benchTargets.end());
        if (const TargetCheck check = CheckTargets(all); !check.Ok) {
            result.Outcome.Message = check.Error;
            return result;
        }
    }

    RunFiles files;
    std::string moduleText;
    files.ModuleText = &moduleText;
    result.Outcome =
        SynthesisRun(params, counters, cancel, std::move(progress), bench ? &files : nullptr);
    if (!result.Outcome.Success) return result;
    if (!bench) {
        if (params.WriteModule) result.Written.push_back({params.OutputFile, "module file"});
        return result;
    }

    std::vector<FileText> commit{{{params.OutputFile, "module file"}, std::move(moduleText)}};
    try {
        // The streaming top has its own testbench: a stream source and sink.
        const auto make =
            params.Interface == ModuleInterface::Axis ? MakeAxisTestbenchFiles : MakeTestbenchFiles;
        TestbenchFiles tb = make(params, result.Outcome.Latency,
                                 TestbenchToleranceLsb(result.Outcome), choices.Samples);
        commit.push_back({benchTargets[0], std::move(tb.Testbench)});
        commit.push_back({benchTargets[1], std::move(tb.InputHex)});
        commit.push_back({benchTargets[2], std::move(tb.OutputHex)});
    } catch (const std::invalid_argument& e) {
        result.Outcome.Success = false;
        result.Outcome.Message = std::string("Testbench: ") + e.what();
        return result;
    }
    std::string error;
    if (cancel && cancel->load()) {
        result.Outcome.Success = false;
        result.Outcome.Message = "Run cancelled";
        return result;
    }
    if (!CommitFiles(commit, &error, cancel)) {
        result.Outcome.Success = false;
        result.Outcome.Message = error;
        return result;
    }
    for (const FileText& f : commit) result.Written.push_back(f.Target);
    return result;
}

} // namespace corvane
