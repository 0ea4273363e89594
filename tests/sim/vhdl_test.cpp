// The VHDL module describes the circuit of the Verilog module: for a table of rows (the
// asic target with clock enables: decimation, each LSB and MSB mode, registered or
// not, reset or not, negative and unsigned input ranges, one-bit outputs, stripped
// leading taps) both texts are written from one run's parameters, the VHDL one is
// analysed by GHDL in VHDL-93 and VHDL-2008 without a word, and both are driven with
// the same stimulus, clock by clock, in GHDL and Icarus Verilog. Every recorded output
// must be the same in both, and equal the exact model's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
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

constexpr bool kRound = true, kTrunc = false;
constexpr bool kSat = true, kWrap = false;
constexpr bool kReg = true, kComb = false;

struct VhdlCase {
    std::string Name;
    std::vector<int64_t> Coefficients;
    int64_t InputMin;
    int64_t InputMax;
    int64_t Decimation;
    int64_t MaxLevels;
    int64_t StripLsbs;
    bool Round;
    bool Convergent;
    int64_t StripMsbs;
    bool Saturate;
    bool Registered;
    std::string ResetName;
    std::string CeInName;
};

std::ostream& operator<<(std::ostream& os, const VhdlCase& c) {
    return os << c.Name;
}

// clang-format off
const VhdlCase kCases[] = {
    // name                 coefficients                  min   max  dec lvl lsb round   conv   msb sat    reg    reset    ce_in
    {"lowpass_round_sat",   {3, 0, -25, 0, 150, 256, 150, 0, -25, 0, 3}, -128, 127, 1, 3, 4, kRound, false, 1, kSat,  kReg,  "rst_n", "ce_in"},
    {"trunc_wrap_comb",     {7, -13, 22, -13, 7},         -100,  100,  1, 100, 3, kTrunc, false, 2, kWrap, kComb, "",      ""},
    {"convergent_reg",      {5, 11, 5},                   -64,    63,  1,  2, 3, kRound, true,  0, kWrap, kReg,  "rst_n", ""},
    {"dec3_sat_fast_fifo",  {1, 2, 3, 4, 5, 6, 7},        -32,    31,  3,  2, 2, kRound, false, 1, kSat,  kReg,  "rst_n", "ce_in"},
    {"dec2_no_reset",       {13, -29, 13},                -100,  100,  2,  1, 2, kTrunc, false, 0, kWrap, kComb, "",      "ce_in"},
    {"negative_input",      {9, -4, 17},                  -50,    -3,  1,  2, 1, kRound, false, 0, kWrap, kReg,  "rst_n", ""},
    {"unsigned_input",      {6, 10, -3, 1},                 0,   255,  1,  4, 2, kTrunc, false, 1, kSat,  kComb, "rst_n", "ce_in"},
    {"one_bit_output",      {3, -5, 3},                   -16,    15,  1,  2, 8, kTrunc, false, 0, kWrap, kReg,  "rst_n", ""},
    {"one_bit_saturated",   {3, 5, 3},                    -16,    15,  1,  3, 0, kTrunc, false, 8, kSat,  kComb, "rst_n", ""},
    {"stripped_first_taps", {0, 0, 11, -6, 11},           -20,    20,  2,  2, 1, kRound, false, 0, kWrap, kReg,  "rst_n", "ce_in"},
};
// clang-format on

DesignParameters MakeParameters(const VhdlCase& c, const std::filesystem::path& file,
                                HdlLanguage language) {
    DesignParameters p;
    p.ClockName = "clk";
    p.InputName = "x";
    p.OutputName = "y";
    p.CeOutName = "ce_out";
    p.ResetName = c.ResetName;
    p.CeInName = c.CeInName;
    p.OutputFile = file.string();
    p.ModuleName = c.Name;
    p.WriteModule = true;
    p.UnixLineEnds = true;
    p.Language = language;
    p.Coefficients = c.Coefficients;
    p.InputMin = c.InputMin;
    p.InputMax = c.InputMax;
    p.Decimation = c.Decimation;
    p.MaxLevels = c.MaxLevels;
    p.StripLsbs = c.StripLsbs;
    p.RoundOutput = c.Round;
    p.ConvergentOutput = c.Convergent;
    p.StripMsbs = c.StripMsbs;
    p.SaturateOutput = c.Saturate;
    p.RegisteredOutput = c.Registered;
    FillDerived(p);
    return p;
}

// The recording testbench in VHDL: the ports by position in the order of the Verilog
// harness, each stimulus line ("reset ce_in ce_out" as 0/1 and the sample in binary)
// applied while the clock is low, the output written as std_logic images 3 ns after the
// rising edge.
std::string VhdlTestbench(const PortPlan& ports, const std::filesystem::path& stimulus,
                          const std::filesystem::path& output) {
    auto type = [](int width) {
        return width < 2 ? std::string("std_logic")
                         : "std_logic_vector(" + std::to_string(width - 1) + " downto 0)";
    };
    const int inWidth = std::max(ports.InputWidth, 1);
    std::ostringstream v;
    v << "library ieee;\nuse ieee.std_logic_1164.all;\nuse std.textio.all;\n\n"
      << "entity corvane_sim_tb is\nend entity corvane_sim_tb;\n\n"
      << "architecture sim of corvane_sim_tb is\n"
      << "    signal clk : std_logic := '0';\n    signal rst_n : std_logic := '1';\n"
      << "    signal ce_in : std_logic := '0';\n    signal ce_out : std_logic := '0';\n"
      << "    signal x : " << type(ports.InputWidth) << ";\n"
      << "    signal y : " << type(ports.OutputWidth) << ";\nbegin\n";
    std::vector<std::string> conns;
    if (ports.HasInput) {
        if (!ports.Reset.empty()) conns.push_back("rst_n");
        conns.push_back("clk");
        if (!ports.CeIn.empty()) conns.push_back("ce_in");
        if (ports.HasCeOut) conns.push_back("ce_out");
        conns.push_back("x");
    }
    conns.push_back("y");
    v << "    dut : entity work." << ports.ModuleName << " port map (";
    for (size_t i = 0; i < conns.size(); ++i) v << (i ? ", " : "") << conns[i];
    v << ");\n\n    stim : process\n"
      << "        file fi : text open read_mode is \"" << stimulus.string() << "\";\n"
      << "        file fo : text open write_mode is \"" << output.string() << "\";\n"
      << "        variable li, lo : line;\n        variable r, c, o : integer;\n"
      << "        variable s : bit_vector(" << inWidth - 1 << " downto 0);\n"
      << "        function bit01(i : integer) return std_logic is\n        begin\n"
      << "            if i = 1 then return '1'; else return '0'; end if;\n"
      << "        end function bit01;\n    begin\n        wait for 2 ns;\n"
      << "        while not endfile(fi) loop\n            readline(fi, li);\n"
      << "            read(li, r); read(li, c); read(li, o); read(li, s);\n"
      << "            rst_n <= bit01(r); ce_in <= bit01(c); ce_out <= bit01(o);\n"
      << (ports.InputWidth < 2 ? "            x <= to_stdulogic(s(0));\n"
                               : "            x <= to_stdlogicvector(s);\n")
      << "            wait for 5 ns;\n            clk <= '1';\n            wait for 3 ns;\n";
    if (ports.OutputWidth < 2)
        v << "            write(lo, std_logic'image(y));\n";
    else
        v << "            for i in " << ports.OutputWidth - 1
          << " downto 0 loop\n                write(lo, std_logic'image(y(i)));\n"
          << "            end loop;\n";
    v << "            writeline(fo, lo);\n            wait for 2 ns;\n            clk <= '0';\n"
      << "        end loop;\n        wait;\n    end process;\nend architecture sim;\n";
    return v.str();
}

std::string VhdlStimulusText(const Stimulus& s, int inputWidth) {
    std::string out;
    const int width = std::max(inputWidth, 1);
    for (const StimulusRow& r : s.Rows) {
        out += r.ResetN ? "1 " : "0 ";
        out += r.CeIn ? "1 " : "0 ";
        out += r.CeOut ? "1 " : "0 ";
        for (int b = width - 1; b >= 0; --b)
            out += b < 64 && ((static_cast<uint64_t>(r.Sample) >> b) & 1u) ? '1' : '0';
        out += '\n';
    }
    return out;
}

// Lines of std_logic images ('0', '1', 'U', ...), top bit first; nullopt for a value
// with a bit other than '0' or '1'.
std::vector<std::optional<uint64_t>> ParseImages(const std::string& text) {
    std::vector<std::optional<uint64_t>> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::optional<uint64_t> v = 0;
        for (char ch : line) {
            if (ch == '\'') continue;
            if (ch != '0' && ch != '1') {
                v.reset();
                break;
            }
            *v = (*v << 1) | (ch == '1' ? 1u : 0u);
        }
        values.push_back(v);
    }
    return values;
}

// The exact output the port shows, with a tie rounded to even under convergent rounding.
uint64_t ExactBits(const DesignParameters& p, const OutputModel& model, Wide sum) {
    const Wide full = model.FullPrecision(sum);
    if (!ConvergentRounding(p)) return model.Bits(model.Processed(full));
    const Wide lsb = static_cast<Wide>(1) << p.StripLsbs;
    Wide t = full >> p.StripLsbs;
    if ((full & (lsb - 1)) == 0) t -= t & 1; // the half added made a tie exact
    if (p.StripMsbs > 0 && p.SaturateOutput) t = std::clamp(t, model.Lowest(), model.Highest());
    return model.Bits(t);
}

// GHDL 2.0 writes a constant wider than 64 bits into its Verilog netlist as a quoted
// string of binary digits, which Verilog reads as characters: each becomes a sized
// binary literal again.
std::string BinaryConstants(const std::string& netlist) {
    std::string out;
    out.reserve(netlist.size());
    for (size_t i = 0; i < netlist.size(); ++i) {
        if (netlist[i] == '"') {
            size_t end = i + 1;
            while (end < netlist.size() && (netlist[end] == '0' || netlist[end] == '1')) ++end;
            if (end < netlist.size() && netlist[end] == '"' && end > i + 1) {
                out += std::to_string(end - i - 1) + "'b" + netlist.substr(i + 1, end - i - 1);
                i = end;
                continue;
            }
        }
        out += netlist[i];
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

struct VhdlBenchRun {
    int ExitCode = -1;
    std::string Output;
    std::string LastLine; // the testbench's own last line (GHDL's closing line left out)
};

// Analyses `module` and the testbench in a folder of their own and runs the testbench
// as its header says.
VhdlBenchRun RunVhdlBench(const std::filesystem::path& folder, const std::string& name,
                          const std::string& module, const TestbenchFiles& bench) {
    std::filesystem::create_directories(folder);
    test::Spit(folder / (name + ".vhd"), module);
    test::Spit(folder / (name + "_tb.vhd"), bench.Testbench);
    const CommandResult r = RunCommand(
        "cd " + ShellQuote(folder.string()) + " && ghdl -a --std=08 " + name + ".vhd " + name +
            "_tb.vhd && ghdl -e --std=08 " + name + "_tb && ghdl -r --std=08 " + name + "_tb",
        folder.parent_path() / (folder.filename().string() + ".log"));
    VhdlBenchRun run{r.ExitCode, r.Output, {}};
    for (const std::string& line : Lines(r.Output))
        if (!line.starts_with("simulation finished")) run.LastLine = line;
    return run;
}

class VhdlModule : public ::testing::TestWithParam<VhdlCase> {
  protected:
    void TearDown() override { dir_.KeepIf(HasFailure()); }
    ScratchDir dir_;
};

TEST_P(VhdlModule, DescribesTheVerilogCircuitInGhdl) {
    ASSERT_TRUE(ToolAvailable("ghdl")) << "GHDL missing (scripts/install-deps)";
    const VhdlCase& c = GetParam();
    const auto vFile = dir_.Path() / (c.Name + ".v");
    const auto hFile = dir_.Path() / (c.Name + ".vhd");
    const DesignParameters vp = MakeParameters(c, vFile, HdlLanguage::Verilog);
    const DesignParameters hp = MakeParameters(c, hFile, HdlLanguage::Vhdl);
    CostCounters vCounters, hCounters;
    const RunOutcome vOut = SynthesisRun(vp, vCounters);
    const RunOutcome hOut = SynthesisRun(hp, hCounters);
    ASSERT_TRUE(vOut.Success) << vOut.Message;
    ASSERT_TRUE(hOut.Success) << hOut.Message;
    // One circuit: the same counts and latency whatever the language.
    EXPECT_EQ(vCounters.Cells, hCounters.Cells);
    ASSERT_EQ(vOut.Latency, hOut.Latency);

    // Analysed without a word in either standard.
    const std::string dir = ShellQuote(dir_.Path().string());
    for (const char* std : {"93", "08"}) {
        const auto work = dir_.Path() / ("work" + std::string(std));
        std::filesystem::create_directories(work);
        const CommandResult analyse = RunCommand(
            "cd " + dir + " && ghdl -a --std=" + std + " --workdir=" + ShellQuote(work.string()) +
                " " + ShellQuote(hFile.string()),
            dir_.Path() / ("ghdl-a" + std::string(std) + ".log"));
        EXPECT_EQ(analyse.ExitCode, 0) << analyse.Output;
        EXPECT_EQ(analyse.Output, "") << "VHDL-" << std << ":\n" << analyse.Output;
    }

    const OutputModel model(vp);
    PortPlan ports;
    ports.ModuleName = c.Name;
    ports.Reset = vp.ResetName;
    ports.CeIn = vp.CeInName;
    ports.HasCeOut = vp.Decimation > 1;
    ports.HasInput = HasInputPort(vp);
    ports.InputWidth = InputPortWidth(vp);
    ports.OutputWidth = model.Width();
    const int64_t taps = static_cast<int64_t>(vp.Coefficients.size());
    StimulusPlan plan;
    plan.Decimation = vp.Decimation;
    plan.OutputPhase = (taps * 7 + 3) % vp.Decimation;
    plan.SampleCount = taps + std::abs(vOut.Latency) + 40 * vp.Decimation + 40;
    plan.WithReset = !ports.Reset.empty();
    plan.IdleCycles = !ports.CeIn.empty();
    plan.Seed = static_cast<uint32_t>(std::hash<std::string>{}(c.Name));
    const Stimulus stimulus = MakeStimulus(vp, plan);

    // Icarus Verilog records the Verilog module.
    const auto stimV = dir_.Path() / "stimulus.txt";
    const auto outV = dir_.Path() / "outputs-v.txt";
    std::ofstream(stimV) << StimulusText(stimulus, ports.InputWidth);
    const auto tbV = dir_.Path() / "tb.v";
    std::ofstream(tbV) << TestbenchText(ports, stimV, outV, stimulus.Rows.size());
    CommandResult run;
    ASSERT_NO_FATAL_FAILURE(SimulateInIcarus(dir_.Path(), tbV, vFile, run));
    const auto verilog = ParseOutputs(Slurp(outV));

    // GHDL records the VHDL module.
    const auto stimH = dir_.Path() / "stimulus-vhdl.txt";
    const auto outH = dir_.Path() / "outputs-vhdl.txt";
    std::ofstream(stimH) << VhdlStimulusText(stimulus, ports.InputWidth);
    const auto tbH = dir_.Path() / "tb.vhd";
    std::ofstream(tbH) << VhdlTestbench(ports, stimH, outH);
    const CommandResult ghdl =
        RunCommand("cd " + dir + " && ghdl -a --std=93 " + ShellQuote(hFile.string()) + " " +
                       ShellQuote(tbH.string()) + " && ghdl -e --std=93 corvane_sim_tb" +
                       " && ghdl -r --std=93 corvane_sim_tb",
                   dir_.Path() / "ghdl.log");
    ASSERT_EQ(ghdl.ExitCode, 0) << ghdl.Output;
    const auto vhdl = ParseImages(Slurp(outH));
    ASSERT_EQ(vhdl.size(), stimulus.Rows.size());
    ASSERT_EQ(verilog.size(), stimulus.Rows.size());

    // Cycle by cycle the same, unknown bits included (before a reset or without one).
    int64_t differ = 0;
    for (size_t i = 0; i < vhdl.size(); ++i) {
        if (vhdl[i] == verilog[i]) continue;
        if (++differ <= 5)
            ADD_FAILURE() << "cycle " << i << ": VHDL shows "
                          << (vhdl[i] ? std::to_string(*vhdl[i]) : "x") << ", Verilog "
                          << (verilog[i] ? std::to_string(*verilog[i]) : "x");
    }
    EXPECT_EQ(differ, 0);

    // And the exact model's output after each output-rate edge: y[n - latency] once
    // x[n] is in, counting the value nearest 0 before x[0] after a reset.
    const int64_t rest = std::clamp<int64_t>(0, std::min(vp.InputMin, vp.InputMax),
                                             std::max(vp.InputMin, vp.InputMax));
    auto sample = [&](int64_t i) {
        return i < 0 ? rest : stimulus.Samples[static_cast<size_t>(i)];
    };
    int64_t compared = 0, failures = 0, last = -1;
    bool started = false;
    for (size_t row = 0; row < stimulus.Rows.size(); ++row) {
        const StimulusRow& r = stimulus.Rows[row];
        if (!r.ResetN) started = false;
        if (r.ResetN && r.OutputEdge) {
            last = r.SampleIndex;
            started = true;
        }
        const int64_t m = last - hOut.Latency;
        if (!started || (!plan.WithReset && m < taps - 1)) continue;
        Wide sum = 0;
        for (int64_t i = 0; i < taps; ++i)
            sum += static_cast<Wide>(vp.Coefficients[static_cast<size_t>(i)]) * sample(m - i);
        ++compared;
        const uint64_t expected = ExactBits(vp, model, sum);
        if (vhdl[row] == expected) continue;
        if (++failures <= 5)
            ADD_FAILURE() << "cycle " << row << ": y[" << m << "] expected bits " << expected
                          << ", VHDL shows " << (vhdl[row] ? std::to_string(*vhdl[row]) : "x");
    }
    EXPECT_GE(compared, 40);
    EXPECT_EQ(failures, 0) << failures << " of " << compared << " outputs differ";

    // Apart from both harnesses: GHDL's own synthesis of the VHDL module, written out as
    // a Verilog netlist, passes the Verilog module's self-checking testbench in Icarus.
    const CommandResult synth = RunCommand(
        "cd " + dir + " && { ghdl --synth --std=93 --out=verilog " + c.Name + " > netlist.v; }",
        dir_.Path() / "ghdl-synth.log");
    ASSERT_EQ(synth.ExitCode, 0) << synth.Output;
    const auto netlist = dir_.Path() / "netlist-fixed.v";
    std::ofstream(netlist) << BinaryConstants(Slurp(dir_.Path() / "netlist.v"));
    const auto tbSynth = dir_.Path() / "synth_tb.v";
    std::ofstream(tbSynth) << MakeTestbenchFiles(vp, vOut.Latency, 0, 200).Testbench;
    CommandResult verdict;
    ASSERT_NO_FATAL_FAILURE(SimulateInIcarus(dir_.Path(), tbSynth, netlist, verdict));
    const std::vector<std::string> lines = Lines(verdict.Output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("PASS")) << verdict.Output;

    // The VHDL testbench of the same plan passes the VHDL module in GHDL, having checked
    // as many outputs as the Verilog one.
    const TestbenchFiles bench = MakeTestbenchFiles(hp, hOut.Latency, 0, 200);
    const VhdlBenchRun own = RunVhdlBench(dir_.Path() / "own", c.Name, Slurp(hFile), bench);
    EXPECT_EQ(own.ExitCode, 0) << own.Output;
    EXPECT_EQ(own.LastLine, lines.back()) << own.Output;
}

// A module whose text differs from the run's fails its testbench with a non-zero exit
// status and "FAIL" on the testbench's last line: the first full adder's sum inverted,
// and the reset value of the first register's top bit flipped.
TEST(VhdlTestbench, FailsAMutantOfTheModule) {
    ASSERT_TRUE(ToolAvailable("ghdl")) << "GHDL missing (scripts/install-deps)";
    ScratchDir dir;
    const VhdlCase& c = kCases[0];
    const auto file = dir.Path() / (c.Name + ".vhd");
    const DesignParameters p = MakeParameters(c, file, HdlLanguage::Vhdl);
    CostCounters counters;
    const RunOutcome outcome = SynthesisRun(p, counters);
    ASSERT_TRUE(outcome.Success) << outcome.Message;
    const std::string text = Slurp(file);
    const TestbenchFiles bench = MakeTestbenchFiles(p, outcome.Latency, 0, 200);
    const VhdlBenchRun good = RunVhdlBench(dir.Path() / "good", c.Name, text, bench);
    EXPECT_EQ(good.ExitCode, 0) << good.Output;
    EXPECT_TRUE(good.LastLine.starts_with("PASS: ")) << good.Output;

    std::string sum = text;
    const size_t at = sum.find("r(0) := a xor b xor c;");
    ASSERT_NE(at, std::string::npos);
    sum.replace(at, 22, "r(0) := not (a xor b xor c);");
    std::string reset = text;
    const size_t literal = reset.find("<= \"", reset.find("if rst_n = '0' then"));
    ASSERT_NE(literal, std::string::npos);
    char& bit = reset[literal + 4];
    bit = bit == '0' ? '1' : '0';
    for (const std::string& mutant : {sum, reset}) {
        const VhdlBenchRun bad = RunVhdlBench(dir.Path() / "bad", c.Name, mutant, bench);
        EXPECT_NE(bad.ExitCode, 0) << bad.Output;
        EXPECT_TRUE(bad.LastLine.starts_with("FAIL: ")) << bad.Output;
        EXPECT_NE(bad.LastLine.find(" outputs wrong"), std::string::npos) << bad.Output;
    }
    dir.KeepIf(::testing::Test::HasFailure());
}

// A module whose input carries no information has only its constant output, and one
// without output bits is an empty entity: both analyse, and the constant passes its
// testbench.
TEST(VhdlModuleShapes, ConstantAndEmptyModulesAnalyse) {
    ASSERT_TRUE(ToolAvailable("ghdl")) << "GHDL missing (scripts/install-deps)";
    ScratchDir dir;
    VhdlCase constant = kCases[0];
    constant.StripLsbs = constant.StripMsbs = 0;
    constant.Name = "constant_out";
    constant.Coefficients = {3, 5};
    constant.InputMin = constant.InputMax = 5;
    VhdlCase empty = constant;
    empty.Name = "empty_entity";
    empty.Coefficients = {0};
    for (const VhdlCase& c : {constant, empty}) {
        const auto file = dir.Path() / (c.Name + ".vhd");
        const DesignParameters p = MakeParameters(c, file, HdlLanguage::Vhdl);
        CostCounters counters;
        const RunOutcome outcome = SynthesisRun(p, counters);
        ASSERT_TRUE(outcome.Success) << outcome.Message;
        const std::string text = Slurp(file);
        EXPECT_EQ(text.find("process"), std::string::npos) << c.Name;
        if (c.Name == "empty_entity") {
            EXPECT_NE(text.find("entity empty_entity is\nend entity empty_entity;"),
                      std::string::npos)
                << text;
            const CommandResult a =
                RunCommand("cd " + ShellQuote(dir.Path().string()) + " && ghdl -a --std=93 " +
                               ShellQuote(file.string()),
                           dir.Path() / "empty.log");
            EXPECT_EQ(a.ExitCode, 0) << a.Output;
            EXPECT_EQ(a.Output, "");
            continue;
        }
        const TestbenchFiles bench = MakeTestbenchFiles(p, outcome.Latency, 0, 20);
        const VhdlBenchRun run = RunVhdlBench(dir.Path() / c.Name, c.Name, text, bench);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_EQ(run.LastLine, "PASS: 1 outputs checked") << run.Output;
    }
    dir.KeepIf(::testing::Test::HasFailure());
}

// The AXI4-Stream top in VHDL, around its VHDL core: rows with each part of the top
// (the output-period count, skipped periods, the input delay line), analysed by GHDL,
// synthesised by GHDL into a Verilog netlist, which passes the Verilog top's own
// testbench (backpressure and all) in Icarus.
// clang-format off
const VhdlCase kAxisCases[] = {
    // name                 coefficients                  min   max  dec lvl lsb round   conv   msb sat    reg    reset    ce_in
    {"axis_plain",          {1, 2, 3},                    -8,     7,  1, 30, 0, kRound, false, 0, kWrap, kComb, "rst_n", ""},
    {"axis_dec3_delay",     {0, 0, 0, 0, 0, 0, 5, -3, 2}, -8,     7,  3, 30, 0, kRound, false, 0, kWrap, kComb, "rst_n", ""},
    {"axis_one_bit_delay",  {0, 0, 0, 0, 7, 1},            0,     1,  1, 30, 0, kRound, false, 0, kWrap, kComb, "rst_n", ""},
    {"axis_dec4_skip",      {3, 5, -4, 6, 2},           -100,   100,  4,  1, 2, kRound, false, 1, kSat,  kReg,  "rst_n", ""},
};
// clang-format on

class VhdlAxisTop : public ::testing::TestWithParam<VhdlCase> {
  protected:
    void TearDown() override { dir_.KeepIf(HasFailure()); }
    ScratchDir dir_;
};

TEST_P(VhdlAxisTop, SynthesisedByGhdlPassesTheVerilogTestbench) {
    ASSERT_TRUE(ToolAvailable("ghdl")) << "GHDL missing (scripts/install-deps)";
    const VhdlCase& c = GetParam();
    const auto hFile = dir_.Path() / (c.Name + ".vhd");
    DesignParameters vp = MakeParameters(c, dir_.Path() / (c.Name + ".v"), HdlLanguage::Verilog);
    DesignParameters hp = MakeParameters(c, hFile, HdlLanguage::Vhdl);
    vp.Interface = hp.Interface = ModuleInterface::Axis;
    CostCounters vCounters, hCounters;
    const RunOutcome vOut = SynthesisRun(vp, vCounters);
    const RunOutcome hOut = SynthesisRun(hp, hCounters);
    ASSERT_TRUE(vOut.Success) << vOut.Message;
    ASSERT_TRUE(hOut.Success) << hOut.Message;
    EXPECT_EQ(vCounters.Cells, hCounters.Cells);
    ASSERT_EQ(vOut.Latency, hOut.Latency);

    const std::string dir = ShellQuote(dir_.Path().string());
    for (const char* std : {"93", "08"}) {
        const auto work = dir_.Path() / ("work" + std::string(std));
        std::filesystem::create_directories(work);
        const CommandResult analyse = RunCommand(
            "cd " + dir + " && ghdl -a --std=" + std + " --workdir=" + ShellQuote(work.string()) +
                " " + ShellQuote(hFile.string()),
            dir_.Path() / ("ghdl-a" + std::string(std) + ".log"));
        EXPECT_EQ(analyse.ExitCode, 0) << analyse.Output;
        EXPECT_EQ(analyse.Output, "") << "VHDL-" << std << ":\n" << analyse.Output;
    }
    const CommandResult synth =
        RunCommand("cd " + dir + " && ghdl -a --std=93 " + ShellQuote(hFile.string()) +
                       " && { ghdl --synth --std=93 --out=verilog " + c.Name + " > netlist.v; }",
                   dir_.Path() / "ghdl-synth.log");
    ASSERT_EQ(synth.ExitCode, 0) << synth.Output;
    const auto netlist = dir_.Path() / "netlist-fixed.v";
    std::ofstream(netlist) << BinaryConstants(Slurp(dir_.Path() / "netlist.v"));
    const auto tb = dir_.Path() / "axis_tb.v";
    std::ofstream(tb) << MakeAxisTestbenchFiles(vp, vOut.Latency, 0, 120).Testbench;
    CommandResult verdict;
    ASSERT_NO_FATAL_FAILURE(SimulateInIcarus(dir_.Path(), tb, netlist, verdict));
    const std::vector<std::string> lines = Lines(verdict.Output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("PASS")) << verdict.Output;
}

INSTANTIATE_TEST_SUITE_P(Table, VhdlAxisTop, ::testing::ValuesIn(kAxisCases),
                         [](const ::testing::TestParamInfo<VhdlCase>& info) {
                             return info.param.Name;
                         });

// The table holds what it claims to: each situation in one row at least.
TEST(VhdlTable, CoversTheRequiredSituations) {
    bool decimation = false, convergent = false, rounding = false, truncation = false;
    bool saturated = false, wrapped = false, negative = false, unsignedRange = false;
    bool oneBit = false, leadingZero = false, noReset = false, registered = false, comb = false;
    for (const VhdlCase& c : kCases) {
        const DesignParameters p = MakeParameters(c, "x.vhd", HdlLanguage::Vhdl);
        decimation |= c.Decimation > 1;
        convergent |= ConvergentRounding(p);
        rounding |= c.Round && !c.Convergent && c.StripLsbs > 0;
        truncation |= !c.Round && c.StripLsbs > 0;
        saturated |= c.Saturate && c.StripMsbs > 0;
        wrapped |= !c.Saturate && c.StripMsbs > 0;
        negative |= c.InputMax < 0;
        unsignedRange |= c.InputMin >= 0;
        oneBit |= OutputModel(p).Width() == 1;
        leadingZero |= c.Coefficients.front() == 0;
        noReset |= c.ResetName.empty();
        registered |= c.Registered;
        comb |= !c.Registered;
    }
    EXPECT_TRUE(decimation && convergent && rounding && truncation && saturated && wrapped);
    EXPECT_TRUE(negative && unsignedRange && oneBit && leadingZero && noReset && registered &&
                comb);
}

INSTANTIATE_TEST_SUITE_P(Table, VhdlModule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VhdlCase>& info) {
                             return info.param.Name;
                         });

} // namespace
} // namespace corvane::sim
