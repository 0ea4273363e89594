// The AXI4-Stream top module: how it lines output periods up with beats, what it adds
// to the counts, the names it refuses and the layout of its text.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/axis_testbench_files.h"
#include "engine/testbench_files.h"
#include "verilog/axis_wrapper.h"
#include "verilog/run_support.h"

namespace corvane::testing {
namespace {

// Output beat j is y[N(j+1) - 1]; the core shows y[n - L] after the output-rate edge
// that takes x[n]. Worked by hand: the edge that shows beat 0 takes x[N - 1 + L].
TEST(AxisSchedule, LinesOutputPeriodsUpWithBeats) {
    struct Row {
        int64_t N, Latency, Phase, Skip, Early;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t k62 = int64_t{1} << 62;
    const std::array<Row, 12> rows{{
        {1, 0, 0, 0, 0},
        {1, 3, 0, 3, 0},  // y[0] leaves with x[3]: three edges show the history
        {1, -2, 0, 0, 2}, // y[0], y[1] are out before x[0]: two beats of the reset state
        {4, 0, 3, 0, 0},  // every 4th input, x[3] first
        {4, 19, 2, 5, 0}, // y[3] with x[22]: edges at x[2], x[6], ... x[18] come first
        {4, -2, 1, 0, 0}, // y[3] with x[1]
        {2, -3, 0, 0, 1}, // y[1] before x[0]; the edge at x[0] shows y[3]
        {2, -4, 1, 0, 2}, // y[1], y[3] before x[0]; the edge at x[1] shows y[5]
        // Beyond the int64 range on the way: N - 1 + latency is 2^63 + 4 or 2^64 - 2.
        {k62, k62 + 5, 4, 2, 0},
        {kMax, kMax, kMax - 1, 1, 0},
        {kMax, -3, kMax - 4, 0, 0},
        {kMax, -kMax, kMax - 1, 0, 1}, // y[N - 1] before x[0]; the edge at x[N - 1] shows y[2N - 1]
    }};
    for (const Row& r : rows) {
        const AxisSchedule s = AxisScheduleFor(r.N, r.Latency);
        EXPECT_EQ(s.Phase, r.Phase) << r.N << " " << r.Latency;
        EXPECT_EQ(s.SkipEdges, r.Skip) << r.N << " " << r.Latency;
        EXPECT_EQ(s.EarlyBeats, r.Early) << r.N << " " << r.Latency;
    }
}

// The core's input is delayed where leading zero taps would leave more than one beat
// of the reset state (the schedule's EarlyBeats above 1): by as many inputs as bring it
// back to one, that is until N - 1 + latency + delay >= -N.
TEST(AxisSchedule, DelaysTheInputWhereSeveralResetBeatsWouldWait) {
    struct Row {
        int64_t N, Latency, Delay;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const std::array<Row, 10> rows{{
        {1, 0, 0},
        {1, -1, 0}, // one early beat: the output buffer holds it
        {1, -2, 1}, // two: one input of delay leaves one
        {1, -3, 2},
        {2, -3, 0}, // y[1] early, y[3] after x[0]
        {2, -4, 1}, // y[1], y[3] early
        {2, -5, 2},
        {4, -19, 12}, // latency -7 then: y[3] early, y[7] after x[0]
        {5, 40, 0},
        {kMax, -70, 0},
    }};
    for (const Row& r : rows) {
        EXPECT_EQ(AxisInputDelay(r.N, r.Latency), r.Delay) << r.N << " " << r.Latency;
        EXPECT_LE(AxisScheduleFor(r.N, r.Latency + r.Delay).EarlyBeats, 1);
        if (r.Delay > 0) {
            EXPECT_EQ(AxisScheduleFor(r.N, r.Latency + r.Delay - 1).EarlyBeats, 2);
        }
    }
}

DesignParameters AxisParams(std::vector<int64_t> coefficients, int64_t lo, int64_t hi,
                            int64_t decimation, int64_t levels) {
    DesignParameters p = BaseParams(std::move(coefficients), lo, hi);
    p.Decimation = decimation;
    p.MaxLevels = levels;
    int64_t outLo = 0, outHi = 0;
    for (int64_t c : p.Coefficients) {
        outLo += c < 0 ? c * hi : c * lo;
        outHi += c < 0 ? c * lo : c * hi;
    }
    SetOutputRange(p, outLo, outHi);
    p.Interface = ModuleInterface::Axis;
    return p;
}

// The wrapper's cells on top of the core's, by the rules the README gives: a 2-input
// gate is a half, a w-bit decrementer w - 1 half adders and an inverter, a constant
// load w halves, a register bit a flip-flop; the period counter and the input handshake
// at the input rate, the beat bookkeeping at the output rate.
TEST(AxisWrapper, AddsItsCellsToTheCounts) {
    struct Case {
        const char* Name;
        DesignParameters Params;
        int64_t Latency;
        std::array<int64_t, 4> Cells; // inverters, halves, full adders, flip-flops
        std::array<int64_t, 4> Rate;
    };
    const std::vector<Case> cases{
        // 1:5, latency 0: a 3-bit period counter, one beat flag.
        // halves: in_beat 1, out_beat 1, zero test 2, out_step 1, nxt_phase 4 + 3,
        // s_axis_tready 2, nxt_beats 2; inverters: zero test, decrementer, ~beats,
        // ~out_beat.
        {"dec5", AxisParams({9, 0, -4, 13, 2}, 0, 511, 5, 100), 0, {4, 16, 0, 4}, {16, 68, 0, 16}},
        // 1:1 with three leading zero taps (latency -3): a delay line of two 6-bit
        // inputs leaves one beat of the reset state (latency -1), one beat flag.
        // halves: in_beat, out_beat, ready 1, nxt_beats 2; inverters: ~beats,
        // ~out_beat; flip-flops: 12 + 1.
        {"lead_zeros",
         AxisParams({0, 0, 0, 5, -3, 8}, -20, 20, 1, 100),
         -1,
         {2, 5, 0, 13},
         {2, 5, 0, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DesignParameters bare = c.Params;
        bare.Interface = ModuleInterface::Enable;
        const RunResult plain = Calculate(bare);
        const RunResult axis = Calculate(c.Params);
        ASSERT_TRUE(plain.Outcome.Success && axis.Outcome.Success) << axis.Outcome.Message;
        ASSERT_EQ(axis.Outcome.Latency, c.Latency);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(axis.Counters.Cells[k] - plain.Counters.Cells[k], c.Cells[k]) << k;
            EXPECT_EQ(axis.Counters.RateCells[k] - plain.Counters.RateCells[k], c.Rate[k]) << k;
        }
        Scratch dir;
        const RunResult generated = Generate(c.Params, dir.Path() / "f.v");
        ASSERT_TRUE(generated.Outcome.Success) << generated.Outcome.Message;
        EXPECT_EQ(generated.Counters.Cells, axis.Counters.Cells);
        EXPECT_EQ(generated.Counters.RateCells, axis.Counters.RateCells);
    }
}

TEST(AxisWrapper, RefusesAMissingResetAndClashingNames) {
    struct Case {
        std::string Reset, Clock, Message;
    };
    const std::vector<Case> cases{
        {"", "clk", "The AXI4-Stream interface needs a reset name"},
        {"beats", "clk", "The reset name 'beats' is a signal of the AXI4-Stream wrapper"},
        {"rst_n", "s_axis_tdata",
         "The clock name 's_axis_tdata' is a signal of the AXI4-Stream wrapper"},
    };
    for (const Case& c : cases) {
        DesignParameters p = AxisParams({1, 2, 1}, 0, 255, 1, 100);
        p.ResetName = c.Reset;
        p.ClockName = c.Clock;
        Scratch dir;
        const RunResult r = Generate(p, dir.Path() / "f.v");
        EXPECT_FALSE(r.Outcome.Success);
        EXPECT_EQ(r.Outcome.Message, c.Message);
        EXPECT_TRUE(dir.Entries().empty()) << "a refused run leaves no file";
    }
}

// A decimation near the int64 limit: the counters are as wide as the period needs, the
// constants exact, the cells counted without a signed overflow (the weighted counts of
// the input-rate cells leave the int64 range; UBSan watches). By hand, for N = 2^63 - 1 and
// latency 0: a 63-bit period counter reset to N - 1; halves in_beat, out_beat, zero
// test 62, out_step, nxt_phase 2*62 + 63, ready 2, nxt_beats 2; inverters zero test,
// decrementer, ~beats, ~out_beat; flip-flops 63 + 1.
TEST(AxisWrapper, HandlesEveryDecimationUpToTheInt64Limit) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    DesignParameters p = AxisParams({1, 2, 1}, 0, 255, 1, 100);
    struct Case {
        int64_t N, Latency;
        std::vector<std::string> Lines;
        std::array<int64_t, 4> Cells;
    };
    const std::vector<Case> cases{
        {kMax,
         0,
         {"    reg     [62:0]      phase;",
          "    assign nxt_phase    = period_end ? 63'd9223372036854775806 : phase - 63'd1;",
          "        phase           <= 63'd9223372036854775806;"},
         {4, 256, 0, 64}},
        // Output-rate edges at inputs 4, 4 + 2^62, ...; the first two show the history.
        {int64_t{1} << 62,
         (int64_t{1} << 62) + 5,
         {"        phase           <= 62'd4;", "        skip            <= 2'd2;",
          "    assign nxt_phase    = period_end ? 62'd4611686018427387903 : phase - 62'd1;"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.N);
        p.Decimation = c.N;
        const DesignParameters core = AxisCoreParameters(p);
        AxisCore shape;
        shape.HasInput = true;
        shape.InputPortWidth = 8;
        shape.OutputWidth = 10;
        shape.Latency = c.Latency;
        CostCounters counters;
        std::string text;
        EXPECT_EQ(AxisWrapper(p, core, shape, counters, &text), c.Latency);
        for (const std::string& line : c.Lines)
            EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
        if (c.Cells != std::array<int64_t, 4>{}) {
            EXPECT_EQ(counters.Cells, c.Cells);
        }
    }
}

std::vector<uint64_t> HexValues(const std::string& text) {
    std::vector<uint64_t> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        values.push_back(std::stoull(line, nullptr, 16));
    return values;
}

// The vectors of the streaming top: the samples it is fed and one expected value per
// output beat, beat k = y[N(k+1) - 1] from a zero history, whatever the latency (it only
// delays the beats). Here y is worked out from the sample file: 3x[m] - x[m-1] + 2x[m-2],
// -15..75 on an 8-bit two's complement port.
TEST(AxisTestbench, VectorsHoldTheSamplesAndTheBeats) {
    for (const int64_t latency : {0, 7, -1}) {
        DesignParameters p = AxisParams({3, -1, 2}, 0, 15, 3, 100);
        p.OutputFile = "stream.v";
        const TestbenchFiles files = MakeAxisTestbenchFiles(p, latency, 0, 100);
        const std::vector<uint64_t> x = HexValues(files.InputHex);
        const std::vector<uint64_t> y = HexValues(files.OutputHex);
        ASSERT_EQ(x.size(), 100u);
        ASSERT_EQ(y.size(), 33u);
        EXPECT_EQ(files.Outputs, 33);
        auto at = [&x](int64_t i) {
            return i < 0 ? int64_t{0} : static_cast<int64_t>(x[size_t(i)]);
        };
        for (int64_t k = 0; k < 33; ++k) {
            const int64_t m = 3 * (k + 1) - 1;
            const int64_t sum = 3 * at(m) - at(m - 1) + 2 * at(m - 2);
            EXPECT_EQ(y[size_t(k)], static_cast<uint64_t>(sum) & 0xff) << k;
        }
        EXPECT_NE(files.Testbench.find("module stream_tb;"), std::string::npos);
    }
}

TEST(AxisTestbench, RefusesTooFewSamples) {
    DesignParameters p = AxisParams({1, 2, 1}, 0, 255, 5, 100);
    p.OutputFile = "stream.v";
    try {
        MakeAxisTestbenchFiles(p, 0, 0, 4);
        ADD_FAILURE() << "a testbench without a beat was made";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "no output to compare with 4 input samples; at least 5 are needed");
    }
    EXPECT_EQ(MakeAxisTestbenchFiles(p, 0, 0, 5).Outputs, 1);
}

// The top module keeps the filter module's text conventions: banners of 78 characters,
// declared names at column 24, "=" and "<=" at column 25 (counting from 1) where the
// name fits, one kind of line end; and it comes first, before "<name>_core".
TEST(AxisWrapper, WritesTheTopModuleInTheModuleConventions) {
    for (const bool unix : {true, false}) {
        for (const bool inList : {true, false}) {
            DesignParameters p = AxisParams({0, 3, 5, 7, 9, 7, 5, 3}, -64, 63, 5, 2);
            p.UnixLineEnds = unix;
            p.PortDeclsInList = inList;
            p.CeInName = "";
            Scratch dir;
            const RunResult r = Generate(p, dir.Path() / "stream.v");
            ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
            const std::string& text = r.Text;
            ASSERT_EQ(text.rfind("module stream(", 0), 0u) << "the top module comes first";
            const std::string eol = unix ? "\n" : "\r\n";
            // Verilator's lint waives the core's name, which is not the file's, for the
            // core alone.
            const std::string off = eol + eol + "// verilator lint_off DECLFILENAME" + eol +
                                    "module stream_core(" + eol;
            const size_t core = text.find(off);
            ASSERT_NE(core, std::string::npos);
            EXPECT_TRUE(
                text.ends_with("endmodule" + eol + "// verilator lint_on DECLFILENAME" + eol));
            EXPECT_NE(text.find("    stream_core core ("), std::string::npos);
            const std::string top = text.substr(0, core + 2 * eol.size());
            size_t lines = 0;
            for (size_t at = 0; at < top.size();) {
                const size_t end = top.find('\n', at);
                ASSERT_NE(end, std::string::npos);
                std::string line = top.substr(at, end - at);
                at = end + 1;
                ++lines;
                ASSERT_EQ(!line.empty() && line.back() == '\r', !unix) << line;
                if (!unix) line.pop_back();
                if (line.rfind("// ", 0) == 0) {
                    EXPECT_EQ(line.size(), 78u) << line;
                }
                for (const char* kind : {"    wire", "    reg ", "    input", "    output"}) {
                    if (line.rfind(kind, 0) == 0) {
                        EXPECT_EQ(line[23], ' ') << line;
                        EXPECT_NE(line[24], ' ') << line;
                    }
                }
                const size_t assign = line.find(" = ");
                if (line.rfind("    assign ", 0) == 0 && line.find(' ', 11) <= 23) {
                    EXPECT_EQ(assign, 23u) << line;
                }
                const size_t load = line.find(" <= ");
                if (load != std::string::npos) {
                    EXPECT_EQ(load, 23u) << line;
                }
            }
            EXPECT_GT(lines, 40u);
            // The core carries the enables the wrapper drives, named though the design
            // leaves the input-rate one empty.
            EXPECT_NE(text.find("        .ce_in          (in_beat),"), std::string::npos);
            EXPECT_NE(text.find("        .ce_out         (out_step),"), std::string::npos);
        }
    }
}

} // namespace
} // namespace corvane::testing
