// Convergent rounding (a tie of the stripped LSBs goes to the even neighbour) in the
// generated module: its own testbench, whose expected outputs come from the reference
// model, passes in Icarus Verilog for signed and unsigned outputs, saturation and
// overflow, a registered output, pipelining, decimation and the AXI4-Stream top; the same
// module fails a testbench that expects rounding half up, so ties are met and differ.
// One module is linted with Verilator and synthesised with Yosys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/axis_testbench_files.h"
#include "engine/synthesis_run.h"
#include "engine/testbench_files.h"
#include "sim/sim_harness.h"
#include "sim/target_rows.h"
#include "support/module_case.h"

namespace corvane::sim {
namespace {

struct ConvergentCase : test::ModuleCase {
    bool Axis;
    TargetChoice Target{};
};

constexpr bool kSat = true, kWrap = false;
constexpr bool kReg = true, kComb = false;
constexpr bool kAxis = true, kEnable = false;

const std::vector<int64_t> kLowPass{-4, -9, 0, 31, 78, 118, 134, 118, 78, 31, 0, -9, -4};

// clang-format off
const std::vector<ConvergentCase> kCases = {
//   name               coefficients            in min in max dec lvl lsb msb sat    reg    ce_in    ports  interface
    {"cv_signed",       {3, -5, 7, 11, 7, -5, 3}, -128,  127, 1, 100, 3, 0, kSat,  kComb, "ce_in", false, kEnable},
    {"cv_unsigned",     {1, 2, 1},                   0,  255, 1, 100, 2, 0, kSat,  kComb, "ce_in", false, kEnable},
    {"cv_one_lsb",      {5, 3},                     -8,    7, 1, 100, 1, 0, kSat,  kComb, "ce_in", false, kEnable},
    {"cv_sat_reg",      {40, -70, 40},            -128,  127, 1, 100, 3, 4, kSat,  kReg,  "ce_in", false, kEnable},
    {"cv_wrap_reg",     {40, -70, 40},            -128,  127, 1, 100, 3, 4, kWrap, kReg,  "ce_in", false, kEnable},
    {"cv_neg_sat",      {-5, -9, -5},                1,  200, 1, 100, 2, 2, kSat,  kComb, "ce_in", false, kEnable},
    {"cv_pipelined",    {3, 5, 7, 9, 7, 5, 3},     -64,   63, 2,   1, 2, 0, kSat,  kReg,  "en",    true,  kEnable},
    {"cv_dec4",         kLowPass,                -2048, 2047, 4,   8, 9, 0, kSat,  kReg,  "ce_in", false, kEnable},
    {"cv_reg_sat_lvl2", {13, -29, 13},            -100,  100, 2,   1, 2, 2, kSat,  kReg,  "ce_in", true,  kEnable},
    {"cv_axis",         {3, -5, 7, 11, 7, -5, 3}, -128,  127, 2,   3, 3, 1, kSat,  kReg,  "",      false, kAxis},
};
// clang-format on

DesignParameters CaseParameters(const ConvergentCase& c, const std::filesystem::path& file,
                                bool convergent) {
    DesignParameters p = RowParameters(c, file);
    ApplyTarget(p, c.Target);
    p.RoundOutput = true;
    p.ConvergentOutput = convergent;
    p.ResetName = "reset_n";
    p.UnixLineEnds = true;
    if (c.Axis) p.Interface = ModuleInterface::Axis;
    FillDerived(p);
    return p;
}

constexpr int64_t kSamples = 600;

TestbenchFiles Bench(const DesignParameters& p, const RunOutcome& outcome) {
    return p.Interface == ModuleInterface::Axis
               ? MakeAxisTestbenchFiles(p, outcome.Latency, 0, kSamples)
               : MakeTestbenchFiles(p, outcome.Latency, 0, kSamples);
}

CommandResult RunBench(const std::filesystem::path& dir, const std::string& name) {
    return RunCommand("cd " + ShellQuote(dir) + " && iverilog -g2005 -o sim " + name + "_tb.v " +
                          name + ".v && vvp -n sim",
                      dir / "icarus.log");
}

class ConvergentModule : public ::testing::TestWithParam<ConvergentCase> {};

TEST_P(ConvergentModule, PassesItsTestbenchAndFailsRoundingHalfUp) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    const ConvergentCase& c = GetParam();
    const auto module = dir.Path() / (c.Name + ".v");
    const DesignParameters p = CaseParameters(c, module, true);
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;
    EXPECT_NE(test::Slurp(module).find("lsb_tie"), std::string::npos);

    test::Spit(dir.Path() / (c.Name + "_tb.v"), Bench(p, outcome).Testbench);
    const CommandResult pass = RunBench(dir.Path(), c.Name);
    EXPECT_EQ(pass.ExitCode, 0) << pass.Output;
    EXPECT_NE(pass.Output.find("PASS"), std::string::npos) << pass.Output;

    // The expectation of rounding half up for the very same module.
    const DesignParameters up = CaseParameters(c, module, false);
    test::Spit(dir.Path() / (c.Name + "_tb.v"), Bench(up, outcome).Testbench);
    const CommandResult fail = RunBench(dir.Path(), c.Name);
    EXPECT_EQ(fail.ExitCode, 1) << fail.Output;
    dir.KeepIf(::testing::Test::HasFailure());
}

INSTANTIATE_TEST_SUITE_P(Table, ConvergentModule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.Name; });
INSTANTIATE_TEST_SUITE_P(Fpga, ConvergentModule, ::testing::ValuesIn(FpgaRows(kCases)),
                         [](const auto& info) { return info.param.Name; });

// Saturated with a separate output register, and pipelined: no waiver needed. Yosys
// takes the asic modules (the fpga target's synthesis is checked elsewhere).
TEST(ConvergentModule, LintsCleanAndSynthesizes) {
    for (const ConvergentCase& c : {kCases[3], kCases[6], FpgaRow(kCases[3]), FpgaRow(kCases[6])}) {
        ScratchDir dir;
        ASSERT_TRUE(dir.Valid());
        const auto module = dir.Path() / (c.Name + ".v");
        const DesignParameters p = CaseParameters(c, module, true);
        CostCounters counters;
        const RunOutcome outcome = SynthesisRun(p, counters);
        ASSERT_TRUE(outcome.Success) << outcome.Message;
        ExpectLintClean(dir.Path(), c.Name, LintWaivers(), module);
        if (!c.Target.Fpga) ExpectSynthesizes(dir.Path(), c.Name, module);
        dir.KeepIf(::testing::Test::HasFailure());
    }
}

TEST(ConvergentModule, RefusesInternalStripping) {
    for (const ConvergentCase& c : {kCases[0], FpgaRow(kCases[0])}) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        ASSERT_TRUE(dir.Valid());
        DesignParameters p = CaseParameters(c, dir.Path() / "cv.v", true);
        p.InternalStripRatio = 1.0;
        CostCounters counters;
        const RunOutcome outcome = SynthesisRun(p, counters);
        EXPECT_FALSE(outcome.Success);
        EXPECT_NE(outcome.Message.find("convergent rounding needs an internal strip ratio of 0"),
                  std::string::npos)
            << outcome.Message;
    }
}

} // namespace
} // namespace corvane::sim
