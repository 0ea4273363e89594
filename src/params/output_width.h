#pragma once
// The LSBs to strip for a wanted output width. The full-precision width itself depends
// on the stripping (rounding adds half an output LSB to the range), so every stripping
// is tried with the validation pass's own range arithmetic.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "params/design_parameters.h"

namespace corvane {

struct OutputWidthChoice {
    std::optional<int64_t> StripLsbs; // the fewest LSBs that give the width; nullopt: none does
    // The widths some stripping reaches, as ascending runs [first, last]; empty when the
    // MSBs stripped leave no bit whatever the LSBs.
    std::vector<std::pair<int64_t, int64_t>> Reachable;
};

// `params` must hold validated coefficient sums, input range, additive and DC terms,
// rounding mode and StripMsbs (its StripLsbs is ignored). The output keeps
// FullWidth(L) - StripMsbs - L bits after stripping L LSBs.
OutputWidthChoice StripForOutputWidth(const DesignParameters& params, int64_t width);

// "1 to 17 bits", or "1 to 9 or 11 to 17 bits"; "no width" when nothing is reachable.
std::string ReachableWidthsText(const std::vector<std::pair<int64_t, int64_t>>& reachable);

} // namespace corvane
