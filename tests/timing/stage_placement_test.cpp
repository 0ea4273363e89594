// The stage placement against an exhaustive depth-first search over every legal
// placement, with the cost and tie rules of the pipelining rule.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "timing/stage_placement.h"

namespace corvane {
namespace {

// Stage k starts at its latest boundary and moves earlier while the slack left for the
// segment after the last stage allows; a complete placement replaces the best one when
// it is cheaper, or as cheap with more slack left.
struct Exhaustive {
    const std::vector<int64_t>& Cross;
    int64_t M;
    int64_t Q;
    std::vector<int64_t> Current, Best;
    int64_t BestCost = 0, BestSlack = 0;
    bool Found = false;
    int64_t Visited = 0;

    void Search(int64_t k, int64_t previous, int64_t slack, int64_t cost) {
        if (k > Q) {
            ++Visited;
            if (!Found || cost < BestCost || (cost == BestCost && slack > BestSlack)) {
                Found = true;
                Best = Current;
                BestCost = cost;
                BestSlack = slack;
            }
            return;
        }
        int64_t p = previous + M;
        for (int64_t s = slack; s >= 0; --s, --p) {
            Current[static_cast<size_t>(k - 1)] = p;
            Search(k + 1, p, s, cost + Cross[static_cast<size_t>(p)]);
        }
    }

    std::vector<int64_t> Run() {
        const int64_t L = static_cast<int64_t>(Cross.size()) - 1;
        Q = L / M;
        if (Q == 0) return {};
        Current.assign(static_cast<size_t>(Q), 0);
        Search(1, 0, M - 1 - L % M, 0);
        return Best;
    }
};

TEST(StagePlacement, MatchesExhaustiveSearchOnRandomCases) {
    std::mt19937 rng(12345);
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        const int64_t M = std::uniform_int_distribution<int64_t>(1, 6)(rng);
        const int64_t L = std::uniform_int_distribution<int64_t>(0, 24)(rng);
        // Few distinct values make ties common; some rounds use wide values.
        const int64_t top = round % 3 == 0 ? 1000 : (round % 3 == 1 ? 2 : 0);
        std::vector<int64_t> cross(static_cast<size_t>(L + 1), 0);
        for (int64_t b = 1; b <= L; ++b)
            cross[static_cast<size_t>(b)] = std::uniform_int_distribution<int64_t>(0, top)(rng);
        Exhaustive ex{cross, M, 0, {}, {}, 0, 0, false, 0};
        const std::vector<int64_t> expected = ex.Run();
        EXPECT_EQ(ChooseStagePositions(cross, M), expected)
            << "M " << M << " L " << L << " round " << round;
        if (!expected.empty()) ++compared;
    }
    EXPECT_GT(compared, 2000);
}

TEST(StagePlacement, BoundaryCases) {
    // One level per segment: the only placement is every boundary.
    EXPECT_EQ(ChooseStagePositions(std::vector<int64_t>{0, 5, 1, 9}, 1),
              (std::vector<int64_t>{1, 2, 3}));
    // Equal costs everywhere (limit 3, deepest level 7): latest last stage, then latest first.
    EXPECT_EQ(ChooseStagePositions(std::vector<int64_t>(7, 4), 3), (std::vector<int64_t>{3, 6}));
    // Within the limit: no stage.
    EXPECT_TRUE(ChooseStagePositions(std::vector<int64_t>(3, 1), 3).empty());
    EXPECT_TRUE(ChooseStagePositions(std::vector<int64_t>{}, 3).empty());
    // A cheap early boundary wins over the tie rule.
    EXPECT_EQ(ChooseStagePositions(std::vector<int64_t>{0, 9, 1, 9, 9, 9, 9}, 3),
              (std::vector<int64_t>{2, 5}));
}

TEST(StagePlacement, LongNetworksStayFast) {
    // 200000 boundaries with a limit of 500: the exhaustive search would never end.
    std::vector<int64_t> cross(200001);
    std::mt19937 rng(7);
    for (size_t b = 1; b < cross.size(); ++b) cross[b] = static_cast<int64_t>(rng() % 50);
    const std::vector<int64_t> pos = ChooseStagePositions(cross, 500);
    ASSERT_EQ(pos.size(), 400u);
    int64_t previous = 0;
    for (int64_t p : pos) {
        EXPECT_GT(p, previous);
        EXPECT_LE(p - previous, 500);
        previous = p;
    }
    EXPECT_LE(200001 - previous, 500);
}

} // namespace
} // namespace corvane
