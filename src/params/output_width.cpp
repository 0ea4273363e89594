#include "params/output_width.h"

#include <algorithm>

#include "params/control_model.h"

namespace corvane {

OutputWidthChoice StripForOutputWidth(const DesignParameters& params, int64_t width) {
    // A scratch model holding only what the range needs, so that the widths come from
    // exactly the arithmetic that validates a typed stripping.
    ControlModel scratch;
    DesignParameters& p = scratch.Params;
    p.NegCoefSum = params.NegCoefSum;
    p.PosCoefSum = params.PosCoefSum;
    p.InputMin = params.InputMin;
    p.InputMax = params.InputMax;
    p.AddTerm = params.AddTerm;
    p.DcTerm = params.DcTerm;
    p.RoundOutput = params.RoundOutput;

    OutputWidthChoice choice;
    // A range is at most 62 bits wide, so no stripping beyond that leaves a bit.
    for (int64_t lsbs = 0; lsbs < 63; ++lsbs) {
        p.StripLsbs = lsbs;
        if (!scratch.ComputeOutputRange()) break;
        const int64_t left = int64_t{p.FullWidth} - params.StripMsbs - lsbs;
        if (left < 1) {
            // Without rounding fewer bits are left with every LSB stripped; with it, the
            // half added may still widen the range, so keep looking while it can.
            if (!p.RoundOutput) break;
            continue;
        }
        if (left == width && !choice.StripLsbs) choice.StripLsbs = lsbs;
        auto& runs = choice.Reachable;
        bool placed = false;
        for (auto& run : runs) {
            if (left >= run.first && left <= run.second)
                placed = true;
            else if (left == run.first - 1)
                run.first = left, placed = true;
            else if (left == run.second + 1)
                run.second = left, placed = true;
            if (placed) break;
        }
        if (!placed) runs.push_back({left, left});
    }
    // Runs that grew into each other become one.
    auto& runs = choice.Reachable;
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& run : runs) {
        if (!merged.empty() && run.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, run.second);
        else
            merged.push_back(run);
    }
    runs = std::move(merged);
    return choice;
}

std::string ReachableWidthsText(const std::vector<std::pair<int64_t, int64_t>>& reachable) {
    if (reachable.empty()) return "no width";
    std::string text;
    for (size_t i = 0; i < reachable.size(); ++i) {
        if (i > 0) text += " or ";
        const auto [first, last] = reachable[i];
        text += first == last ? std::to_string(first)
                              : std::to_string(first) + " to " + std::to_string(last);
    }
    const bool one = reachable.size() == 1 && reachable[0].first == 1 && reachable[0].second == 1;
    return text + (one ? " bit" : " bits");
}

} // namespace corvane
