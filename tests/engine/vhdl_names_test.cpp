// The names a VHDL module refuses: reserved words and the module's own inside names in
// any case, what is no basic identifier, and port names that differ only in case.

#include <gtest/gtest.h>

#include <string>

#include "vhdl/vhdl_names.h"

namespace corvane {
namespace {

// Builds parameters whose clock, reset and clock-enable names stay fixed (an empty input enable,
// output enable "ce_out", decimation 1), so each case varies only the input and output names; the
// "data_out" row passing shows that these fixed names raise no clash of their own.
DesignParameters Ports(const std::string& input, const std::string& output) {
    DesignParameters p;
    p.ClockName = "clk";
    p.InputName = input;
    p.OutputName = output;
    p.ResetName = "rst_n";
    p.CeInName = "";
    p.CeOutName = "ce_out";
    p.Decimation = 1;
    return p;
}

TEST(VhdlNames, RefusesReservedWordsAndInsideNamesInAnyCase) {
    for (const char* word : {"in", "OUT", "Signal", "xor", "downto", "Register", "abs"})
        EXPECT_TRUE(IsVhdlReservedWord(word)) << word;
    // Reserved words are matched whole and in any case, so "ins" and "reset_n" pass although they
    // begin with reserved words.
    for (const char* word : {"x", "input", "clk", "reset_n", "ins"})
        EXPECT_FALSE(IsVhdlReservedWord(word)) << word;

    struct Row {
        std::string Name;
        bool Refused;
    };
    // Refused outputs include inside names in any case, some with a number or "_n" suffix, and
    // names such as std_logic and Rising_Edge; near misses like "summary", "sum1x" and "fifo_x_n"
    // pass, so a shared prefix alone is not refused.
    const Row rows[] = {
        {"Sum12", true},        {"sum12_1_n", true},    {"FIFO", true},      {"fifo_n", true},
        {"SlowFifo_3_N", true}, {"nxt_pipeline", true}, {"In_Sign_N", true}, {"std_logic", true},
        {"Rising_Edge", true},  {"lsb_tie", true},      {"HA_S", true},      {"sum", false},
        {"summary", false},     {"sum1x", false},       {"fifo_x_n", false}, {"data_out", false},
    };
    for (const Row& r : rows) {
        // The input "x" is never refused, so any clash must come from the output name, and the
        // Role check confirms that.
        const auto clash = VhdlNameClash(Ports("x", r.Name));
        EXPECT_EQ(clash.has_value(), r.Refused) << r.Name;
        if (clash) {
            EXPECT_EQ(clash->Role, SignalRole::Output) << r.Name;
        }
    }
}

TEST(VhdlNames, NamesWhatIsNoIdentifierAndCaseOnlyClashes) {
    // Each string names one broken rule, and an empty string means the text is a basic identifier.
    EXPECT_EQ(VhdlIdentifierProblem("a__b"), "has two underscores in a row");
    EXPECT_EQ(VhdlIdentifierProblem("y_"), "ends in an underscore");
    EXPECT_EQ(VhdlIdentifierProblem("_y"), "does not start with a letter");
    EXPECT_EQ(VhdlIdentifierProblem("9y"), "does not start with a letter");
    EXPECT_EQ(VhdlIdentifierProblem("a_b9"), "");

    const auto clash = VhdlNameClash(Ports("Data", "data"));
    ASSERT_TRUE(clash.has_value());
    EXPECT_EQ(clash->Reason, "The output name 'data' differs from the input name 'Data' only in "
                             "case, which VHDL does not tell apart");
    // The output clock enable is written only with decimation.
    DesignParameters p = Ports("x", "y");
    // "CLK" matches the clock "clk" apart from case, but at decimation 1 the output enable is not
    // checked; at 2 the same name clashes.
    p.CeOutName = "CLK";
    EXPECT_FALSE(VhdlNameClash(p).has_value());
    p.Decimation = 2;
    EXPECT_TRUE(VhdlNameClash(p).has_value());

    // A reserved module name is refused by itself; a module name equal to a port apart from case
    // quotes the port as it was typed.
    EXPECT_EQ(VhdlModuleNameProblem(Ports("x", "y"), "Entity"),
              "The module name 'Entity' is a VHDL reserved word");
    EXPECT_EQ(VhdlModuleNameProblem(Ports("x", "y"), "Y"),
              "The module name 'Y' is also the port name 'y' (VHDL ignores case)");
    EXPECT_EQ(VhdlModuleNameProblem(Ports("x", "y"), "lowpass"), "");
}

} // namespace
} // namespace corvane
