// The latency in clock cycles that a run states, checked in Icarus Verilog for both
// interfaces: with a sample offered at every edge (with clock enables: ce_in high; with
// AXI4-Stream: s_axis_tvalid high and the output always taken), y[m] shows first after
// the edge that is LatencyCycles edges after the one that takes x[m].

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/reference_model.h"
#include "engine/synthesis_run.h"
#include "sim/reference_model.h"
#include "sim/sim_harness.h"
#include "sim/target_rows.h"

namespace corvane::sim {
namespace {

struct LatencyCase {
    std::string Name;
    std::vector<int64_t> Coefficients;
    int64_t InputMin, InputMax;
    int64_t Decimation;
    int64_t MaxLevels;
    bool Registered;
    int64_t StripLsbs;
    bool Axis;
    TargetChoice Target{};
};

std::ostream& operator<<(std::ostream& o, const LatencyCase& c) {
    return o << c.Name;
}

const std::vector<int64_t> kLowPass{-4, -9, 0, 31, 78, 118, 134, 118, 78, 31, 0, -9, -4};

// Without and with pipelining and output register, decimation 1 and N, both interfaces.
const LatencyCase kCases[] = {
    {"plain", {3, -5, 7}, -8, 7, 1, 30, false, 0, false},
    {"registered", {3, -5, 7}, -8, 7, 1, 30, true, 0, false},
    {"pipelined", kLowPass, -2048, 2047, 1, 3, true, 6, false},
    {"pipelined_dec4", kLowPass, -2048, 2047, 4, 4, false, 6, false},
    {"leading_zeros_dec3", {0, 0, 5, -3, 9, 2}, 0, 15, 3, 2, true, 0, false},
    {"axis_plain", {3, -5, 7}, -8, 7, 1, 30, false, 0, true},
    {"axis_pipelined", kLowPass, -2048, 2047, 1, 3, true, 6, true},
    {"axis_pipelined_dec4", kLowPass, -2048, 2047, 4, 4, true, 6, true},
    {"axis_leading_zeros_dec3", {0, 0, 5, -3, 9, 2}, 0, 15, 3, 2, true, 0, true},
    {"axis_leading_zeros", {0, 0, 5, -3, 9, 2}, 0, 15, 1, 30, false, 0, true},
    {"leading_zeros", {0, 0, 5, -3, 9, 2}, 0, 15, 1, 30, false, 0, false},
};

class LatencyCycles : public ::testing::TestWithParam<LatencyCase> {
  protected:
    void TearDown() override { dir_.KeepIf(HasFailure()); }
    ScratchDir dir_;
};

TEST_P(LatencyCycles, MatchTheSimulatedModule) {
    const LatencyCase& c = GetParam();
    ASSERT_TRUE(dir_.Valid());
    const auto file = dir_.Path() / (c.Name + ".v");
    DesignParameters p = NamedPortParameters(file);
    ApplyTarget(p, c.Target);
    p.Coefficients = c.Coefficients;
    p.InputMin = c.InputMin;
    p.InputMax = c.InputMax;
    p.Decimation = c.Decimation;
    p.MaxLevels = c.MaxLevels;
    p.StripLsbs = c.StripLsbs;
    p.RoundOutput = true;
    p.RegisteredOutput = c.Registered;
    p.ResetName = "rst_n";
    p.CeInName = "ce_in";
    p.Interface = c.Axis ? ModuleInterface::Axis : ModuleInterface::Enable;
    FillDerived(p);
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;
    const int64_t cycles = outcome.LatencyCycles;
    const int64_t n = p.Decimation;

    const ReferenceModel model(p);
    const int width = model.OutputWidth();
    const int inWidth = sim::InputPortWidth(p);
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int64_t> any(p.InputMin, p.InputMax);
    const int64_t count = 40 * n + 60;
    std::vector<int64_t> samples(static_cast<size_t>(count));
    for (int64_t& x : samples) x = any(rng);
    auto expected = [&](int64_t m) {
        return model.Bits(model.PortValue(model.FullPrecision(model.FilterSum(samples, m))));
    };
    {
        std::ofstream out(dir_.Path() / "samples.hex");
        out << std::hex;
        for (int64_t x : samples)
            out << (static_cast<uint64_t>(x) & ((1ull << inWidth) - 1)) << '\n';
    }

    // Three reset cycles, then a sample offered at every edge; after edge e the
    // testbench prints e, the index of the sample that edge took (-1: none) and the
    // output (with AXI4-Stream: only a valid beat, and edge -1 for one valid right after
    // the reset).
    std::ostringstream v;
    v << "module tb;\n    reg clk = 0, rst_n = 0;\n    reg [" << inWidth - 1
      << ":0] mem [0:" << count - 1 << "];\n    reg [" << inWidth - 1 << ":0] x = 0;\n    wire ["
      << width - 1 << ":0] y;\n    integer e, si, fo;\n    reg got;\n";
    if (c.Axis) {
        v << "    wire s_ready, m_valid;\n    " << c.Name
          << " dut(.rst_n(rst_n), .clk(clk), .s_axis_tvalid(1'b1), .s_axis_tready(s_ready), "
             ".s_axis_tdata(x), .m_axis_tvalid(m_valid), .m_axis_tready(1'b1), "
             ".m_axis_tdata(y));\n";
    } else {
        v << "    reg ce_out = 0;\n    " << c.Name
          << " dut(.rst_n(rst_n), .clk(clk), .ce_in(1'b1), " << (n > 1 ? ".ce_out(ce_out), " : "")
          << ".in(x), .out(y));\n";
    }
    v << "    initial begin\n        $readmemh(\"samples.hex\", mem);\n"
      << "        fo = $fopen(\"out.txt\", \"w\");\n"
      << "        repeat (3) begin #5 clk = 1; #5 clk = 0; end\n        rst_n = 1;\n        #1;\n";
    if (c.Axis) v << "        if (m_valid) $fdisplay(fo, \"-1 -1 %h\", y);\n";
    v << "        si = 0;\n        for (e = 0; e < " << count + 8
      << "; e = e + 1) begin\n            x = mem[si];\n";
    if (!c.Axis && n > 1) v << "            ce_out = (e % " << n << ") == " << n - 1 << ";\n";
    // The enables always take the sample; the AXI4-Stream top when s_axis_tready is high.
    v << "            got = " << (c.Axis ? "s_ready" : "1'b1") << ";\n";
    v << "            #4 clk = 1;\n            #1;\n";
    const std::string show = c.Axis ? "m_valid" : n > 1 ? "ce_out" : "1'b1";
    v << "            if (" << show << ") $fdisplay(fo, \"%0d %0d %h\", e, got ? si : -1, y);\n"
      << "            else if (got) $fdisplay(fo, \"%0d %0d -\", e, si);\n"
      << "            if (got && si < " << count - 1 << ") si = si + 1;\n";
    v << "            #5 clk = 0;\n        end\n        $fclose(fo);\n        $finish;\n    end\n"
      << "endmodule\n";
    const auto tb = dir_.Path() / "tb.v";
    test::Spit(tb, v.str());
    CommandResult run;
    ASSERT_NO_FATAL_FAILURE(SimulateInIcarus(dir_.Path(), tb, file, run));

    // The edge that took each sample, and the edges after which an output showed.
    struct Shown {
        int64_t Edge;
        uint64_t Value;
    };
    std::vector<Shown> shown;
    std::vector<int64_t> edgeOf;
    std::istringstream lines(Slurp(dir_.Path() / "out.txt"));
    std::string edgeText, takenText, valueText;
    while (lines >> edgeText >> takenText >> valueText) {
        const int64_t e = std::stoll(edgeText), taken = std::stoll(takenText);
        if (taken >= 0 && taken == static_cast<int64_t>(edgeOf.size())) edgeOf.push_back(e);
        // With the output always taken, AXI4-Stream holds inputs back only while more than
        // one beat of the reset state waits, before the first sample.
        if (c.Axis && taken < 0 && e >= 0) {
            EXPECT_TRUE(edgeOf.empty()) << "stall at edge " << e;
        }
        if (valueText != "-") shown.push_back({e, std::stoull(valueText, nullptr, 16)});
    }
    ASSERT_GE(edgeOf.size(), static_cast<size_t>(count - 1));

    int64_t checked = 0;
    for (size_t j = 0; j < shown.size(); ++j) {
        // Enables: after the edge that takes x[k], y[k - cycles]. AXI4-Stream: beat j
        // carries y[N(j+1) - 1], shown first after the edge that takes x[N(j+1) - 1 +
        // cycles] (a beat due before any sample is there from the reset on).
        int64_t m = 0;
        if (c.Axis) {
            m = n * static_cast<int64_t>(j + 1) - 1;
            const int64_t k = m + cycles;
            if (k >= 0 && k < static_cast<int64_t>(edgeOf.size()))
                EXPECT_EQ(shown[j].Edge, edgeOf[static_cast<size_t>(k)]) << "beat " << j;
            else if (k < 0)
                EXPECT_LT(shown[j].Edge, edgeOf.front()) << "beat " << j;
            else
                break;
        } else {
            const int64_t k = shown[j].Edge; // ce_in at every edge: edge k takes x[k]
            if (k >= count - 1) break;       // the last sample is held from there on
            m = k - cycles;
        }
        if (m < 0) continue; // the reset's history, not a sample
        EXPECT_EQ(shown[j].Value, expected(m))
            << "after edge " << shown[j].Edge << ", y[" << m << "]";
        ++checked;
    }
    EXPECT_GE(checked, 30) << "latency " << cycles;
}

INSTANTIATE_TEST_SUITE_P(Table, LatencyCycles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.Name; });
INSTANTIATE_TEST_SUITE_P(Fpga, LatencyCycles, ::testing::ValuesIn(FpgaRows(kCases)),
                         [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace corvane::sim
