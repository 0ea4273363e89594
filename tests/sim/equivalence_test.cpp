// The equivalence proof that comes with a module: for a table of small configurations
// the Yosys script, run as its header tells a designer, must end with the verdict the
// row expects ("PROVED" where the induction closes, else "BOUNDED n"); a module with one
// adder operand moved to another sample bit, or with its rounding bit dropped, must end
// in "FAILED" with the counterexample printed.

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "engine/equivalence_files.h"
#include "engine/synthesis_run.h"
#include "sim/reference_model.h"
#include "sim/sim_harness.h"

namespace corvane::sim {
namespace {

enum class Lsb { Trunc, Round, Convergent };
enum class Tgt { Asic, Fpga, Xc7 };

struct ProofCase {
    std::string Name; // also the module name
    std::vector<int64_t> Coefficients;
    int64_t InputMin;
    int64_t InputMax;
    int64_t AddTerm;
    int64_t Decimation;
    int64_t MaxLevels; // the fpga target's adder depth when below 30
    int64_t StripLsbs;
    Lsb Mode;
    int64_t StripMsbs;
    bool Saturate;
    bool Registered;
    std::string CeInName;
    Tgt Target;
    std::string Verdict; // the script's last line
};

std::ostream& operator<<(std::ostream& os, const ProofCase& c) {
    return os << c.Name;
}

constexpr bool kSat = true, kWrap = false;
constexpr bool kReg = true, kComb = false;

// clang-format off
const std::vector<ProofCase> kProofCases = {
//   name               coefficients      in min in max add dec lvl lsb mode            msb sat    reg    ce_in    target     verdict
    {"pf_plain",        {3, -5, 7},          -4,   3,   0, 1, 100, 2, Lsb::Round,      0, kSat,  kComb, "ce_in", Tgt::Asic, "PROVED"},
    {"pf_no_ce",        {1, 2, 1},            0,   7,   0, 1, 100, 0, Lsb::Round,      0, kSat,  kComb, "",      Tgt::Asic, "PROVED"},
    {"pf_round_sat",    {5, -9, 5},         -16,  15,   0, 1, 100, 2, Lsb::Round,      2, kSat,  kComb, "ce_in", Tgt::Asic, "PROVED"},
    {"pf_trunc_wrap",   {5, -9, 5},         -16,  15,   0, 1, 100, 2, Lsb::Trunc,      2, kWrap, kReg,  "ce_in", Tgt::Asic, "PROVED"},
    {"pf_convergent",   {3, 6, 3, 1},         0,  15,   0, 1, 100, 3, Lsb::Convergent, 0, kSat,  kComb, "ce_in", Tgt::Asic, "PROVED"},
    {"pf_dec2",         {1, 3},              -4,   3,   3, 2, 100, 1, Lsb::Round,      0, kSat,  kComb, "ce_in", Tgt::Asic, "PROVED"},
    {"pf_pipelined",    {3, 5, 3},           -4,   3,   0, 1,   2, 0, Lsb::Round,      0, kSat,  kReg,  "ce_in", Tgt::Asic, "PROVED"},
    {"pf_negative",     {-5, -9},             1,  12,   0, 1, 100, 1, Lsb::Round,      0, kSat,  kComb, "ce_in", Tgt::Asic, "PROVED"},
    // The induction of a 1:3 decimator does not close within the depth: a bounded check.
    {"pf_dec3_bounded", {2, 1, 1},            0,   7,   0, 3, 100, 0, Lsb::Round,      0, kSat,  kComb, "",      Tgt::Asic, "BOUNDED 16"},
    {"pf_fpga",         {3, -5, 7},          -4,   3,   0, 1, 100, 2, Lsb::Round,      0, kSat,  kComb, "ce_in", Tgt::Fpga, "PROVED"},
    {"pf_fpga_dec2",    {1, 3},              -4,   3,   0, 2, 100, 0, Lsb::Round,      0, kSat,  kComb, "ce_in", Tgt::Fpga, "PROVED"},
    {"pf_xc7",          {3, -5, 7, 2},       -4,   3,   0, 1, 100, 1, Lsb::Round,      0, kSat,  kComb, "ce_in", Tgt::Xc7,  "PROVED"},
};
// clang-format on

DesignParameters ProofParameters(const ProofCase& c, const std::filesystem::path& file) {
    DesignParameters p = NamedPortParameters(file);
    p.Coefficients = c.Coefficients;
    p.InputMin = c.InputMin;
    p.InputMax = c.InputMax;
    p.AddTerm = c.AddTerm;
    p.Decimation = c.Decimation;
    p.MaxLevels = c.MaxLevels;
    p.StripLsbs = c.StripLsbs;
    p.RoundOutput = c.Mode != Lsb::Trunc;
    p.ConvergentOutput = c.Mode == Lsb::Convergent;
    p.StripMsbs = c.StripMsbs;
    p.SaturateOutput = c.Saturate;
    p.RegisteredOutput = c.Registered;
    p.CeInName = c.CeInName;
    p.ResetName = "reset_n";
    p.Target = c.Target == Tgt::Asic ? Target::Asic : Target::Fpga;
    p.MaxAdderDepth = c.Target != Tgt::Asic && c.MaxLevels < 30 ? c.MaxLevels : 0;
    p.FpgaFamily = c.Target == Tgt::Xc7 ? FpgaFamily::Xc7 : FpgaFamily::Generic;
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

class Proof : public ::testing::TestWithParam<ProofCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ToolAvailable("yosys")) << "Yosys missing";
        ASSERT_TRUE(dir_.Valid());
        const ProofCase& c = GetParam();
        params_ = ProofParameters(c, dir_.Path() / (c.Name + ".v"));
        CostCounters counters;
        const RunOutcome outcome = SynthesisRun(params_, counters);
        ASSERT_TRUE(outcome.Success) << outcome.Message;
        const EquivalenceFiles files = MakeEquivalenceFiles(params_, outcome.Latency, 0);
        test::Spit(dir_.Path() / files.ReferenceFile, files.Reference);
        test::Spit(dir_.Path() / (c.Name + "_proof.tcl"), files.Script);
    }
    void TearDown() override { dir_.KeepIf(HasFailure()); }

    CommandResult RunProof() {
        const std::string name = GetParam().Name;
        return RunCommand("cd " + ShellQuote(dir_.Path()) + " && yosys -q -c " + name +
                              "_proof.tcl",
                          dir_.Path() / "proof.log");
    }

    ScratchDir dir_;
    DesignParameters params_;
};

TEST_P(Proof, Verdict) {
    const CommandResult r = RunProof();
    const std::string& verdict = GetParam().Verdict;
    EXPECT_EQ(LastLine(r.Output), verdict) << r.Output;
    EXPECT_EQ(r.ExitCode, verdict == "PROVED" ? 0 : 2);
    std::cout << "[proof] " << GetParam().Name << ": " << LastLine(r.Output) << "\n";
}

// An operand of the first adder that reads a stored sample bit is moved to the next bit
// of the same store: the module still compiles but computes another sum.
TEST_P(Proof, MovedOperandFails) {
    if (GetParam().Target != Tgt::Asic) GTEST_SKIP() << "the bit-level adders are the asic's";
    const std::filesystem::path module = dir_.Path() / (GetParam().Name + ".v");
    std::string text = test::Slurp(module);
    const std::regex operand(R"(= (HA|FA)\(([a-z_]*fifo)\[(\d+)\])");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, operand)) << "no adder reads a stored bit";
    const int bit = std::stoi(m[3].str());
    const std::string moved =
        "= " + m[1].str() + "(" + m[2].str() + "[" + std::to_string(bit == 0 ? 1 : bit - 1) + "]";
    text.replace(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)), moved);
    test::Spit(module, text);
    const CommandResult r = RunProof();
    EXPECT_EQ(LastLine(r.Output), "FAILED") << r.Output;
    EXPECT_EQ(r.ExitCode, 1);
    // One table: the base case's inputs and both outputs per cycle, not the models of
    // the induction steps that failed before it.
    const size_t table = r.Output.find("  Time Signal");
    ASSERT_NE(table, std::string::npos) << "no counterexample: " << r.Output;
    EXPECT_EQ(r.Output.find("  Time Signal", table + 1), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("\\gold_out", table), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("\\gate_out", table), std::string::npos) << r.Output;
}

// The fpga module's rounding constant, an adder operand ending in a 1 bit, loses that
// bit: the proof must find the outputs it moves by one LSB.
TEST_P(Proof, DroppedRoundingBitFails) {
    const ProofCase& c = GetParam();
    if (c.Target != Tgt::Fpga || c.Mode != Lsb::Round || c.StripLsbs == 0)
        GTEST_SKIP() << "the rounding constant is an adder operand of the fpga module";
    const std::filesystem::path module = dir_.Path() / (c.Name + ".v");
    std::string text = test::Slurp(module);
    const size_t at = text.find(",1'd1}),");
    ASSERT_NE(at, std::string::npos) << "no rounding constant in " << text;
    text.replace(at, 8, ",1'd0}),");
    test::Spit(module, text);
    const CommandResult r = RunProof();
    EXPECT_EQ(LastLine(r.Output), "FAILED") << r.Output;
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Output.find("\\gold_out"), std::string::npos) << r.Output;
}

std::string CaseName(const ::testing::TestParamInfo<ProofCase>& info) {
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Rows, Proof, ::testing::ValuesIn(kProofCases), CaseName);

} // namespace
} // namespace corvane::sim
