// The evaluated network must equal the exact filter sum for every input within the
// range: the independent check of recoding, sharing, heaps and reduction together.

#include <gtest/gtest.h>

#include <random>

#include "synth/build_network.h"
#include "synth/evaluator.h"
#include "synth/recoding.h"
#include "synth_fixture.h"

using namespace corvane;
using corvane::testing::FilterSpec;
using corvane::testing::MakeParameters;

namespace {

// Draws `count` values uniformly from [-2^(bits-1), 2^(bits-1) - 1] with a fixed seed, so every
// run tests the same list; for bits 12 the span is 2048 and the values run from -2048 to 2047.
std::vector<int64_t> RandomCoefficients(int count, int bits, uint64_t seed, bool symmetric) {
    std::mt19937_64 rng(seed);
    std::vector<int64_t> c(static_cast<size_t>(count));
    const int64_t span = int64_t{1} << (bits - 1);
    // rng() % (2 * span) lies in [0, 2 * span - 1], and subtracting span centres it on zero; with
    // bits 32 the modulus is 2^32, which still fits the unsigned arithmetic.
    for (auto& x : c) x = static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * span)) - span;
    if (symmetric) {
        // Mirrors the first half onto the second; for 35 taps, indices 0..16 are copied onto
        // 34..18 and the middle tap 17 keeps its own random value.
        for (int i = 0; i < count / 2; ++i)
            c[static_cast<size_t>(count - 1 - i)] = c[static_cast<size_t>(i)];
    }
    return c;
}

// One row of the exact-sum test; the name labels every failure message.
struct Case {
    const char* name;
    FilterSpec spec;
};

// Only the coefficients and the input range are set; every other field keeps what FilterSpec
// initialises it to.
FilterSpec Spec(std::vector<int64_t> c, int64_t min, int64_t max) {
    FilterSpec s;
    s.Coefficients = std::move(c);
    s.InputMin = min;
    s.InputMax = max;
    return s;
}

// Besides ordinary filters, the list covers zero, constant, reversed and single-sign input ranges,
// and added, DC and rounding constants, so that each term of the exact sum is exercised.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    FilterSpec defaults = Spec({3, 0, -25, 0, 150, 256, 150, 0, -25, 0, 3}, 0, 1);
    defaults.DcGainFactor = -0.5;
    cases.push_back({"window defaults", defaults});
    cases.push_back({"symmetric even, signed input", Spec({1, 2, 3, 3, 2, 1}, -128, 127)});
    cases.push_back({"symmetric odd", Spec({-3, 0, 17, 40, 17, 0, -3}, 0, 255)});
    cases.push_back({"negative and shared", Spec({-7, -14, -5, -5, 3}, 0, 1023)});
    cases.push_back({"zeros inside and at the ends", Spec({0, 0, 5, 0, 0, -9, 0}, -50, 77)});
    cases.push_back({"powers of two", Spec({1, 2, 4, -8, 64, -1024}, 0, 65535)});
    cases.push_back(
        {"20-bit coefficients", Spec(RandomCoefficients(8, 20, 1, false), -32768, 32767)});
    cases.push_back({"32-bit coefficients", Spec(RandomCoefficients(5, 32, 2, false), 0, 255)});
    cases.push_back({"35 symmetric taps", Spec(RandomCoefficients(35, 12, 3, true), -2048, 2047)});
    cases.push_back(
        {"40 taps of 16 bits", Spec(RandomCoefficients(40, 16, 4, false), -30000, 30000)});
    cases.push_back({"negative-only input", Spec({3, -5, 7}, -200, -17)});
    cases.push_back({"constant input", Spec({3, 5}, 42, 42)});
    cases.push_back({"mixed-sign input with offset", Spec({5, 5}, -100, 100)});
    // Min above max: CheckAgainstExact orders the two ends itself, so the range is -7..90.
    cases.push_back({"reversed range", Spec({5, -3, 1}, 90, -7)});
    cases.push_back({"narrow high range", Spec({1}, 100, 103)});
    cases.push_back({"negative-only output", Spec({-3, -1}, 5, 60)});
    cases.push_back({"all coefficients zero", Spec({0, 0, 0}, 0, 255)});
    FilterSpec added = Spec({1, 1}, 0, 15);
    added.AddTerm = 1000;
    added.DcGainFactor = 2.5;
    cases.push_back({"additive and DC terms", added});
    // With three stripped bits the reference adds 2^2 = 4 whenever the parameters ask for rounded
    // output.
    FilterSpec rounding = Spec({7, -13, 21}, -64, 63);
    rounding.StripLsbs = 3;
    cases.push_back({"rounding constant", rounding});
    return cases;
}

// Collected so that the stripping test can compare the largest error with its bound.
struct Checked {
    int64_t worst = 0; // largest |network - exact|
};

// Evaluates the network for `samples` random histories (plus the two extremes)
// and compares the low FullWidth bits with the exact sum.
Checked CheckAgainstExact(const FilterSpec& spec, int samples, int64_t bound, const char* name) {
    // The parameters, run values and network are made just as in corvane_work_probe, so the
    // evaluator checks the network that synthesis produces.
    const DesignParameters p = MakeParameters(spec);
    RunValues v = SetUpRun(p);
    const Network net = BuildNetwork(p, v);
    std::mt19937_64 rng(99);
    const int64_t lo = std::min(spec.InputMin, spec.InputMax);
    const int64_t hi = std::max(spec.InputMin, spec.InputMax);
    // At least one history entry, even when the run has no taps.
    const int taps = std::max(v.Taps, 1);
    const int fw = p.FullWidth;
    Checked result;
    // After the random sample sets come two extremes: s == samples puts hi on every tap with a
    // non-negative coefficient and lo on the rest, which gives the largest sum; s == samples + 1
    // swaps them, which gives the smallest sum.
    for (int s = 0; s < samples + 2; ++s) {
        std::vector<int64_t> history(static_cast<size_t>(taps));
        for (int d = 0; d < taps; ++d) {
            int64_t x;
            if (s == samples) {
                x = p.Coefficients[static_cast<size_t>(v.FirstTap + d)] >= 0 ? hi : lo;
            } else if (s == samples + 1) {
                x = p.Coefficients[static_cast<size_t>(v.FirstTap + d)] >= 0 ? lo : hi;
            } else {
                // Uniform over [lo, hi]; for the constant input 42..42 the modulus is 1 and x is
                // always 42.
                x = lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo + 1));
            }
            history[static_cast<size_t>(d)] = x;
        }
        // Kept in 128 bits, so that sums of 32-bit coefficients times 16-bit inputs over many taps
        // cannot overflow the reference.
        __int128 exact = static_cast<__int128>(p.AddTerm) + p.DcTerm;
        // Half the weight of the lowest stripped bit: StripLsbs 3 adds 4.
        if (p.RoundOutput && p.StripLsbs > 0) exact += int64_t{1} << (p.StripLsbs - 1);
        // History entry d meets coefficient FirstTap + d; only v.Taps products are summed.
        for (int d = 0; d < v.Taps; ++d) {
            exact += static_cast<__int128>(p.Coefficients[static_cast<size_t>(v.FirstTap + d)]) *
                     history[static_cast<size_t>(d)];
        }
        const uint64_t bits = EvaluateOutput(net, v, history);
        // Read the low FullWidth bits as the output format does.
        const uint64_t mask = fw >= 64 ? ~uint64_t{0} : (uint64_t{1} << fw) - 1;
        __int128 got = static_cast<__int128>(bits & mask);
        // Mixed-sign output is two's complement: with fw 4 the bits 1110 read 14 - 16 = -2. Signed
        // output that is not mixed is always negative, so 2^fw is subtracted every time: 0010
        // reads 2 - 16 = -14.
        if (p.OutputMixedSign && fw > 0 && ((bits >> (fw - 1)) & 1u)) {
            got -= static_cast<__int128>(1) << fw;
        } else if (p.OutputSigned && !p.OutputMixedSign) {
            got -= static_cast<__int128>(1) << fw;
        }
        const __int128 error = got > exact ? got - exact : exact - got;
        // Stops at the first sample set outside the bound, so each case reports one failure at
        // most.
        if (error > bound) {
            ADD_FAILURE() << name << ": sample set " << s << " got " << static_cast<int64_t>(got)
                          << " expected " << static_cast<int64_t>(exact);
            return result;
        }
        result.worst = std::max(result.worst, static_cast<int64_t>(error));
    }
    return result;
}

} // namespace

TEST(NetworkEvaluation, EqualsTheExactFilterSum) {
    // Bound 0: 300 random sample sets and both extremes must match the exact sum bit for bit.
    for (const Case& c : Cases()) CheckAgainstExact(c.spec, 300, 0, c.name);
}

TEST(NetworkEvaluation, InternalStrippingStaysWithinTheDroppedBits) {
    struct StripCase {
        const char* name;
        FilterSpec spec;
    };
    std::vector<StripCase> cases;
    // Every spec is made once with rounding and once with truncation.
    for (bool rounding : {true, false}) {
        FilterSpec a = Spec(RandomCoefficients(35, 14, 5, true), -100, 100);
        a.StripLsbs = 10;
        a.Rounding = rounding;
        a.InternalStripRatio = 5.92;
        cases.push_back({rounding ? "35 taps, rounding" : "35 taps, truncation", a});
        FilterSpec b = Spec({1000, 3000, 5000, 3000, 1000}, 0, 4095);
        b.StripLsbs = 12;
        b.Rounding = rounding;
        b.InternalStripRatio = 1.0;
        cases.push_back({rounding ? "unsigned, rounding" : "unsigned, truncation", b});
        FilterSpec c = Spec({-1000, -3000, -5000}, 3, 200);
        c.StripLsbs = 9;
        c.Rounding = rounding;
        c.InternalStripRatio = 1.0;
        cases.push_back({rounding ? "negative-only, rounding" : "negative-only, truncation", c});
        // The subtracted part's exact range shares high bits; the dropped bits must
        // not let its sum fall below them.
        FilterSpec d = Spec({-6, -7}, -178, -120);
        d.StripLsbs = 6;
        d.Rounding = rounding;
        d.InternalStripRatio = 0.5;
        cases.push_back({rounding ? "raised low end, rounding" : "raised low end, truncation", d});
    }
    for (const StripCase& c : cases) {
        const DesignParameters p = MakeParameters(c.spec);
        const RunValues v = SetUpRun(p);
        // With no internal stripping the bound below would be 0, and the case would not test
        // stripping at all.
        ASSERT_GT(v.InternalStrip, 0) << c.name;
        // Each placed digit drops at most 2^strip - 1; recoding and sharing never
        // place more digits than the coefficients' signed-digit weights add up to.
        int64_t digits = 0;
        // Each character of a recoded string is one nonzero digit, so this totals the digits over
        // all coefficients.
        for (int64_t coefficient : p.Coefficients) {
            digits += static_cast<int64_t>(RecodeCoefficient(coefficient).size());
        }
        // For example, 6 digits with InternalStrip 4 give a bound of 6 * (16 - 1) = 90.
        const int64_t bound = digits * ((int64_t{1} << v.InternalStrip) - 1);
        const Checked checked = CheckAgainstExact(c.spec, 400, bound, c.name);
        EXPECT_LE(checked.worst, bound) << c.name;
    }
}
