// The port comments say what a port's bits stand for. A range of negative values only
// leaves its constant sign bit out of the port, so that port reads as its bits less
// 2^width and says so; the others keep their plain words. Every expected text is worked
// out by hand from the ranges below.

#include <gtest/gtest.h>

#include <sstream>

#include "engine/testbench_files.h"
#include "verilog/port_encoding.h"
#include "verilog/run_support.h"

namespace corvane {
namespace {

using namespace corvane::testing;

// The comment lines of the data ports, in the order the module writes them.
std::vector<std::string> PortComments(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.find("FIR filter input") != std::string::npos ||
            l.find("FIR filter output") != std::string::npos)
            lines.push_back(l);
    return lines;
}

struct Case {
    const char* Name;
    std::vector<int64_t> Coefficients;
    int64_t InputMin, InputMax;
    int64_t AddTerm;
    int64_t OutputMin, OutputMax; // full precision, worked out by hand
    int64_t StripLsbs, StripMsbs;
    bool Saturate;
    std::vector<std::string> Comments;
};

// Input width: bits of -lo - 1 for a negative range, of hi for a non-negative one, of
// 2 max(hi, -lo - 1) + 1 across 0; the output likewise, less the stripped bits.
// clang-format off
const Case kCases[] = {
    // -154..-6: bits(153) = 8 both sides; one MSB saturated leaves 7 bits for -128..-1,
    // so the port 0x03 stands for 3 - 128 = -125.
    {"negative_saturated", {1}, -154, -6, 0, -154, -6, 0, 1, true,
     {"    // 8-bit negative FIR filter input (value = port - 256)",
      "    // 7-bit negative FIR filter output (value = port - 128)"}},
    {"negative_overflow", {1}, -154, -6, 0, -154, -6, 0, 1, false,
     {"    // 8-bit negative FIR filter input (value = port - 256)",
      "    // 7-bit negative FIR filter output (value = port - 128)"}},
    // Two LSBs truncated: columns 2..7 of the 8-bit sum, 6 bits, floor(y / 4) + 64.
    {"negative_lsbs_stripped", {1}, -154, -6, 0, -154, -6, 2, 0, true,
     {"    // 8-bit negative FIR filter input (value = port - 256)",
      "    // 6-bit negative FIR filter output (value = port - 64)"}},
    // -8..-1: 3 bits each (bits(7)).
    {"minus_eight_to_minus_one", {1}, -8, -1, 0, -8, -1, 0, 0, true,
     {"    // 3-bit negative FIR filter input (value = port - 8)",
      "    // 3-bit negative FIR filter output (value = port - 8)"}},
    // -2..-1: one bit, 0 for -2 and 1 for -1.
    {"one_bit", {1}, -2, -1, 0, -2, -1, 0, 0, true,
     {"    // 1-bit negative FIR filter input (value = port - 2)",
      "    // 1-bit negative FIR filter output (value = port - 2)"}},
    // An unsigned input that the additive term makes negative: 0..100 times 1 and 2,
    // less 400, is -400..-100, bits(399) = 9.
    {"negative_output_only", {1, 2}, 0, 100, -400, -400, -100, 0, 0, true,
     {"    // 7-bit unsigned FIR filter input",
      "    // 9-bit negative FIR filter output (value = port - 512)"}},
    // Negative coefficients turn the negative input positive: 18..462, bits(462) = 9.
    {"negative_input_only", {-1, -2}, -154, -6, 0, 18, 462, 0, 0, true,
     {"    // 8-bit negative FIR filter input (value = port - 256)",
      "    // 9-bit unsigned FIR filter output"}},
    // A positive range without 0 is plain unsigned: bits(300) = 9.
    {"positive_without_zero", {1}, 5, 300, 0, 5, 300, 0, 0, true,
     {"    // 9-bit unsigned FIR filter input",
      "    // 9-bit unsigned FIR filter output"}},
    // Across 0 the words stay: 2 max(154, 5) + 1 = 309, 9 bits.
    {"across_zero", {1}, -154, 154, 0, -154, 154, 0, 0, true,
     {"    // 9-bit 2's complement signed FIR filter input",
      "    // 9-bit 2's complement signed FIR filter output"}},
};
// clang-format on

DesignParameters ParamsOf(const Case& c) {
    DesignParameters p = BaseParams(c.Coefficients, c.InputMin, c.InputMax);
    p.AddTerm = c.AddTerm;
    p.StripLsbs = c.StripLsbs;
    p.StripMsbs = c.StripMsbs;
    p.RoundOutput = false;
    p.SaturateOutput = c.Saturate;
    SetOutputRange(p, c.OutputMin, c.OutputMax);
    return p;
}

TEST(PortEncoding, CommentsSayHowEachPortReads) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        Scratch dir;
        for (bool inList : {false, true}) {
            DesignParameters p = ParamsOf(c);
            p.PortDeclsInList = inList;
            const RunResult r = Generate(p, dir.Path() / (std::string(c.Name) + ".v"));
            ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
            EXPECT_EQ(PortComments(r.Text), c.Comments);
        }
    }
}

TEST(PortEncoding, AxisTopSaysHowTdataReads) {
    Scratch dir;
    DesignParameters p = ParamsOf(kCases[0]);
    p.Interface = ModuleInterface::Axis;
    p.Decimation = 2;
    const RunResult r = Generate(p, dir.Path() / "stream.v");
    ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
    // The top module's two comments, then the core's own.
    EXPECT_EQ(PortComments(r.Text),
              (std::vector<std::string>{
                  "    // AXI4-Stream input: 8-bit negative FIR filter input (value = "
                  "s_axis_tdata - 256)",
                  "    // AXI4-Stream output: 7-bit negative FIR filter output (value = "
                  "m_axis_tdata - 128), one per 2 input beats",
                  "    // 8-bit negative FIR filter input (value = port - 256)",
                  "    // 7-bit negative FIR filter output (value = port - 128)"}));

    p = ParamsOf(kCases[8]);
    p.Interface = ModuleInterface::Axis;
    const RunResult plain = Generate(p, dir.Path() / "plain.v");
    ASSERT_TRUE(plain.Outcome.Success) << plain.Outcome.Message;
    EXPECT_EQ(PortComments(plain.Text)[0],
              "    // AXI4-Stream input: 9-bit 2's complement signed FIR filter input");
    EXPECT_EQ(PortComments(plain.Text)[1],
              "    // AXI4-Stream output: 9-bit 2's complement signed FIR filter output");
}

TEST(PortEncoding, TestbenchHeaderSaysHowANegativeOutputReads) {
    const std::string line =
        "// The module's 7-bit negative FIR filter output (value = port - 128); G and E are "
        "the value.\n";
    DesignParameters p = ParamsOf(kCases[0]);
    p.OutputFile = "neg.v";
    EXPECT_NE(MakeTestbenchFiles(p, 0, 0, 20).Testbench.find(line), std::string::npos);
    // Plain words need no such line.
    p = ParamsOf(kCases[8]);
    p.OutputFile = "plain.v";
    EXPECT_EQ(MakeTestbenchFiles(p, 0, 0, 20).Testbench.find("// The module's "),
              std::string::npos);
}

TEST(PortEncoding, WidestNegativePortsGiveTheExactPower) {
    EXPECT_EQ(NegativeValueText(63), "value = port - 9223372036854775808");
    EXPECT_EQ(NegativeValueText(64, "x"), "value = x - 18446744073709551616");
    // The whole negative half of the 64-bit range needs 63 bits.
    EXPECT_EQ(InputEncoding(INT64_MIN, -1), PortEncoding::Negative);
    EXPECT_EQ(PortDescription(PortEncoding::Negative, 63, "input"),
              "63-bit negative FIR filter input (value = port - 9223372036854775808)");
}

} // namespace
} // namespace corvane
