// A designer reads the ports as their comments say. For each module here the test takes
// only the port comments: it drives the input port with each sample encoded as the input
// comment states, reads every output as the output comment states, and compares with
// the independent reference model in Icarus Verilog. A negative-only range, whose ports
// carry no sign bit, must say how its bits read, or the numbers come out wrong.

#include <gtest/gtest.h>

#include <optional>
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

// How a port's bits read, as its comment states it.
struct StatedEncoding {
    int Width = 0;
    enum class Form { Unsigned, TwosComplement, Offset } Kind = Form::Unsigned;
    Wide Offset = 0; // value = port - Offset

    Wide Read(uint64_t bits) const {
        const Wide b = static_cast<Wide>(bits);
        switch (Kind) {
        case Form::Unsigned:
            return b;
        case Form::TwosComplement:
            return b >= (static_cast<Wide>(1) << (Width - 1)) ? b - (static_cast<Wide>(1) << Width)
                                                              : b;
        case Form::Offset:
            return b - Offset;
        }
        return b;
    }
    uint64_t Write(int64_t value) const {
        const Wide v = Kind == Form::Offset ? static_cast<Wide>(value) + Offset : value;
        const Wide modulus = static_cast<Wide>(1) << Width;
        return static_cast<uint64_t>(((v % modulus) + modulus) % modulus);
    }
};

// The comment of the input or output port, read into an encoding; none when the module
// has no comment that says how the port reads.
std::optional<StatedEncoding> ReadComment(const std::string& module, const std::string& direction) {
    static const std::regex comment(R"(    // (\d+)-bit (unsigned|2's complement signed|negative) )"
                                    R"(FIR filter (input|output)( \(value = port - (\d+)\))?)");
    std::istringstream in(module);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (!std::regex_match(line, m, comment) || m[3] != direction) continue;
        StatedEncoding e;
        e.Width = std::stoi(m[1]);
        if (m[2] == "unsigned") {
            EXPECT_FALSE(m[4].matched) << line;
            e.Kind = StatedEncoding::Form::Unsigned;
        } else if (m[2] == "2's complement signed") {
            EXPECT_FALSE(m[4].matched) << line;
            e.Kind = StatedEncoding::Form::TwosComplement;
        } else {
            if (!m[4].matched) {
                ADD_FAILURE() << "a negative port without its formula: " << line;
                return std::nullopt;
            }
            e.Kind = StatedEncoding::Form::Offset;
            e.Offset = static_cast<Wide>(std::stoull(m[5]));
        }
        return e;
    }
    ADD_FAILURE() << "no comment for the " << direction << " port:\n" << module;
    return std::nullopt;
}

struct Case {
    const char* Name;
    std::vector<int64_t> Coefficients;
    int64_t InputMin, InputMax, AddTerm;
    int64_t StripLsbs, StripMsbs;
    bool Saturate, Registered;
};

// clang-format off
const Case kCases[] = {
//   name                         coefficients   in min in max  add  lsb msb sat    reg
    {"negative_saturated_msb",    {1},           -154,  -6,     0,   0,  1,  true,  false},
    {"negative_wrapped_msb",      {1},           -154,  -6,     0,   0,  1,  false, false},
    {"negative_three_taps",       {3, 1, 2},     -154,  -6,     0,   2,  1,  true,  true},
    {"negative_output_only",      {1, 2},           0, 100,  -400,   0,  0,  true,  false},
    {"negative_input_only",       {-1, -2},      -154,  -6,     0,   0,  0,  true,  false},
    {"positive_without_zero",     {1, 3},           5, 300,     0,   1,  0,  true,  false},
};
// clang-format on

class PortEncodingSimulation : public ::testing::TestWithParam<TargetChoice> {};

TEST_P(PortEncodingSimulation, PortsReadAsTheirCommentsSay) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        const std::string name = c.Name + std::string(GetParam().Fpga ? kFpgaSuffix : "");
        const auto file = dir.Path() / (name + ".v");
        DesignParameters p;
        ApplyTarget(p, GetParam());
        p.Coefficients = c.Coefficients;
        p.InputMin = c.InputMin;
        p.InputMax = c.InputMax;
        p.AddTerm = c.AddTerm;
        p.Decimation = 1;
        p.MaxLevels = 2;
        p.StripLsbs = c.StripLsbs;
        p.StripMsbs = c.StripMsbs;
        p.SaturateOutput = c.Saturate;
        p.RegisteredOutput = c.Registered;
        p.ClockName = "clk";
        p.CeInName = "ce_in";
        p.InputName = "in";
        p.OutputName = "out";
        p.OutputFile = file.string();
        p.WriteModule = true;
        FillDerived(p);
        const OutputModel model(p);

        CostCounters counters;
        const RunOutcome outcome = SynthesisRun(p, counters);
        ASSERT_TRUE(outcome.Success) << outcome.Message;
        ASSERT_GE(outcome.Latency, 0);
        const std::string module = Slurp(file);
        const std::optional<StatedEncoding> inComment = ReadComment(module, "input");
        const std::optional<StatedEncoding> outComment = ReadComment(module, "output");
        if (!inComment || !outComment) continue;
        const StatedEncoding& in = *inComment;
        const StatedEncoding& out = *outComment;
        EXPECT_EQ(in.Width, InputPortWidth(p));
        EXPECT_EQ(out.Width, model.Width());

        // Samples are driven as the input comment says; StimulusText keeps the port's
        // low bits, which the encoded value already is.
        StimulusPlan plan;
        plan.SampleCount = 300;
        plan.Seed = 18;
        Stimulus s = MakeStimulus(p, plan);
        for (StimulusRow& row : s.Rows) row.Sample = static_cast<int64_t>(in.Write(row.Sample));
        const auto stimulus = dir.Path() / "stimulus.hex";
        const auto recorded = dir.Path() / "outputs.hex";
        test::Spit(stimulus, StimulusText(s, in.Width));
        PortPlan ports;
        ports.ModuleName = name;
        ports.CeIn = p.CeInName;
        ports.HasInput = true;
        ports.InputWidth = in.Width;
        ports.OutputWidth = out.Width;
        const auto bench = dir.Path() / "tb.v";
        test::Spit(bench, TestbenchText(ports, stimulus, recorded, s.Rows.size()));
        CommandResult run;
        SimulateInIcarus(dir.Path(), bench, file, run);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<std::optional<uint64_t>> got = ParseOutputs(Slurp(recorded));
        ASSERT_EQ(got.size(), s.Rows.size());

        // After the edge that takes x[n] the port shows y[n - latency]; from the first
        // output whose taps and registers all saw samples.
        const int64_t taps = static_cast<int64_t>(p.Coefficients.size());
        int64_t compared = 0, wrong = 0;
        std::string details;
        for (int64_t n = outcome.Latency + taps + 2; n < plan.SampleCount; ++n) {
            const int64_t k = n - outcome.Latency;
            Wide sum = 0;
            for (int64_t i = 0; i < taps; ++i)
                sum += static_cast<Wide>(p.Coefficients[static_cast<size_t>(i)]) *
                       s.Samples[static_cast<size_t>(k - i)];
            const Wide expected = model.Processed(model.FullPrecision(sum));
            const std::optional<uint64_t>& bits = got[static_cast<size_t>(n)];
            ++compared;
            if (!bits || out.Read(*bits) != expected) {
                if (++wrong <= 5)
                    details += "  sample " + std::to_string(n) + ": port " +
                               (bits ? std::to_string(*bits) : std::string("x")) + " reads " +
                               (bits ? std::to_string(static_cast<int64_t>(out.Read(*bits)))
                                     : std::string("x")) +
                               ", expected " + std::to_string(static_cast<int64_t>(expected)) +
                               "\n";
            }
        }
        EXPECT_GE(compared, 250);
        EXPECT_EQ(wrong, 0) << "of " << compared << " outputs:\n" << details;
    }
}

// Level limit 2 for the asic target; the fpga target with an adder depth of 2.
INSTANTIATE_TEST_SUITE_P(Targets, PortEncodingSimulation,
                         ::testing::Values(TargetChoice{false, 0}, TargetChoice{true, 2}),
                         [](const ::testing::TestParamInfo<TargetChoice>& info) {
                             return std::string(info.param.Fpga ? "fpga" : "asic");
                         });

} // namespace
} // namespace corvane::sim
