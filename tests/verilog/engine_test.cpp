// The engine entry point around the writer: failures with their reasons, the module
// file replaced whole or not at all, cancellation, and the cases the writer refuses or
// treats specially.

#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>
#include <random>

#include "params/cost_report.h"
#include "verilog/text_emitter.h"

#include "verilog/run_support.h"

namespace corvane {
namespace {

using namespace corvane::testing;

DesignParameters SmallFilter() {
    DesignParameters p = BaseParams({3, 5, 3}, -8, 7);
    SetOutputRange(p, -88, 77);
    return p;
}

TEST(Engine, UnwritableFileFailsWithItsNameAndTheSystemsReason) {
    Scratch dir;
    const auto file = dir.Path() / "missing" / "f.v";
    const RunResult r = Generate(SmallFilter(), file);
    EXPECT_FALSE(r.Outcome.Success);
    EXPECT_FALSE(r.Outcome.CountsComplete);
    EXPECT_NE(r.Outcome.Message.find(file.string()), std::string::npos) << r.Outcome.Message;
    EXPECT_NE(r.Outcome.Message.find("No such file or directory"), std::string::npos)
        << r.Outcome.Message;
    EXPECT_FALSE(std::filesystem::exists(file));

    if (geteuid() != 0) { // permissions do not stop the superuser
        const auto locked = dir.Path() / "locked";
        std::filesystem::create_directory(locked);
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
        const RunResult denied = Generate(SmallFilter(), locked / "f.v");
        EXPECT_FALSE(denied.Outcome.Success);
        EXPECT_NE(denied.Outcome.Message.find("Permission denied"), std::string::npos)
            << denied.Outcome.Message;
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    }
}

TEST(Engine, AnExistingModuleIsReplacedWholeOrLeftAlone) {
    Scratch dir;
    const auto file = dir.Path() / "f.v";
    Spit(file, "old module\n");

    std::atomic<bool> cancel{true};
    const RunResult cancelled = Generate(SmallFilter(), file, &cancel);
    EXPECT_FALSE(cancelled.Outcome.Success);
    EXPECT_FALSE(cancelled.Outcome.CountsComplete);
    EXPECT_EQ(cancelled.Outcome.Message, "Run cancelled");
    EXPECT_EQ(Slurp(file), "old module\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.v"});

    DesignParameters refused = SmallFilter();
    refused.Decimation = 2;
    refused.CeOutName = "";
    const RunResult r = Generate(refused, file);
    EXPECT_FALSE(r.Outcome.Success);
    EXPECT_NE(r.Outcome.Message.find("output clock enable"), std::string::npos)
        << r.Outcome.Message;
    EXPECT_EQ(Slurp(file), "old module\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.v"});
    EXPECT_TRUE(Calculate(refused).Outcome.Success); // no text, nothing broken

    const RunResult ok = Generate(SmallFilter(), file);
    ASSERT_TRUE(ok.Outcome.Success) << ok.Outcome.Message;
    EXPECT_EQ(ok.Text.rfind("module f(", 0), 0u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.v"});
}

TEST(Engine, RangeErrorsEndTheRunWithAMessage) {
    Scratch dir;
    DesignParameters p = SmallFilter();
    p.StripMsbs = 40; // more than the full width
    const RunResult r = Generate(p, dir.Path() / "f.v");
    EXPECT_FALSE(r.Outcome.Success);
    EXPECT_FALSE(r.Outcome.Message.empty());
    EXPECT_TRUE(dir.Entries().empty());

    const RunResult noName = Generate(SmallFilter(), dir.Path() / "sub/");
    EXPECT_FALSE(noName.Outcome.Success);
    EXPECT_NE(noName.Outcome.Message.find("module name"), std::string::npos)
        << noName.Outcome.Message;
}

TEST(Engine, OutputWidthSignAndLatencyOfTheRun) {
    DesignParameters p = BaseParams({0, 0, 1}, 0, 15); // two leading zero coefficients
    SetOutputRange(p, 0, 15);
    p.StripLsbs = 1;
    p.RoundOutput = false;
    const RunResult r = Calculate(p);
    ASSERT_TRUE(r.Outcome.Success);
    EXPECT_EQ(r.Outcome.OutputWidth, 3);
    EXPECT_FALSE(r.Outcome.OutputSigned);
    // y[n] = x[n - 2]; the module shows x[n] after the edge that takes it: y[n + 2].
    EXPECT_EQ(r.Outcome.Latency, -2);
}

// The run derives the sums, the DC term and the output range itself: [1, 2, 1] on 0..255
// reaches 1020, ten bits, whatever the caller stored in the derived fields.
TEST(Engine, DerivedValuesHandedToTheRunAreDerivedAgain) {
    Scratch dir;
    DesignParameters consistent = BaseParams({1, 2, 1}, 0, 255);
    SetOutputRange(consistent, 0, 1020);
    const RunResult expected = Generate(consistent, dir.Path() / "f.v");
    ASSERT_TRUE(expected.Outcome.Success) << expected.Outcome.Message;
    ASSERT_EQ(expected.Outcome.OutputWidth, 10);

    DesignParameters handed = BaseParams({1, 2, 1}, 0, 255);
    handed.FullWidth = 4;
    handed.MaxBits = 4;
    const RunResult narrow = Generate(handed, dir.Path() / "f.v");
    ASSERT_TRUE(narrow.Outcome.Success) << narrow.Outcome.Message;
    EXPECT_EQ(narrow.Outcome.OutputWidth, 10);
    EXPECT_EQ(narrow.Text, expected.Text);
    EXPECT_EQ(narrow.Counters.Cells, expected.Counters.Cells);

    // Sums, sign flags and DC term at odds with the coefficients and the factor.
    handed.NegCoefSum = -7;
    handed.PosCoefSum = 1;
    handed.DcGain = -6;
    handed.DcTerm = 99;
    handed.OutputSigned = handed.OutputMixedSign = true;
    handed.MinBits = 30;
    const RunResult garbled = Generate(handed, dir.Path() / "f.v");
    ASSERT_TRUE(garbled.Outcome.Success) << garbled.Outcome.Message;
    EXPECT_FALSE(garbled.Outcome.OutputSigned);
    EXPECT_EQ(garbled.Text, expected.Text);

    // A factor whose DC term leaves 64 bits ends the run with the reason.
    handed.DcGainFactor = 1e30;
    const RunResult refused = Generate(handed, dir.Path() / "g.v");
    EXPECT_FALSE(refused.Outcome.Success);
    EXPECT_EQ(refused.Outcome.Message, "DC gain times this factor exceeds 64 bits");
    EXPECT_EQ(refused.Outcome.Problem.What, refused.Outcome.Message);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "g.v"));
}

// A cell at the input rate weighs Decimation, so a decimation near 2^63 carries the rate
// counts past 64 bits. Once N exceeds every delay of the filter, each count is In * N +
// Out with In and Out fixed: two small decimations give them, and the large ones must
// give the same cells, that linear rate count in the power and that linear latency.
TEST(Engine, PowerAndLatencyOfAHugeDecimation) {
    auto run = [](int64_t n) {
        DesignParameters p = BaseParams({3, 0, -25, 0, 150, 256, 150, 0, -25, 0, 3}, -128, 127);
        SetOutputRange(p, -78286, 77774);
        p.Decimation = n;
        p.InvPower = 0.03;
        p.HaPower = 0.06;
        p.FaPower = 0.07;
        p.FfPower = 0.08;
        p.PowerOverhead = 2;
        RunResult r = Calculate(p);
        EXPECT_TRUE(r.Outcome.Success) << n << ": " << r.Outcome.Message;
        return std::pair{r, ComputeCostReport(p, r.Counters).Power};
    };
    const auto [small, smallPower] = run(1000);
    const auto [next, nextPower] = run(1001);
    ASSERT_EQ(small.Counters.Cells, next.Counters.Cells);
    const double figures[4] = {0.03, 0.06 / 2, 0.07, 0.08};
    std::array<int64_t, 4> in{}, out{};
    for (int k = 0; k < 4; ++k) {
        in[k] = next.Counters.RateCells[k] - small.Counters.RateCells[k];
        out[k] = small.Counters.RateCells[k] - 1000 * in[k];
    }
    ASSERT_GT(in[kFlipFlop], 0); // the input-rate FIFO
    const int64_t slope = next.Outcome.Latency - small.Outcome.Latency;
    const int64_t offset = small.Outcome.Latency - 1000 * slope;

    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (int64_t n : {int64_t{1} << 62, (int64_t{1} << 62) + 1, kMax / 3 * 2, kMax}) {
        const auto [huge, power] = run(n);
        EXPECT_EQ(huge.Counters.Cells, small.Counters.Cells) << n;
        long double expected = 0;
        for (int k = 0; k < 4; ++k)
            expected += (in[k] + static_cast<long double>(out[k]) / n) * figures[k];
        expected *= 2;
        EXPECT_NEAR(power, static_cast<double>(expected), 1e-12 * static_cast<double>(expected))
            << n;
        EXPECT_EQ(static_cast<__int128>(huge.Outcome.Latency),
                  static_cast<__int128>(slope) * n + offset)
            << n;
    }

    // Many stages at such a decimation: a latency beyond 64 bits is refused by name.
    DesignParameters deep = BaseParams({3, 0, -25, 0, 150, 256, 150, 0, -25, 0, 3}, -128, 127);
    deep.Decimation = int64_t{1} << 62;
    deep.MaxLevels = 2;
    const RunResult refused = Calculate(deep);
    EXPECT_FALSE(refused.Outcome.Success);
    EXPECT_NE(refused.Outcome.Message.find("the latency of "), std::string::npos)
        << refused.Outcome.Message;
    EXPECT_NE(refused.Outcome.Message.find("decimation 1:4611686018427387904) exceeds the 64-bit "
                                           "range"),
              std::string::npos)
        << refused.Outcome.Message;
}

// Taps and input bits exist, but the kept output column is constant: no input bit is
// read, so no FIFO is declared and no clocked process is written for it.
TEST(Engine, NoInputBitUsedLeavesNoUndeclaredRegister) {
    Scratch dir;
    DesignParameters p = BaseParams({1}, 0, 3);
    p.AddTerm = 64;
    p.StripLsbs = 6;
    p.RoundOutput = false;
    SetOutputRange(p, 64, 67);
    const auto file = dir.Path() / "const_out.v";
    const RunResult r = Generate(p, file);
    ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
    EXPECT_EQ(r.Text.find("fifo"), std::string::npos) << r.Text;
    EXPECT_EQ(r.Text.find("always"), std::string::npos) << r.Text;
    EXPECT_NE(r.Text.find("    assign out          = 1'b1;\n"), std::string::npos) << r.Text;
    EXPECT_EQ(r.Counters.FfCells(), 0);
    if (HaveTool("iverilog")) {
        EXPECT_EQ(RunTool("iverilog -g2005 -o /dev/null " + file.string()), 0);
    }
    if (HaveTool("verilator")) {
        EXPECT_EQ(RunTool("verilator --lint-only " + file.string()), 0);
    }
}

// Input 2..3: one bit varies, but the port has two; the bit is taken indexed (the bare
// port name would be the whole vector).
TEST(Engine, SingleVaryingBitOfAWiderPortIsIndexed) {
    Scratch dir;
    DesignParameters p = BaseParams({1}, 2, 3);
    SetOutputRange(p, 2, 3);
    const auto file = dir.Path() / "narrow.v";
    const RunResult r = Generate(p, file);
    ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
    EXPECT_NE(r.Text.find("    assign nxt_fifo     = in[0];\n"), std::string::npos) << r.Text;
    EXPECT_NE(r.Text.find("    assign out          = {1'b1,fifo};\n"), std::string::npos) << r.Text;
    if (HaveTool("verilator")) {
        EXPECT_EQ(RunTool("verilator --lint-only " + file.string()), 0);
    }
}

// A one-bit pipelining register is declared without a range, so it is named without one.
TEST(Engine, OneBitPipelineRegisterIsNamedWithoutIndex) {
    Scratch dir;
    DesignParameters p = BaseParams({-1}, -2, 0);
    p.RegisteredOutput = true;
    p.MaxLevels = 1;
    SetOutputRange(p, 0, 2);
    const auto file = dir.Path() / "onebit_pipe.v";
    const RunResult r = Generate(p, file);
    ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
    ASSERT_NE(r.Text.find("    reg                 pipeline;\n"), std::string::npos) << r.Text;
    EXPECT_EQ(r.Text.find("pipeline["), std::string::npos) << r.Text;
    EXPECT_EQ(r.Text.find("pipeline_0"), std::string::npos) << r.Text;
    if (HaveTool("iverilog")) {
        EXPECT_EQ(RunTool("iverilog -g2005 -o /dev/null " + file.string()), 0);
    }
}

// Without an input there is no clock: a registered saturated output is assigned
// directly (its value is constant) instead of through a register nothing loads.
TEST(Engine, RegisteredSaturationWithoutInputHasNoRegister) {
    Scratch dir;
    DesignParameters p = BaseParams({4, -1, 6}, 9, 9);
    p.RegisteredOutput = true;
    p.StripMsbs = 2;
    SetOutputRange(p, 81, 81);
    const auto file = dir.Path() / "const_in.v";
    const RunResult r = Generate(p, file);
    ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
    EXPECT_EQ(r.Text.find("nxt_out"), std::string::npos) << r.Text;
    EXPECT_EQ(r.Text.find("reg"), std::string::npos) << r.Text;
    EXPECT_NE(r.Text.find("    assign out          = "), std::string::npos) << r.Text;
    EXPECT_EQ(r.Counters.FfCells(), 0);
    if (HaveTool("verilator")) {
        EXPECT_EQ(RunTool("verilator --lint-only " + file.string()), 0);
    }
}

// A registered saturated output with the declarations in the port list is a reg there.
TEST(Engine, RegisteredOutputDeclaredInThePortList) {
    Scratch dir;
    DesignParameters p = SmallFilter();
    p.PortDeclsInList = true;
    p.RegisteredOutput = true;
    p.StripMsbs = 2;
    const auto file = dir.Path() / "regsat.v";
    const RunResult r = Generate(p, file);
    ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
    EXPECT_NE(r.Text.find("\n    output reg [5:0]    out\n"), std::string::npos) << r.Text;
    EXPECT_EQ(r.Text.find("reg     [5:0]       out;"), std::string::npos);
    EXPECT_NE(r.Text.find("    wire    [5:0]       nxt_out;\n"), std::string::npos);
    if (HaveTool("iverilog")) {
        EXPECT_EQ(RunTool("iverilog -g2005 -o /dev/null " + file.string()), 0);
    }
}

// Random taps enough for a module of several blocks.
DesignParameters LongFilter() {
    std::mt19937_64 rng(77);
    std::vector<int64_t> taps(2000);
    for (int64_t& c : taps) c = static_cast<int64_t>(rng() % (1u << 20)) - (1 << 19);
    DesignParameters p = BaseParams(taps, -32768, 32767);
    SetOutputRange(p, p.PosCoefSum * -32768 + p.NegCoefSum * 32767,
                   p.PosCoefSum * 32767 + p.NegCoefSum * -32768);
    return p;
}

// A module handed over in blocks is the module written to a file and the one handed
// back whole; a long one comes in several blocks of whole lines, none much over the
// block size, so that it never sits in memory whole. The AXI4-Stream file, whose top
// needs the finished core, comes top first all the same.
TEST(Engine, ModuleInBlocksIsTheModuleFile) {
    DesignParameters axis = SmallFilter();
    axis.Interface = ModuleInterface::Axis;
    for (const DesignParameters& design : {LongFilter(), axis}) {
        Scratch dir;
        const auto file = dir.Path() / "m.v";
        const RunResult whole = Generate(design, file);
        ASSERT_TRUE(whole.Outcome.Success) << whole.Outcome.Message;

        DesignParameters p = design;
        p.WriteModule = true;
        p.OutputFile = file.string();
        std::vector<std::string> blocks;
        RunFiles files;
        files.ModuleBlocks = [&blocks](std::string_view block, Diagnostic*) {
            blocks.emplace_back(block);
            return true;
        };
        CostCounters counters;
        ASSERT_TRUE(SynthesisRun(p, counters, nullptr, {}, &files).Success);
        std::string joined;
        for (const std::string& b : blocks) {
            EXPECT_TRUE(b.ends_with('\n'));
            EXPECT_LT(b.size(), TextEmitter::kBlockBytes + 4096);
            joined += b;
        }
        EXPECT_EQ(joined, whole.Text);

        std::string handedBack;
        RunFiles back;
        back.ModuleText = &handedBack;
        ASSERT_TRUE(SynthesisRun(p, counters, nullptr, {}, &back).Success);
        EXPECT_EQ(handedBack, whole.Text);
        if (design.Interface == ModuleInterface::Axis) {
            EXPECT_EQ(blocks.size(), 1u);
            EXPECT_TRUE(whole.Text.starts_with("module m("));
        } else {
            EXPECT_GE(whole.Text.size(), 2 * TextEmitter::kBlockBytes);
            EXPECT_GE(blocks.size(), 3u);
        }
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"m.v"});
    }
}

// A block that cannot be written ends the run with the writer's reason, and none of the
// files written with the module appears.
TEST(Engine, ModuleBlockThatFailsEndsTheRunWithoutFiles) {
    Scratch dir;
    DesignParameters p = LongFilter();
    p.WriteModule = true;
    RunFiles files;
    files.Companions.push_back({{(dir.Path() / "bench.v").string(), "testbench file"}, "x\n"});
    int calls = 0;
    files.ModuleBlocks = [&calls](std::string_view, Diagnostic* problem) {
        if (++calls < 2) return true;
        *problem =
            Diagnostic::Message("Cannot write the module file 'm.v': No space left on device");
        return false;
    };
    CostCounters counters;
    const RunOutcome r = SynthesisRun(p, counters, nullptr, {}, &files);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.Message, "Cannot write the module file 'm.v': No space left on device");
    EXPECT_EQ(DiagnosticText(r.Problem), r.Message);
    EXPECT_EQ(r.Problem.Class, ExitClass::RunFailed);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(dir.Entries().empty());
}

} // namespace
} // namespace corvane
