// Modules of the FPGA target (--target fpga): a table of configurations, each written
// with the testbench of the reference model and run in Icarus Verilog at the latency the
// run reports, and linted by Verilator with every warning on. A few rows also run in
// Verilator, one goes through Yosys, and one is the AXI4-Stream top around an FPGA core.
// No register of a module is loaded with a signal that another register also takes.

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/axis_testbench_files.h"
#include "engine/synthesis_run.h"
#include "engine/testbench_files.h"
#include "sim/reference_model.h"
#include "sim/sim_harness.h"

namespace corvane::sim {
namespace {

struct FpgaCase {
    std::string Name; // also the module name
    std::vector<int64_t> Coefficients;
    int64_t InputMin, InputMax;
    int64_t AddTerm;
    int64_t Decimation;
    int64_t Depth; // adders between registers
    int64_t StripLsbs;
    const char* LsbMode; // "round", "trunc", "conv"
    int64_t StripMsbs;
    bool Saturate;
    bool Registered;
    std::string ResetName;
    std::string CeInName;
    bool Verilator;
};

std::ostream& operator<<(std::ostream& os, const FpgaCase& c) {
    return os << c.Name;
}

constexpr bool kSat = true, kWrap = false;
constexpr bool kReg = true, kComb = false;
constexpr bool kBoth = true, kIcarus = false;

const std::vector<int64_t> kLowPass{-4, -9, 0, 31, 78, 118, 134, 118, 78, 31, 0, -9, -4};
// Every other coefficient 0 but the centre: little to share.
const std::vector<int64_t> kHalfBand{-11,  0, 70,   0, -302, 0, 1266, 2048,
                                     1266, 0, -302, 0, 70,   0, -11};

// clang-format off
const std::vector<FpgaCase> kCases = {
//   name                  coefficients           in min  in max  add dec  D lsb mode     msb sat    reg    reset      ce_in    simulators
    {"fp_symmetric",       kLowPass,               -2048,  2047,   0,  1, 0, 0, "round", 0, kSat,  kComb, "reset_n", "ce_in", kBoth},
    {"fp_symmetric_d1",    kLowPass,               -2048,  2047,   0,  1, 1, 0, "round", 0, kSat,  kReg,  "reset_n", "ce_in", kIcarus},
    {"fp_halfband_d2",     kHalfBand,              -2048,  2047,   0,  1, 2, 6, "round", 0, kSat,  kReg,  "reset_n", "ce_in", kIcarus},
    {"fp_negative_coefs",  {-7, -13, -1, -255},      -64,    63,   0,  1, 0, 0, "round", 0, kSat,  kComb, "reset_n", "ce_in", kIcarus},
    {"fp_dec3",            kLowPass,               -2048,  2047,   0,  3, 0, 4, "round", 0, kSat,  kComb, "reset_n", "ce_in", kIcarus},
    {"fp_dec3_d1",         kLowPass,                   0,  4095,   0,  3, 1, 4, "trunc", 0, kSat,  kReg,  "reset_n", "",      kBoth},
    {"fp_convergent",      {40, -70, 40, 3},        -128,   127,   0,  1, 1, 3, "conv",  0, kSat,  kComb, "reset_n", "ce_in", kIcarus},
    {"fp_saturate",        {40, -70, 40},           -128,   127,   0,  1, 0, 3, "round", 4, kSat,  kComb, "reset_n", "ce_in", kIcarus},
    {"fp_saturate_reg_d2", {13, -29, 13, 5},        -100,   100,   0,  2, 2, 2, "round", 2, kSat,  kReg,  "reset_n", "ce_in", kIcarus},
    {"fp_wrap",            {40, -70, 40},           -128,   127,   0,  1, 1, 3, "trunc", 4, kWrap, kReg,  "reset_n", "ce_in", kIcarus},
    {"fp_no_reset",        {1, -4, 6, -4, 1},        -31,    -1,   0,  5, 1, 0, "round", 0, kSat,  kComb, "",        "ce_in", kIcarus},
    {"fp_unsigned",        {3, 5, 7, 9, 7, 5, 3},      0,   255,  17,  1, 2, 0, "round", 0, kSat,  kComb, "reset_n", "",      kIcarus},
    {"fp_negative_only",   {7, -3, 5, 11},          -300,    -7,   0,  1, 1, 1, "round", 0, kSat,  kReg,  "reset_n", "ce_in", kIcarus},
    {"fp_offset_input",    {7, -3, 5},               100,   103,  37,  2, 0, 0, "round", 0, kSat,  kReg,  "reset_n", "ce_in", kIcarus},
    {"fp_common_high",     kLowPass,                1024,  1535,  -5,  1, 1, 2, "round", 0, kSat,  kComb, "reset_n", "ce_in", kIcarus},
    {"fp_leading_zeros",   {0, 0, 5, -3, 0, 1},        0,     1,   0,  1, 1, 0, "round", 0, kSat,  kComb, "reset_n", "ce_in", kIcarus},
    {"fp_single_power",    {8},                        0,     7,   0,  1, 0, 0, "round", 0, kSat,  kReg,  "reset_n", "ce_in", kIcarus},
    // A constant input: the sum is a constant, with no adder and no register.
    {"fp_constant_input",  {-58, 114, 0, 115, 76},    21,    21, -33,  4, 3, 0, "round", 10, kWrap, kComb, "",        "",      kIcarus},
    // Registered output bits that are sample bits come from the delay line, the others
    // from the output register; a sample only shifted has no adder at all.
    {"fp_reg_pass_by",     {9, 0, 33},                 0,    15,   0,  1, 1, 0, "round", 0, kSat,  kReg,  "reset_n", "ce_in", kIcarus},
    {"fp_reg_shift_only",  {8},                       -8,     7,   0,  3, 0, 0, "round", 0, kSat,  kReg,  "reset_n", "ce_in", kIcarus},
    {"fp_one_bit_input",   {100, 200, -300, 400, 1},  -1,     0,   0,  2, 1, 0, "round", 0, kSat,  kComb, "reset_n", "ce_in", kIcarus},
};
// clang-format on

DesignParameters FpgaParameters(const FpgaCase& c, const std::filesystem::path& file) {
    DesignParameters p;
    p.Coefficients = c.Coefficients;
    p.InputMin = c.InputMin;
    p.InputMax = c.InputMax;
    p.AddTerm = c.AddTerm;
    p.Decimation = c.Decimation;
    p.MaxLevels = 30;
    p.Target = Target::Fpga;
    p.MaxAdderDepth = c.Depth;
    p.StripLsbs = c.StripLsbs;
    p.RoundOutput = std::string(c.LsbMode) != "trunc";
    p.ConvergentOutput = std::string(c.LsbMode) == "conv";
    p.StripMsbs = c.StripMsbs;
    p.SaturateOutput = c.Saturate;
    p.RegisteredOutput = c.Registered;
    p.ResetName = c.ResetName;
    p.CeInName = c.CeInName;
    p.ClockName = "clk";
    p.InputName = "in";
    p.OutputName = "out";
    p.CeOutName = "ce_out";
    p.OutputFile = file.string();
    p.WriteModule = true;
    p.UnixLineEnds = true;
    FillDerived(p);
    return p;
}

std::string LastLine(const std::string& text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The right-hand sides of the register loads of the clocked process (the reset branch
// left out), per clock enable: no two registers that load together may take the same
// signal. (With decimation, a delayed sample goes on at the input rate and is taken at
// the output rate: two registers of different enables.)
std::vector<std::vector<std::string>> RegisterSources(const std::string& module) {
    std::vector<std::vector<std::string>> groups;
    size_t at = module.find("end else begin");
    if (at == std::string::npos) at = module.find("always @(posedge clk) begin");
    if (at == std::string::npos) return groups;
    const std::regex load(R"(<=\s*([^;]+);)");
    std::istringstream lines(module.substr(at));
    std::string line;
    groups.emplace_back();
    while (std::getline(lines, line)) {
        if (line.find("if (") != std::string::npos) groups.emplace_back();
        std::smatch m;
        if (std::regex_search(line, m, load)) groups.back().push_back(m[1]);
    }
    return groups;
}

class FpgaModule : public ::testing::TestWithParam<FpgaCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        const FpgaCase& c = GetParam();
        module_ = dir_.Path() / (c.Name + ".v");
        params_ = FpgaParameters(c, module_);
        CostCounters counters;
        outcome_ = SynthesisRun(params_, counters);
        ASSERT_TRUE(outcome_.Success) << outcome_.Message;
        ASSERT_TRUE(outcome_.HasFpgaCost);
        EXPECT_EQ(outcome_.InternalStripBits, 0);
        const TestbenchFiles files = MakeTestbenchFiles(params_, outcome_.Latency, 0, kSamples);
        test::Spit(dir_.Path() / (c.Name + "_tb.v"), files.Testbench);
        outputs_ = files.Outputs;
    }
    void TearDown() override { dir_.KeepIf(HasFailure()); }

    void ExpectPass(const CommandResult& run, const char* simulator) {
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_EQ(LastLine(run.Output), "PASS: " + std::to_string(outputs_) + " outputs checked")
            << run.Output;
        std::cout << "[fpga] " << GetParam().Name << " " << simulator << ": "
                  << LastLine(run.Output) << "\n";
    }

    static constexpr int64_t kSamples = 500;
    ScratchDir dir_;
    std::filesystem::path module_;
    DesignParameters params_;
    RunOutcome outcome_;
    int64_t outputs_ = 0;
};

class FpgaIcarus : public FpgaModule {};
class FpgaVerilator : public FpgaModule {};

TEST_P(FpgaIcarus, PassesItsTestbenchAndLint) {
    const std::string& name = GetParam().Name;
    ExpectPass(RunCommand("cd " + ShellQuote(dir_.Path()) + " && iverilog -g2005 -o sim " + name +
                              "_tb.v " + name + ".v && vvp -n sim",
                          dir_.Path() / "icarus.log"),
               "icarus");
    // Accepted as for the asic target: input port bits the filter never reads (the port
    // is as wide as the raw range needs, the tap words hold the bits that vary).
    LintWaivers waivers;
    waivers.Unused("Bits of signal are not used: '" + params_.InputName + "'*");
    // With decimation the input-rate enable loads only the input-rate chain; when every
    // tap reads whole output periods there is none, but the port stays listed.
    const std::string text = Slurp(module_);
    if (params_.Decimation > 1 && !params_.CeInName.empty() &&
        text.find("fast1") == std::string::npos)
        waivers.Unused("Signal is not used: '" + params_.CeInName + "'*");
    ExpectLintClean(dir_.Path(), name, waivers, module_);
    // Without the module's own waiver only bits may be unread: a whole signal that nothing
    // reads (a dead register or word) is a fault.
    std::string bare = Slurp(module_);
    for (const char* mark :
         {"    // verilator lint_off UNUSEDSIGNAL\n", "    // verilator lint_on UNUSEDSIGNAL\n"})
        for (size_t at; (at = bare.find(mark)) != std::string::npos;)
            bare.erase(at, std::string(mark).size());
    const auto bareFile = dir_.Path() / "bare" / (name + ".v");
    std::filesystem::create_directories(bareFile.parent_path());
    test::Spit(bareFile, bare);
    LintWaivers bits = waivers;
    bits.Unused("Bits of signal are not used: *");
    ExpectLintClean(bareFile.parent_path(), name, bits, bareFile);
    // Bit by bit: a register loads `name[hi:lo]`, `name[b]` or a whole `name`.
    const std::regex piece(R"((\w+)(?:\[(\d+)(?::(\d+))?\])?)");
    for (const std::vector<std::string>& sources : RegisterSources(Slurp(module_))) {
        std::set<std::pair<std::string, int>> bits;
        for (const std::string& source : sources) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(source, m, piece)) << source;
            const int hi = m[2].matched ? std::stoi(m[2]) : -1;
            const int lo = m[3].matched ? std::stoi(m[3]) : hi;
            for (int b = lo; b <= hi || (b == -1 && hi == -1); ++b) {
                EXPECT_TRUE(bits.insert({m[1], b}).second)
                    << m[1] << "[" << b << "] loaded into two registers";
                if (b == -1) break;
            }
        }
    }
}

TEST_P(FpgaVerilator, PassesItsTestbench) {
    const std::string& name = GetParam().Name;
    ExpectPass(RunCommand("cd " + ShellQuote(dir_.Path()) + " && " + VerilatorBinary(4) +
                              " --top-module " + name + "_tb " + name + "_tb.v " + name +
                              ".v && obj_dir/V" + name + "_tb",
                          dir_.Path() / "verilator.log"),
               "verilator");
}

std::string CaseName(const ::testing::TestParamInfo<FpgaCase>& info) {
    return info.param.Name;
}

std::vector<FpgaCase> VerilatorCases() {
    std::vector<FpgaCase> rows;
    for (const FpgaCase& c : kCases)
        if (c.Verilator) rows.push_back(c);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, FpgaIcarus, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Table, FpgaVerilator, ::testing::ValuesIn(VerilatorCases()), CaseName);

// Yosys keeps every adder instance as a module of its own and synthesises the whole
// without a warning.
TEST(FpgaTarget, SynthesizesWithYosysKeepingEachAdder) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    const FpgaCase& c = kCases[1];
    const auto module = dir.Path() / (c.Name + ".v");
    const DesignParameters p = FpgaParameters(c, module);
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;
    ExpectSynthesizes(dir.Path(), c.Name, module);
    const std::string text = Slurp(module);
    EXPECT_NE(text.find("(* keep_hierarchy *)\nmodule " + c.Name + "_add"), std::string::npos);
    dir.KeepIf(::testing::Test::HasFailure());
}

// The AXI4-Stream top around an FPGA core streams the exact filter.
TEST(FpgaTarget, AxisTopAroundAnFpgaCorePassesItsTestbench) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    FpgaCase c = kCases[8];
    c.Name = "fp_axis";
    const auto module = dir.Path() / (c.Name + ".v");
    DesignParameters p = FpgaParameters(c, module);
    p.Interface = ModuleInterface::Axis;
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;
    const TestbenchFiles files = MakeAxisTestbenchFiles(p, outcome.Latency, 0, 300);
    test::Spit(dir.Path() / (c.Name + "_tb.v"), files.Testbench);
    const CommandResult run =
        RunCommand("cd " + ShellQuote(dir.Path()) + " && iverilog -g2005 -o sim " + c.Name +
                       "_tb.v " + c.Name + ".v && vvp -n sim",
                   dir.Path() / "icarus.log");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(LastLine(run.Output).rfind("PASS: ", 0), 0u) << run.Output;
    dir.KeepIf(::testing::Test::HasFailure());
}

} // namespace
} // namespace corvane::sim
