#pragma once
// Bit lengths and the 128-bit helpers of the range arithmetic (sums and products of
// 64-bit values are exact in 128 bits).

#include <cstdint>
#include <limits>

namespace corvane {

// Bit length of a value: how often it can be halved while it stays above 0, that is
// the smallest n with v < 2^n; 0 for 0 and for negative values.
constexpr int BitCount(__int128 v) {
    int n = 0;
    while (v > 0) {
        v >>= 1;
        ++n;
    }
    return n;
}

// The bits of `v` from bit `from`, `count` of them (count <= 64), as an unsigned number.
constexpr uint64_t BitsOf(__int128 v, int from, int count) {
    const __int128 shifted = from >= 127 ? (v < 0 ? -1 : 0) : v >> from;
    const auto u = static_cast<uint64_t>(shifted);
    return count >= 64 ? u : u & ((uint64_t{1} << count) - 1);
}

constexpr __int128 Abs128(__int128 v) {
    return v < 0 ? -v : v;
}

constexpr bool FitsInt64(__int128 v) {
    return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

constexpr uint8_t BitLength128(__int128 x) {
    return static_cast<uint8_t>(BitCount(x));
}

} // namespace corvane
