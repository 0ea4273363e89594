// The fpga target's cost estimate (LUTs, carry cells, flip-flops for xc7 and iCE40) against
// what Yosys makes of the same module: `synth_xilinx -family xc7 -nodsp -nosrl` and
// `synth_ice40`, each adder's kept hierarchy flattened before counting, as the FPGA
// comparison rig (bench/fpga) counts. Every figure must lie within 3% of Yosys's count.
// The modules are small enough for Yosys to take a few seconds each, and large enough
// that 3% of every count is at least one cell.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/synthesis_run.h"
#include "sim/reference_model.h"
#include "sim/sim_harness.h"
#include "sim/target_rows.h"

namespace corvane::sim {
namespace {

// Cell counts of one FPGA family.
struct FamilyCounts {
    int64_t Luts = 0;
    int64_t Carry = 0; // xc7: CARRY4 cells; iCE40: SB_CARRY cells (one per bit)
    int64_t FlipFlops = 0;
};

enum class Family { Xc7, Ice40 };

const char* FamilyName(Family f) {
    return f == Family::Xc7 ? "xc7" : "iCE40";
}

// The cell counts of the last `stat` in a Yosys log: name -> count.
std::map<std::string, int64_t> StatCells(const std::string& log) {
    std::map<std::string, int64_t> cells;
    const size_t at = log.rfind("Number of cells:");
    if (at == std::string::npos) return cells;
    static const std::regex row(R"(^\s+(\S+)\s+(\d+)\s*$)");
    std::istringstream in(log.substr(at));
    std::string line;
    std::getline(in, line); // the total
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row)) cells[m[1]] = std::stoll(m[2]);
    }
    return cells;
}

// Synthesises `module` (top `top`) for `family` and counts its cells.
FamilyCounts YosysCounts(const std::filesystem::path& dir, const std::string& top,
                         const std::filesystem::path& module, Family family) {
    const std::string flow = family == Family::Xc7
                                 ? "synth_xilinx -family xc7 -nodsp -nosrl -flatten -top " + top
                                 : "synth_ice40 -top " + top;
    const std::string script = "read_verilog " + module.string() + "; " + flow +
                               "; setattr -mod -unset keep_hierarchy; flatten; opt_clean; stat";
    const auto log = dir / (std::string(FamilyName(family)) + ".log");
    const CommandResult r = RunCommand("cd " + ShellQuote(dir) + " && yosys -q -l " +
                                           ShellQuote(log) + " -p " + ShellQuote(script),
                                       dir / "yosys-output.log");
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    const std::map<std::string, int64_t> cells = StatCells(Slurp(log));
    EXPECT_FALSE(cells.empty()) << "no cell counts in " << log;
    FamilyCounts c;
    for (const auto& [name, count] : cells) {
        if (family == Family::Xc7) {
            if (std::regex_match(name, std::regex("LUT[1-6](_2)?"))) c.Luts += count;
            if (name == "CARRY4") c.Carry += count;
            if (name == "FDRE" || name == "FDSE" || name == "FDCE" || name == "FDPE")
                c.FlipFlops += count;
        } else {
            if (name == "SB_LUT4") c.Luts += count;
            if (name == "SB_CARRY") c.Carry += count;
            if (name.rfind("SB_DFF", 0) == 0) c.FlipFlops += count;
        }
    }
    return c;
}

struct CostCase {
    std::string Name;
    std::vector<int64_t> Coefficients;
    int64_t InputMin, InputMax;
    int64_t AdderDepth;
    std::string ResetName;
    std::string CeInName;
    // The output logic and the interface.
    int64_t StripLsbs = 0;
    int64_t StripMsbs = 0;
    bool Convergent = false;
    ModuleInterface Interface = ModuleInterface::Enable;
};

std::ostream& operator<<(std::ostream& os, const CostCase& c) {
    return os << c.Name;
}

const std::vector<int64_t> kLowPass{-4, -9, 0, 31, 78, 118, 134, 118, 78, 31, 0, -9, -4};

// A symmetric low-pass without and with a register after every adder, and an asymmetric
// filter of wider coefficients over an unsigned input, pipelined, with reset and enable;
// the low-pass with its output saturated (flags wider than an iCE40 LUT takes with the
// bit they force), rounded to even, both (narrower flags), and behind the AXI4-Stream
// top, undecimated and at 1:5 (skip and phase counters).
const CostCase kCostCases[] = {
    {"cost_lowpass_d0", kLowPass, -2048, 2047, 0, "", ""},
    {"cost_lowpass_d1", kLowPass, -2048, 2047, 1, "", ""},
    {"cost_mixed_d1", {301, -77, 512, 95, -260, 33, 7}, 0, 1023, 1, "rst_n", "ce_in"},
    {"cost_saturate_d1", kLowPass, -2048, 2047, 1, "", "", 0, 4},
    {"cost_convergent_d0", kLowPass, -2048, 2047, 0, "", "", 8, 0, true},
    {"cost_round_saturate_d2", kLowPass, -2048, 2047, 2, "", "", 5, 2, true},
    {"cost_axis_d1", kLowPass, -2048, 2047, 1, "rst_n", "", 0, 0, false, ModuleInterface::Axis},
};

// The run's estimate for `family`.
FamilyCounts EstimatedCounts(const RunOutcome& outcome, Family family) {
    EXPECT_TRUE(outcome.HasFpgaCost);
    const FpgaCostEstimate& e = outcome.FpgaCost;
    if (family == Family::Xc7) return {e.Xc7Luts, e.Xc7Carry4, e.Xc7FlipFlops};
    return {e.Ice40Luts, e.Ice40CarryBits, e.Ice40FlipFlops};
}

// Within 3% of Yosys's count.
void ExpectNear(const char* what, Family family, int64_t estimate, int64_t yosys) {
    EXPECT_LE(std::abs(static_cast<double>(estimate - yosys)), 0.03 * static_cast<double>(yosys))
        << FamilyName(family) << " " << what << ": estimate " << estimate << ", Yosys " << yosys;
}

class FpgaCostEstimate : public ::testing::TestWithParam<CostCase> {};

TEST_P(FpgaCostEstimate, LiesWithinThreePercentOfYosys) {
    const CostCase& c = GetParam();
    const TargetChoice target{true, c.AdderDepth};
    ASSERT_TRUE(ToolAvailable("yosys")) << "Yosys missing";
    ScratchDir dir;
    ASSERT_TRUE(dir.Valid());
    const auto file = dir.Path() / (c.Name + ".v");
    DesignParameters p = NamedPortParameters(file);
    p.CeOutName.clear();
    ApplyTarget(p, target);
    p.Coefficients = c.Coefficients;
    p.InputMin = c.InputMin;
    p.InputMax = c.InputMax;
    p.Decimation = 1;
    p.MaxLevels = 100;
    p.RegisteredOutput = true;
    p.ResetName = c.ResetName;
    p.CeInName = c.CeInName;
    p.StripLsbs = c.StripLsbs;
    p.StripMsbs = c.StripMsbs;
    p.RoundOutput = true;
    p.ConvergentOutput = c.Convergent;
    p.SaturateOutput = true;
    p.Interface = c.Interface;
    FillDerived(p);
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;

    for (const Family family : {Family::Xc7, Family::Ice40}) {
        const FamilyCounts got = YosysCounts(dir.Path(), c.Name, file, family);
        const FamilyCounts est = EstimatedCounts(outcome, family);
        std::cout << "[cost] " << c.Name << " " << FamilyName(family) << ": LUTs " << est.Luts
                  << " / " << got.Luts << ", carry " << est.Carry << " / " << got.Carry
                  << ", flip-flops " << est.FlipFlops << " / " << got.FlipFlops
                  << " (estimate / Yosys)\n";
        ExpectNear("LUTs", family, est.Luts, got.Luts);
        ExpectNear(family == Family::Xc7 ? "CARRY4 cells" : "carry cells", family, est.Carry,
                   got.Carry);
        ExpectNear("flip-flops", family, est.FlipFlops, got.FlipFlops);
        // Every count large enough that 3% of it is a whole cell: a one-off miss on a
        // tiny count says nothing about the estimate.
        EXPECT_GE(got.Carry, 34) << FamilyName(family);
    }
    dir.KeepIf(::testing::Test::HasFailure());
}

INSTANTIATE_TEST_SUITE_P(Modules, FpgaCostEstimate, ::testing::ValuesIn(kCostCases),
                         [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace corvane::sim
