#pragma once
// Plumbing of the simulation tests: a scratch folder per test, the case tables' common
// parameters, running the external tools (Icarus Verilog, Verilator's lint, Yosys), the
// clock-by-clock stimulus and the Icarus Verilog testbench that applies it and records
// the output port after every clock edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "params/design_parameters.h"
#include "sim/reference_model.h"
#include "support/files.h"
#include "support/shell.h"

namespace corvane::sim {

using test::ShellQuote;
using test::Slurp;

// A folder of its own per module under the system temp folder; removed unless kept.
class ScratchDir : public test::ScratchFolder {
  public:
    ScratchDir() : ScratchFolder("corvane-sim") {}
};

struct CommandResult {
    int ExitCode = -1;
    std::string Output; // stdout and stderr together
};

// Runs a shell command with its output captured in `log`.
inline CommandResult RunCommand(const std::string& command, const std::filesystem::path& log) {
    CommandResult r;
    r.ExitCode = test::ShellStatus(command + " > " + ShellQuote(log) + " 2>&1");
    r.Output = Slurp(log);
    return r;
}

inline bool ToolAvailable(const std::string& tool) {
    return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// Compiles `testbench` with `module` in Icarus Verilog, which must accept both without a
// word, and runs the simulation in `dir`.
inline void SimulateInIcarus(const std::filesystem::path& dir,
                             const std::filesystem::path& testbench,
                             const std::filesystem::path& module, CommandResult& run) {
    ASSERT_TRUE(ToolAvailable("iverilog") && ToolAvailable("vvp")) << "Icarus Verilog missing";
    const auto binary = dir / "sim.vvp";
    const CommandResult compile = RunCommand("iverilog -g2005 -o " + ShellQuote(binary) + " " +
                                                 ShellQuote(testbench) + " " + ShellQuote(module),
                                             dir / "iverilog.log");
    ASSERT_EQ(compile.ExitCode, 0) << compile.Output;
    EXPECT_EQ(compile.Output, "") << "iverilog reports:\n" << compile.Output;
    run = RunCommand("cd " + ShellQuote(dir) + " && vvp -n " + ShellQuote(binary), dir / "vvp.log");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
}

// `verilator --binary` for a testbench that runs once: its C++ is built without
// optimisation, which takes about a third less time than Verilator's default build.
// Verilator's runtime library, the same for every testbench and most of a small one's
// build, is linked as the build tree compiled it once (CMakeLists.txt) when it did.
inline std::string VerilatorBinary(int jobs) {
    std::string command = "verilator --binary -j " + std::to_string(jobs) + " -MAKEFLAGS \"" +
                          std::string(CORVANE_VERILATOR_OPT);
#ifdef CORVANE_VERILATOR_RUNTIME
    std::vector<std::string> objects;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(CORVANE_VERILATOR_RUNTIME, error))
        if (entry.path().extension() == ".o") objects.push_back(entry.path().string());
    if (!objects.empty()) {
        std::sort(objects.begin(), objects.end());
        command += " VM_GLOBAL_FAST= VM_GLOBAL_SLOW=\" -LDFLAGS \"";
        for (size_t i = 0; i < objects.size(); ++i) command += (i ? " " : "") + objects[i];
    }
#endif
    return command + "\"";
}

// The waivers a module's lint accepts, each named: a Verilator configuration file.
class LintWaivers {
  public:
    // Warnings of `rule` whose message matches `message` (with Verilator's wildcards).
    void Waive(const std::string& rule, const std::string& message) {
        text_ += "lint_off -rule " + rule + " -file \"*\" -match \"" + message + "\"\n";
    }
    void Unused(const std::string& message) { Waive("UNUSEDSIGNAL", message); }
    std::string Text() const { return "`verilator_config\n" + text_; }

  private:
    std::string text_;
};

// Verilator's lint with every warning on, `top` the top module: silent but for the
// waivers.
inline void ExpectLintClean(const std::filesystem::path& dir, const std::string& top,
                            const LintWaivers& waivers, const std::filesystem::path& module) {
    ASSERT_TRUE(ToolAvailable("verilator")) << "Verilator missing";
    const auto config = dir / "waivers.vlt";
    test::Spit(config, waivers.Text());
    const CommandResult lint =
        RunCommand("cd " + ShellQuote(dir) + " && verilator --lint-only -Wall --top-module " + top +
                       " " + ShellQuote(config) + " " + ShellQuote(module),
                   dir / "verilator.log");
    EXPECT_EQ(lint.ExitCode, 0) << lint.Output;
    EXPECT_EQ(lint.Output, "") << lint.Output;
}

// How far Yosys takes a module: its whole synthesis flow down to gates, or the flow's
// coarse part (elaboration, processes to flip-flops, word-level optimisation) and the
// netlist check, for modules so large that the mapping to gates would take most of a
// test's time.
enum class SynthesisDepth { Gates, Coarse };

// Yosys synthesises the module with `top` on top, without a warning.
inline void ExpectSynthesizes(const std::filesystem::path& dir, const std::string& top,
                              const std::filesystem::path& module,
                              SynthesisDepth depth = SynthesisDepth::Gates) {
    ASSERT_TRUE(ToolAvailable("yosys")) << "Yosys missing";
    const std::string script = depth == SynthesisDepth::Gates
                                   ? "synth -top " + top
                                   : "synth -top " + top + " -run :fine; check -assert";
    const CommandResult synth =
        RunCommand("cd " + ShellQuote(dir) + " && yosys -q -p 'read_verilog " + module.string() +
                       "; " + script + "'",
                   dir / "yosys.log");
    EXPECT_EQ(synth.ExitCode, 0) << synth.Output;
    EXPECT_EQ(synth.Output.find("Warning"), std::string::npos) << synth.Output;
}

// The fields every case table here has, by their names, for a module written to `file`
// with the usual port names; each table sets what else it varies, then FillDerived.
// A module written to `file` with the usual port names (clk, in, out, ce_out).
inline DesignParameters NamedPortParameters(const std::filesystem::path& file) {
    DesignParameters p;
    p.ClockName = "clk";
    p.InputName = "in";
    p.OutputName = "out";
    p.CeOutName = "ce_out";
    p.OutputFile = file.string();
    p.WriteModule = true;
    return p;
}

template <typename Row>
DesignParameters RowParameters(const Row& c, const std::filesystem::path& file) {
    DesignParameters p = NamedPortParameters(file);
    p.Coefficients = c.Coefficients;
    p.InputMin = c.InputMin;
    p.InputMax = c.InputMax;
    p.Decimation = c.Decimation;
    p.MaxLevels = c.MaxLevels;
    p.StripLsbs = c.StripLsbs;
    p.StripMsbs = c.StripMsbs;
    p.SaturateOutput = c.Saturate;
    p.RegisteredOutput = c.Registered;
    p.CeInName = c.CeInName;
    p.PortDeclsInList = c.PortDeclsInList;
    return p;
}

// One clock cycle of stimulus: the control inputs before the rising edge and the
// input sample on the port.
struct StimulusRow {
    bool ResetN = true;
    bool CeIn = true;
    bool CeOut = true;
    int64_t Sample = 0;
    int64_t SampleIndex = -1; // index into the sample sequence, -1 when not a sample
    bool OutputEdge = false;  // the edge takes a sample at the output rate
};

struct Stimulus {
    std::vector<int64_t> Samples; // x[0], x[1], ... in the order the module takes them
    std::vector<StimulusRow> Rows;
};

struct StimulusPlan {
    int64_t SampleCount = 0;
    int64_t Decimation = 1;
    int64_t OutputPhase = 0; // samples n with n mod Decimation == phase are output-rate edges
    bool WithReset = false;  // start with the reset asserted for a few cycles
    bool IdleCycles = false; // cycles with every enable low in between
    uint32_t Seed = 1;
};

// Random in-range samples, a quarter of them at the range ends, with whole windows
// laid out for the largest and the smallest filter sum so that saturation and
// wrap-around are reached.
inline Stimulus MakeStimulus(const DesignParameters& p, const StimulusPlan& plan) {
    const int64_t lo = std::min(p.InputMin, p.InputMax);
    const int64_t hi = std::max(p.InputMin, p.InputMax);
    std::mt19937_64 rng(plan.Seed);
    std::uniform_int_distribution<int64_t> any(lo, hi);
    std::uniform_int_distribution<int> pick(0, 7);

    Stimulus s;
    s.Samples.resize(static_cast<size_t>(plan.SampleCount));
    for (auto& x : s.Samples) {
        const int k = pick(rng);
        x = k == 0 ? lo : k == 1 ? hi : any(rng);
    }
    const int64_t taps = static_cast<int64_t>(p.Coefficients.size());
    bool toMax = true;
    for (int64_t end = taps + 7; end < plan.SampleCount; end += 3 * taps + 29) {
        for (int64_t i = 0; i < taps && end - i >= 0; ++i) {
            const bool positive = p.Coefficients[static_cast<size_t>(i)] >= 0;
            s.Samples[static_cast<size_t>(end - i)] = (positive == toMax) ? hi : lo;
        }
        toMax = !toMax;
    }

    if (plan.WithReset) {
        for (int i = 0; i < 3; ++i) s.Rows.push_back({false, true, true, any(rng), -1, false});
    }
    for (int64_t n = 0; n < plan.SampleCount;) {
        if (plan.IdleCycles && pick(rng) == 0) {
            s.Rows.push_back({true, false, false, any(rng), -1, false});
            continue;
        }
        StimulusRow row;
        row.Sample = s.Samples[static_cast<size_t>(n)];
        row.SampleIndex = n;
        row.OutputEdge = plan.Decimation <= 1 || n % plan.Decimation == plan.OutputPhase;
        row.CeOut = row.OutputEdge;
        s.Rows.push_back(row);
        ++n;
    }
    return s;
}

// The module's ports in their declared order, as the testbench connects them.
struct PortPlan {
    std::string ModuleName;
    std::string Reset; // empty: no reset port
    std::string CeIn;  // empty: no input-rate enable
    bool HasCeOut = false;
    bool HasInput = false;
    int InputWidth = 0;
    int OutputWidth = 0;
};

inline std::string Range(int width) {
    return "[" + std::to_string(std::max(width, 1) - 1) + ":0]";
}

// The testbench connects the ports by position, so a port order other than reset,
// clock, input-rate enable, output-rate enable, input, output shows up as a failure.
// Each stimulus line is applied while the clock is low; the output is recorded shortly
// after the following rising edge, one hex line per cycle.
inline std::string TestbenchText(const PortPlan& ports, const std::filesystem::path& stimulus,
                                 const std::filesystem::path& output, size_t rows) {
    std::ostringstream v;
    v << "module corvane_sim_tb;\n";
    v << "    reg clk = 1'b0;\n    reg rst_n = 1'b1;\n    reg ce_in = 1'b0;\n    reg ce_out = "
         "1'b0;\n";
    v << "    reg " << Range(ports.InputWidth) << " x = 0;\n";
    v << "    wire " << Range(ports.OutputWidth) << " y;\n";
    v << "    reg [63:0] f_rst, f_cein, f_ceout, f_x;\n";
    v << "    integer fd, fo, i, got;\n\n";
    v << "    " << ports.ModuleName << " dut (";
    std::vector<std::string> conns;
    if (ports.HasInput) {
        if (!ports.Reset.empty()) conns.push_back("rst_n");
        conns.push_back("clk");
        if (!ports.CeIn.empty()) conns.push_back("ce_in");
        if (ports.HasCeOut) conns.push_back("ce_out");
        conns.push_back("x");
    }
    conns.push_back("y");
    for (size_t i = 0; i < conns.size(); ++i) v << (i ? ", " : "") << conns[i];
    v << ");\n\n";
    v << "    initial begin\n";
    v << "        fd = $fopen(\"" << stimulus.string() << "\", \"r\");\n";
    v << "        fo = $fopen(\"" << output.string() << "\", \"w\");\n";
    v << "        #2;\n";
    v << "        for (i = 0; i < " << rows << "; i = i + 1) begin\n";
    v << "            got = $fscanf(fd, \"%h %h %h %h\\n\", f_rst, f_cein, f_ceout, f_x);\n";
    v << "            rst_n = f_rst[0];\n            ce_in = f_cein[0];\n            ce_out = "
         "f_ceout[0];\n";
    v << "            x = f_x;\n";
    v << "            #5 clk = 1'b1;\n";
    v << "            #3 $fdisplay(fo, \"%h\", y);\n";
    v << "            #2 clk = 1'b0;\n";
    v << "        end\n";
    v << "        $fclose(fd);\n        $fclose(fo);\n        $finish;\n";
    v << "    end\nendmodule\n";
    return v.str();
}

inline std::string StimulusText(const Stimulus& s, int inputWidth) {
    std::ostringstream out;
    const uint64_t mask =
        inputWidth >= 64 ? ~uint64_t{0} : ((uint64_t{1} << std::max(inputWidth, 0)) - 1);
    out << std::hex;
    for (const StimulusRow& r : s.Rows)
        out << (r.ResetN ? 1 : 0) << ' ' << (r.CeIn ? 1 : 0) << ' ' << (r.CeOut ? 1 : 0) << ' '
            << (static_cast<uint64_t>(r.Sample) & mask) << '\n';
    return out.str();
}

// One recorded output per line; nullopt for a value with unknown (x/z) bits.
inline std::vector<std::optional<uint64_t>> ParseOutputs(const std::string& text) {
    std::vector<std::optional<uint64_t>> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            values.push_back(std::nullopt);
            continue;
        }
        values.push_back(std::stoull(line, nullptr, 16));
    }
    return values;
}

} // namespace corvane::sim
