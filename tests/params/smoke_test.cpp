/*
 * Checks that Clear zeroes both the flip-flop cell count and the per-kind rate count after an Add.
 */
#include <gtest/gtest.h>

#include "params/design_parameters.h"

TEST(CostCounters, ClearResetsBothArrays) {
    corvane::CostCounters c;
    c.Add(corvane::kFlipFlop, 3, 6);
    c.Clear();
    EXPECT_EQ(c.FfCells(), 0);
    EXPECT_EQ(c.RateCells[corvane::kFlipFlop], 0);
}
