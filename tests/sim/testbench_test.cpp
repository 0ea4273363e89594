// The testbench that comes with a module: generated for a table of configurations and
// run unchanged in Icarus Verilog (all rows) and Verilator (a few rows), it must pass;
// a module with one adder cell altered must make it fail.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "engine/synthesis_run.h"
#include "engine/testbench_files.h"
#include "sim/reference_model.h"
#include "sim/sim_harness.h"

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
    {"tb_internal_wrap", {9, -21, 37, -21, 9},  -100,  100,    0,  5,   4, 5, kTrunc, 2, kWrap, kReg,  1.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_constant_in",   {4, -1, 6},               9,    9,    0,  1, 100, 1, kRound, 2, kSat,  kReg,  0.0, "reset_n", "ce_in", kSeparate, kIcarus},
    {"tb_wide",          {30001, -12345, 65535}, -524288, 524287, 0, 2, 12, 20, kRound, 0, kSat, kComb, 0.0, "reset_n", "", kSeparate, kIcarus},
    {"tb_62_bits",       {3, -1},   -(int64_t{1} << 58), (int64_t{1} << 58) - 1, 0, 1, 100, 0, kRound, 0, kSat, kReg, 0.0, "", "ce_in", kInList, kBoth},
    {"tb_zero_taps",     {0, 0, 0},                0,  255,    5,  2, 100, 0, kRound, 0, kSat,  kComb, 0.0, "reset_n", "ce_in", kSeparate, kIcarus},
};
// clang-format on

DesignParameters BenchParameters(const BenchCase& c, const std::filesystem::path& file) {
    DesignParameters p = RowParameters(c, file);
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
    double Seconds = 0;
};

// Runs a testbench exactly as its header tells a designer, inside `dir`.
BenchRun RunIcarus(const std::filesystem::path& dir, const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    BenchRun run;
    run.Result = RunCommand("cd " + ShellQuote(dir) + " && iverilog -g2005 -o sim " + name +
                                "_tb.v " + name + ".v && vvp -n sim",
                            dir / "icarus.log");
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

BenchRun RunVerilator(const std::filesystem::path& dir, const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    BenchRun run;
    run.Result =
        RunCommand("cd " + ShellQuote(dir) + " && verilator --binary -j 1 --top-module " + name +
                       "_tb " + name + "_tb.v " + name + ".v && obj_dir/V" + name + "_tb",
                   dir / "verilator.log");
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

    // Outputs the testbench compares: one with every N-th sample; without a reset only
    // those whose taps all saw driven samples; a constant output once.
    int64_t OutputsCompared() const {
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
        EXPECT_EQ(last, "PASS: " + std::to_string(OutputsCompared()) + " outputs checked");
        EXPECT_EQ(run.Result.Output.find("FAIL"), std::string::npos) << run.Result.Output;
        std::cout << "[tb] " << GetParam().Name << " " << simulator << ": " << last << " in "
                  << run.Seconds << " s\n";
    }

    static constexpr int64_t kSamples = 600;
    ScratchDir dir_;
    std::filesystem::path module_;
    DesignParameters params_;
    RunOutcome outcome_;
    TestbenchFiles files_;
};

TEST_P(GeneratedTestbench, PassesInIcarus) {
    ExpectPass(RunIcarus(dir_.Path(), GetParam().Name), "icarus");
}

TEST_P(GeneratedTestbench, PassesInVerilator) {
    if (!GetParam().Verilator) GTEST_SKIP() << "Icarus only";
    ExpectPass(RunVerilator(dir_.Path(), GetParam().Name), "verilator");
}

INSTANTIATE_TEST_SUITE_P(Table, GeneratedTestbench, ::testing::ValuesIn(kBenchCases),
                         [](const ::testing::TestParamInfo<BenchCase>& info) {
                             return info.param.Name;
                         });

// One full adder of a correct module loses its third operand: the testbench must say
// which outputs are wrong, at most ten times, and end with the count.
TEST(AlteredModule, MakesItsTestbenchFail) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    const BenchCase c{"tb_altered",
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
    const auto module = dir.Path() / "tb_altered.v";
    const DesignParameters p = BenchParameters(c, module);
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;
    const TestbenchFiles files = MakeTestbenchFiles(p, outcome.Latency, 0, 400);
    test::Spit(dir.Path() / "tb_altered_tb.v", files.Testbench);

    const BenchRun intact = RunIcarus(dir.Path(), "tb_altered");
    ASSERT_EQ(LastLine(intact.Result.Output),
              "PASS: " + std::to_string(files.Outputs) + " outputs checked")
        << intact.Result.Output;

    std::string text = Slurp(module);
    const size_t cell = text.find("= FA(");
    ASSERT_NE(cell, std::string::npos);
    const size_t close = text.find(')', cell);
    const std::string operands = text.substr(cell + 5, close - cell - 5);
    text.replace(cell, close - cell + 1, "= HA(" + operands.substr(0, operands.rfind(',')) + ")");
    test::Spit(module, text);

    const BenchRun altered = RunIcarus(dir.Path(), "tb_altered");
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
    dir.KeepIf(HasFailure());
}

} // namespace
} // namespace corvane::sim
