// The testbench that comes with a module: generated for a table of configurations and
// run unchanged in Icarus Verilog (all rows) and Verilator (a few rows), it must pass
// with exit status 0; a module with one adder cell altered, one low-bit operand taken
// from the wrong sample, or an output that does not hold between output edges must make
// it fail with exit status 1.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "engine/synthesis_run.h"
#include "engine/testbench_files.h"
#include "sim/reference_model.h"
#include "sim/sim_harness.h"
#include "sim/target_rows.h"

namespace corvane::sim {
namespace {

struct BenchCase {
    std::string Name; // also the module name
    std::vector<int64_t> Coefficients;
    int64_t InputMin;
    int64_t InputMax;
    int64_t AddTerm;
    int64_t Decimation;
    int64_t MaxLevels;
    int64_t StripLsbs;
    bool Round;
    int64_t StripMsbs;
    bool Saturate;
    bool Registered;
    double InternalStripRatio;
    std::string ResetName;
    std::string CeInName;
    bool PortDeclsInList;
    bool Verilator; // also run in Verilator (slow to build: a few rows only)
    TargetChoice Target{};
};

std::ostream& operator<<(std::ostream& os, const BenchCase& c) {
    return os << c.Name;
}

constexpr bool kRound = true, kTrunc = false;
constexpr bool kSat = true, kWrap = false;
constexpr bool kReg = true, kComb = false;
constexpr bool kInList = true, kSeparate = false;
constexpr bool kBoth = true, kIcarus = false;

const std::vector<int64_t> kLowPass{-4, -9, 0, 31, 78, 118, 134, 118, 78, 31, 0, -9, -4};

// clang-format off
const std::vector<BenchCase> kBenchCases = {
//   name                coefficients          in min in max  add  dec lvl lsb round  msb sat    reg   int  reset      ce_in    ports      simulators
    {"tb_plain",         {1, 2, 1},                0,  255,    0,  1, 100, 0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kBoth},
    {"tb_lowpass_dec4",  kLowPass,             -2048, 2047,    0,  4,   8, 9, kRound, 0, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_dec3_no_ce_in", {0, 7, 0, -9},           -8,    7,    0,  3, 100, 0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "",      kInList,   kIcarus},
    {"tb_dec5_no_reset", {1, -4, 6, -4, 1},      -31,   -1,    0,  5,   6, 0, kRound, 0, kSat,  kComb, 0.0, "",        "ce_in", kSeparate, kIcarus},
    {"tb_bare",          {13, -7, 22, 5},          0,  255,    0,  1,   1, 0, kRound, 0, kSat,  kComb, 0.0, "",        "",      kSeparate, kIcarus},
    {"tb_pipelined",     {3, 5, 7, 9, 7, 5, 3},  -64,   63,    0,  2,   1, 0, kRound, 0, kSat,  kComb, 0.0, "rst",     "en",    kInList,   kIcarus},
    {"tb_round_sat",     {40, -70, 40},         -128,  127,    0,  1, 100, 3, kRound, 4, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_trunc_wrap",    {40, -70, 40},         -128,  127,    0,  1, 100, 3, kTrunc, 4, kWrap, kReg,  0.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_neg_output",    {-5, -9, -5},             1,  200,    0,  1, 100, 2, kRound, 2, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_offset_input",  {7, -3, 5},             100,  103,   37,  2, 100, 0, kRound, 0, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_reg_sat_lvl2",  {13, -29, 13},         -100,  100,    0,  2,   1, 2, kRound, 2, kSat,  kReg,  0.0, "reset_n", "ce_in", kInList,   kBoth},
    {"tb_internal",      kLowPass,             -2048, 2047,    0,  1, 100, 9, kRound, 0, kSat,  kComb, 3.6, "reset_n", "ce_in", kSeparate, kIcarus},
    // Internal stripping moves the output at rest (-1 where the exact filter gives 0).
    {"tb_internal_rest", kLowPass,             -2048, 2047,    0,  1, 100, 9, kTrunc, 0, kSat,  kComb, 1.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_internal_wrap", {9, -21, 37, -21, 9},  -100,  100,    0,  5,   4, 5, kTrunc, 2, kWrap, kReg,  1.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_constant_in",   {4, -1, 6},               9,    9,    0,  1, 100, 1, kRound, 2, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_wide",          {30001, -12345, 65535}, -524288, 524287, 0, 2, 12, 20, kRound, 0, kSat, kComb, 0.0, "reset_n", "", kSeparate, kIcarus},
    {"tb_62_bits",       {3, -1},   -(int64_t{1} << 58), (int64_t{1} << 58) - 1, 0, 1, 100, 0, kRound, 0, kSat, kReg, 0.0, "", "ce_in", kInList, kBoth},
    {"tb_zero_taps",     {0, 0, 0},                0,  255,    5,  2, 100, 0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kIcarus},
    // A 1-bit output (the DC term -0.5 x 359 given as the additive term).
    {"tb_one_bit",       {468, -256, 147},         0,    3, -180,  1, 100, 8, kTrunc, 3, kWrap, kComb, 0.0, "reset_n", "ce_in", kSeparate, kBoth},
    // Stripping leaves the newest tap nothing to change: latency -1.
    {"tb_early",         {1, 256},                 0,  255,    0,  1, 100, 8, kTrunc, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kIcarus},
    // Verilator 5.006 zeroes a word past the 3425-bit pipeline register when its reset
    // constant loads (the DC term 0.5 x 42126 is in the additive term).
    {"tb_wide_reset",    {-5290, 0, -2096, 13179, -8460, 0, 4269, -4353, 5905, -10779, 6244, 11224, 1387, 10938, 10454, 0, -3305, 0, 12081, -1830, 0, 2558},
                                               -8192, 8191, 21093, 4,   3, 29, kRound, 1, kSat, kReg,  0.0, "reset_n", "",      kSeparate, kBoth},
};
// clang-format on

DesignParameters BenchParameters(const BenchCase& c, const std::filesystem::path& file) {
    DesignParameters p = RowParameters(c, file);
    ApplyTarget(p, c.Target);
    p.AddTerm = c.AddTerm;
    p.RoundOutput = c.Round;
    p.InternalStripRatio = c.InternalStripRatio;
    p.ResetName = c.ResetName;
    p.UnixLineEnds = true;
    FillDerived(p);
    return p;
}

// The allowed deviation with internal stripping, in output LSBs: the error the run
// states, rounded up.
int64_t ToleranceLsb(const RunOutcome& outcome) {
    return static_cast<int64_t>(std::ceil(outcome.InternalStripErrorLsb));
}

std::string LastLine(const std::string& text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

struct BenchRun {
    CommandResult Result;
};

// Runs a testbench exactly as its header tells a designer, inside `dir`.
BenchRun RunIcarus(const std::filesystem::path& dir, const std::string& name) {
    BenchRun run;
    run.Result = RunCommand("cd " + ShellQuote(dir) + " && iverilog -g2005 -o sim " + name +
                                "_tb.v " + name + ".v && vvp -n sim",
                            dir / "icarus.log");
    return run;
}

BenchRun RunVerilator(const std::filesystem::path& dir, const std::string& name) {
    BenchRun run;
    run.Result =
        RunCommand("cd " + ShellQuote(dir) + " && " + VerilatorBinary(4) + " --top-module " + name +
                       "_tb " + name + "_tb.v " + name + ".v && obj_dir/V" + name + "_tb",
                   dir / "verilator.log");
    return run;
}

class GeneratedTestbench : public ::testing::TestWithParam<BenchCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        const BenchCase& c = GetParam();
        module_ = dir_.Path() / (c.Name + ".v");
        params_ = BenchParameters(c, module_);
        CostCounters counters;
        outcome_ = SynthesisRun(params_, counters);
        ASSERT_TRUE(outcome_.Success) << outcome_.Message;
        files_ = MakeTestbenchFiles(params_, outcome_.Latency, ToleranceLsb(outcome_), kSamples);
        test::Spit(dir_.Path() / (c.Name + "_tb.v"), files_.Testbench);
    }
    void TearDown() override { dir_.KeepIf(HasFailure()); }

    // Outputs the testbench compares at least: without a reset those at every N-th
    // sample whose taps all saw driven samples; with one, every output of its runs (one
    // for each output phase) and the reset value after each reset, more than one every
    // N samples; a constant output once.
    int64_t FewestOutputsCompared() const {
        if (!HasInputPort(params_)) return 1;
        const int64_t n = params_.Decimation;
        const int64_t taps = static_cast<int64_t>(params_.Coefficients.size());
        int64_t k = 0;
        for (int64_t s = n - 1; s < kSamples; s += n)
            if (!params_.ResetName.empty() || s - outcome_.Latency - (taps - 1) >= 0) ++k;
        return k;
    }
    void ExpectPass(const BenchRun& run, const char* simulator) {
        ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Output;
        const std::string last = LastLine(run.Result.Output);
        EXPECT_GE(files_.Outputs, FewestOutputsCompared());
        if (params_.ResetName.empty()) {
            EXPECT_EQ(files_.Outputs, FewestOutputsCompared());
        }
        EXPECT_EQ(last, "PASS: " + std::to_string(files_.Outputs) + " outputs checked");
        EXPECT_EQ(run.Result.Output.find("FAIL"), std::string::npos) << run.Result.Output;
        std::cout << "[tb] " << GetParam().Name << " " << simulator << ": " << last << "\n";
    }

    static constexpr int64_t kSamples = 600;
    ScratchDir dir_;
    std::filesystem::path module_;
    DesignParameters params_;
    RunOutcome outcome_;
    TestbenchFiles files_;
};

class IcarusBench : public GeneratedTestbench {};
class VerilatorBench : public GeneratedTestbench {};

TEST_P(IcarusBench, Passes) {
    ExpectPass(RunIcarus(dir_.Path(), GetParam().Name), "icarus");
}

TEST_P(VerilatorBench, Passes) {
    ExpectPass(RunVerilator(dir_.Path(), GetParam().Name), "verilator");
}

std::string CaseName(const ::testing::TestParamInfo<BenchCase>& info) {
    return info.param.Name;
}

std::vector<BenchCase> VerilatorCases() {
    std::vector<BenchCase> rows;
    for (const BenchCase& c : kBenchCases)
        if (c.Verilator) rows.push_back(c);
    return rows;
}

// Every row for the fpga target in Icarus; Verilator builds one of them, pipelined and
// decimating with a reset, rounding and saturation.
const std::vector<BenchCase> kFpgaBenchCases = FpgaRows(kBenchCases);
const std::string kFpgaVerilatorRow = "tb_reg_sat_lvl2" + kFpgaSuffix;

std::vector<BenchCase> FpgaVerilatorCases() {
    std::vector<BenchCase> rows;
    for (const BenchCase& c : kFpgaBenchCases)
        if (c.Name == kFpgaVerilatorRow) rows.push_back(c);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, IcarusBench, ::testing::ValuesIn(kBenchCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Table, VerilatorBench, ::testing::ValuesIn(VerilatorCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Fpga, IcarusBench, ::testing::ValuesIn(kFpgaBenchCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Fpga, VerilatorBench, ::testing::ValuesIn(FpgaVerilatorCases()), CaseName);

// The output port width from 1 bit up: 1,2,1 over -128..127 has 10 bits, signed, and
// each stripped LSB takes one off (truncated: the last bit left is the sign).
class OutputWidths : public ::testing::TestWithParam<TargetChoice> {};

TEST_P(OutputWidths, EveryOutputWidthPassesInIcarus) {
    for (int64_t strip = 0; strip <= 9; ++strip) {
        ScratchDir dir;
        ASSERT_TRUE(dir.Valid());
        const std::string name = "tb_width" + std::to_string(10 - strip);
        BenchCase c{name, {1, 2, 1}, -128, 127, 0,         1,  100,       strip,  kTrunc,
                    0,    kSat,      kReg, 0.0, "reset_n", "", kSeparate, kIcarus};
        c.Target = GetParam();
        const auto module = dir.Path() / (name + ".v");
        const DesignParameters p = BenchParameters(c, module);
        CostCounters counters;
        const RunOutcome outcome = SynthesisRun(p, counters);
        ASSERT_TRUE(outcome.Success) << outcome.Message;
        ASSERT_EQ(outcome.OutputWidth, 10 - strip);
        const TestbenchFiles files = MakeTestbenchFiles(p, outcome.Latency, 0, 200);
        test::Spit(dir.Path() / (name + "_tb.v"), files.Testbench);
        const BenchRun run = RunIcarus(dir.Path(), name);
        EXPECT_EQ(run.Result.ExitCode, 0) << name << run.Result.Output;
        EXPECT_EQ(LastLine(run.Result.Output),
                  "PASS: " + std::to_string(files.Outputs) + " outputs checked")
            << name << run.Result.Output;
        dir.KeepIf(HasFailure());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, OutputWidths,
                         ::testing::Values(TargetChoice{false, 0}, TargetChoice{true, 0}),
                         [](const ::testing::TestParamInfo<TargetChoice>& info) {
                             return std::string(info.param.Fpga ? "fpga" : "asic");
                         });

// A module built from `c`, its testbench of `samples` samples passing in Icarus, then
// the module text changed by `alter`: the testbench must say which outputs are wrong,
// at most ten lines, end with the count and exit with status 1.
void ExpectAlterationCaught(const BenchCase& c, int64_t samples,
                            const std::function<void(std::string&)>& alter,
                            bool inVerilator = false) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    const auto module = dir.Path() / (c.Name + ".v");
    const DesignParameters p = BenchParameters(c, module);
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;
    const TestbenchFiles files = MakeTestbenchFiles(p, outcome.Latency, 0, samples);
    test::Spit(dir.Path() / (c.Name + "_tb.v"), files.Testbench);

    const BenchRun intact = RunIcarus(dir.Path(), c.Name);
    EXPECT_EQ(intact.Result.ExitCode, 0) << intact.Result.Output;
    ASSERT_EQ(LastLine(intact.Result.Output),
              "PASS: " + std::to_string(files.Outputs) + " outputs checked")
        << intact.Result.Output;

    std::string text = Slurp(module);
    const std::string before = text;
    alter(text);
    ASSERT_NE(text, before) << "the alteration found nothing to change";
    test::Spit(module, text);

    const BenchRun altered =
        inVerilator ? RunVerilator(dir.Path(), c.Name) : RunIcarus(dir.Path(), c.Name);
    const std::string& out = altered.Result.Output;
    size_t lines = 0;
    for (size_t at = out.find("FAIL: output "); at != std::string::npos;
         at = out.find("FAIL: output ", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u) << out;
    EXPECT_LE(lines, 10u) << out;
    const std::string last = LastLine(out);
    const std::string tail = " of " + std::to_string(files.Outputs) + " outputs wrong";
    EXPECT_EQ(last.rfind("FAIL: ", 0), 0u) << out;
    EXPECT_NE(last.find(tail), std::string::npos) << out;
    EXPECT_EQ(altered.Result.ExitCode, 1) << out;
    dir.KeepIf(::testing::Test::HasFailure());
}

// Replaces `from` by `to` at its first place in `text` after `after`.
void ReplaceFirst(std::string& text, const std::string& after, const std::string& from,
                  const std::string& to) {
    const size_t anchor = text.find(after);
    if (anchor == std::string::npos) return;
    const size_t at = text.find(from, anchor);
    if (at != std::string::npos) text.replace(at, from.size(), to);
}

// One full adder of a correct module loses its third operand.
void DropThirdOperand(std::string& text) {
    const size_t cell = text.find("= FA(");
    if (cell == std::string::npos) return;
    const size_t close = text.find(')', cell);
    const std::string operands = text.substr(cell + 5, close - cell - 5);
    text.replace(cell, close - cell + 1, "= HA(" + operands.substr(0, operands.rfind(',')) + ")");
}

const BenchCase kAltered{"tb_altered",
                         {3, 5, 7, 9, 7, 5, 3},
                         -64,
                         63,
                         0,
                         2,
                         4,
                         0,
                         kRound,
                         0,
                         kSat,
                         kComb,
                         0.0,
                         "",
                         "ce_in",
                         kSeparate,
                         kIcarus};

TEST(AlteredModule, MakesItsTestbenchFail) {
    ExpectAlterationCaught(kAltered, 400, DropThirdOperand);
}

TEST(AlteredModule, MakesItsTestbenchExitWithStatusOneInVerilator) {
    ExpectAlterationCaught(kAltered, 400, DropThirdOperand, true);
}

// The fpga module's first word-level adder subtracts where it should add, or adds where
// it should subtract.
TEST(AlteredModule, AnFpgaAdderOfTheWrongKindFails) {
    ExpectAlterationCaught(FpgaRow(kAltered), 400, [](std::string& text) {
        const size_t at = text.find(".SUB(");
        if (at == std::string::npos) return;
        char& kind = text[at + 5];
        kind = kind == '0' ? '1' : '0';
    });
}

// A 7-tap 1:2 decimator with a reset, an input clock enable and a registered, saturated
// output: the module the output register's alterations are made in.
BenchCase RegisteredSevenTap(const std::string& name) {
    return BenchCase{name,    {3, 5, 7, 9, 7, 5, 3},
                     -64,     63,
                     0,       2,
                     100,     0,
                     kRound,  0,
                     kSat,    kReg,
                     0.0,     "reset_n",
                     "ce_in", kSeparate,
                     kIcarus};
}

// The output register also loads at the samples between output edges: every output is
// right at its edge, but does not hold until the next one.
TEST(AlteredModule, AnOutputThatDoesNotHoldFails) {
    const BenchCase c = RegisteredSevenTap("tb_not_held");
    ExpectAlterationCaught(c, 400, [](std::string& text) {
        ReplaceFirst(text, "if (!reset_n)", "    end else begin\n",
                     "    end else begin\n        if (ce_in)\n            pipeline    <= "
                     "nxt_pipeline;\n");
    });
}

// Bit 0 of the newest sample is taken from the sample before in the first adder cell
// that reads it: with 12 LSBs rounded away the error shows only in outputs whose sum lies
// within a few LSBs of a rounding step, which random samples rarely give; the default
// sample count must still catch it.
TEST(AlteredModule, ALowBitOperandFromTheWrongSampleFails) {
    const BenchCase c{"tb_low_bit", kLowPass,  -2048,  2047,      0,      1,
                      100,          12,        kRound, 0,         kSat,   kComb,
                      0.0,          "reset_n", "",     kSeparate, kIcarus};
    ExpectAlterationCaught(c, 2000, [](std::string& text) {
        ReplaceFirst(text, "module ", "(fifo[0],", "(fifo[1],");
    });
}

// The filter of the decimation-phase and tie mutants: 1:3, 5 LSBs rounded convergently,
// 2 MSBs wrapped, at most 6 logic levels.
BenchCase ConvergentDecimator(const std::string& name) {
    return {name,    {5, -13, 0, 41, 97, 120},
            -128,    127,
            0,       3,
            6,       5,
            kRound,  2,
            kWrap,   kComb,
            0.0,     "reset_n",
            "ce_in", kSeparate,
            kIcarus};
}

// Like ExpectAlterationCaught, for a convergent `c`: each alteration must fail.
void ExpectConvergentAlterationsCaught(const BenchCase& c, int64_t samples,
                                       const std::vector<std::function<void(std::string&)>>& alters,
                                       const std::string& mentioned) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    const auto module = dir.Path() / (c.Name + ".v");
    DesignParameters p = BenchParameters(c, module);
    p.ConvergentOutput = true;
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;
    const TestbenchFiles files = MakeTestbenchFiles(p, outcome.Latency, 0, samples);
    test::Spit(dir.Path() / (c.Name + "_tb.v"), files.Testbench);
    const std::string intact = Slurp(module);
    const BenchRun pass = RunIcarus(dir.Path(), c.Name);
    EXPECT_EQ(pass.Result.ExitCode, 0) << pass.Result.Output;
    for (size_t i = 0; i < alters.size(); ++i) {
        std::string text = intact;
        alters[i](text);
        ASSERT_NE(text, intact) << "alteration " << i << " found nothing to change";
        test::Spit(module, text);
        const BenchRun run = RunIcarus(dir.Path(), c.Name);
        EXPECT_EQ(run.Result.ExitCode, 1) << "alteration " << i << "\n" << run.Result.Output;
        EXPECT_NE(run.Result.Output.find(mentioned), std::string::npos) << run.Result.Output;
        EXPECT_EQ(LastLine(run.Result.Output).rfind("FAIL: ", 0), 0u) << run.Result.Output;
    }
    dir.KeepIf(::testing::Test::HasFailure());
}

// The reset value of the input-rate FIFO one too high: it is read only where the first
// output edge after a reset comes before the FIFO has been refilled, at an output phase
// other than N - 1, which the runs after the first one drive.
TEST(AlteredModule, AWrongResetValueReadOnlyAtAnotherPhaseFails) {
    ExpectConvergentAlterationsCaught(
        ConvergentDecimator("tb_phase"), 2000, {[](std::string& text) {
            const std::string key = "fastfifo        <= ";
            const size_t at = text.find(key);
            if (at == std::string::npos) return;
            const size_t digits = text.find("'d", at) + 2;
            const size_t end = text.find(';', digits);
            const uint64_t value = std::stoull(text.substr(digits, end - digits));
            text.replace(digits, end - digits, std::to_string(value + 1));
        }},
        "FAIL: output ");
}

// The tie detector of convergent rounding leaves out one stripped column (each in turn):
// it takes a single 1 in that column for a tie, which only outputs steered onto that
// pattern with an odd rounded value show.
TEST(AlteredModule, ATieDetectorThatLeavesOutAColumnFails) {
    std::vector<std::function<void(std::string&)>> alters;
    for (size_t column = 0; column < 5; ++column) {
        alters.push_back([column](std::string& text) {
            const std::string key = "assign lsb_tie      = ~|{";
            const size_t at = text.find(key);
            if (at == std::string::npos) return;
            const size_t open = at + key.size();
            const size_t close = text.find('}', open);
            std::vector<std::string> items;
            for (size_t from = open; from <= close;) {
                const size_t comma = std::min(text.find(',', from), close);
                items.push_back(text.substr(from, comma - from));
                from = comma + 1;
            }
            if (column >= items.size()) return;
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(column));
            std::string joined;
            for (size_t i = 0; i < items.size(); ++i) joined += (i ? "," : "") + items[i];
            text.replace(open, close - open, joined);
        });
    }
    ExpectConvergentAlterationsCaught(ConvergentDecimator("tb_tie"), 2000, alters, "FAIL: output ");
}

// The registered output's reset value 1 instead of 0: every output after the first
// output edge is right, but the port shows the wrong value from the reset until then.
TEST(AlteredModule, AWrongResetValueOnThePortFails) {
    const BenchCase c = RegisteredSevenTap("tb_reset_port");
    ExpectAlterationCaught(c, 400, [](std::string& text) {
        ReplaceFirst(text, "if (!reset_n)", "pipeline        <= 13'd0;",
                     "pipeline        <= 13'd1;");
    });
}

// With --fpga-family xc7 the module's primitives (its `ifdef SYNTHESIS branch) simulate
// with Yosys's cell models as the testbench's header says: the testbench passes there
// too, and a LUT6_2 with one bit of its contents flipped (bit 3: a carry out of two ones)
// passes the behavioural branch but fails the primitive one.
TEST(AlteredModule, AWrongXc7LutFailsInThePrimitiveBranch) {
    const std::string cells = "/usr/share/yosys/xilinx/cells_sim.v";
    ASSERT_TRUE(std::filesystem::exists(cells)) << "Yosys's Xilinx cell models missing";
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    BenchCase c = FpgaRow(ConvergentDecimator("tb_xc7"));
    c.Name = "tb_xc7";
    const auto module = dir.Path() / (c.Name + ".v");
    DesignParameters p = BenchParameters(c, module);
    p.FpgaFamily = FpgaFamily::Xc7;
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;
    const TestbenchFiles files = MakeTestbenchFiles(p, outcome.Latency, 0, 600);
    const std::string command = "iverilog -g2005 -DSYNTHESIS -o sim tb_xc7_tb.v tb_xc7.v " + cells;
    EXPECT_NE(files.Testbench.find("//   $ iverilog -g2005 -DSYNTHESIS -o sim tb_xc7_tb.v tb_xc7.v "
                                   "/usr/share/yosys/xilinx/cells_sim.v && vvp sim"),
              std::string::npos);
    test::Spit(dir.Path() / "tb_xc7_tb.v", files.Testbench);
    auto run = [&](bool primitives) {
        return RunCommand(
            "cd " + ShellQuote(dir.Path()) + " && " +
                (primitives ? command : "iverilog -g2005 -o sim tb_xc7_tb.v tb_xc7.v") +
                " && vvp -n sim",
            dir.Path() / "run.log");
    };
    const std::string pass = "PASS: " + std::to_string(files.Outputs) + " outputs checked";
    const CommandResult intact = run(true);
    EXPECT_EQ(intact.ExitCode, 0) << intact.Output;
    EXPECT_EQ(LastLine(intact.Output), pass) << intact.Output;

    std::string text = Slurp(module);
    size_t flipped = 0;
    for (size_t at = text.find("64'h"); at != std::string::npos; at = text.find("64'h", at + 1)) {
        char& digit = text[at + 4 + 15]; // bits 3..0
        const int value = std::stoi(std::string(1, digit), nullptr, 16) ^ 8;
        digit = "0123456789abcdef"[value];
        ++flipped;
    }
    ASSERT_EQ(flipped, 4u) << "the four LUT6_2 contents";
    test::Spit(module, text);
    const CommandResult behavioural = run(false);
    EXPECT_EQ(LastLine(behavioural.Output), pass) << behavioural.Output;
    const CommandResult primitives = run(true);
    EXPECT_EQ(primitives.ExitCode, 1) << primitives.Output;
    EXPECT_EQ(LastLine(primitives.Output).rfind("FAIL: ", 0), 0u) << primitives.Output;
    dir.KeepIf(::testing::Test::HasFailure());
}

} // namespace
} // namespace corvane::sim
