// A design saved with --save-settings and read back with --settings rebuilds the same
// module: the internal stripping ratio as given, and the choices the settings file cannot
// hold (interface, module name, real-valued design, test samples) from the extras file
// written beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace fs = std::filesystem;

namespace {

using corvane::test::Slurp;
using corvane::test::Spit;

class SavedSettings : public corvane::test::CliTest {
  protected:
    SavedSettings() : CliTest("corvane-saved") {}
    void SetUp() override {
        CliTest::SetUp();
        fs::create_directory(work / "a");
        fs::create_directory(work / "b");
    }
    // The report of a run into b/ as that of the same run into a/ reads.
    static std::string AsIntoA(std::string report) {
        for (size_t at = report.find("b/"); at != std::string::npos; at = report.find("b/", at))
            report.replace(at, 2, "a/");
        return report;
    }
};

// The report line that starts with `key`, e.g. "internal strip:".
std::string Line(const std::string& report, const std::string& key) {
    const size_t at = report.find("\n" + key);
    if (at == std::string::npos) return "<no " + key + ">";
    return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

// 63 taps of 14-bit coefficients on 14-bit samples, 9 LSBs rounded away: the square root
// of the tap count as ratio would strip columns inside the sum, the saved 0 none.
TEST_F(SavedSettings, TheSavedInternalStripRatioRebuildsTheSameModule) {
    std::string list;
    for (int i = 0; i < 63; ++i)
        list += (i ? "," : "") + std::to_string((i * 2971 + 1234) % 16384 - 8192);
    const Result first =
        Run({"--coefficients", list, "--input-min", "-8192", "--input-max", "8191", "--strip-lsbs",
             "9", "--internal-strip-ratio", "0", "-o", "a/m.v", "--save-settings", "s.INI"});
    ASSERT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(Line(first.Out, "internal strip:"),
              "internal strip:     none (error 0 output LSB, ratio 0)");
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, std::vector<std::string>{"--coefficients", list}}) {
        const Result again = Run(Join({"--settings", "s.INI", "-o", "b/m.v"}, more));
        ASSERT_EQ(again.Status, 0) << again.Err;
        EXPECT_EQ(AsIntoA(again.Out), first.Out);
        EXPECT_EQ(Slurp(work / "b/m.v"), Slurp(work / "a/m.v"));
    }
}

struct KeptCase {
    const char* Name;
    std::vector<std::string> Given; // the options the settings file has no line for
    std::vector<std::string> Extra; // the lines the extras file holds after its comment
};

class KeptBeside : public SavedSettings, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptBeside, ReadBackBySettings) {
    const KeptCase& c = GetParam();
    const bool real = c.Given[0] == "--real-coefficients";
    std::vector<std::string> design = {"--input-min", "-2048",        "--input-max",
                                       "2047",        "--strip-lsbs", "4"};
    if (!real) design = Join({"--coefficients", "-3,7,21,7,-3"}, design);
    const Result first = Run(Join(Join(design, c.Given), {"-o", "a/m.v", "--testbench", "a/tb.v",
                                                          "--save-settings", "s.INI"}));
    ASSERT_EQ(first.Status, 0) << first.Err;
    std::string want = "interface=enable\n";
    for (const std::string& line : c.Extra) want += line + "\n";
    const std::string extras = Slurp(work / "s.INI.extra");
    ASSERT_TRUE(extras.starts_with("#")) << extras;
    EXPECT_EQ(extras.substr(extras.find('\n') + 1), want);

    const Result again = Run({"--settings", "s.INI", "-o", "b/m.v", "--testbench", "b/tb.v"});
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(AsIntoA(again.Out), first.Out);
    EXPECT_EQ(Slurp(work / "b/m.v"), Slurp(work / "a/m.v"));
    EXPECT_EQ(Slurp(work / "b/tb.v"), Slurp(work / "a/tb.v"));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, KeptBeside,
    ::testing::Values(KeptCase{"ModuleName", {"--module-name", "smooth"}, {"module-name=smooth"}},
                      KeptCase{"TestSamples", {"--test-samples", "300"}, {"test-samples=300"}},
                      KeptCase{"Convergent", {"--lsb-mode", "convergent"}, {"lsb-mode=convergent"}},
                      KeptCase{"BandEdges",
                               {"--passband", "0.1", "--stopband", "0.25"},
                               {"passband=0.1", "stopband=0.25"}},
                      KeptCase{"StopbandAlone", {"--stopband", "0.3"}, {"stopband=0.3"}},
                      KeptCase{"RealDesign",
                               {"--real-coefficients", "0.02 -0.1 0.3 0.61 0.3 -0.1 0.02",
                                "--coefficient-bits", "12", "--scale", "dc"},
                               {"real-coefficients=0.02,-0.1,0.3,0.61,0.3,-0.1,0.02",
                                "coefficient-bits=12", "scale=dc"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The interface has no testbench yet; the module and the report come back the same.
TEST_F(SavedSettings, TheInterfaceIsReadBack) {
    const Result first = Run({"--coefficients", "1,3,3,1", "--interface", "axis", "-o", "a/m.v",
                              "--save-settings", "s.INI"});
    ASSERT_EQ(first.Status, 0) << first.Err;
    const Result again = Run({"--settings", "s.INI", "-o", "b/m.v"});
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(AsIntoA(again.Out), first.Out);
    EXPECT_EQ(Slurp(work / "b/m.v"), Slurp(work / "a/m.v"));
}

// Options given with --settings win over the stored choices; a coefficient list replaces
// the stored real-valued design; saving again replaces the extras file whole.
TEST_F(SavedSettings, GivenOptionsWinAndSavingReplacesTheExtras) {
    ASSERT_EQ(Run({"--real-coefficients", "0.25,0.5,0.25", "--coefficient-bits", "8",
                   "--module-name", "stored", "--interface", "axis", "--save-settings", "s.INI"})
                  .Status,
              0);
    const Result given = Run({"--settings", "s.INI", "--interface", "enable", "--module-name",
                              "given", "--coefficient-bits", "6", "-o", "a/m.v"});
    ASSERT_EQ(given.Status, 0) << given.Err;
    EXPECT_EQ(Line(given.Out, "interface:"), "interface:          enable (clock enables)");
    EXPECT_EQ(Line(given.Out, "module:"), "module:             given");
    EXPECT_EQ(Line(given.Out, "coefficients:"), "coefficients:       16,31,16"); // 6 bits, peak

    const Result integer = Run(
        {"--settings", "s.INI", "--coefficients", "1,2,1", "--save-settings", "t.INI", "--json"});
    ASSERT_EQ(integer.Status, 0) << integer.Err;
    EXPECT_NE(integer.Out.find("\"scale\": null"), std::string::npos) << integer.Out;
    EXPECT_NE(integer.Out.find("\"interface\": \"axis\""), std::string::npos) << integer.Out;
    const std::string t = Slurp(work / "t.INI.extra");
    EXPECT_EQ(t.substr(t.find('\n') + 1), "interface=axis\nmodule-name=stored\n");

    // A plain design saved over s.INI leaves no stored choice behind.
    ASSERT_EQ(Run({"--coefficients", "1,2,1", "--save-settings", "s.INI"}).Status, 0);
    const std::string s = Slurp(work / "s.INI.extra");
    EXPECT_EQ(s.substr(s.find('\n') + 1), "interface=enable\n");
}

// The window or an editor may change the settings file after the extras were written: its
// coefficient list then wins over the stored real-valued design, and the tool says so.
TEST_F(SavedSettings, AListChangedInTheSettingsFileWinsOverTheStoredDesign) {
    ASSERT_EQ(Run({"--real-coefficients", "0.25,0.5,0.25", "--coefficient-bits", "8",
                   "--module-name", "kept", "--save-settings", "s.INI"})
                  .Status,
              0);
    const Result same = Run({"--settings", "s.INI", "--json"});
    ASSERT_EQ(same.Status, 0) << same.Err;
    EXPECT_EQ(same.Err, "");
    EXPECT_NE(same.Out.find("\"coefficients\": [64, 127, 64], \"scale\": 254"), std::string::npos)
        << same.Out;

    std::string settings = Slurp(work / "s.INI");
    size_t line4 = 0;
    for (int i = 0; i < 3; ++i) line4 = settings.find("\r\n", line4) + 2;
    settings.replace(line4, settings.find("\r\n", line4) - line4, "1,2,1");
    Spit(work / "s.INI", settings);
    const Result changed = Run({"--settings", "s.INI", "-o", "a/m.v", "--json"});
    ASSERT_EQ(changed.Status, 0) << changed.Err;
    EXPECT_NE(changed.Out.find("\"coefficients\": [1, 2, 1], \"scale\": null"), std::string::npos)
        << changed.Out;
    EXPECT_NE(changed.Out.find("\"module_name\": \"kept\""), std::string::npos) << changed.Out;
    EXPECT_NE(changed.Err.find("the real-valued design in 's.INI.extra' is not used: the "
                               "coefficient list in 's.INI' has changed since it was saved"),
              std::string::npos)
        << changed.Err;
}

// A damaged extras file is refused before anything runs, naming the file and the line;
// none beside the settings file (older versions, the window) is no error.
TEST_F(SavedSettings, ADamagedExtrasFileIsRefused) {
    ASSERT_EQ(Run({"--coefficients", "1,2,1", "--save-settings", "s.INI"}).Status, 0);
    struct Damage {
        const char* Text;
        const char* Says;
    };
    const Damage damages[] = {
        {"interface=sideways\n", "'s.INI.extra' line 1: interface: --interface takes"},
        {"\n# ok\nmodule-name=3x\n", "'s.INI.extra' line 3: module-name:"},
        {"colour=blue\n", "'s.INI.extra' line 1: unknown key \"colour\""},
        {"interface=axis\ninterface=enable\n", "line 2: \"interface\" given twice"},
        {"test-samples\n", "line 1: no key=value"},
        {"coefficient-bits=8\n", "'s.INI.extra': --coefficient-bits needs --real-coefficients"},
    };
    for (const Damage& d : damages) {
        Spit(work / "s.INI.extra", d.Text);
        const Result r = Run({"--settings", "s.INI", "-o", "a/m.v"});
        EXPECT_EQ(r.Status, 2) << d.Text;
        EXPECT_NE(r.Err.find(d.Says), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(work / "a/m.v"));
    }
    fs::remove(work / "s.INI.extra");
    EXPECT_EQ(Run({"--settings", "s.INI", "-o", "a/m.v"}).Status, 0);
}

// The settings file and its extras are written together with the module, or none of them.
TEST_F(SavedSettings, TheExtrasFileIsWrittenWithTheSettingsOrNeither) {
    fs::create_directory(work / "s.INI.extra"); // cannot be replaced by a file
    const Result r = Run({"--coefficients", "1,2,1", "-o", "a/m.v", "--save-settings", "s.INI"});
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(r.Err.find("s.INI.extra"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(work / "s.INI"));
    EXPECT_FALSE(fs::exists(work / "a/m.v"));
}

// A settings file written to a device has no folder for an extras file; the tool says
// what the settings then do not keep.
TEST_F(SavedSettings, ADeviceGetsNoExtrasFileAndTheLossIsNamed) {
    const Result plain = Run({"--coefficients", "1,2,1", "--save-settings", "/dev/null"});
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_EQ(plain.Err, "");
    const Result named =
        Run({"--coefficients", "1,2,1", "--module-name", "q", "--test-samples", "5", "-o", "a/m.v",
             "--vectors", "a/v", "--save-settings", "/dev/null"});
    ASSERT_EQ(named.Status, 0) << named.Err;
    EXPECT_NE(named.Err.find("'/dev/null' is no regular file, so no extras file is written "
                             "beside it: the settings do not keep --module-name, --test-samples"),
              std::string::npos)
        << named.Err;
}

} // namespace
