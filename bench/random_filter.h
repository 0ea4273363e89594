#pragma once
// Random filters for the benchmarks: `taps` coefficients of `bits` bits on a 16-bit
// signed input, with the derived output widths filled in as the validation would.

#include <algorithm>
#include <cstdint>
#include <random>

#include "params/design_parameters.h"

namespace corvane::bench {

inline DesignParameters RandomFilter(int taps, int bits, uint64_t seed) {
    std::mt19937_64 rng(seed);
    DesignParameters p;
    const int64_t span = int64_t{1} << (bits - 1);
    for (int i = 0; i < taps; ++i) {
        p.Coefficients.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * span)) -
                                 span);
    }
    for (int64_t c : p.Coefficients) (c < 0 ? p.NegCoefSum : p.PosCoefSum) += c;
    p.DcGain = p.NegCoefSum + p.PosCoefSum;
    p.InputMin = -32768;
    p.InputMax = 32767;
    const int64_t hi = p.NegCoefSum * p.InputMin + p.PosCoefSum * p.InputMax;
    const int64_t lo = p.NegCoefSum * p.InputMax + p.PosCoefSum * p.InputMin;
    auto bitLength = [](int64_t v) {
        uint8_t n = 0;
        for (; v > 0; v >>= 1) ++n;
        return n;
    };
    p.OutputSigned = true;
    p.OutputMixedSign = hi >= 0;
    p.MaxBits = bitLength(hi);
    p.MinBits = bitLength(-lo - 1);
    p.FullWidth = bitLength(2 * std::max(-lo - 1, hi) + 1);
    p.Decimation = 1;
    p.MaxLevels = 30;
    p.ClockName = "clk";
    p.InputName = "in";
    p.OutputName = "out";
    return p;
}

} // namespace corvane::bench
