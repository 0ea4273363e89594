// Convergent rounding in the reference model: hand-worked ties and non-ties, the
// saturation and wrap after it, and the mean error over a long random input measured
// against the exact quotient: rounding half up is biased by half a step of the stripped
// bits (0.5·2^-k output LSB), convergent rounding is not.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <vector>

#include "engine/reference_model.h"
#include "sim/reference_model.h"

namespace corvane {
namespace {

DesignParameters Filter(std::vector<int64_t> coefficients, int64_t lo, int64_t hi,
                        int64_t stripLsbs, bool convergent) {
    DesignParameters p;
    p.Coefficients = std::move(coefficients);
    p.InputMin = lo;
    p.InputMax = hi;
    p.Decimation = 1;
    p.StripLsbs = stripLsbs;
    p.RoundOutput = true;
    p.ConvergentOutput = convergent;
    sim::FillDerived(p);
    return p;
}

TEST(ConvergentRounding, TiesGoToTheEvenNeighbour) {
    struct Row {
        int64_t Sum;
        int64_t StripLsbs;
        int64_t StripMsbs;
        bool Saturate;
        int64_t Expected;
    };
    // {40,-70,40} over -128..127: -19130..19120, 16 bits; Sum / 2^k by hand.
    const Row rows[] = {
        {2, 2, 0, false, 0},       // 0.5
        {6, 2, 0, false, 2},       // 1.5
        {10, 2, 0, false, 2},      // 2.5
        {-2, 2, 0, false, 0},      // -0.5
        {-6, 2, 0, false, -2},     // -1.5
        {5, 2, 0, false, 1},       // 1.25
        {7, 2, 0, false, 2},       // 1.75
        {-7, 2, 0, false, -2},     // -1.75
        {12, 3, 0, false, 2},      // 1.5
        {20, 3, 0, false, 2},      // 2.5
        {2044, 3, 4, true, 255},   // 255.5: 256, saturated to 255
        {-2052, 3, 4, true, -256}, // -256.5: -256
        {4100, 3, 4, false, 0},    // 512.5: 512, wrapped to 0
        {4108, 3, 4, false, 2},    // 513.5: 514, wrapped to 2
    };
    for (const Row& r : rows) {
        DesignParameters p = Filter({40, -70, 40}, -128, 127, r.StripLsbs, true);
        p.StripMsbs = r.StripMsbs;
        p.SaturateOutput = r.Saturate;
        const ReferenceModel model(p);
        EXPECT_EQ(static_cast<int64_t>(model.PortValue(model.FullPrecision(r.Sum))), r.Expected)
            << r.Sum << " / 2^" << r.StripLsbs;
    }
    // Without stripped LSBs nothing is rounded.
    const ReferenceModel exact(Filter({40, -70, 40}, -128, 127, 0, true));
    EXPECT_EQ(static_cast<int64_t>(exact.PortValue(exact.FullPrecision(-19129))), -19129);
}

// Mean of (port value - exact sum / 2^k) in output LSBs over `count` random inputs.
double MeanError(const DesignParameters& p, int count) {
    const ReferenceModel model(p);
    std::mt19937_64 rng(20);
    std::uniform_int_distribution<int64_t> sample(p.InputMin, p.InputMax);
    std::vector<int64_t> x(static_cast<size_t>(count) + p.Coefficients.size());
    for (int64_t& v : x) v = sample(rng);
    const long double step = std::ldexp(1.0L, static_cast<int>(p.StripLsbs));
    long double total = 0;
    for (size_t m = p.Coefficients.size() - 1; m < x.size(); ++m) {
        const Int128 sum = model.FilterSum(x, static_cast<int64_t>(m));
        const Int128 port = model.PortValue(model.FullPrecision(sum));
        total += static_cast<long double>(port) - static_cast<long double>(sum) / step;
    }
    return static_cast<double>(total / static_cast<long double>(count + 1));
}

TEST(ConvergentRounding, IsUnbiasedWhereRoundingHalfUpIsNot) {
    // Odd coefficients and a wide input make every pattern of the low bits about as
    // likely; 100,000 outputs give the mean to about 0.001 LSB.
    const std::vector<int64_t> coefficients{3, -5, 7, 11, 7, -5, 3};
    for (const int64_t k : {1, 3, 5}) {
        const double up = MeanError(Filter(coefficients, -30000, 30000, k, false), 100000);
        const double even = MeanError(Filter(coefficients, -30000, 30000, k, true), 100000);
        const double half = 0.5 * std::ldexp(1.0, -static_cast<int>(k));
        std::cout << "[bias] k=" << k << ": rounding " << up << " LSB, convergent " << even
                  << " LSB\n";
        EXPECT_NEAR(up, half, 0.01) << "k=" << k;
        EXPECT_LE(std::fabs(even), 0.01) << "k=" << k;
    }
}

} // namespace
} // namespace corvane
