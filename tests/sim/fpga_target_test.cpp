// Modules of the FPGA target (--target fpga): a table of configurations, each written
// with the testbench of the reference model and run in Icarus Verilog at the latency the
// run reports, and linted by Verilator with every warning on. A few rows also run in
// Verilator, one goes through Yosys, and one is the AXI4-Stream top around an FPGA core.
// No register of a module is loaded with a signal that another register also takes.
// The xc7 family's modules (three-input adders) run both ways: behavioural, and as the
// LUT6_2 and CARRY4 instances synthesis sees, on Yosys's own models of those primitives;
// one goes through Yosys's xc7 flow against the cost estimate.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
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

constexpr bool kFpgaSat = true, kFpgaWrap = false;
constexpr bool kFpgaReg = true, kFpgaComb = false;
constexpr bool kFpgaBoth = true, kFpgaIcarus = false;

const std::vector<int64_t> kFpgaLowPass{-4, -9, 0, 31, 78, 118, 134, 118, 78, 31, 0, -9, -4};
// Every other coefficient 0 but the centre: little to share.
const std::vector<int64_t> kFpgaHalfBand{-11,  0, 70,   0, -302, 0, 1266, 2048,
                                         1266, 0, -302, 0, 70,   0, -11};

// clang-format off
const std::vector<FpgaCase> kFpgaCases = {
//   name                  coefficients           in min  in max  add dec  D lsb mode     msb sat    reg    reset      ce_in    simulators
    {"fp_symmetric",       kFpgaLowPass,               -2048,  2047,   0,  1, 0, 0, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaBoth},
    {"fp_symmetric_d1",    kFpgaLowPass,               -2048,  2047,   0,  1, 1, 0, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"fp_halfband_d2",     kFpgaHalfBand,              -2048,  2047,   0,  1, 2, 6, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"fp_negative_coefs",  {-7, -13, -1, -255},      -64,    63,   0,  1, 0, 0, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaIcarus},
    {"fp_dec3",            kFpgaLowPass,               -2048,  2047,   0,  3, 0, 4, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaIcarus},
    {"fp_dec3_d1",         kFpgaLowPass,                   0,  4095,   0,  3, 1, 4, "trunc", 0, kFpgaSat,  kFpgaReg,  "reset_n", "",      kFpgaBoth},
    {"fp_convergent",      {40, -70, 40, 3},        -128,   127,   0,  1, 1, 3, "conv",  0, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaIcarus},
    {"fp_saturate",        {40, -70, 40},           -128,   127,   0,  1, 0, 3, "round", 4, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaIcarus},
    {"fp_saturate_reg_d2", {13, -29, 13, 5},        -100,   100,   0,  2, 2, 2, "round", 2, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"fp_wrap",            {40, -70, 40},           -128,   127,   0,  1, 1, 3, "trunc", 4, kFpgaWrap, kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"fp_no_reset",        {1, -4, 6, -4, 1},        -31,    -1,   0,  5, 1, 0, "round", 0, kFpgaSat,  kFpgaComb, "",        "ce_in", kFpgaIcarus},
    {"fp_unsigned",        {3, 5, 7, 9, 7, 5, 3},      0,   255,  17,  1, 2, 0, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "",      kFpgaIcarus},
    {"fp_negative_only",   {7, -3, 5, 11},          -300,    -7,   0,  1, 1, 1, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"fp_offset_input",    {7, -3, 5},               100,   103,  37,  2, 0, 0, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"fp_common_high",     kFpgaLowPass,                1024,  1535,  -5,  1, 1, 2, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaIcarus},
    {"fp_leading_zeros",   {0, 0, 5, -3, 0, 1},        0,     1,   0,  1, 1, 0, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaIcarus},
    {"fp_single_power",    {8},                        0,     7,   0,  1, 0, 0, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    // A constant input: the sum is a constant, with no adder and no register.
    {"fp_constant_input",  {-58, 114, 0, 115, 76},    21,    21, -33,  4, 3, 0, "round", 10, kFpgaWrap, kFpgaComb, "",        "",      kFpgaIcarus},
    // Registered output bits that are sample bits come from the delay line, the others
    // from the output register; a sample only shifted has no adder at all.
    {"fp_reg_pass_by",     {9, 0, 33},                 0,    15,   0,  1, 1, 0, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"fp_reg_shift_only",  {8},                       -8,     7,   0,  3, 0, 0, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"fp_one_bit_input",   {100, 200, -300, 400, 1},  -1,     0,   0,  2, 1, 0, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaIcarus},
    // A decimation above the taps, pipelined: later stages read earlier taps, whose phase
    // the latency keeps within the taps (the input-rate chain does not grow with it).
    {"fp_dec8_d1",         {1, 2, 3, 4, 5},         -128,   127,   0,  8, 1, 0, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"fp_dec29_d1",        kFpgaLowPass,               -2048,  2047,   0, 29, 1, 2, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "",      kFpgaIcarus},
};
// clang-format on

DesignParameters FpgaParameters(const FpgaCase& c, const std::filesystem::path& file,
                                FpgaFamily family = FpgaFamily::Generic) {
    DesignParameters p = NamedPortParameters(file);
    p.FpgaFamily = family;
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
    p.UnixLineEnds = true;
    FillDerived(p);
    return p;
}

std::string FpgaLastLine(const std::string& text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The signal bits each register bit of the clocked process loads (the reset branch left
// out), per clock enable: no two register bits that load together may take the same
// signal bit. (With decimation, a delayed sample goes on at the input rate and is taken at
// the output rate: two registers of different enables.) A load of a wire assigned a plain
// concatenation counts the bits of that concatenation; constants are left out; a whole
// signal without a range counts as one bit (-1).
using FpgaSignalBit = std::pair<std::string, int>;

bool FpgaConcatBits(const std::string& text, const std::map<std::string, std::string>& wires,
                    std::vector<FpgaSignalBit>& out) {
    std::string body = text;
    if (body.size() >= 2 && body.front() == '{' && body.back() == '}')
        body = body.substr(1, body.size() - 2);
    const std::regex replicate(R"(\{(\d+)\{(\w+)\[(\d+)\]\}\})");
    const std::regex bits(R"((\w+)(?:\[(\d+)(?::(\d+))?\])?)");
    const std::regex literal(R"(\d+'[bdh][0-9a-fA-F]+)");
    std::stringstream items(body);
    std::string item;
    while (std::getline(items, item, ',')) {
        std::smatch m;
        if (std::regex_match(item, literal)) continue;
        if (std::regex_match(item, m, replicate)) {
            for (int k = 0; k < std::stoi(m[1]); ++k) out.push_back({m[2], std::stoi(m[3])});
        } else if (std::regex_match(item, m, bits)) {
            if (!m[2].matched && wires.count(m[1])) {
                if (!FpgaConcatBits(wires.at(m[1]), wires, out)) out.push_back({m[1], -1});
                continue;
            }
            const int hi = m[2].matched ? std::stoi(m[2]) : -1;
            const int lo = m[3].matched ? std::stoi(m[3]) : hi;
            for (int bit = hi; bit >= lo; --bit) out.push_back({m[1], bit});
        } else {
            return false; // logic, not a plain concatenation
        }
    }
    return true;
}

std::vector<std::vector<FpgaSignalBit>> FpgaRegisterLoads(const std::string& module) {
    std::map<std::string, std::string> wires;
    const std::regex assign(R"(assign (\w+)\s*= ([^;]+);)");
    for (std::sregex_iterator it(module.begin(), module.end(), assign), end; it != end; ++it)
        wires[(*it)[1]] = (*it)[2];
    std::vector<std::vector<FpgaSignalBit>> groups;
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
        if (!std::regex_search(line, m, load)) continue;
        std::vector<FpgaSignalBit> bits;
        if (!FpgaConcatBits(m[1], wires, bits)) bits = {{m[1], -1}};
        groups.back().insert(groups.back().end(), bits.begin(), bits.end());
    }
    return groups;
}

class FpgaModule : public ::testing::TestWithParam<FpgaCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Valid());
        const FpgaCase& c = GetParam();
        module_ = dir_.Path() / (c.Name + ".v");
        params_ = FpgaParameters(c, module_, Family());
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
    virtual FpgaFamily Family() const { return FpgaFamily::Generic; }

    void ExpectPass(const CommandResult& run, const char* simulator) {
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_EQ(FpgaLastLine(run.Output),
                  "PASS: " + std::to_string(outputs_) + " outputs checked")
            << run.Output;
        std::cout << "[fpga] " << GetParam().Name << " " << simulator << ": "
                  << FpgaLastLine(run.Output) << "\n";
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
class FpgaXc7 : public FpgaModule {
  protected:
    FpgaFamily Family() const override { return FpgaFamily::Xc7; }
};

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
    for (const std::vector<FpgaSignalBit>& loads : FpgaRegisterLoads(Slurp(module_))) {
        std::set<FpgaSignalBit> seen;
        for (const FpgaSignalBit& bit : loads)
            EXPECT_TRUE(seen.insert(bit).second)
                << bit.first << "[" << bit.second << "] loaded into two register bits";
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

// Yosys's simulation models of the xc7 primitives.
const char* const kXc7CellModels = "/usr/share/yosys/xilinx/cells_sim.v";

TEST_P(FpgaXc7, BehaviouralAndPrimitiveVersionsPassTheTestbench) {
    const std::string& name = GetParam().Name;
    const std::string text = Slurp(module_);
    EXPECT_NE(text.find("(* keep_hierarchy *)\nmodule " + name + "_add3 #("), std::string::npos);
    EXPECT_NE(text.find("    " + name + "_add3 #(.W("), std::string::npos) << "no ternary adder";
    if (name == "x7_two_subtrahends") {
        EXPECT_NE(text.find(".SB(1), .SC(1))"), std::string::npos) << "no double subtraction";
    }
    ExpectPass(RunCommand("cd " + ShellQuote(dir_.Path()) + " && iverilog -g2005 -o sim " + name +
                              "_tb.v " + name + ".v && vvp -n sim",
                          dir_.Path() / "icarus.log"),
               "icarus");
    ASSERT_TRUE(std::filesystem::exists(kXc7CellModels)) << kXc7CellModels;
    ExpectPass(RunCommand("cd " + ShellQuote(dir_.Path()) +
                              " && iverilog -g2012 -DSYNTHESIS -o simx " + name + "_tb.v " + name +
                              ".v " + kXc7CellModels + " && vvp -n simx",
                          dir_.Path() / "icarus_primitives.log"),
               "icarus, LUT6_2 + CARRY4");
    LintWaivers waivers;
    waivers.Unused("Bits of signal are not used: '" + params_.InputName + "'*");
    ExpectLintClean(dir_.Path(), name, waivers, module_);
}

// clang-format off
const std::vector<FpgaCase> kXc7Cases = {
//   name                  coefficients        in min  in max  add dec  D lsb mode     msb sat    reg    reset      ce_in    simulators
    {"x7_symmetric",       kFpgaLowPass,        -2048,  2047,   0,  1, 0, 0, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaIcarus},
    {"x7_symmetric_d1",    kFpgaLowPass,        -2048,  2047,   0,  1, 1, 0, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    {"x7_halfband_d2",     kFpgaHalfBand,       -2048,  2047,   0,  1, 2, 6, "round", 0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
    // A positive word less two negative ones: adders with two subtrahends.
    {"x7_two_subtrahends", {255, -13, -7, -1},       -64,    63,   0,  1, 0, 0, "round", 0, kFpgaSat,  kFpgaComb, "reset_n", "ce_in", kFpgaIcarus},
    {"x7_dec3_d1",         kFpgaLowPass,            0,  4095,   0,  3, 1, 4, "trunc", 0, kFpgaSat,  kFpgaReg,  "reset_n", "",      kFpgaIcarus},
    {"x7_negative_only",   {7, -3, 5, 11, -9},   -300,    -7,  19,  1, 1, 1, "conv",  0, kFpgaSat,  kFpgaReg,  "reset_n", "ce_in", kFpgaIcarus},
};
// clang-format on

std::string FpgaCaseName(const ::testing::TestParamInfo<FpgaCase>& info) {
    return info.param.Name;
}

std::vector<FpgaCase> FpgaVerilatorCases() {
    std::vector<FpgaCase> rows;
    for (const FpgaCase& c : kFpgaCases)
        if (c.Verilator) rows.push_back(c);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, FpgaIcarus, ::testing::ValuesIn(kFpgaCases), FpgaCaseName);
INSTANTIATE_TEST_SUITE_P(Table, FpgaVerilator, ::testing::ValuesIn(FpgaVerilatorCases()),
                         FpgaCaseName);
INSTANTIATE_TEST_SUITE_P(Table, FpgaXc7, ::testing::ValuesIn(kXc7Cases), FpgaCaseName);

// The cells of one kind in Yosys's `stat`: the whole design's, from the hierarchy's total
// (the adders are kept modules of their own).
int64_t FpgaCellCount(const std::string& stat, const std::regex& kind) {
    int64_t n = 0;
    const std::regex row(R"(^\s+(\S+)\s+(\d+)\s*$)");
    const size_t total = stat.find("=== design hierarchy ===");
    std::istringstream lines(total == std::string::npos ? stat : stat.substr(total));
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row) && std::regex_match(std::string(m[1]), kind))
            n += std::stoll(m[2]);
    }
    return n;
}

// The xc7 module through Yosys's xc7 flow: its LUTs, CARRY4s and flip-flops within 3%
// of the estimate the run reports.
TEST(FpgaTarget, Xc7CostEstimateMatchesYosys) {
    ASSERT_TRUE(ToolAvailable("yosys")) << "Yosys missing";
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    for (const FpgaCase& row : {kXc7Cases[0], kXc7Cases[1]}) {
        const auto module = dir.Path() / (row.Name + ".v");
        const DesignParameters p = FpgaParameters(row, module, FpgaFamily::Xc7);
        CostCounters counters;
        const RunOutcome outcome = SynthesisRun(p, counters);
        ASSERT_TRUE(outcome.Success) << outcome.Message;
        const CommandResult synth =
            RunCommand("cd " + ShellQuote(dir.Path()) + " && yosys -q -p 'read_verilog " +
                           module.string() + "; synth_xilinx -family xc7 -nodsp -nosrl -top " +
                           row.Name + "; tee -o " + row.Name + ".stat stat'",
                       dir.Path() / (row.Name + "_yosys.log"));
        ASSERT_EQ(synth.ExitCode, 0) << synth.Output;
        const std::string stat = Slurp(dir.Path() / (row.Name + ".stat"));
        const int64_t luts = FpgaCellCount(stat, std::regex("LUT[1-6](_2)?"));
        const int64_t carry4 = FpgaCellCount(stat, std::regex("CARRY4"));
        const int64_t flipFlops = FpgaCellCount(stat, std::regex("FD[CPRS]E"));
        const FpgaCostEstimate& e = outcome.FpgaCost;
        const auto near = [](int64_t estimate, int64_t measured) {
            return 100 * std::abs(estimate - measured) <= 3 * measured;
        };
        EXPECT_GT(FpgaCellCount(stat, std::regex("LUT6_2")), 0) << stat;
        EXPECT_TRUE(near(e.Xc7Luts, luts)) << row.Name << ": " << e.Xc7Luts << " vs " << luts;
        EXPECT_TRUE(near(e.Xc7Carry4, carry4))
            << row.Name << ": " << e.Xc7Carry4 << " vs " << carry4;
        EXPECT_TRUE(near(e.Xc7FlipFlops, flipFlops))
            << row.Name << ": " << e.Xc7FlipFlops << " vs " << flipFlops;
    }
    dir.KeepIf(::testing::Test::HasFailure());
}

// Yosys keeps every adder instance as a module of its own and synthesises the whole
// without a warning.
TEST(FpgaTarget, SynthesizesWithYosysKeepingEachAdder) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    const FpgaCase& c = kFpgaCases[1];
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
    FpgaCase c = kFpgaCases[8];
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
    EXPECT_EQ(FpgaLastLine(run.Output).rfind("PASS: ", 0), 0u) << run.Output;
    dir.KeepIf(::testing::Test::HasFailure());
}

} // namespace
} // namespace corvane::sim
