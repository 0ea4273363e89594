#include "timing/stage_placement.h"

#include <algorithm>
#include <stdexcept>

namespace corvane {

namespace {

// Rank of a partial placement: its cost, then (smaller is better) minus its last stage.
struct Rank {
    int64_t Cost = 0;
    int64_t NegLast = 0;
    bool operator==(const Rank&) const = default;
    bool operator<(const Rank& o) const {
        return Cost != o.Cost ? Cost < o.Cost : NegLast < o.NegLast;
    }
};

} // namespace

std::vector<int64_t> ChooseStagePositions(std::span<const int64_t> crossCount, int64_t maxLevels) {
    if (maxLevels <= 0) throw std::invalid_argument("maxLevels must be positive");
    const int64_t L = crossCount.empty() ? 0 : static_cast<int64_t>(crossCount.size()) - 1;
    const int64_t M = maxLevels;
    const int64_t q = L / M;
    if (q == 0) return {};

    // With every stage at its latest place k*M the last segment is (L mod M) + 1 long;
    // the r0 levels still allowed there are all the freedom there is, so stage k can only
    // stand in [k*M - r0, k*M].
    const int64_t r0 = M - 1 - (L % M);
    const int64_t width = r0 + 1;
    auto lo = [&](int64_t k) { return k * M - r0; };
    auto cc = [&](int64_t p) { return crossCount[static_cast<size_t>(p)]; };

    // best[k][i]: the best rank of stages k..q with stage k at lo(k) + i.
    std::vector<Rank> best(static_cast<size_t>(q * width));
    auto at = [&](int64_t k, int64_t i) -> Rank& {
        return best[static_cast<size_t>((k - 1) * width + i)];
    };
    for (int64_t i = 0; i < width; ++i) {
        const int64_t p = lo(q) + i;
        at(q, i) = Rank{cc(p), -p};
    }
    std::vector<Rank> prefix(static_cast<size_t>(width));
    for (int64_t k = q - 1; k >= 1; --k) {
        // Stage k + 1 may follow stage k at p anywhere from lo(k + 1) up to p + M, and
        // lo(k + 1) <= p + M always: the choice is a prefix of stage k + 1's range.
        for (int64_t i = 0; i < width; ++i) {
            const Rank& r = at(k + 1, i);
            prefix[static_cast<size_t>(i)] = (i == 0 || r < prefix[static_cast<size_t>(i - 1)])
                                                 ? r
                                                 : prefix[static_cast<size_t>(i - 1)];
        }
        for (int64_t i = 0; i < width; ++i) {
            const int64_t p = lo(k) + i;
            const int64_t last = std::min(p + M - lo(k + 1), width - 1);
            Rank r = prefix[static_cast<size_t>(last)];
            r.Cost += cc(p);
            at(k, i) = r;
        }
    }

    // Walk forward taking the latest stage that still reaches the optimum.
    Rank target = at(1, 0);
    for (int64_t i = 1; i < width; ++i) {
        if (at(1, i) < target) target = at(1, i);
    }
    std::vector<int64_t> positions;
    positions.reserve(static_cast<size_t>(q));
    int64_t upper = width - 1; // highest index allowed for the current stage
    for (int64_t k = 1; k <= q; ++k) {
        int64_t chosen = -1;
        for (int64_t i = upper; i >= 0; --i) {
            if (at(k, i) == target) {
                chosen = i;
                break;
            }
        }
        if (chosen < 0) throw std::logic_error("stage placement lost its optimum");
        const int64_t p = lo(k) + chosen;
        positions.push_back(p);
        target.Cost -= cc(p);
        if (k < q) upper = std::min(p + M - lo(k + 1), width - 1);
    }
    return positions;
}

} // namespace corvane
