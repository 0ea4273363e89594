#pragma once
// The input sample that the history before a reset stands for: every register of a
// module starts as if all past samples had been this value, and the reference model
// and the testbench assume the same past.

#include <algorithm>
#include <cstdint>

#include "params/design_parameters.h"

namespace corvane {

// 0, or the in-range value nearest to it (either order of the range's ends).
inline int64_t RestSample(const DesignParameters& params) {
    const int64_t lo = std::min(params.InputMin, params.InputMax);
    const int64_t hi = std::max(params.InputMin, params.InputMax);
    return std::clamp<int64_t>(0, lo, hi);
}

} // namespace corvane
