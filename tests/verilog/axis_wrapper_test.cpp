// The AXI4-Stream top module: how it lines output periods up with beats, what it adds
// to the counts, the names it refuses and the layout of its text.

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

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
    const std::array<Row, 8> rows{{
        {1, 0, 0, 0, 0},
        {1, 3, 0, 3, 0},  // y[0] leaves with x[3]: three edges show the history
        {1, -2, 0, 0, 2}, // y[0], y[1] are out before x[0]: two beats of the reset state
        {4, 0, 3, 0, 0},  // every 4th input, x[3] first
        {4, 19, 2, 5, 0}, // y[3] with x[22]: edges at x[2], x[6], ... x[18] come first
        {4, -2, 1, 0, 0}, // y[3] with x[1]
        {2, -3, 0, 0, 1}, // y[1] before x[0]; the edge at x[0] shows y[3]
        {2, -4, 1, 0, 2}, // y[1], y[3] before x[0]; the edge at x[1] shows y[5]
    }};
    for (const Row& r : rows) {
        const AxisSchedule s = AxisScheduleFor(r.N, r.Latency);
        EXPECT_EQ(s.Phase, r.Phase) << r.N << " " << r.Latency;
        EXPECT_EQ(s.SkipEdges, r.Skip) << r.N << " " << r.Latency;
        EXPECT_EQ(s.EarlyBeats, r.Early) << r.N << " " << r.Latency;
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
        // 1:1 with three leading zero taps: three beats of the reset state, a 2-bit beat
        // count. halves: in_beat, out_beat, ready 3, m_axis_tvalid 1, nxt_beats and its
        // enable 5; inverters: ready 2, decrementer 1.
        {"lead_zeros",
         AxisParams({0, 0, 0, 5, -3, 8}, -20, 20, 1, 100),
         -3,
         {3, 11, 0, 2},
         {3, 11, 0, 2}},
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

// The testbench speaks the clock-enable interface; for the streaming top module it says
// so instead of writing a testbench that cannot connect.
TEST(AxisWrapper, GetsNoClockEnableTestbench) {
    DesignParameters p = AxisParams({1, 2, 1}, 0, 255, 1, 100);
    p.OutputFile = "stream.v";
    try {
        MakeTestbenchFiles(p, 0, 0, 100);
        ADD_FAILURE() << "a testbench was made";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("AXI4-Stream"), std::string::npos) << e.what();
    }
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
            const size_t core = text.find("module stream_core(");
            ASSERT_NE(core, std::string::npos);
            EXPECT_NE(text.find("    stream_core core ("), std::string::npos);
            const std::string top = text.substr(0, core);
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
