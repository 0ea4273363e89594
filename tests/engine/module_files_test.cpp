// A Generate with the testbench and vectors: every file written together, or none.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/module_files.h"
#include "params/control_model.h"
#include "support/files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::EntriesBelow;
using test::Slurp;

// Each test works in the folder `dir` given by FolderTest and compares EntriesBelow(dir) with an
// exact list, so any file a run leaves behind, wanted or not, makes the check fail.
class ModuleFiles : public test::FolderTest {
  protected:
    ModuleFiles() : FolderTest("corvane-module-files") {}

    // The window's defaults (a 11-tap filter decimating 1:2) generating `file`.
    DesignParameters Generate(const fs::path& file) {
        ControlModel model;
        model[ControlId::FnInp].Text = file.string();
        model.Validate();
        EXPECT_TRUE(model.GenerateOffered());
        // Params is read only after StartRun(RunAction::Generate), so callers get the parameters
        // as that call leaves them, after Validate has passed and Generate is offered.
        model.StartRun(RunAction::Generate);
        return model.Params;
    }
};

TEST_F(ModuleFiles, TestbenchAndVectorsGoBesideTheModule) {
    // The bench paths come from the module's path and name: "<name>_tb.v", "<name>.in.hex" and
    // "<name>.out.hex" in the module's own folder; a bare file name gives bare paths, as the next
    // check shows.
    const auto targets = BenchTargets("/work/out/lowpass.v", "lowpass");
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].Path, "/work/out/lowpass_tb.v");
    EXPECT_EQ(targets[1].Path, "/work/out/lowpass.in.hex");
    EXPECT_EQ(targets[2].Path, "/work/out/lowpass.out.hex");
    EXPECT_EQ(BenchTargets("lowpass.v", "lowpass")[0].Path, "lowpass_tb.v");

    CostCounters counters;
    // The choices are the interface, whether the testbench and vectors are made, and the number of
    // test samples: 300 here, so the input vector file below has 300 lines.
    const GeneratedFiles run = GenerateModuleFiles(Generate(dir / "lowpass.v"),
                                                   {ModuleInterface::Enable, true, 300}, counters);
    ASSERT_TRUE(run.Outcome.Success) << run.Outcome.Message;
    EXPECT_EQ(EntriesBelow(dir), (std::vector<std::string>{"lowpass.in.hex", "lowpass.out.hex",
                                                           "lowpass.v", "lowpass_tb.v"}));
    ASSERT_EQ(run.Written.size(), 4u);
    // The module is the first entry of Written, ahead of the testbench and the vectors.
    EXPECT_EQ(run.Written[0].Path, (dir / "lowpass.v").string());
    EXPECT_NE(Slurp(dir / "lowpass_tb.v").find("module lowpass_tb"), std::string::npos);
    const std::string in = Slurp(dir / "lowpass.in.hex");
    EXPECT_EQ(std::count(in.begin(), in.end(), '\n'), 300);

    // The module is the one a Generate without the testbench writes.
    fs::create_directory(dir / "plain");
    // Separate counters let the check at the end compare cell counts, showing that adding the
    // testbench does not change what is built for the module.
    CostCounters plainCounters;
    const GeneratedFiles plain =
        GenerateModuleFiles(Generate(dir / "plain" / "lowpass.v"),
                            {ModuleInterface::Enable, false, 300}, plainCounters);
    ASSERT_TRUE(plain.Outcome.Success) << plain.Outcome.Message;
    EXPECT_EQ(plain.Written.size(), 1u);
    // The module text is byte for byte the same with or without the testbench.
    EXPECT_EQ(Slurp(dir / "plain" / "lowpass.v"), Slurp(dir / "lowpass.v"));
    EXPECT_EQ(EntriesBelow(dir / "plain"), std::vector<std::string>{"lowpass.v"});
    EXPECT_EQ(plainCounters.Cells, counters.Cells);
}

// In VHDL the module, its testbench "<module>_tb.vhd" and the same vectors go together;
// the module is the VHDL entity, the testbench a VHDL one.
TEST_F(ModuleFiles, AVhdlModuleGetsAVhdlTestbench) {
    EXPECT_EQ(BenchTargets("/w/lp.vhd", "lp", HdlLanguage::Vhdl)[0].Path, "/w/lp_tb.vhd");
    DesignParameters params = Generate(dir / "lowpass.vhd");
    // The ports are renamed because the defaults "in" and "out" are refused in VHDL, as the second
    // half of this test shows.
    params.InputName = "x";
    params.OutputName = "y";
    ModuleChoices choices{ModuleInterface::Enable, true, 300};
    choices.Language = HdlLanguage::Vhdl;
    CostCounters counters;
    const GeneratedFiles run = GenerateModuleFiles(params, choices, counters);
    ASSERT_TRUE(run.Outcome.Success) << run.Outcome.Message;
    EXPECT_EQ(EntriesBelow(dir), (std::vector<std::string>{"lowpass.in.hex", "lowpass.out.hex",
                                                           "lowpass.vhd", "lowpass_tb.vhd"}));
    EXPECT_NE(Slurp(dir / "lowpass.vhd").find("entity lowpass is"), std::string::npos);
    EXPECT_NE(Slurp(dir / "lowpass_tb.vhd").find("entity lowpass_tb is"), std::string::npos);

    // The window's default port names "in" and "out" are VHDL reserved words: refused,
    // nothing written.
    fs::create_directory(dir / "named");
    const GeneratedFiles refused =
        GenerateModuleFiles(Generate(dir / "named" / "lowpass.vhd"), choices, counters);
    EXPECT_FALSE(refused.Outcome.Success);
    EXPECT_NE(refused.Outcome.Message.find("The input name 'in' is a VHDL reserved word"),
              std::string::npos)
        << refused.Outcome.Message;
    EXPECT_TRUE(EntriesBelow(dir / "named").empty());
}

TEST_F(ModuleFiles, AFileThatCannotBeWrittenLeavesNone) {
    // A folder in the testbench's place makes that one write fail; the module and the vectors,
    // which could have been written, must not be left either, so only this folder remains.
    fs::create_directory(dir / "lowpass_tb.v"); // a folder where the testbench goes
    CostCounters counters;
    const GeneratedFiles run = GenerateModuleFiles(Generate(dir / "lowpass.v"),
                                                   {ModuleInterface::Enable, true, 300}, counters);
    EXPECT_FALSE(run.Outcome.Success);
    EXPECT_NE(run.Outcome.Message.find("lowpass_tb.v"), std::string::npos) << run.Outcome.Message;
    EXPECT_EQ(DiagnosticText(run.Outcome.Problem), run.Outcome.Message);
    // A write that fails is a RunFailed problem, while the refusals in the other tests are Usage
    // problems.
    EXPECT_EQ(run.Outcome.Problem.Class, ExitClass::RunFailed);
    EXPECT_TRUE(run.Written.empty());
    EXPECT_EQ(EntriesBelow(dir), std::vector<std::string>{"lowpass_tb.v"});
}

TEST_F(ModuleFiles, TooFewSamplesWriteNothing) {
    // Decimating 1:2, one input sample gives no output to compare.
    CostCounters counters;
    const GeneratedFiles run = GenerateModuleFiles(Generate(dir / "lowpass.v"),
                                                   {ModuleInterface::Enable, true, 1}, counters);
    EXPECT_FALSE(run.Outcome.Success);
    // rfind(..., 0) == 0 checks only that the message starts with this text, so it may carry more
    // after it.
    EXPECT_EQ(run.Outcome.Message.rfind("Testbench: no output to compare with 1 input sample", 0),
              0u)
        << run.Outcome.Message;
    EXPECT_EQ(run.Outcome.Problem.What, run.Outcome.Message);
    EXPECT_EQ(run.Outcome.Problem.Class, ExitClass::Usage);
    // The sample count is checked before anything is written, so the folder stays empty.
    EXPECT_TRUE(EntriesBelow(dir).empty());
}

TEST_F(ModuleFiles, TheStreamingTopGetsItsOwnTestbench) {
    CostCounters counters;
    // With the Axis interface the file holds the core module "lowpass_core", and the testbench
    // connects to the streaming top's s_axis_tvalid port rather than to the enable interface.
    const GeneratedFiles run = GenerateModuleFiles(Generate(dir / "lowpass.v"),
                                                   {ModuleInterface::Axis, true, 300}, counters);
    ASSERT_TRUE(run.Outcome.Success) << run.Outcome.Message;
    EXPECT_EQ(run.Written.size(), 4u);
    EXPECT_NE(Slurp(dir / "lowpass.v").find("module lowpass_core"), std::string::npos);
    EXPECT_NE(Slurp(dir / "lowpass_tb.v").find(".s_axis_tvalid("), std::string::npos);
}

} // namespace
} // namespace corvane
