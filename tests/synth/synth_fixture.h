/*
 * Fills a DesignParameters from a FilterSpec, computing the derived fields itself with 128-bit
 * arithmetic: coefficient sums, DC gain and term, the output's extremes, its signedness and its
 * bit widths. BitLength gives each width, and values outside int64 are clamped before it is taken.
 */
#pragma once
// Parameter sets for engine tests, with the derived fields computed here from the
// definitions (independently of the validation code).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "params/design_parameters.h"

namespace corvane::testing {

// Number of bits in a positive value; zero or a negative value gives 0, e.g. 5 gives 3.
inline int BitLength(int64_t x) {
    int n = 0;
    while (x > 0) {
        x = static_cast<int64_t>(static_cast<uint64_t>(x) >> 1);
        ++n;
    }
    return n;
}

// Defaults describe an unsigned 8-bit input (0..255) with rounding and saturation on and nothing
// stripped.
struct FilterSpec {
    std::vector<int64_t> Coefficients;
    int64_t InputMin = 0;
    int64_t InputMax = 255;
    int64_t AddTerm = 0;
    double DcGainFactor = 0.0;
    int64_t StripLsbs = 0;
    bool Rounding = true;
    int64_t StripMsbs = 0;
    bool Saturate = true;
    double InternalStripRatio = 0.0;
};

inline DesignParameters MakeParameters(const FilterSpec& f) {
    DesignParameters p;
    p.Coefficients = f.Coefficients;
    // Negative coefficients add into NegCoefSum; all others, zeros included, into PosCoefSum.
    for (int64_t c : f.Coefficients) (c < 0 ? p.NegCoefSum : p.PosCoefSum) += c;
    p.DcGain = p.NegCoefSum + p.PosCoefSum;
    p.DcGainFactor = f.DcGainFactor;
    p.DcTerm = static_cast<int64_t>(std::nearbyint(static_cast<long double>(p.DcGain) *
                                                   static_cast<long double>(f.DcGainFactor)));
    p.AddTerm = f.AddTerm;
    p.InputMin = f.InputMin;
    p.InputMax = f.InputMax;
    p.StripLsbs = f.StripLsbs;
    p.StripMsbs = f.StripMsbs;
    p.RoundOutput = f.Rounding;
    p.SaturateOutput = f.Saturate;
    p.InternalStripRatio = f.InternalStripRatio;
    p.Decimation = 1;
    p.MaxLevels = 30;
    // Exact arithmetic; a range beyond 64 bits saturates (the engine must refuse it).
    using Wide = __int128;
    auto clamp = [](Wide v) {
        return static_cast<int64_t>(std::clamp<Wide>(v, INT64_MIN, INT64_MAX));
    };
    Wide offset = static_cast<Wide>(p.AddTerm) + p.DcTerm;
    // Rounding adds half the weight of the stripped bits, e.g. StripLsbs 3 adds 4.
    if (p.RoundOutput && p.StripLsbs > 0) offset += int64_t{1} << (p.StripLsbs - 1);
    // Coefficient 3 on 0..15 gives hi 45 and lo 0, so MaxBits is 6.
    Wide hi = static_cast<Wide>(p.NegCoefSum) * p.InputMin +
              static_cast<Wide>(p.PosCoefSum) * p.InputMax + offset;
    Wide lo = static_cast<Wide>(p.NegCoefSum) * p.InputMax +
              static_cast<Wide>(p.PosCoefSum) * p.InputMin + offset;
    if (lo > hi) std::swap(lo, hi);
    p.OutputSigned = lo < 0;
    p.OutputMixedSign = p.OutputSigned && hi >= 0;
    // Mixed sign doubles the larger magnitude and adds one to leave room for a sign bit:
    // coefficient 1 on -128..127 gives 255, a width of 8.
    const Wide m = !p.OutputSigned ? hi : (hi < 0 ? -lo - 1 : 2 * std::max(-lo - 1, hi) + 1);
    p.FullWidth = static_cast<uint8_t>(BitLength(clamp(m)));
    p.MaxBits = static_cast<uint8_t>(BitLength(clamp(hi)));
    // When lo is not negative, -lo - 1 is negative and MinBits is 0.
    p.MinBits = static_cast<uint8_t>(BitLength(clamp(-lo - 1)));
    p.ClockName = "clk";
    p.InputName = "in";
    p.OutputName = "out";
    return p;
}

} // namespace corvane::testing
