#pragma once
// Bit length of a value: how often it can be halved while it stays above 0, that is
// the smallest n with v < 2^n; 0 for 0 and for negative values.

namespace corvane {

constexpr int BitCount(__int128 v) {
    int n = 0;
    while (v > 0) {
        v >>= 1;
        ++n;
    }
    return n;
}

} // namespace corvane
