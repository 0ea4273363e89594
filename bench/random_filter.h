#pragma once
// Random filters for the benchmarks: `taps` coefficients of `bits` bits on a 16-bit
// signed input, with the derived output widths filled in as the validation would.

#include <cstdint>
#include <random>

#include "params/derive.h"

namespace corvane::bench {

inline DesignParameters RandomFilter(int taps, int bits, uint64_t seed) {
    std::mt19937_64 rng(seed);
    DesignParameters p;
    const int64_t span = int64_t{1} << (bits - 1);
    for (int i = 0; i < taps; ++i) {
        p.Coefficients.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * span)) -
                                 span);
    }
    p.InputMin = -32768;
    p.InputMax = 32767;
    DeriveParameters(p); // 16-bit taps on a 16-bit input stay far below 63 bits
    p.Decimation = 1;
    p.MaxLevels = 30;
    p.ClockName = "clk";
    p.InputName = "in";
    p.OutputName = "out";
    return p;
}

} // namespace corvane::bench
