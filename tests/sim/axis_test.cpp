// The AXI4-Stream top module, simulated with Icarus Verilog under random and long
// stalls on both sides. The testbench is an AXI4-Stream source and sink: it offers the
// samples in order (holding an offered beat until it is taken), takes output beats when
// its ready pattern says so and records each beat taken. The beats must be exactly
// y[N(j+1) - 1] of the exact model with a zero history before the first input after
// reset (the in-range value nearest to 0 for every earlier sample), none missing, none
// extra. The testbench also checks the handshake rules on the fly: m_axis_tvalid held
// with stable data until taken, and s_axis_tready unchanged when s_axis_tvalid flips
// within a cycle, and that the wrapper never holds an offered input back while the sink
// is ready (with both sides ready from reset: one input every clock from the first).
// Every module is linted with Verilator, with no waiver for the wrapper, and
// synthesised with Yosys; the testbench written with it passes in Icarus Verilog (a few
// in Verilator) and fails, with exit status 1, for a broken module.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/axis_testbench_files.h"
#include "engine/synthesis_run.h"
#include "engine/testbench_files.h"
#include "sim/reference_model.h"
#include "sim/sim_harness.h"
#include "sim/target_rows.h"
#include "support/module_case.h"

namespace corvane::sim {
namespace {

constexpr int64_t kTestbenchSamples = 600;

// CeInName is the core's input-rate enable; empty leaves the choice to us.
struct AxisCase : test::ModuleCase {
    bool UnixLineEnds;
    TargetChoice Target{};
};

// clang-format off
const std::vector<AxisCase> kAxisCases = {
//   name                   coefficients                  in min in max dec lvl lsb msb sat    reg    ce_in   in list lf
    {"axis_dec1",           {1, 2, 1},                       0,  255,  1, 100, 0, 0, false, false, "ce_in", false, true},
    {"axis_dec2",           {-3, 0, 19, 32, 19, 0, -3},   -100,  100,  2, 100, 0, 0, false, false, "",      true,  true},
    {"axis_dec5",           {9, 0, -4, 13, 2},               0,  511,  5, 100, 0, 0, false, false, "ce_in", false, false},
    {"axis_pipelined",      {13, -7, 22, 5},                 0,  255,  1,   1, 0, 0, false, false, "ce_in", false, true},
    {"axis_pipelined_dec5", {3, 5, 7, 9, 7, 5, 3},         -64,   63,  5,   1, 2, 0, false, true,  "",      true,  true},
    {"axis_lead_zeros",     {0, 0, 0, 5, -3, 8},           -20,   20,  1, 100, 0, 0, false, false, "ce_in", false, true},
    {"axis_lead_zeros_dec2",{0, 0, 0, 0, 0, 7, 1, -4},     -50,  -3,  2, 100, 0, 0, false, true,  "",      false, true},
    {"axis_saturated",      {40, -70, 40},                -128,  127,  2, 100, 3, 4, true,  false, "ce_in", false, true},
    {"axis_registered",     {100, 50, 25},                   0,  255,  1, 100, 2, 3, true,  true,  "ce_in", true,  false},
    {"axis_reg_dec5_lvl2",  {9, -21, 37, -21, 9},         -100,  100,  5,   2, 5, 2, false, true,  "ce_in", false, true},
    {"axis_constant_input", {4, -1, 6},                      9,    9,  2, 100, 0, 0, false, false, "ce_in", false, true},
    {"axis_constant_list",  {2, 3},                          5,    5,  1, 100, 0, 0, false, false, "ce_in", true,  true},
    {"axis_one_bit",        {1, -1},                        -1,    0,  2, 100, 0, 1, false, false, "ce_in", false, true},
};
// clang-format on

DesignParameters AxisParameters(const AxisCase& c, const std::filesystem::path& file) {
    DesignParameters p = RowParameters(c, file);
    ApplyTarget(p, c.Target);
    p.RoundOutput = true;
    p.ResetName = "aresetn";
    p.ClockName = "aclk";
    p.CeOutName = "";
    p.InputName = "x";
    p.OutputName = "y";
    p.UnixLineEnds = c.UnixLineEnds;
    p.Interface = ModuleInterface::Axis;
    FillDerived(p);
    return p;
}

// One cycle of the testbench: reset, whether the source offers a new beat when it has
// none pending, whether the sink is ready.
struct AxisRow {
    bool ResetN = true;
    bool Offer = false;
    bool Ready = false;
};

// Stretches of free flow, random handshakes, a silent source and a stalled sink, then a
// drain with the sink always ready. The stretches go on until the source has offered
// while the sink was ready often enough for every sample to pass; once, about a third
// of the way, a reset cuts into the stream.
std::vector<AxisRow> AxisRows(size_t flowing, size_t drain, uint32_t seed) {
    std::mt19937 rng(seed);
    auto uni = [&rng](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    std::vector<AxisRow> rows(4, AxisRow{false, false, false});
    size_t both = 0;
    bool resetAgain = true;
    while (both < flowing) {
        if (resetAgain && both > flowing / 3) {
            rows.insert(rows.end(), 2, AxisRow{false, false, false});
            resetAgain = false;
        }
        const int kind = uni(0, 3);
        const int length = kind == 0 ? uni(10, 40) : kind == 1 ? uni(20, 60) : uni(30, 90);
        for (int i = 0; i < length; ++i) {
            AxisRow r;
            switch (kind) {
            case 0:
                r = {true, true, true};
                break;
            case 1:
                r = {true, uni(0, 1) == 1, uni(0, 1) == 1};
                break;
            case 2:
                r = {true, false, uni(0, 3) != 0};
                break;
            default:
                r = {true, true, false};
                break;
            }
            rows.push_back(r);
            both += r.Offer && r.Ready ? 1 : 0;
        }
    }
    rows.insert(rows.end(), drain, AxisRow{true, false, true});
    return rows;
}

// Both sides ready from the first clock after reset, then a drain.
std::vector<AxisRow> FreeFlowRows(size_t flowing, size_t drain) {
    std::vector<AxisRow> rows(4, AxisRow{false, false, false});
    rows.insert(rows.end(), flowing, AxisRow{true, true, true});
    rows.insert(rows.end(), drain, AxisRow{true, false, true});
    return rows;
}

std::string AxisTestbench(const std::string& module, int inWidth, int outWidth, size_t samples,
                          const std::filesystem::path& sampleFile,
                          const std::filesystem::path& rowFile,
                          const std::filesystem::path& outFile, size_t rows) {
    std::ostringstream v;
    v << "module axis_tb;\n"
      << "    reg clk = 1'b0, rst_n = 1'b0, s_valid = 1'b0, m_ready = 1'b0, flipped;\n"
      << "    reg " << Range(inWidth) << " s_data = 0;\n"
      << "    wire s_ready, m_valid;\n"
      << "    wire " << Range(outWidth) << " m_data;\n"
      << "    reg " << Range(outWidth) << " held_data, taken_data;\n"
      << "    reg [63:0] samples [0:" << samples - 1 << "];\n"
      << "    reg [63:0] f_rst, f_offer, f_ready;\n"
      << "    reg held, s_hs, m_hs, ready_before, in_reset = 1'b0;\n"
      << "    integer fd, fo, i, got, si;\n\n"
      << "    " << module
      << " dut (rst_n, clk, s_valid, s_ready, s_data, m_valid, m_ready, m_data);\n\n"
      << "    initial begin\n"
      << "        $readmemh(\"" << sampleFile.string() << "\", samples);\n"
      << "        fd = $fopen(\"" << rowFile.string() << "\", \"r\");\n"
      << "        fo = $fopen(\"" << outFile.string() << "\", \"w\");\n"
      << "        si = 0;\n        held = 1'b0;\n"
      << "        for (i = 0; i < " << rows << "; i = i + 1) begin\n"
      << "            got = $fscanf(fd, \"%h %h %h\\n\", f_rst, f_offer, f_ready);\n"
      << "            rst_n = f_rst[0];\n"
      << "            if (!rst_n) begin\n"
      << "                if (!in_reset) $fdisplay(fo, \"R %0d\", si);\n"
      << "                s_valid = 1'b0;\n                held = 1'b0;\n"
      << "            end else if (!s_valid && f_offer[0] && si < " << samples << ") begin\n"
      << "                s_valid = 1'b1;\n                s_data = samples[si];\n"
      << "            end\n"
      << "            in_reset = !rst_n;\n"
      << "            m_ready = f_ready[0];\n"
      << "            #1 if (held && (m_valid !== 1'b1 || m_data !== held_data))\n"
      << "                $fdisplay(fo, \"E output beat withdrawn or changed in cycle %0d\", i);\n"
      << "            ready_before = s_ready;\n"
      << "            flipped = s_valid;\n            s_valid = ~flipped;\n"
      << "            #1 if (s_ready !== ready_before)\n"
      << "                $fdisplay(fo, \"E s_axis_tready follows s_axis_tvalid in cycle %0d\", "
         "i);\n"
      << "            s_valid = flipped;\n"
      << "            #1 if (rst_n && s_valid && m_ready && !s_ready) $fdisplay(fo, \"S %0d\", "
         "i);\n"
      << "            s_hs = s_valid & s_ready;\n            m_hs = m_valid & m_ready;\n"
      << "            taken_data = m_data;\n"
      << "            held = rst_n && m_valid === 1'b1 && !m_hs;\n            held_data = m_data;\n"
      << "            #2 clk = 1'b1;\n"
      << "            if (rst_n && m_hs) $fdisplay(fo, \"B %h\", taken_data);\n"
      << "            if (rst_n && s_hs) begin\n"
      << "                si = si + 1;\n                s_valid = 1'b0;\n"
      << "            end\n"
      << "            #5 clk = 1'b0;\n"
      << "        end\n"
      << "        $fdisplay(fo, \"A %0d\", si);\n"
      << "        $fclose(fd);\n        $fclose(fo);\n        $finish;\n"
      << "    end\nendmodule\n";
    return v.str();
}

// One generated module in its scratch folder, kept when a check fails.
class AxisRun : public ::testing::Test {
  protected:
    void Start(const AxisCase& c) {
        case_ = c;
        ASSERT_TRUE(dir_.Valid());
        file_ = dir_.Path() / (c.Name + ".v");
        params_ = AxisParameters(c, file_);
        outcome_ = SynthesisRun(params_, counters_);
        ASSERT_TRUE(outcome_.Success) << outcome_.Message;
    }
    void TearDown() override { dir_.KeepIf(HasFailure()); }
    // Streams the samples under the handshakes that `rows` make (random, or free flow
    // from reset), checks every beat and returns the inputs taken and the cycles in which
    // the wrapper held back an offered input although the sink was ready.
    void Stream(bool freeFlow, int64_t& accepted, int64_t& stalls);
    void LintAndSynthesize();
    // What the module's lint accepts: input bits the filter never reads.
    LintWaivers Waivers() const;
    // The testbench that comes with the module, written next to it.
    void WriteTestbench(int64_t samples);

    AxisCase case_;
    ScratchDir dir_;
    std::filesystem::path file_;
    DesignParameters params_;
    CostCounters counters_;
    RunOutcome outcome_;
};

class AxisModule : public AxisRun, public ::testing::WithParamInterface<AxisCase> {
  protected:
    void SetUp() override { Start(GetParam()); }
};

void AxisRun::Stream(bool freeFlow, int64_t& accepted, int64_t& stalls) {
    const AxisCase& c = case_;
    const DesignParameters& p = params_;
    const OutputModel model(p);
    const int64_t n = p.Decimation;
    const int64_t latency = outcome_.Latency;
    const int64_t taps = static_cast<int64_t>(p.Coefficients.size());
    const int inWidth = std::max(InputPortWidth(p), 1);

    // Samples: random, a quarter at the range ends, to reach saturation and wrap.
    const int64_t lo = std::min(p.InputMin, p.InputMax);
    const int64_t hi = std::max(p.InputMin, p.InputMax);
    const size_t sampleCount = static_cast<size_t>(taps + std::abs(latency) + 60 * n + 60);
    std::mt19937_64 rng(std::hash<std::string>{}(c.Name));
    std::uniform_int_distribution<int64_t> any(lo, hi);
    std::uniform_int_distribution<int> pick(0, 3);
    std::vector<int64_t> samples(sampleCount);
    for (auto& x : samples) {
        const int k = pick(rng);
        x = k == 0 ? lo : k == 1 ? hi : any(rng);
    }
    const auto sampleFile = dir_.Path() / "samples.hex";
    {
        std::ofstream out(sampleFile);
        const uint64_t mask = inWidth >= 64 ? ~uint64_t{0} : (uint64_t{1} << inWidth) - 1;
        out << std::hex;
        for (int64_t x : samples) out << (static_cast<uint64_t>(x) & mask) << '\n';
    }
    const std::vector<AxisRow> rows =
        freeFlow ? FreeFlowRows(sampleCount, 40)
                 : AxisRows(sampleCount + sampleCount / 4, 40,
                            static_cast<uint32_t>(std::hash<std::string>{}(c.Name)));
    const auto rowFile = dir_.Path() / "rows.txt";
    {
        std::ofstream out(rowFile);
        for (const AxisRow& r : rows) out << r.ResetN << ' ' << r.Offer << ' ' << r.Ready << '\n';
    }
    const auto outFile = dir_.Path() / "beats.txt";
    const auto tbFile = dir_.Path() / "tb.v";
    std::ofstream(tbFile) << AxisTestbench(c.Name, inWidth, model.Width(), sampleCount, sampleFile,
                                           rowFile, outFile, rows.size());
    CommandResult run;
    ASSERT_NO_FATAL_FAILURE(SimulateInIcarus(dir_.Path(), tbFile, file_, run));

    // The run in segments, one per reset: where the source stood when the reset came,
    // and the beats taken until the next one.
    struct Segment {
        int64_t Start = 0;
        int64_t Accepted = 0;
        std::vector<std::optional<uint64_t>> Beats;
    };
    std::vector<Segment> segments;
    int64_t end = -1;
    stalls = 0;
    std::istringstream in(Slurp(outFile));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("R ", 0) == 0) {
            segments.push_back(Segment{std::stoll(line.substr(2)), 0, {}});
        } else if (line.rfind("B ", 0) == 0 && !segments.empty()) {
            const auto parsed = ParseOutputs(line.substr(2));
            segments.back().Beats.push_back(parsed.empty() ? std::nullopt : parsed.front());
        } else if (line.rfind("A ", 0) == 0) {
            end = std::stoll(line.substr(2));
        } else if (line.rfind("S ", 0) == 0) {
            ++stalls;
        } else {
            ADD_FAILURE() << line;
        }
    }
    ASSERT_EQ(segments.size(), freeFlow ? 1u : 2u)
        << "the reset at the start and the one in the stream";
    accepted = end;
    for (size_t k = 0; k < segments.size(); ++k)
        segments[k].Accepted =
            (k + 1 < segments.size() ? segments[k + 1].Start : end) - segments[k].Start;
    ASSERT_GE(end, static_cast<int64_t>(sampleCount) / 2)
        << "the source hardly got rid of its samples";

    // The history before the first input after reset: the in-range value nearest to 0.
    const int64_t history = std::clamp<int64_t>(0, lo, hi);
    // An output may be off by the error internal stripping states, rounded up.
    const Wide bound = static_cast<Wide>(std::ceil(outcome_.InternalStripErrorLsb));
    size_t beatCount = 0;
    for (size_t k = 0; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        SCOPED_TRACE("segment " + std::to_string(k) + " from input " + std::to_string(seg.Start));
        auto x = [&](int64_t i) {
            return i < 0 ? history : samples[static_cast<size_t>(seg.Start + i)];
        };
        // Every beat whose result is out of the pipeline once the segment's inputs are in
        // (y[m] is out after input m + latency); the last segment is drained, a reset may
        // cut off a waiting beat.
        const int64_t ready = std::max<int64_t>(0, (seg.Accepted - latency) / n);
        const int64_t got = static_cast<int64_t>(seg.Beats.size());
        if (k + 1 == segments.size())
            EXPECT_EQ(got, ready) << seg.Accepted << " inputs accepted, latency " << latency;
        else
            EXPECT_LE(got, ready) << seg.Accepted << " inputs accepted, latency " << latency;
        beatCount += seg.Beats.size();
        int failures = 0;
        for (size_t j = 0; j < seg.Beats.size(); ++j) {
            const int64_t m = n * (static_cast<int64_t>(j) + 1) - 1;
            Wide sum = 0;
            for (int64_t i = 0; i < taps; ++i) {
                const int64_t coefficient = p.Coefficients[static_cast<size_t>(i)];
                if (coefficient == 0) continue;
                ASSERT_LT(m - i, seg.Accepted) << "beat " << j << " before its input";
                sum += static_cast<Wide>(coefficient) * x(m - i);
            }
            const Wide expected = model.Processed(model.FullPrecision(sum));
            const std::optional<uint64_t>& beat = seg.Beats[j];
            const bool ok = beat && (bound == 0 ? *beat == model.Bits(expected)
                                                : std::abs(static_cast<int64_t>(
                                                      model.Error(*beat, expected))) <= bound);
            if (!ok && ++failures <= 5)
                ADD_FAILURE() << "beat " << j << " (y[" << m << "]): expected bits 0x" << std::hex
                              << model.Bits(expected) << ", got 0x" << (beat ? *beat : uint64_t{0})
                              << (beat ? "" : " (x)") << std::dec;
        }
        EXPECT_EQ(failures, 0) << "of " << seg.Beats.size() << " beats";
    }
    std::cout << "[axis] " << c.Name << ": " << end << " inputs, " << beatCount
              << " beats, latency " << latency << '\n';
}

TEST_P(AxisModule, ListsThePortsInOrder) {
    const std::string text = Slurp(file_);
    const size_t top = text.find("module " + GetParam().Name + "(");
    ASSERT_NE(top, std::string::npos);
    EXPECT_NE(text.find("module " + GetParam().Name + "_core("), std::string::npos);
    size_t at = top;
    for (const char* port :
         {"aresetn,", "aclk,", "s_axis_tvalid,", "s_axis_tready,", "s_axis_tdata,",
          "m_axis_tvalid,", "m_axis_tready,", "m_axis_tdata\n"}) {
        std::string wanted = std::string(" ") + port;
        if (!GetParam().UnixLineEnds && wanted.back() == '\n')
            wanted.insert(wanted.size() - 1, "\r");
        const size_t next = text.find(wanted, at);
        ASSERT_NE(next, std::string::npos) << port;
        at = next;
    }
    EXPECT_LT(at, text.find(");", top));
}

LintWaivers AxisRun::Waivers() const {
    const DesignParameters& p = params_;
    LintWaivers waivers;
    // As for the bare module: input bits the filter never reads.
    waivers.Unused("Bits of signal are not used: '" + p.InputName + "'*");
    if (p.Decimation > 1 && Slurp(file_).find("fastfifo") == std::string::npos)
        waivers.Unused("Signal is not used: 'ce_in'*");
    return waivers;
}

// Yosys takes the asic modules; the fpga target's synthesis is checked once in the
// simulation table and in the target's own tests.
void AxisRun::LintAndSynthesize() {
    ExpectLintClean(dir_.Path(), case_.Name, Waivers(), file_);
    if (!case_.Target.Fpga) ExpectSynthesizes(dir_.Path(), case_.Name, file_);
}

void AxisRun::WriteTestbench(int64_t samples) {
    const TestbenchFiles files =
        MakeAxisTestbenchFiles(params_, outcome_.Latency, TestbenchToleranceLsb(outcome_), samples);
    test::Spit(dir_.Path() / (case_.Name + "_tb.v"), files.Testbench);
}

std::string LastLine(const std::string& text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// Runs `<name>_tb.v` with `<name>.v` in `dir` as its header tells a designer: in Icarus
// Verilog, or built and run by Verilator.
CommandResult RunTestbench(const std::filesystem::path& dir, const std::string& name,
                           bool verilator) {
    const std::string tb = name + "_tb.v", module = name + ".v";
    return RunCommand("cd " + ShellQuote(dir) + " && " +
                          (verilator
                               ? VerilatorBinary(2) + " --top-module " + name + "_tb " + tb + " " +
                                     module + " > build.log 2>&1 && obj_dir/V" + name + "_tb"
                               : "iverilog -g2005 -o sim " + tb + " " + module + " && vvp -n sim"),
                      dir / (verilator ? "verilator-run.log" : "icarus-run.log"));
}

// The generated testbench passes, saying so last, with exit status 0, and is itself
// clean under Verilator's lint (`waivers`: the module's own).
void ExpectTestbenchPasses(const std::filesystem::path& dir, const std::string& name, int64_t beats,
                           bool verilator, const LintWaivers& waivers) {
    const CommandResult run = RunTestbench(dir, name, verilator);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(LastLine(run.Output), "PASS: " + std::to_string(beats) + " outputs checked")
        << run.Output;
    EXPECT_EQ(run.Output.find("FAIL"), std::string::npos) << run.Output;
    if (verilator) return;
    test::Spit(dir / "waivers.vlt", waivers.Text());
    const CommandResult lint =
        RunCommand("cd " + ShellQuote(dir) + " && verilator --lint-only -Wall --timing " +
                       "--top-module " + name + "_tb waivers.vlt " + name + "_tb.v " + name + ".v",
                   dir / "tb-lint.log");
    EXPECT_EQ(lint.ExitCode, 0) << lint.Output;
    EXPECT_EQ(lint.Output, "") << lint.Output;
}

// Every wrong beat up to the tenth gets its line, the count comes last, the exit
// status is 1.
void ExpectTestbenchFails(const std::filesystem::path& dir, const std::string& name, int64_t beats,
                          bool verilator, const std::string& mentioned) {
    const CommandResult run = RunTestbench(dir, name, verilator);
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    const std::string last = LastLine(run.Output);
    EXPECT_EQ(last.rfind("FAIL: ", 0), 0u) << run.Output;
    EXPECT_TRUE(last.ends_with(" of " + std::to_string(beats) + " outputs wrong")) << last;
    size_t lines = 0;
    for (size_t at = run.Output.find("FAIL: output "); at != std::string::npos;
         at = run.Output.find("FAIL: output ", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u) << run.Output;
    EXPECT_LE(lines, 10u) << run.Output;
    EXPECT_NE(run.Output.find(mentioned), std::string::npos) << run.Output;
}

TEST_P(AxisModule, StreamsTheExactFilterUnderBackpressure) {
    int64_t accepted = 0, stalls = 0;
    Stream(false, accepted, stalls);
    // Backpressure only where a beat would be lost: never while the sink is ready.
    EXPECT_EQ(stalls, 0);
}

// With both sides ready from reset the wrapper takes one input every clock from the
// first, leading zero taps or not, and every beat is right.
TEST_P(AxisModule, TakesAnInputEveryClockFromResetWhenBothSidesAreReady) {
    int64_t accepted = 0, stalls = 0;
    Stream(true, accepted, stalls);
    EXPECT_EQ(stalls, 0);
    const int64_t taps = static_cast<int64_t>(params_.Coefficients.size());
    EXPECT_EQ(accepted, taps + std::abs(outcome_.Latency) + 60 * params_.Decimation + 60);
}

TEST_P(AxisModule, PassesVerilatorLintAndYosysSynthesis) {
    LintAndSynthesize();
}

TEST_P(AxisModule, PassesItsTestbenchInIcarus) {
    WriteTestbench(kTestbenchSamples);
    ExpectTestbenchPasses(dir_.Path(), case_.Name, kTestbenchSamples / params_.Decimation, false,
                          Waivers());
}

std::string AxisCaseName(const ::testing::TestParamInfo<AxisCase>& info) {
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Table, AxisModule, ::testing::ValuesIn(kAxisCases), AxisCaseName);
INSTANTIATE_TEST_SUITE_P(Fpga, AxisModule, ::testing::ValuesIn(FpgaRows(kAxisCases)), AxisCaseName);

// Random filters beyond the table, for the many ways latency and decimation meet:
// leading zero taps, pipelining, registered outputs, every decimation up to 6.
AxisCase RandomAxisCase(int index) {
    std::mt19937_64 rng(20261217u * 7919u + static_cast<uint64_t>(index));
    auto uni = [&rng](int64_t a, int64_t b) {
        return std::uniform_int_distribution<int64_t>(a, b)(rng);
    };
    AxisCase c{};
    c.Name = "axis_sweep" + std::to_string(index);
    const int64_t bits = uni(1, 8);
    c.Coefficients.assign(static_cast<size_t>(uni(0, 4)), 0);
    for (int64_t i = uni(1, 6); i > 0; --i)
        c.Coefficients.push_back(uni(0, 4) == 0 ? 0
                                                : uni(-(int64_t{1} << bits), int64_t{1} << bits));
    c.Coefficients.push_back(uni(1, 9)); // at least one tap
    const int64_t top = (int64_t{1} << uni(1, 10)) - 1;
    switch (uni(0, 2)) {
    case 0:
        c.InputMin = 0;
        c.InputMax = top;
        break;
    case 1:
        c.InputMin = -top - 1;
        c.InputMax = uni(0, top);
        break;
    default:
        c.InputMax = -uni(1, top + 1);
        c.InputMin = c.InputMax - uni(1, top + 1);
    }
    c.Decimation = uni(1, 6);
    c.MaxLevels = std::array<int64_t, 4>{1, 2, 4, 100}[static_cast<size_t>(uni(0, 3))];
    c.Registered = uni(0, 1) == 1;
    c.CeInName = uni(0, 1) == 1 ? "ce_in" : "";
    c.PortDeclsInList = uni(0, 1) == 1;
    c.UnixLineEnds = uni(0, 1) == 1;
    return c;
}

// The random cases, each with an asic and an fpga core.
class AxisSweep : public AxisRun, public ::testing::WithParamInterface<std::tuple<int, bool>> {
  protected:
    void SetUp() override {
        const auto [index, fpga] = GetParam();
        const AxisCase c = RandomAxisCase(index);
        Start(fpga ? FpgaRow(c) : c);
    }
};

TEST_P(AxisSweep, StreamsLintsAndSynthesizes) {
    int64_t accepted = 0, stalls = 0;
    Stream(false, accepted, stalls);
    EXPECT_EQ(stalls, 0);
    LintAndSynthesize();
}

TEST_P(AxisSweep, PassesItsTestbench) {
    WriteTestbench(300);
    ExpectTestbenchPasses(dir_.Path(), case_.Name, 300 / params_.Decimation, false, Waivers());
}

INSTANTIATE_TEST_SUITE_P(Random, AxisSweep,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Bool()));

// A broken module makes the testbench fail: a wrapper that lets a waiting beat go when
// a new one comes (the sink misses beats, and a beat changes while it waits), and a
// core whose first full adder lost its third operand.
class BrokenAxisModule : public AxisRun {
  protected:
    void Break(const std::string& from, const std::string& to) {
        std::string text = Slurp(file_);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        test::Spit(file_, text);
    }
    void BreakAdder() {
        std::string text = Slurp(file_);
        const size_t cell = text.find("= FA(");
        ASSERT_NE(cell, std::string::npos);
        const size_t close = text.find(')', cell);
        const std::string operands = text.substr(cell + 5, close - cell - 5);
        text.replace(cell, close - cell + 1,
                     "= HA(" + operands.substr(0, operands.rfind(',')) + ")");
        test::Spit(file_, text);
    }
    static constexpr int64_t kSamples = 400;
};

TEST_F(BrokenAxisModule, FailsItsTestbenchInIcarus) {
    Start(kAxisCases[5]); // axis_lead_zeros: with an input delay line
    WriteTestbench(kSamples);
    ExpectTestbenchPasses(dir_.Path(), case_.Name, kSamples, false, Waivers());
    const std::string intact = Slurp(file_);
    Break("assign nxt_beats    = in_beat | beats & ~out_beat;", "assign nxt_beats    = in_beat;");
    ExpectTestbenchFails(dir_.Path(), case_.Name, kSamples, false, "not held while waiting");
    test::Spit(file_, intact);
    BreakAdder();
    ExpectTestbenchFails(dir_.Path(), case_.Name, kSamples, false, ", expected ");
}

// Wrappers that only add stalls: every beat stays right, but s_axis_tready goes low
// where the ready rule takes an input (an input that ends an output period waits for
// the sink even while it is ready; any input waits while a beat waits). The testbench
// must say which inputs were held back and fail.
TEST_F(BrokenAxisModule, FailsItsTestbenchWhenTheTopHoldsAnInputBack) {
    Start(kAxisCases[2]); // axis_dec5
    WriteTestbench(kSamples);
    const int64_t beats = kSamples / 5;
    ExpectTestbenchPasses(dir_.Path(), case_.Name, beats, false, Waivers());
    const std::string intact = Slurp(file_);
    const std::string rule = "assign s_axis_tready = ~period_end | ~beats | m_axis_tready;";
    for (const std::string& stalling :
         {std::string("assign s_axis_tready = ~period_end | ~beats;"),
          std::string("assign s_axis_tready = ~beats | m_axis_tready;")}) {
        test::Spit(file_, intact);
        Break(rule, stalling);
        const CommandResult run = RunTestbench(dir_.Path(), case_.Name, false);
        EXPECT_EQ(run.ExitCode, 1) << stalling << "\n" << run.Output;
        EXPECT_NE(run.Output.find(" held back (clock "), std::string::npos) << run.Output;
        const std::string last = LastLine(run.Output);
        EXPECT_EQ(last.rfind("FAIL: 0 of " + std::to_string(beats) + " outputs wrong, ", 0), 0u)
            << last;
        EXPECT_TRUE(last.ends_with(" inputs held back")) << last;
    }
}

// Verilator builds are slow: one passing run, of the table's decimating, pipelined
// module (flush inputs after the samples), and one failing run.
TEST_F(BrokenAxisModule, PassesItsTestbenchInVerilator) {
    Start(kAxisCases[4]);
    WriteTestbench(kSamples);
    ExpectTestbenchPasses(dir_.Path(), case_.Name, kSamples / 5, true, Waivers());
}

// The fpga core's one Verilator build here: the same decimating, pipelined row.
TEST_F(BrokenAxisModule, PassesItsTestbenchInVerilatorWithAnFpgaCore) {
    Start(FpgaRow(kAxisCases[4]));
    WriteTestbench(kSamples);
    ExpectTestbenchPasses(dir_.Path(), case_.Name, kSamples / 5, true, Waivers());
}

TEST_F(BrokenAxisModule, FailsItsTestbenchInVerilator) {
    Start(kAxisCases[5]);
    WriteTestbench(kSamples);
    BreakAdder();
    ExpectTestbenchFails(dir_.Path(), case_.Name, kSamples, true, ", expected ");
}

} // namespace
} // namespace corvane::sim
