// --lsb-mode convergent on the command line: the report (text and JSON), the module and
// its testbench, which passes in Icarus Verilog; no stripped LSB makes it truncation's
// module; internal stripping is refused with the reason; the choice is kept beside a
// saved settings file and a given --lsb-mode wins over it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace {

using corvane::test::Slurp;

class ConvergentCli : public corvane::test::CliTest {
  protected:
    ConvergentCli() : CliTest("corvane-convergent") {}
    void SetUp() override {
        CliTest::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directory(work / "a");
        std::filesystem::create_directory(work / "b");
    }
};

const std::vector<std::string> kFilter{"--coefficients", "3,-5,7,11,7,-5,3", "--input-min",
                                       "-128",           "--input-max",      "127"};

TEST_F(ConvergentCli, ReportsAndWritesAModuleThatPassesItsTestbench) {
    const Result r =
        Run(Join(kFilter, {"--strip-lsbs", "3", "--lsb-mode", "Convergent", "--interface", "axis",
                           "--reset", "rst_n", "-o", "f.v", "--testbench", "f_tb.v"}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReportValue(r, "strip LSBs"), "3 bits, convergent");
    const std::string module = Slurp(work / "f.v");
    EXPECT_NE(module.find("strip 3 LSBs by convergent rounding"), std::string::npos);
    EXPECT_NE(module.find("~lsb_tie"), std::string::npos);
    const Result sim = Shell("iverilog -g2005 -o sim f_tb.v f.v && vvp -n sim");
    EXPECT_EQ(sim.Status, 0) << sim.Out << sim.Err;
    EXPECT_NE(sim.Out.find("PASS"), std::string::npos) << sim.Out;

    const Result json =
        Run(Join(kFilter, {"--strip-lsbs", "3", "--lsb-mode", "convergent", "--json"}));
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_NE(json.Out.find("\"lsb_mode\": \"convergent\""), std::string::npos) << json.Out;
}

// Nothing stripped: nothing to round, the module is truncation's.
TEST_F(ConvergentCli, WithoutStrippedLsbsItIsTruncation) {
    ASSERT_EQ(Run(Join(kFilter, {"--lsb-mode", "convergent", "-o", "a/m.v"})).Status, 0);
    ASSERT_EQ(Run(Join(kFilter, {"--lsb-mode", "truncation", "-o", "b/m.v"})).Status, 0);
    EXPECT_TRUE(Slurp(work / "a/m.v") == Slurp(work / "b/m.v"));
}

TEST_F(ConvergentCli, RefusesInternalStrippingAndOtherWords) {
    const Result r = Run(Join(kFilter, {"--strip-lsbs", "3", "--lsb-mode", "convergent",
                                        "--internal-strip-ratio", "2", "-o", "f.v"}));
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("--lsb-mode \"convergent\": convergent rounding needs an internal "
                         "strip ratio of 0 (--internal-strip-ratio 0)"),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(std::filesystem::exists(work / "f.v"));
    const Result word = Run(Join(kFilter, {"--lsb-mode", "even"}));
    EXPECT_EQ(word.Status, 2);
    EXPECT_NE(word.Err.find("--lsb-mode takes rounding, truncation or convergent, not 'even'"),
              std::string::npos)
        << word.Err;
}

// Kept beside the settings file, applied to its rounding; a given mode wins and saving
// with it drops the stored one.
TEST_F(ConvergentCli, IsKeptBesideTheSettingsAndAGivenModeWins) {
    ASSERT_EQ(Run(Join(kFilter, {"--strip-lsbs", "3", "--lsb-mode", "convergent", "-o", "a/m.v",
                                 "--save-settings", "s.INI"}))
                  .Status,
              0);
    EXPECT_NE(Slurp(work / "s.INI.extra").find("\nlsb-mode=convergent\n"), std::string::npos);
    const Result again = Run({"--settings", "s.INI", "-o", "b/m.v"});
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(ReportValue(again, "strip LSBs"), "3 bits, convergent");
    EXPECT_TRUE(Slurp(work / "b/m.v") == Slurp(work / "a/m.v"));

    const Result up =
        Run({"--settings", "s.INI", "--lsb-mode", "rounding", "--save-settings", "t.INI"});
    ASSERT_EQ(up.Status, 0) << up.Err;
    EXPECT_EQ(ReportValue(up, "strip LSBs"), "3 bits, rounding");
    EXPECT_EQ(Slurp(work / "t.INI.extra").find("lsb-mode"), std::string::npos);
    const Result cut = Run({"--settings", "s.INI", "--lsb-mode", "truncation"});
    EXPECT_EQ(ReportValue(cut, "strip LSBs"), "3 bits, truncation");

    // A stored value other than convergent is refused with the line.
    corvane::test::Spit(work / "s.INI.extra", "interface=enable\nlsb-mode=rounding\n");
    const Result bad = Run({"--settings", "s.INI"});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_NE(bad.Err.find("line 2: lsb-mode: lsb-mode takes convergent, not 'rounding'"),
              std::string::npos)
        << bad.Err;
}

} // namespace
