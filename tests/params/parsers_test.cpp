// Field parsers, signal-name and module-name checks, number texts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>

#include "params/field_parsers.h"
#include "params/number_format.h"
#include "support/files.h"
#include "support/shell.h"

using namespace corvane;

namespace {

// One row of the integer table: the text typed, the mode it is parsed under, whether parsing must
// succeed and, on success, the value and the text that ParseInteger writes back into its string
// argument.
struct IntCase {
    const char* Text;
    IntegerMode Mode;
    bool Ok;
    int64_t Value;
    const char* Normalised;
};

// The largest int64_t. The rows below accept it in decimal and in hex, even with leading zeros.
// They refuse one more and also its negation minus one, so the accepted range is -kMax..kMax.
constexpr int64_t kMax = 9223372036854775807LL;

// The passing rows set the normalisation rules. Surrounding spaces and a '+' are dropped and
// leading zeros are kept. Hex digits are upper-cased, "0X" becomes "0x" and a bare "x" becomes
// "X". "-0" becomes "0". Failing rows leave Value and Normalised unchecked.
const IntCase kIntCases[] = {
    {"  12  ", IntegerMode::AnyRange, true, 12, "12"},
    {"+5", IntegerMode::AnyRange, true, 5, "5"},
    {"-0", IntegerMode::NonNegative, true, 0, "0"},
    {"007", IntegerMode::AnyRange, true, 7, "007"},
    {"5", IntegerMode::AnyRange, true, 5, "5"},
    {"-5", IntegerMode::AnyRange, true, -5, "-5"},
    {"0x1f", IntegerMode::AnyRange, true, 31, "0x1F"},
    {"-0X10", IntegerMode::AnyRange, true, -16, "-0x10"},
    {"$1f", IntegerMode::AnyRange, true, 31, "$1F"},
    {"-$10", IntegerMode::AnyRange, true, -16, "-$10"},
    {"x1f", IntegerMode::AnyRange, true, 31, "X1F"},
    {"9223372036854775807", IntegerMode::AnyRange, true, kMax, "9223372036854775807"},
    {"$7FFFFFFFFFFFFFFF", IntegerMode::AnyRange, true, kMax, "$7FFFFFFFFFFFFFFF"},
    {"$00007FFFFFFFFFFFFFFF", IntegerMode::AnyRange, true, kMax, "$00007FFFFFFFFFFFFFFF"},
    {"-9223372036854775807", IntegerMode::AnyRange, true, -kMax, "-9223372036854775807"},
    {"1", IntegerMode::Positive, true, 1, "1"},
    {"9223372036854775808", IntegerMode::AnyRange, false, 0, ""},
    {"-9223372036854775808", IntegerMode::AnyRange, false, 0, ""},
    {"$8000000000000000", IntegerMode::AnyRange, false, 0, ""},
    {"$10000000000000000", IntegerMode::AnyRange, false, 0, ""},
    {"", IntegerMode::AnyRange, false, 0, ""},
    {"   ", IntegerMode::AnyRange, false, 0, ""},
    {"-", IntegerMode::AnyRange, false, 0, ""},
    {"$", IntegerMode::AnyRange, false, 0, ""},
    {"0x", IntegerMode::AnyRange, false, 0, ""},
    {"1 2", IntegerMode::AnyRange, false, 0, ""},
    {"12a", IntegerMode::AnyRange, false, 0, ""},
    {"--5", IntegerMode::AnyRange, false, 0, ""},
    {"0", IntegerMode::Positive, false, 0, ""},
    {"-1", IntegerMode::NonNegative, false, 0, ""},
};

// Each text is copied because ParseInteger rewrites its string in place. The ASSERT ends the whole
// test at the first row with the wrong outcome, and the streamed text names that row.
TEST(ParseInteger, TableOfTexts) {
    for (const IntCase& c : kIntCases) {
        std::string text = c.Text;
        int64_t value = 0;
        Diagnostic reason;
        bool ok = ParseInteger(text, value, c.Mode, &reason);
        ASSERT_EQ(ok, c.Ok) << "\"" << c.Text << "\"";
        if (ok) {
            EXPECT_EQ(value, c.Value) << c.Text;
            EXPECT_EQ(text, c.Normalised) << c.Text;
        } else {
            // Every refusal must carry a reason. Its exact wording is pinned only for the mode
            // refusals in the next test.
            EXPECT_FALSE(reason.What.empty()) << c.Text;
        }
    }
}

// The two mode refusals have fixed messages and are classed as usage errors. For such a reason
// DiagnosticText gives the message alone, with nothing added.
TEST(ParseInteger, ModeRefusalsNameTheRule) {
    std::string text = "0";
    int64_t v = 0;
    Diagnostic reason;
    EXPECT_FALSE(ParseInteger(text, v, IntegerMode::Positive, &reason));
    EXPECT_EQ(reason.What, "must be greater than 0");
    EXPECT_EQ(reason.Class, ExitClass::Usage);
    EXPECT_EQ(DiagnosticText(reason), "must be greater than 0");
    // The same Diagnostic is reused, so this second refusal must overwrite the first message
    // rather than leave it in place.
    text = "-1";
    EXPECT_FALSE(ParseInteger(text, v, IntegerMode::NonNegative, &reason));
    EXPECT_EQ(reason.What, "must be 0 or more");
}

// Like IntCase, but for reals. NonNegative refuses values below zero.
struct RealCase {
    const char* Text;
    bool NonNegative;
    bool Ok;
    double Value;
    const char* Normalised;
};

// Either ',' or '.' is read as the decimal mark, and the normalised text always has '.'. For
// example, " 1,5 " gives "1.5", ",5" gives "0.5", "-,5" gives "-.5" and "2." gives "2". "E5", with
// no digits before the exponent, is taken as 0 and kept as typed. Two marks, a bare exponent and
// overflow to infinity are refused.
const RealCase kRealCases[] = {
    {" 1,5 ", false, true, 1.5, "1.5"},
    {",5", false, true, 0.5, "0.5"},
    {"2.", false, true, 2.0, "2"},
    {"-,5", false, true, -0.5, "-.5"},
    {"1e-3", false, true, 0.001, "1e-3"},
    {"E5", false, true, 0.0, "E5"},
    {"+2.5E+2", true, true, 250.0, "+2.5E+2"},
    {"0.03", true, true, 0.03, "0.03"},
    {"1,5,0", false, false, 0, ""},
    {"-0.5", true, false, 0, ""},
    {".", false, false, 0, ""},
    {"", false, false, 0, ""},
    {"   ", false, false, 0, ""},
    {"-", false, false, 0, ""},
    {"1e", false, false, 0, ""},
    {"1.2.3", false, false, 0, ""},
    {"abc", false, false, 0, ""},
    {"1e999", false, false, 0, ""},
    {"-1e999", false, false, 0, ""},
};

// The value starts at -99 so that a passing row such as "E5", expected to give 0, proves that the
// parser stored a result.
TEST(ParseReal, TableOfTexts) {
    for (const RealCase& c : kRealCases) {
        std::string text = c.Text;
        double value = -99;
        Diagnostic reason;
        bool ok = ParseReal(text, value, c.NonNegative, &reason);
        ASSERT_EQ(ok, c.Ok) << "\"" << c.Text << "\"";
        if (ok) {
            EXPECT_DOUBLE_EQ(value, c.Value) << c.Text;
            EXPECT_EQ(text, c.Normalised) << c.Text;
        } else {
            EXPECT_FALSE(reason.What.empty()) << c.Text;
        }
    }
}

// SignalNameProblem returns an empty string for an acceptable name. Its second argument lets an
// empty name pass instead of giving "a name is needed". TrimSpaces strips the spaces at both ends.
TEST(SignalNames, CharactersAndEmptiness) {
    EXPECT_EQ(TrimSpaces(" clk "), "clk");
    EXPECT_EQ(SignalNameProblem("clk", false), "");
    EXPECT_EQ(SignalNameProblem("reset_n", true), "");
    EXPECT_EQ(SignalNameProblem("_x9", false), "");
    EXPECT_NE(SignalNameProblem("reset-n", true), "");
    EXPECT_NE(SignalNameProblem("a b", true), "");
    EXPECT_EQ(SignalNameProblem("", false), "a name is needed");
    EXPECT_EQ(SignalNameProblem("", true), "");
}

// There are three refusals, each with a fixed message. The first is a leading digit. The second is
// a reserved word, including SystemVerilog ones such as always_ff and logic. The third is a name
// the generated module uses itself: fifo, slowfifo, fastfifo, pipeline and sum<digits>, each bare
// or followed by "_n" or "_<digits>_n", anything starting "nxt_", a few fixed names, and HA and FA
// with their _S and _C forms.
TEST(SignalNames, RefusedNamesGiveTheirReason) {
    const char* digit = "not a Verilog identifier: starts with a digit";
    const char* reserved = "reserved word in Verilog";
    const char* internal = "name used inside the generated module";
    const std::pair<const char*, const char*> cases[] = {
        {"9abc", digit},
        {"0", digit},
        {"wire", reserved},
        {"module", reserved},
        {"always_ff", reserved},
        {"logic", reserved},
        {"uwire", reserved},
        {"fifo", internal},
        {"fifo_n", internal},
        {"fifo_3_n", internal},
        {"slowfifo", internal},
        {"slowfifo_12_n", internal},
        {"fastfifo", internal},
        {"fastfifo_0_n", internal},
        {"pipeline", internal},
        {"pipeline_n", internal},
        {"pipeline_7_n", internal},
        {"sum4", internal},
        {"sum4_n", internal},
        {"sum12_1_n", internal},
        {"nxt_out", internal},
        {"nxt_pipeline", internal},
        {"nxt_", internal},
        {"in_sign_n", internal},
        {"unsaturated", internal},
        {"maxneg_out_n", internal},
        {"maxpos_out", internal},
        {"HA", internal},
        {"FA", internal},
        {"HA_S", internal},
        {"FA_S", internal},
        {"HA_C", internal},
        {"FA_C", internal},
    };
    // The empty-name flag is false throughout because none of these names is empty.
    for (auto [name, why] : cases) EXPECT_EQ(SignalNameProblem(name, false), why) << name;
}

// These names differ from refused ones only in letter case, a missing or altered suffix, or one
// extra character. Each must pass, which shows the checks match exactly and not by prefix or
// case-folding.
TEST(SignalNames, LookAlikesThatTheModuleNeverProducesAreAccepted) {
    // Identifiers are case-sensitive; keywords are lower-case; cell functions are exact.
    for (const char* name :
         {"Wire",     "MODULE", "Fifo",    "ha",           "Ha",    "HA_X",     "fifo_3",
          "fifo_x_n", "sum",    "summary", "sum4x",        "sum_4", "sum4_x_n", "pipeline2",
          "nxt",      "Nxt_a",  "in_sign", "maxpos_out_n", "in",    "out",      "clk"})
        EXPECT_EQ(SignalNameProblem(name, false), "") << name;
}

// The module name is the last path component after '/', '\' or a drive colon, cut at its first
// '.'. So "my_fir.tar.v" gives "my_fir". A path ending in a separator gives an empty name.
TEST(ModuleName, TakenFromTheLastPathComponent) {
    EXPECT_EQ(ModuleNameFromPath("filter.v"), "filter");
    EXPECT_EQ(ModuleNameFromPath("/tmp/a.b/my_fir.tar.v"), "my_fir");
    EXPECT_EQ(ModuleNameFromPath("C:\\work\\fir2.v"), "fir2");
    EXPECT_EQ(ModuleNameFromPath("C:fir"), "fir");
    EXPECT_EQ(ModuleNameFromPath("dir/"), "");
}

// OutputFileProblem puts the identifier checks on the name ModuleNameFromPath derives and quotes
// that name in the message. '$' is allowed after the first character. "dir/" and "dir/.v" both
// yield an empty name, which gets a message of its own, distinct from an empty path.
TEST(ModuleName, IllegalModuleNamesAreRefusedWithAReason) {
    EXPECT_EQ(OutputFileProblem("out/filter.v"), "");
    EXPECT_EQ(OutputFileProblem("C:\\x\\_f$1.v"), "");
    EXPECT_EQ(OutputFileProblem(""), "no output file name");
    EXPECT_EQ(OutputFileProblem("my-filter.v"),
              "module name \"my-filter\" is not a Verilog identifier: contains '-'");
    EXPECT_EQ(OutputFileProblem("2tap.v"),
              "module name \"2tap\" is not a Verilog identifier: starts with a digit");
    EXPECT_EQ(OutputFileProblem("dir/"), "the output file name gives no module name");
    EXPECT_EQ(OutputFileProblem("dir/.v"), "the output file name gives no module name");
    EXPECT_EQ(OutputFileProblem("x/wire.v"), "module name \"wire\" is a reserved word in Verilog");
    EXPECT_NE(OutputFileProblem("my filter.v"), "");
}

// Values are rounded to 15 significant digits, trailing zeros are dropped and -0.0 loses its sign.
// Exponent form ("E" with no '+' and no padding) takes over below 1E-4 and once the rounded value
// reaches 1E15, so 999999999999999.9 gives "1E15". The sum 0.1 + 0.2 prints "0.3" because the
// rounding hides its binary error.
TEST(NumberFormat, GeneralFormat) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {7.0, "7"},
        {-2.5, "-2.5"},
        {100.0, "100"},
        {0.0033855, "0.0033855"},
        {2.45, "2.45"},
        {1.5e-5, "1.5E-5"},
        {2e15, "2E15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1e15, "1E15"},
        {999999999999999.0, "999999999999999"},
        {999999999999999.9, "1E15"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-1.25e-7, "-1.25E-7"},
        {0.1 + 0.2, "0.3"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(FormatGeneral(value), text) << value;
}

// The value is rounded to two decimals: sqrt(11) = 3.3166... gives "3.32". Whole numbers still get
// ".00".
TEST(NumberFormat, FixedTwoDecimals) {
    EXPECT_EQ(FormatFixed2(std::sqrt(11.0)), "3.32");
    EXPECT_EQ(FormatFixed2(1.0), "1.00");
    EXPECT_EQ(FormatFixed2(2.0), "2.00");
    EXPECT_EQ(FormatFixed2(0.0), "0.00");
    EXPECT_EQ(FormatInteger(-256), "-256");
}

// This facet has ',' as the decimal mark and '.' as a thousands separator in groups of three. Any
// output that went through the global C++ locale would show 12345.5 as "12.345,5".
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// The previous global locale is restored before any check runs, so a failing expectation cannot
// leave the facet in place for later tests.
TEST(NumberFormat, IgnoresTheGlobalCppLocale) {
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    std::string general = FormatGeneral(12345.5);
    std::string fixed = FormatFixed2(3.3166);
    std::string text = "1234.5";
    double v = 0;
    bool ok = ParseReal(text, v, false);
    std::locale::global(previous);
    EXPECT_EQ(general, "12345.5");
    EXPECT_EQ(fixed, "3.32");
    EXPECT_TRUE(ok);
    EXPECT_EQ(v, 1234.5);
}

// Sets the process locale to one whose decimal mark is a comma: an installed one
// (scripts/install-deps generates de_DE.UTF-8), else one that localedef builds into
// `folder`, found through LOCPATH. Returns the name set, or null.
const char* SetDecimalCommaLocale(const test::ScratchFolder& folder, std::string& log) {
    // std::setlocale returns the locale's name on success and null on failure. The first installed
    // name that works is returned without building anything.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (const char* set = std::setlocale(LC_ALL, name)) return set;
    // Without a scratch folder there is nowhere to build a locale.
    if (!folder.Valid()) return nullptr;
    const auto built = folder.Path() / "de_DE.UTF-8";
    const auto output = folder.Path() / "localedef.log";
    // localedef's output and errors go to a file, so the assertion message can report its status
    // and text if the locale still cannot be set.
    const int status = test::ShellStatus("localedef --no-archive -i de_DE -f UTF-8 " +
                                         test::ShellQuote(built.string()) + " > " +
                                         test::ShellQuote(output.string()) + " 2>&1");
    log = "localedef exit status " + std::to_string(status) + ": " + test::Slurp(output);
    // LOCPATH makes setlocale look for the locale in the folder where it was just built.
    setenv("LOCPATH", folder.Path().c_str(), 1);
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    unsetenv("LOCPATH"); // read by setlocale only; the locale stays loaded
    return set;
}

TEST(NumberFormat, IgnoresTheProcessLocale) {
    const test::ScratchFolder folder("corvane-locale");
    std::string log;
    const char* chosen = SetDecimalCommaLocale(folder, log);
    ASSERT_NE(chosen, nullptr) << "no locale with a decimal comma, and none could be built (" << log
                               << "); scripts/install-deps installs one";
    // A locale found by name might still not use a comma. In that case the C locale is restored
    // before the ASSERT stops the test, so the process does not keep it.
    const std::string mark = std::localeconv()->decimal_point;
    if (mark != ",") std::setlocale(LC_ALL, "C");
    ASSERT_EQ(mark, ",") << chosen;
    std::string general = FormatGeneral(1.5);
    std::string fixed = FormatFixed2(3.3166);
    std::string text = "1,5";
    double v = 0;
    bool ok = ParseReal(text, v, false);
    // The C locale is restored before the checks, so a failing check cannot leave later tests in
    // the comma locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(general, "1.5");
    EXPECT_EQ(fixed, "3.32");
    EXPECT_TRUE(ok);
    EXPECT_EQ(v, 1.5);
}

} // namespace
