// The engine's reference model and its test vectors, against hand-worked numbers and
// against the simulation suite's own model, which is written apart from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/reference_model.h"
#include "engine/testbench_files.h"
#include "sim/reference_model.h"
#include "verilog/testbench_writer.h"

namespace corvane {
namespace {

DesignParameters Filter(std::vector<int64_t> coefficients, int64_t lo, int64_t hi) {
    DesignParameters p;
    p.Coefficients = std::move(coefficients);
    p.InputMin = lo;
    p.InputMax = hi;
    p.Decimation = 1;
    sim::FillDerived(p);
    return p;
}

std::vector<int64_t> Values(const TestVectors& v, size_t count) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < count && i < v.Outputs.size(); ++i)
        out.push_back(static_cast<int64_t>(v.Outputs[i].Value));
    return out;
}

TEST(ReferenceModel, TheImpulseOfLargestMagnitudeGivesTheCoefficientsBack) {
    // -8 lies farther from the resting 0 than 7: the impulse is -8 and the response is
    // -8 times each coefficient, then the rest; then the step of -8 sums the
    // coefficients up: -8·3, -8·(3-5), -8·(3-5+7).
    const DesignParameters p = Filter({3, -5, 7}, -8, 7);
    const TestVectors v = MakeTestVectors(p, 0, 0, 200, true);
    ASSERT_EQ(v.Samples.size(), 200u);
    EXPECT_EQ(v.Samples[0], -8);
    EXPECT_EQ(Values(v, 7), (std::vector<int64_t>{-24, 40, -56, 0, -24, 16, -40}));
    EXPECT_EQ(v.CheckFrom, 0);
}

TEST(ReferenceModel, DecimatedImpulsesShowEveryCoefficientAtTheOutputPhase) {
    // Outputs at samples 1, 3, 5, ... (every second accepted sample). The impulse at
    // phase 0 shows c1 at sample 1; the one at phase 1 (sample 5 after a rest of
    // taps + N - 1 = 4) shows c0 at 5 and c2 at 7.
    DesignParameters p = Filter({3, -5, 7}, 0, 15);
    p.Decimation = 2;
    const TestVectors v = MakeTestVectors(p, 0, 0, 400, true);
    EXPECT_EQ(v.OutputPhase, 1);
    EXPECT_EQ(v.Samples[0], 15);
    EXPECT_EQ(v.Samples[5], 15);
    EXPECT_EQ(v.Outputs[0].Sample, 1);
    EXPECT_EQ(Values(v, 5), (std::vector<int64_t>{-75, 0, 45, 105, 0}));
}

// With a reset the runs after the first take up to half of the samples, one for each
// output phase 0..N-2, run p taking p samples and then four output periods (N = 4,
// latency 2 and 3 taps settle within 2 + 3 - 1 = 4 samples: one period, and three more);
// each run's outputs restart from the history: its first output, at its sample p,
// shows y[p - 2] of the run alone.
TEST(ReferenceModel, RunsAfterAResetCoverEveryOutputPhase) {
    DesignParameters p = Filter({3, -5, 7}, -8, 7);
    p.Decimation = 4;
    sim::FillDerived(p);
    const TestVectors v = MakeTestVectors(p, 2, 0, 400, true, true);
    ASSERT_EQ(v.Runs.size(), 4u);
    EXPECT_EQ(v.Runs[0].Phase, 3);
    int64_t start = v.Runs[1].Start;
    for (int64_t phase = 0; phase < 3; ++phase) {
        const TestRun& r = v.Runs[static_cast<size_t>(phase + 1)];
        EXPECT_EQ(r.Phase, phase);
        EXPECT_EQ(r.Start, start);
        start += phase + 16;
        const ExpectedOutput& first = v.Outputs[static_cast<size_t>(r.FirstOutput)];
        EXPECT_EQ(first.Sample, r.Start + phase);
        // y[phase - 2] of the run: the history (0) before its first sample.
        int64_t y = 0;
        const int64_t m = phase - 2;
        for (int64_t i = 0; i < 3; ++i)
            if (m - i >= 0)
                y += std::vector<int64_t>{3, -5, 7}[static_cast<size_t>(i)] *
                     v.Samples[static_cast<size_t>(r.Start + m - i)];
        EXPECT_EQ(static_cast<int64_t>(first.Value), y) << phase;
    }
    EXPECT_EQ(start, 400);
    // Without a reset there is one run; without asking, too.
    EXPECT_EQ(MakeTestVectors(p, 2, 0, 400, false, true).Runs.size(), 1u);
    EXPECT_EQ(MakeTestVectors(p, 2, 0, 400, true).Runs.size(), 1u);
}

TEST(ReferenceModel, LatencyShiftsWhatAnOutputShows) {
    DesignParameters p = Filter({3, -5, 7}, -8, 7);
    const TestVectors late = MakeTestVectors(p, 2, 0, 200, true);
    // Two samples late: the first two outputs show the rest before the impulse.
    EXPECT_EQ(Values(late, 5), (std::vector<int64_t>{0, 0, -24, 40, -56}));
    // Without a reset, the first compared output is the first whose taps all saw a
    // driven sample: y[2] at sample 4.
    const TestVectors noReset = MakeTestVectors(p, 2, 0, 200, false);
    EXPECT_EQ(noReset.CheckFrom, 4);
}

TEST(ReferenceModel, RestsAtTheInRangeValueNearestToZero) {
    const DesignParameters p = Filter({2, 1, 1}, 100, 103);
    const ReferenceModel model(p);
    EXPECT_EQ(model.HistorySample(), 100);
    const TestVectors v = MakeTestVectors(p, 0, 0, 100, true);
    // Impulse 103 over a rest of 100: 2*103 + 100 + 100, then 200 + 103 + 100, ...
    EXPECT_EQ(Values(v, 4), (std::vector<int64_t>{406, 403, 403, 400}));
    EXPECT_EQ(ReferenceModel(Filter({1}, -9, -3)).HistorySample(), -3);
}

TEST(ReferenceModel, StimulusReachesTheLargestAndSmallestSum) {
    // 40·127 + 70·128 + 40·127 = 19120 and -(40·128 + 70·127 + 40·128) = -19130; with
    // decimation 3 and a latency of 2 the windows must still end on output samples.
    DesignParameters p = Filter({40, -70, 40}, -128, 127);
    p.Decimation = 3;
    const TestVectors v = MakeTestVectors(p, 2, 0, 300, true);
    int64_t lo = 0, hi = 0;
    for (const ExpectedOutput& o : v.Outputs) {
        lo = std::min<int64_t>(lo, static_cast<int64_t>(o.Value));
        hi = std::max<int64_t>(hi, static_cast<int64_t>(o.Value));
    }
    EXPECT_EQ(hi, 19120);
    EXPECT_EQ(lo, -19130);
    for (int64_t x : v.Samples) {
        EXPECT_GE(x, -128);
        EXPECT_LE(x, 127);
    }
}

TEST(ReferenceModel, ProcessesTheOutputLikeTheOutputStage) {
    struct Row {
        const char* What;
        int64_t StripLsbs;
        bool Round;
        int64_t StripMsbs;
        bool Saturate;
        int64_t Sum;
        int64_t Expected;
    };
    // {40,-70,40} over -128..127: -19130..19120, 16 bits (2·19129 + 1 < 2^16).
    const Row rows[] = {
        {"exact", 0, false, 0, false, -19130, -19130},
        {"rounding 3: (1000 + 4) >> 3", 3, true, 0, false, 1000, 125},
        {"rounding 3: (-13 + 4) >> 3 floors", 3, true, 0, false, -13, -2},
        {"truncation 3 floors", 3, false, 0, false, -1, -1},
        {"saturation at 2^8 - 1", 3, true, 4, true, 5000, 255},
        {"saturation at -2^8", 3, true, 4, true, -5000, -256},
        {"wrap: 625 - 512", 3, true, 4, false, 5000, 113},
        {"wrap: -625 + 512", 3, true, 4, false, -5004, -113},
    };
    for (const Row& r : rows) {
        DesignParameters p = Filter({40, -70, 40}, -128, 127);
        p.StripLsbs = r.StripLsbs;
        p.RoundOutput = r.Round;
        p.StripMsbs = r.StripMsbs;
        p.SaturateOutput = r.Saturate;
        const ReferenceModel model(p);
        EXPECT_EQ(model.Coding(), OutputCoding::TwosComplement);
        EXPECT_EQ(model.OutputWidth(), 16 - r.StripLsbs - r.StripMsbs) << r.What;
        EXPECT_EQ(static_cast<int64_t>(model.PortValue(model.FullPrecision(r.Sum))), r.Expected)
            << r.What;
    }
    // Never positive: -(5+9+5)·200 = -3800 .. -19, 12 bits without the sign; saturated
    // to 10 bits after 2 LSBs, the port reads -1024 .. -1.
    DesignParameters neg = Filter({-5, -9, -5}, 1, 200);
    neg.StripLsbs = 2;
    neg.StripMsbs = 2;
    neg.SaturateOutput = true;
    const ReferenceModel model(neg);
    EXPECT_EQ(model.Coding(), OutputCoding::NegativeOnly);
    EXPECT_EQ(model.OutputWidth(), 8);
    EXPECT_EQ(static_cast<int64_t>(model.PortValue(-3800)), -256);
    EXPECT_EQ(model.Bits(-1), 255u);
    EXPECT_EQ(static_cast<int64_t>(model.ValueOf(0)), -256);
}

// 1,256 with 8 LSBs truncated over 0..255: floor((x[n] + 256·x[n-1]) / 256) = x[n-1],
// so the module shows y[n+1] = x[n] once it has taken x[n] (latency -1). The output at
// the last sample sums a sample never taken, which cannot change it.
TEST(ReferenceModel, ANegativeLatencyShowsTheOutputThatTheTakenSamplesDecide) {
    DesignParameters p = Filter({1, 256}, 0, 255);
    p.StripLsbs = 8;
    p.RoundOutput = false;
    sim::FillDerived(p);
    const TestVectors v = MakeTestVectors(p, -1, 0, 300, false);
    ASSERT_EQ(v.Outputs.size(), 300u);
    EXPECT_EQ(v.CheckFrom, 0); // y[1] = x[0] needs no sample before the first
    for (size_t k = 0; k < v.Outputs.size(); ++k)
        ASSERT_EQ(static_cast<int64_t>(v.Outputs[k].Value), v.Samples[k]) << k;
}

// Every decimation ends: the stimulus fills exactly the samples asked for, in range,
// and the outputs are those at every N-th sample, however large N is.
TEST(ReferenceModel, AnyDecimationGivesItsOutputsInBoundedWork) {
    const int64_t huge[] = {1999,
                            2000,
                            2001,
                            (int64_t{1} << 31) + 1,
                            int64_t{1} << 62,
                            std::numeric_limits<int64_t>::max()};
    for (int64_t n : huge) {
        for (int64_t latency : {int64_t{0}, int64_t{7}, int64_t{-1}}) {
            DesignParameters p = Filter({3, -5, 7, 0, 2}, -100, 100);
            p.Decimation = n;
            p.StripLsbs = 2;
            sim::FillDerived(p);
            const TestVectors v = MakeTestVectors(p, latency, 0, 2000, true);
            ASSERT_EQ(v.Samples.size(), 2000u) << n;
            for (int64_t x : v.Samples) ASSERT_TRUE(x >= -100 && x <= 100) << n;
            const size_t outputs = n <= 2000 ? static_cast<size_t>((2000 - n) / n + 1) : 0;
            ASSERT_EQ(v.Outputs.size(), outputs) << n;
            if (outputs > 0) {
                EXPECT_EQ(v.Outputs[0].Sample, n - 1);
            }
        }
    }
    // No output within the samples: the message says how many would give one.
    DesignParameters p = Filter({1, 2, 1}, 0, 255);
    p.OutputFile = "smooth.v";
    p.Decimation = int64_t{1} << 62;
    try {
        MakeTestbenchFiles(p, 0, 0, 2000);
        ADD_FAILURE() << "a testbench that compares nothing was made";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("at least 4611686018427387904 are needed"),
                  std::string::npos)
            << e.what();
    }
}

// Each non-zero tap meets, at some output edge, every input value with a single 1 bit
// and with a single 0 bit (16-bit port over 0..65535: 1, 2, ..., 32768 and 65534,
// 65533, ..., 32767) and both range ends, with and without decimation and latency.
TEST(ReferenceModel, EveryTapMeetsTheWalkingBitsAndTheRangeEnds) {
    std::vector<int64_t> patterns{0, 65535};
    for (int b = 0; b < 16; ++b) {
        patterns.push_back(int64_t{1} << b);
        patterns.push_back(65535 - (int64_t{1} << b));
    }
    const std::vector<int64_t> c{3, -5, 7, 0, 2};
    for (int64_t n : {1, 3}) {
        for (int64_t latency : {0, 2}) {
            DesignParameters p = Filter(c, 0, 65535);
            p.Decimation = n;
            sim::FillDerived(p);
            const TestVectors v = MakeTestVectors(p, latency, 0, 2000, true);
            for (size_t tap = 0; tap < c.size(); ++tap) {
                if (c[tap] == 0) continue;
                for (int64_t want : patterns) {
                    bool met = false;
                    for (const ExpectedOutput& o : v.Outputs) {
                        const int64_t k = o.Sample - latency - static_cast<int64_t>(tap);
                        met = met || (k >= 0 && v.Samples[static_cast<size_t>(k)] == want);
                    }
                    EXPECT_TRUE(met) << "tap " << tap << " never meets " << want << " (decimation "
                                     << n << ", latency " << latency << ")";
                }
            }
        }
    }
}

// With 6 LSBs rounded away, an output changes with an error of one LSB of the sum only
// when the sum lies at a rounding step: (sum + 32) mod 64 is 63 or 0. Random samples
// put 1 output in 32 there; the stimulus puts many more, counted here with the sum
// worked out apart from the model.
TEST(ReferenceModel, ManyOutputsLieAtARoundingStep) {
    const std::vector<int64_t> c{3, -5, 7};
    for (int64_t n : {1, 2}) {
        DesignParameters p = Filter(c, -2048, 2047);
        p.Decimation = n;
        p.StripLsbs = 6;
        p.RoundOutput = true;
        sim::FillDerived(p);
        const TestVectors v = MakeTestVectors(p, 1, 0, 2000, true);
        size_t atStep = 0;
        for (const ExpectedOutput& o : v.Outputs) {
            int64_t sum = 32;
            for (size_t i = 0; i < c.size(); ++i) {
                const int64_t k = o.Sample - 1 - static_cast<int64_t>(i);
                sum += c[i] * (k < 0 ? 0 : v.Samples[static_cast<size_t>(k)]);
            }
            const int64_t r = ((sum % 64) + 64) % 64;
            if (r == 0 || r == 63) ++atStep;
        }
        EXPECT_GE(atStep * 5, v.Outputs.size()) << atStep << " of " << v.Outputs.size();
    }
}

// Random parameter sets: the engine model and the suite's model agree on the port and
// on every processed value.
TEST(ReferenceModel, AgreesWithTheSimulationSuitesModel) {
    std::mt19937_64 rng(20261217);
    auto uni = [&rng](int64_t a, int64_t b) {
        return std::uniform_int_distribution<int64_t>(a, b)(rng);
    };
    int checked = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<int64_t> c;
        for (int64_t i = uni(1, 9); i > 0; --i) c.push_back(uni(-300, 300));
        int64_t lo = uni(-2000, 2000);
        int64_t hi = uni(-2000, 2000);
        DesignParameters p = Filter(c, lo, hi);
        p.AddTerm = uni(-100, 100);
        p.DcGainFactor = 0.25 * static_cast<double>(uni(-4, 4));
        sim::FillDerived(p);
        if (p.FullWidth < 2) continue;
        p.StripLsbs = uni(0, p.FullWidth - 1);
        p.StripMsbs = uni(0, p.FullWidth - 1 - p.StripLsbs);
        p.RoundOutput = uni(0, 1);
        p.SaturateOutput = uni(0, 1);
        sim::FillDerived(p);
        const sim::OutputModel theirs(p);
        if (theirs.Width() < 1) continue;
        const ReferenceModel ours(p);
        ASSERT_EQ(ours.OutputWidth(), theirs.Width());
        ASSERT_EQ(ours.Wraps(), theirs.Wraps());
        const sim::Wide span = theirs.Range().Max - theirs.Range().Min;
        for (int k = 0; k < 20; ++k) {
            const sim::Wide sum =
                uni(-2 * static_cast<int64_t>(span), 2 * static_cast<int64_t>(span));
            ASSERT_EQ(ours.PortValue(ours.FullPrecision(sum)),
                      theirs.Processed(theirs.FullPrecision(sum)));
            ++checked;
        }
    }
    EXPECT_GT(checked, 3000);
}

// Without a reset, y[2] is the first output whose three taps all see driven samples:
// two samples compare nothing, three compare one output. With a reset, two samples make
// two runs of one sample, each after its reset: two outputs and two reset values.
TEST(TestbenchFiles, SayHowManySamplesAnOutputNeeds) {
    DesignParameters p = Filter({1, 2, 1}, 0, 255);
    p.OutputFile = "smooth.v";
    try {
        MakeTestbenchFiles(p, 0, 0, 2);
        ADD_FAILURE() << "a testbench that compares nothing was made";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("at least 3 are needed"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(MakeTestbenchFiles(p, 0, 0, 3).Outputs, 1);
    p.ResetName = "reset_n";
    EXPECT_EQ(MakeTestbenchFiles(p, 0, 0, 2).Outputs, 4);
}

// The vector files take no latency: line i of the outputs is y[N(i+1) - 1] over the
// input lines as one stream after a zero history, whatever the latency and the
// testbench's own resets; here 3,-5,7 over 0..15 (exact: 150 at most, -75 at least, a
// 9-bit two's complement port), decimation 2, latencies 0, 3 and -1.
TEST(TestbenchFiles, VectorsAreTheFilterOverTheInputLines) {
    DesignParameters p = Filter({3, -5, 7}, 0, 15);
    p.Decimation = 2;
    p.OutputFile = "v.v";
    p.ResetName = "reset_n";
    sim::FillDerived(p);
    for (int64_t latency : {0, 3, -1}) {
        const TestbenchFiles f = MakeTestbenchFiles(p, latency, 0, 60);
        std::vector<int64_t> x, y;
        for (size_t at = 0; at < f.InputHex.size(); at = f.InputHex.find('\n', at) + 1)
            x.push_back(std::stoll(f.InputHex.substr(at, 1), nullptr, 16));
        for (size_t at = 0; at < f.OutputHex.size(); at = f.OutputHex.find('\n', at) + 1) {
            const int64_t bits = std::stoll(f.OutputHex.substr(at, 3), nullptr, 16);
            y.push_back(bits >= 256 ? bits - 512 : bits);
        }
        ASSERT_EQ(x.size(), 60u);
        ASSERT_EQ(y.size(), 30u);
        auto at = [&x](int64_t n) { return n < 0 ? 0 : x[static_cast<size_t>(n)]; };
        for (int64_t i = 0; i < 30; ++i) {
            const int64_t m = 2 * (i + 1) - 1;
            EXPECT_EQ(y[static_cast<size_t>(i)], 3 * at(m) - 5 * at(m - 1) + 7 * at(m - 2))
                << "line " << i << ", latency " << latency;
        }
    }
}

TEST(TestbenchWriter, WritesHexLinesAsWideAsThePort) {
    EXPECT_EQ(HexLines({0x1f, 0x3}, 7, true), "1f\n03\n");
    EXPECT_EQ(HexLines({1, 0}, 1, false), "1\r\n0\r\n");
    EXPECT_EQ(HexLines({~uint64_t{0}}, 64, true), "ffffffffffffffff\n");
}

} // namespace
} // namespace corvane
