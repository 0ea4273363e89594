#include "engine/band_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace corvane {
namespace {

using std::numbers::pi;

// |H| by its own summation on a uniform grid of `points` intervals plus the edges: the
// reference the engine's FFT grid is held against.
double DirectMagnitude(const std::vector<double>& taps, double f) {
    double re = 0, im = 0;
    for (size_t n = 0; n < taps.size(); ++n) {
        re += taps[n] * std::cos(2 * pi * f * static_cast<double>(n));
        im -= taps[n] * std::sin(2 * pi * f * static_cast<double>(n));
    }
    return std::hypot(re, im);
}

struct DirectFigures {
    double RippleDb, AttenuationDb;
};

DirectFigures Direct(const std::vector<double>& taps, double pass, double stop, int points) {
    double peak = 0, low = INFINITY, stopPeak = 0;
    for (int k = 0; k <= points; ++k) {
        const double f = 0.5 * k / points;
        const double m = DirectMagnitude(taps, f);
        if (f <= pass) peak = std::max(peak, m), low = std::min(low, m);
        if (f >= stop) stopPeak = std::max(stopPeak, m);
    }
    for (double f : {pass}) {
        const double m = DirectMagnitude(taps, f);
        peak = std::max(peak, m), low = std::min(low, m);
    }
    stopPeak = std::max(stopPeak, DirectMagnitude(taps, stop));
    return {20 * std::log10(peak / low), 20 * std::log10(peak / stopPeak)};
}

// Closed forms of |H|, each falling from 0 to 0.5, so the ripple and the least
// attenuation sit at the band edges, which lie between grid points here: moving averages
// [1, 1] (2 cos(pi f)) and [1, 2, 1] (4 cos^2(pi f)), and the half-band
// [-1, 0, 9, 16, 9, 0, -1], whose |H| = 16 + 18 cos(2 pi f) - 2 cos(6 pi f) has the
// derivative -48 pi sin^3(2 pi f) <= 0.
TEST(BandFigures, MatchClosedForms) {
    struct Case {
        std::vector<double> Taps;
        std::function<double(double)> Magnitude;
    };
    const std::vector<Case> cases = {
        {{1, 1}, [](double f) { return 2 * std::cos(pi * f); }},
        {{3, 3}, [](double f) { return 6 * std::cos(pi * f); }},
        {{1, 2, 1}, [](double f) { return 4 * std::pow(std::cos(pi * f), 2); }},
        {{-1, 0, 9, 16, 9, 0, -1},
         [](double f) { return 16 + 18 * std::cos(2 * pi * f) - 2 * std::cos(6 * pi * f); }},
    };
    for (const Case& c : cases) {
        const double dc = c.Magnitude(0);
        for (auto [pass, stop] : {std::pair{0.1234567, 0.3377}, std::pair{0.01, 0.49},
                                  std::pair{0.2500001, 0.2500002}}) {
            const BandFigures f = ComputeBandFigures(c.Taps, {pass, stop});
            ASSERT_TRUE(f.Defined);
            ASSERT_TRUE(f.RippleDb && f.AttenuationDb);
            EXPECT_NEAR(*f.RippleDb, 20 * std::log10(dc / c.Magnitude(pass)), 1e-9) << pass;
            EXPECT_NEAR(*f.AttenuationDb, 20 * std::log10(dc / c.Magnitude(stop)), 1e-9) << stop;
            EXPECT_NEAR(MagnitudeAt(c.Taps, stop), c.Magnitude(stop), 1e-12 * dc);
        }
    }
}

// Without a pass band the reference is the peak below the stop band; one band alone
// gives one figure.
TEST(BandFigures, OneBandAlone) {
    const BandFigures stopOnly = ComputeBandFigures({1, 1}, {std::nullopt, 0.3});
    EXPECT_FALSE(stopOnly.RippleDb);
    ASSERT_TRUE(stopOnly.AttenuationDb);
    EXPECT_NEAR(*stopOnly.AttenuationDb, -20 * std::log10(std::cos(pi * 0.3)), 1e-9);
    // A high-pass [1, -1]: |H| = 2 sin(pi f), so the peak below 0.3 is at 0.3 itself, and
    // the stop band (rising towards 0.5) is above it: a negative attenuation.
    const BandFigures highPass = ComputeBandFigures({1, -1}, {std::nullopt, 0.3});
    ASSERT_TRUE(highPass.AttenuationDb);
    EXPECT_NEAR(*highPass.AttenuationDb, 20 * std::log10(std::sin(pi * 0.3)), 1e-9);

    const BandFigures passOnly = ComputeBandFigures({1, 2, 1}, {0.2, std::nullopt});
    EXPECT_FALSE(passOnly.AttenuationDb);
    ASSERT_TRUE(passOnly.RippleDb);
    EXPECT_NEAR(*passOnly.RippleDb, -40 * std::log10(std::cos(pi * 0.2)), 1e-9);
    EXPECT_FALSE(ComputeBandFigures({1, 2, 1}, {}).RippleDb);
}

// A zero of |H| inside the pass band makes the ripple unbounded; a stop band where |H|
// is 0 throughout, an unbounded attenuation; an all-zero list, no figure.
TEST(BandFigures, ZerosOfTheResponse) {
    const BandFigures dcZero = ComputeBandFigures({1, -1}, {0.1, 0.2});
    ASSERT_TRUE(dcZero.RippleDb);
    EXPECT_TRUE(std::isinf(*dcZero.RippleDb));
    const BandFigures single = ComputeBandFigures({0, 0}, {0.1, 0.2});
    EXPECT_FALSE(single.Defined);
}

// Zeros between grid points: |H| of [1, -1, 1] is |2 cos(2 pi f) - 1|, 0 at f = 1/6, which
// no grid point of 2^k intervals hits; [1, 1, -1, 2] is that filter times [1, 2] (not
// symmetric), and [1, -2, 3, -2, 1] its square (a double zero, where H does not turn).
// Each is unbounded over a pass band that holds 1/6 and bounded over one that ends short
// of it; a zero just off the unit circle (radius 0.999 at f = 1/6) is a deep but finite
// minimum, the figure of the grid (65,536 intervals here) as before.
TEST(BandFigures, ZerosBetweenGridPoints) {
    const double r = 0.999, cosine = std::cos(2 * pi / 6);
    const std::vector<double> offCircle{1, -2 * r * cosine, r * r};
    for (const std::vector<double>& taps :
         {std::vector<double>{1, -1, 1}, std::vector<double>{1, 1, -1, 2},
          std::vector<double>{1, -2, 3, -2, 1}}) {
        const BandFigures across = ComputeBandFigures(taps, {0.2, 0.3});
        ASSERT_TRUE(across.RippleDb);
        EXPECT_TRUE(std::isinf(*across.RippleDb)) << taps.size() << ": " << *across.RippleDb;
        const BandFigures before = ComputeBandFigures(taps, {0.1, 0.3});
        ASSERT_TRUE(before.RippleDb);
        EXPECT_TRUE(std::isfinite(*before.RippleDb)) << taps.size();
    }
    const BandFigures near = ComputeBandFigures(offCircle, {0.2, 0.3});
    ASSERT_TRUE(near.RippleDb);
    EXPECT_TRUE(std::isfinite(*near.RippleDb));
    EXPECT_NEAR(*near.RippleDb, Direct(offCircle, 0.2, 0.3, 65536).RippleDb, 1e-6);
}

// A half-band filter and a random 41-tap list against the direct summation on a grid
// four times finer than the engine's.
TEST(BandFigures, AgreeWithDirectSummation) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> any(-1, 1);
    std::vector<double> random(41);
    for (double& c : random) c = any(rng);
    random[20] = 8; // a dominant centre keeps the pass band away from zero
    struct Case {
        std::vector<double> Taps;
        double Pass, Stop;
    };
    for (const Case& c : {Case{{-1, 0, 9, 16, 9, 0, -1}, 0.1, 0.4},
                          Case{{-1, 0, 9, 16, 9, 0, -1}, 0.2, 0.3}, Case{random, 0.07, 0.31}}) {
        const BandFigures f = ComputeBandFigures(c.Taps, {c.Pass, c.Stop});
        const DirectFigures d = Direct(c.Taps, c.Pass, c.Stop, 4 * 65536);
        ASSERT_TRUE(f.RippleDb && f.AttenuationDb);
        EXPECT_NEAR(*f.RippleDb, d.RippleDb, 1e-6);
        EXPECT_NEAR(*f.AttenuationDb, d.AttenuationDb, 1e-6);
    }
}

TEST(BandFigures, EdgesInRange) {
    EXPECT_TRUE(BandEdgeInRange(0.25));
    for (double f : {0.0, 0.5, -0.1, 0.7, double(NAN), double(INFINITY)})
        EXPECT_FALSE(BandEdgeInRange(f)) << f;
}

} // namespace
} // namespace corvane
