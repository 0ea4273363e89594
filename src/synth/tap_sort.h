#pragma once
// Tap indices in ascending order in work linear in their number: a term that a shared
// pattern spreads over most of a long list touches most of its taps.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

// Sorts `taps` (distinct, each in [0, tapCount)) ascending: a radix sort in passes of 11
// bits, as many as tapCount needs; a short list directly.
inline void SortTaps(std::vector<int32_t>& taps, size_t tapCount) {
    constexpr size_t kShort = 256;
    if (taps.size() <= kShort) {
        std::sort(taps.begin(), taps.end());
        return;
    }
    constexpr int kBits = 11;
    constexpr uint32_t kMask = (uint32_t{1} << kBits) - 1;
    std::vector<int32_t> other(taps.size());
    for (int shift = 0; shift < 31 && (size_t{1} << shift) < tapCount; shift += kBits) {
        std::array<size_t, (size_t{1} << kBits) + 1> start{};
        for (int32_t t : taps) ++start[((static_cast<uint32_t>(t) >> shift) & kMask) + 1];
        for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (int32_t t : taps) other[start[(static_cast<uint32_t>(t) >> shift) & kMask]++] = t;
        taps.swap(other);
    }
}

} // namespace corvane
