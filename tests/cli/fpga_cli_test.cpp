// --target, --max-adder-depth and --fpga-family on the command line: the words each takes
// and the messages for the rest, the depth and the family refused for the asic target, the
// report (a target line and the cost estimate for fpga; for asic only the JSON key), and
// all kept beside a saved settings file so that the saved design rebuilds the same module.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/flat_json.h"

namespace {

using corvane::test::Slurp;

class FpgaCli : public corvane::test::CliTest {
  protected:
    FpgaCli() : CliTest("corvane-fpga-cli") {}

    static std::vector<std::string> Join(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    static std::map<std::string, corvane::test::JsonValue> Parse(const std::string& text) {
        std::map<std::string, corvane::test::JsonValue> out;
        std::string error;
        EXPECT_TRUE(corvane::test::FlatJsonReader().Read(text, out, error)) << error << text;
        return out;
    }
};

const std::vector<std::string> kFpgaFilter{
    "--coefficients", "-4,-9,0,31,78,118,134*", "--input-min", "-2048", "--input-max", "2047"};

TEST_F(FpgaCli, RefusesBadTargetsAndDepthsNamingTheValue) {
    struct Row {
        std::vector<std::string> Args;
        std::string Message;
    };
    const std::vector<Row> rows = {
        {{"--target", "gpu"}, "--target takes asic or fpga, not 'gpu'"},
        {{"--target", "fpga", "--max-adder-depth", "-1"},
         "--max-adder-depth takes a whole number of adders, 0 or more, not '-1'"},
        {{"--target", "fpga", "--max-adder-depth", "two"},
         "--max-adder-depth takes a whole number of adders, 0 or more, not 'two'"},
        {{"--target", "fpga", "--max-adder-depth", ""},
         "--max-adder-depth takes a whole number of adders, 0 or more, not ''"},
        {{"--max-adder-depth", "2"},
         "--max-adder-depth 2: the adder depth applies to word-level "
         "adders only; it needs --target fpga"},
        {{"--target", "asic", "--max-adder-depth", "0"}, "it needs --target fpga"},
        {{"--target", "fpga", "--fpga-family", "virtex"},
         "--fpga-family takes generic or xc7, not 'virtex'"},
        {{"--fpga-family", "xc7"},
         "--fpga-family xc7: the FPGA family chooses the adders of the word-level target; it "
         "needs --target fpga"},
        {{"--target", "asic", "--fpga-family", "generic"}, "it needs --target fpga"},
        // The logic-level limit would be ignored by the FPGA target: refused, naming its own.
        {{"--target", "fpga", "--max-levels", "4"},
         "--max-levels \"4\": the logic-level limit applies to the asic target only; with "
         "--target fpga use --max-adder-depth"},
        {{"--max-levels", "0", "--target", "fpga", "--max-adder-depth", "1"},
         "use --max-adder-depth"},
    };
    for (const Row& row : rows) {
        const Result r = Run(Join(kFpgaFilter, Join(row.Args, {"-o", "f.v"})));
        EXPECT_EQ(r.Status, 2) << row.Message;
        EXPECT_NE(r.Err.find(row.Message), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(work / "f.v"));
    }
}

// The FPGA module names its delay line tap<k> / slow<q>_<r>, its adder outputs s<k>: a port
// of such a name would clash. It is refused with the other fields, before any run, for
// Calculate as for Generate (exit 2, as --input sum1 is for asic). The asic target keeps
// taking it.
TEST_F(FpgaCli, RefusesPortNamesTheModuleUsesInside) {
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"-o", "f.v"}, std::vector<std::string>{"--json"}}) {
        const Result r = Run(Join(kFpgaFilter, Join({"--target", "fpga", "--input", "tap1"}, run)));
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find("corvane-cli: --input \"tap1\": name used inside the module of the "
                             "FPGA target\n"),
                  std::string::npos)
            << r.Err;
        EXPECT_FALSE(std::filesystem::exists(work / "f.v"));
    }
    EXPECT_EQ(Run(Join(kFpgaFilter, {"--input", "tap1", "-o", "f.v"})).Status, 0);
    const Result r = Run(Join(kFpgaFilter, {"--target", "fpga", "--output", "s7_r2", "--json"}));
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Out.find("\"option\": \"--output\""), std::string::npos) << r.Out;
    EXPECT_EQ(Run(Join(kFpgaFilter, {"--target", "fpga", "--output", "s7_q2", "-o", "g.v"})).Status,
              0);
}

// A filter of nothing but zero coefficients has no output bits: both targets write the
// same empty module.
TEST_F(FpgaCli, WritesTheEmptyModuleAsAsicDoes) {
    for (const char* target : {"asic", "fpga"}) {
        const Result r = Run({"--coefficients", "0,0", "--input-min", "-5", "--target", target,
                              "--module-name", "z", "-o", std::string(target) + ".v"});
        EXPECT_EQ(r.Status, 0) << target << ": " << r.Err;
    }
    EXPECT_EQ(Slurp(work / "fpga.v"), "module z;\nendmodule\n");
    EXPECT_EQ(Slurp(work / "fpga.v"), Slurp(work / "asic.v"));
}

// Above the taps the decimation only counts periods: the module has the same registers and
// lines at 1:1000 as at 1:2^40, and a decimation whose latency leaves 64 bits is refused
// as the asic target refuses it.
TEST_F(FpgaCli, HasTheSameModuleForEveryDecimationAboveTheTaps) {
    const std::vector<std::string> filter{"--coefficients",    "1,2,3,4,5", "--input-min", "-128",
                                          "--input-max",       "127",       "--target",    "fpga",
                                          "--max-adder-depth", "1"};
    std::vector<std::string> modules;
    for (const char* n : {"1000", "1099511627776"}) {
        const std::string file = std::string("d") + n + ".v";
        const Result r = Run(Join(filter, {"--decimation", n, "-o", file}));
        ASSERT_EQ(r.Status, 0) << r.Err;
        modules.push_back(Slurp(work / file));
    }
    const auto lines = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    const auto registers = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("reg "); at != std::string::npos; at = text.find("reg ", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(lines(modules[0]), lines(modules[1]));
    EXPECT_EQ(registers(modules[0]), registers(modules[1]));
    EXPECT_LT(lines(modules[0]), 300);
    const Result huge = Run(Join(filter, {"--decimation", "4611686018427387904"}));
    EXPECT_EQ(huge.Status, 1) << huge.Err;
    EXPECT_NE(huge.Err.find("exceeds the 64-bit range"), std::string::npos) << huge.Err;
    const Result widest =
        Run(Join(filter, {"--decimation", "9223372036854775807", "--max-adder-depth", "0",
                          "--registered-output", "yes"}));
    EXPECT_EQ(widest.Status, 0) << widest.Err;
}

TEST_F(FpgaCli, ReportsTheTargetAndItsCost) {
    const Result asic = Run(Join(kFpgaFilter, {"--json"}));
    ASSERT_EQ(asic.Status, 0) << asic.Err;
    auto a = Parse(asic.Out);
    EXPECT_EQ(a["target"].Text, "asic");
    EXPECT_EQ(a.count("max_adder_depth"), 0u);
    EXPECT_EQ(a.count("fpga_cost"), 0u);
    // The asic text report keeps its lines.
    const Result asicText = Run(kFpgaFilter);
    EXPECT_EQ(asicText.Out.find("target"), std::string::npos) << asicText.Out;
    EXPECT_EQ(asicText.Out.find("fpga"), std::string::npos) << asicText.Out;

    const Result fpga =
        Run(Join(kFpgaFilter, {"--target", "FPGA", "--max-adder-depth", "1", "--json"}));
    ASSERT_EQ(fpga.Status, 0) << fpga.Err;
    auto f = Parse(fpga.Out);
    EXPECT_EQ(f["target"].Text, "fpga");
    EXPECT_EQ(f["max_adder_depth"].Text, "1");
    const auto& cost = f["fpga_cost"].Members;
    ASSERT_EQ(cost.count("xc7"), 1u) << fpga.Out;
    ASSERT_EQ(cost.count("ice40"), 1u) << fpga.Out;
    for (const char* key : {"luts", "carry4", "flip_flops"})
        EXPECT_GT(std::stoll(cost.at("xc7").Members.at(key).Text), 0) << key;
    for (const char* key : {"luts", "carry_bits", "flip_flops"})
        EXPECT_GT(std::stoll(cost.at("ice40").Members.at(key).Text), 0) << key;
    // Exact sums: internal stripping leaves nothing out.
    EXPECT_EQ(f["internal_strip_bits"].Text, "0");

    const Result text = Run(Join(
        kFpgaFilter, {"--target", "fpga", "--internal-strip-ratio", "3", "--strip-lsbs", "6"}));
    ASSERT_EQ(text.Status, 0) << text.Err;
    EXPECT_NE(text.Out.find("target:             fpga"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("fpga cost, xc7:"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("fpga cost, ice40:"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("internal strip:     none (error 0 output LSB"), std::string::npos)
        << text.Out;
}

// The family is echoed; generic is the default and writes the same module, xc7 a module
// of three-input adders.
TEST_F(FpgaCli, ChoosesTheFamilyOfTheAdders) {
    const Result plain =
        Run(Join(kFpgaFilter, {"--target", "fpga", "--module-name", "f", "--json", "-o", "p.v"}));
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_EQ(Parse(plain.Out)["fpga_family"].Text, "generic");
    const Result generic = Run(Join(kFpgaFilter, {"--target", "fpga", "--fpga-family", "generic",
                                                  "--module-name", "f", "--json", "-o", "g.v"}));
    ASSERT_EQ(generic.Status, 0) << generic.Err;
    EXPECT_TRUE(Slurp(work / "g.v") == Slurp(work / "p.v"));
    EXPECT_EQ(Slurp(work / "p.v").find("_add3"), std::string::npos);
    const Result xc7 =
        Run(Join(kFpgaFilter, {"--target", "fpga", "--fpga-family", "XC7", "--json", "-o", "x.v"}));
    ASSERT_EQ(xc7.Status, 0) << xc7.Err;
    auto x = Parse(xc7.Out);
    EXPECT_EQ(x["fpga_family"].Text, "xc7");
    EXPECT_NE(Slurp(work / "x.v").find("LUT6_2"), std::string::npos);
    // Fewer LUTs than the two-input trees take: a three-input adder's bit is one LUT.
    auto g = Parse(generic.Out);
    EXPECT_LT(std::stoll(x["fpga_cost"].Members.at("xc7").Members.at("luts").Text),
              std::stoll(g["fpga_cost"].Members.at("xc7").Members.at("luts").Text));
    // Its primitives synthesise for Xilinx only: no iCE40 estimate.
    EXPECT_EQ(x["fpga_cost"].Members.at("ice40").Kind, corvane::test::JsonValue::Type::Null)
        << xc7.Out;
    EXPECT_EQ(g["fpga_cost"].Members.at("ice40").Kind, corvane::test::JsonValue::Type::Object)
        << generic.Out;
    const Result text = Run(Join(kFpgaFilter, {"--target", "fpga", "--fpga-family", "xc7"}));
    EXPECT_NE(text.Out.find("target:             fpga (xc7 three-input adders"), std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("fpga cost, xc7:"), std::string::npos) << text.Out;
    EXPECT_EQ(text.Out.find("ice40"), std::string::npos) << text.Out;
}

// Kept beside the settings file; the saved design rebuilds the same module, and a target
// given on the command line wins with its own depth.
TEST_F(FpgaCli, IsKeptBesideTheSettingsAndRebuildsTheSameModule) {
    std::filesystem::create_directory(work / "a");
    std::filesystem::create_directory(work / "b");
    ASSERT_EQ(Run(Join(kFpgaFilter, {"--target", "fpga", "--max-adder-depth", "2", "-o", "a/m.v",
                                     "--save-settings", "s.INI"}))
                  .Status,
              0);
    const std::string extra = Slurp(work / "s.INI.extra");
    EXPECT_NE(extra.find("\ntarget=fpga\nmax-adder-depth=2\n"), std::string::npos) << extra;
    const Result again = Run({"--settings", "s.INI", "-o", "b/m.v"});
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_TRUE(Slurp(work / "b/m.v") == Slurp(work / "a/m.v"));

    const Result asic = Run({"--settings", "s.INI", "--target", "asic", "--json"});
    ASSERT_EQ(asic.Status, 0) << asic.Err;
    EXPECT_EQ(Parse(asic.Out)["target"].Text, "asic");
    const Result deeper = Run({"--settings", "s.INI", "--max-adder-depth", "3", "--json"});
    ASSERT_EQ(deeper.Status, 0) << deeper.Err;
    EXPECT_EQ(Parse(deeper.Out)["max_adder_depth"].Text, "3");

    // The family too; a target given on the command line takes its own.
    ASSERT_EQ(Run(Join(kFpgaFilter, {"--target", "fpga", "--fpga-family", "xc7", "-o", "a/x.v",
                                     "--save-settings", "x.INI"}))
                  .Status,
              0);
    EXPECT_NE(Slurp(work / "x.INI.extra").find("\nfpga-family=xc7\n"), std::string::npos);
    ASSERT_EQ(Run({"--settings", "x.INI", "-o", "b/x.v"}).Status, 0);
    EXPECT_TRUE(Slurp(work / "b/x.v") == Slurp(work / "a/x.v"));
    const Result asicX = Run({"--settings", "x.INI", "--target", "asic", "--json"});
    ASSERT_EQ(asicX.Status, 0) << asicX.Err;
    EXPECT_EQ(Parse(asicX.Out).count("fpga_family"), 0u);

    corvane::test::Spit(work / "s.INI.extra", "interface=enable\ntarget=gate-array\n");
    const Result bad = Run({"--settings", "s.INI"});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_NE(bad.Err.find("line 2: target: --target takes asic or fpga, not 'gate-array'"),
              std::string::npos)
        << bad.Err;
}

} // namespace
