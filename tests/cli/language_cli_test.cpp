// --language on the command line: the words it takes, the names VHDL cannot take refused
// before any work with a message naming the clash, the choices the VHDL module is not
// written for yet, the JSON echo, the Verilog default, and the choice kept beside a
// saved settings file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace {

using corvane::test::Slurp;

class LanguageCli : public corvane::test::CliTest {
  protected:
    // Everything this suite needs beyond the name of its scratch folder comes from CliTest.
    LanguageCli() : CliTest("corvane-language-cli") {}
};

// A three-tap filter over a signed 4-bit input, quick to build. It names no ports, so the default
// input name, which VHDL reserves, applies unless kVhdlNames is added.
const std::vector<std::string> kVhdlFilter{"--coefficients", "1,2,1", "--input-min", "-8",
                                           "--input-max",    "7"};
// Port names VHDL accepts. Every run that must succeed in VHDL adds these, since the common filter
// alone is refused.
const std::vector<std::string> kVhdlNames{"--input", "x", "--output", "y"};

TEST_F(LanguageCli, RefusesWhatVhdlCannotNameBeforeWriting) {
    struct Row {
        std::vector<std::string> Args;
        std::string Message;
    };
    // Each message is matched as a substring of standard error, so a row may give only the tail
    // that tells its case apart. The clash rows cover reserved words, case-only differences, names
    // used inside the module and a trailing underscore.
    const std::vector<Row> rows = {
        {{"--language", "c"}, "--language takes verilog or vhdl, not 'c'"},
        // The window's default input name is a VHDL reserved word.
        {{"--output", "y"}, "--input (default) \"in\": is a VHDL reserved word"},
        {{"--input", "x", "--output", "OUT"}, "--output \"OUT\": is a VHDL reserved word"},
        {{"--input", "x", "--output", "Clk"},
         "--output \"Clk\": differs from the clock name 'clk' only in case, which VHDL does "
         "not tell apart"},
        {{"--input", "x", "--output", "Sum12"},
         "--output \"Sum12\": is a name used inside the module (VHDL ignores case)"},
        {{"--input", "x", "--output", "Pipeline_3_N"},
         "--output \"Pipeline_3_N\": is a name used inside the module (VHDL ignores case)"},
        {{"--input", "x", "--output", "y_"},
         "--output \"y_\": is no VHDL identifier: it ends in an underscore"},
        {{"--input", "x", "--output", "y", "--module-name", "Signal"},
         "The module name 'Signal' is a VHDL reserved word"},
        {{"--input", "x", "--output", "y", "--module-name", "X"},
         "The module name 'X' is also the port name 'x' (VHDL ignores case)"},
        {{"--input", "x", "--output", "y", "--target", "fpga"},
         "--language \"vhdl\": VHDL output is not available for the fpga target yet"},
        {{"--input", "x", "--output", "y", "--interface", "axis", "--testbench", "tb.vhd"},
         "the AXI4-Stream testbench is written in Verilog only yet"},
        {{"--input", "x", "--output", "y", "--interface", "axis", "--reset", "In_Beat"},
         "--reset \"In_Beat\": is a name used inside the module (VHDL ignores case)"},
    };
    for (const Row& row : rows) {
        // Every row starts from VHDL with an output file named, then adds its own arguments. Only
        // the row's words make the run fail.
        std::vector<std::string> args = Join(kVhdlFilter, {"-o", "f.vhd", "--language", "vhdl"});
        args = Join(args, row.Args);
        const Result r = Run(args);
        // Exit status 2 means the options were refused before the design was built.
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find(row.Message), std::string::npos) << "got: " << r.Err;
        // An empty work folder shows nothing was written: no module, and no testbench for the
        // AXI4-Stream rows.
        EXPECT_TRUE(WorkEntries().empty()) << row.Message;
    }
}

TEST_F(LanguageCli, EchoesTheLanguageAndKeepsVerilogTheDefault) {
    const Result vhdl = Run(Join(Join(kVhdlFilter, kVhdlNames), {"--language", "vhdl", "--json"}));
    ASSERT_EQ(vhdl.Status, 0) << vhdl.Err;
    EXPECT_NE(vhdl.Out.find("\"language\": \"vhdl\""), std::string::npos) << vhdl.Out;
    // Without --language the JSON still names the language, as verilog.
    const Result plain = Run(Join(Join(kVhdlFilter, kVhdlNames), {"--json"}));
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_NE(plain.Out.find("\"language\": \"verilog\""), std::string::npos) << plain.Out;
    // The text report names the language only when it is VHDL.
    const Result text = Run(Join(kVhdlFilter, kVhdlNames));
    // The same run as text, without --json: no language line appears for Verilog.
    EXPECT_EQ(text.Out.find("language:"), std::string::npos) << text.Out;

    ASSERT_EQ(Run(Join(Join(kVhdlFilter, kVhdlNames), {"-o", "a.v"})).Status, 0);
    ASSERT_EQ(
        Run(Join(Join(kVhdlFilter, kVhdlNames), {"-o", "b.v", "--language", "verilog"})).Status, 0);
    ASSERT_EQ(
        Run(Join(Join(kVhdlFilter, kVhdlNames), {"-o", "a.vhd", "--language", "vhdl"})).Status, 0);
    const std::string a = Slurp(work / "a.v");
    EXPECT_TRUE(a.starts_with("module a(")) << a.substr(0, 80);
    std::string b = Slurp(work / "b.v");
    // The module takes its name from the output file's stem, so b.v declares module b. Rewriting
    // the nine characters of "module b(" to "module a(" leaves only the default and the explicit
    // verilog choice to compare.
    b.replace(b.find("module b("), 9, "module a(");
    EXPECT_EQ(a, b);
    // The vectors are the same files in either language.
    ASSERT_EQ(Run(Join(Join(kVhdlFilter, kVhdlNames), {"-o", "c.v", "--vectors", "vv"})).Status, 0);
    ASSERT_EQ(Run(Join(Join(kVhdlFilter, kVhdlNames),
                       {"-o", "c.vhd", "--language", "vhdl", "--vectors", "vh"}))
                  .Status,
              0);
    // The hex vector files come from the design alone and match byte for byte in both languages.
    EXPECT_EQ(Slurp(work / "vv.in.hex"), Slurp(work / "vh.in.hex"));
    EXPECT_EQ(Slurp(work / "vv.out.hex"), Slurp(work / "vh.out.hex"));
    // The non-empty check keeps two empty files from passing as equal.
    EXPECT_FALSE(Slurp(work / "vh.out.hex").empty());
    // The AXI4-Stream top: the core entity first, then the top.
    ASSERT_EQ(Run(Join(Join(kVhdlFilter, kVhdlNames),
                       {"-o", "s.vhd", "--language", "vhdl", "--interface", "axis"}))
                  .Status,
              0);
    const std::string s = Slurp(work / "s.vhd");
    ASSERT_NE(s.find("entity s_core is"), std::string::npos) << s;
    // The core entity must be declared before the top that instantiates it, so its position is
    // checked against the top's.
    EXPECT_LT(s.find("entity s_core is"), s.find("entity s is"));
    const std::string h = Slurp(work / "a.vhd");
    // A VHDL module begins with its library clause, where Verilog begins with the module line.
    // These opening words tell the two outputs apart throughout the suite.
    EXPECT_TRUE(h.starts_with("library ieee;")) << h.substr(0, 80);
    EXPECT_NE(h.find("entity a is"), std::string::npos);
    EXPECT_NE(h.find("end architecture rtl;"), std::string::npos);
}

TEST_F(LanguageCli, KeepsTheChoiceBesideSavedSettings) {
    const Result save = Run(
        Join(Join(kVhdlFilter, kVhdlNames), {"--language", "vhdl", "--save-settings", "s.ini"}));
    ASSERT_EQ(save.Status, 0) << save.Err;
    // The language is stored in the .extra file beside the settings file, one key per line.
    EXPECT_NE(Slurp(work / "s.ini.extra").find("\nlanguage=vhdl\n"), std::string::npos)
        << Slurp(work / "s.ini.extra");
    // This run gives no --language, yet its output starts as VHDL does.
    ASSERT_EQ(Run({"--settings", "s.ini", "-o", "m.vhd"}).Status, 0);
    EXPECT_TRUE(Slurp(work / "m.vhd").starts_with("library ieee;"));
    // The command line chooses over the stored choice.
    ASSERT_EQ(Run({"--settings", "s.ini", "-o", "m.v", "--language", "verilog"}).Status, 0);
    // Here Verilog with a module named after m.v shows the command-line choice replaced the stored
    // one.
    EXPECT_TRUE(Slurp(work / "m.v").starts_with("module m("));
}

} // namespace
