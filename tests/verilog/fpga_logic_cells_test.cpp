// The iCE40 logic cell estimate on a module small enough to count by hand: y = x[n] +
// 3 x[n-1] over a 4-bit input, registered output. Its sum is two 5-bit adders (s2 = tap1 +
// tap2, s3 = (s2 >> 1) + tap2), so 10 SB_LUT4 and 8 SB_CARRY; nextpnr-ice40 puts a LUT
// and the flip-flop that alone loads its output into one cell, every other LUT and
// flip-flop into a cell of its own, each carry with its adder's LUT, and the chains'
// constant 0 and 1 into a cell each.

#include <gtest/gtest.h>

#include "verilog/run_support.h"

namespace corvane {
namespace {

struct HandPackedCase {
    int64_t Depth;
    int64_t FlipFlops;
    int64_t Shared; // flip-flops loading a LUT's output that nothing else reads
};

// Depth 0: tap1, tap2 (4 bits each) and the 6-bit output register, which loads s3 and
// the bit s2[0] that passes by it: all six share their LUT's cell.
// Depth 1: tap1..tap3, s2_r1 (5 bits, each sharing its LUT's cell), the output register
// (s3 sharing, s2_r1[0] from a flip-flop).
const HandPackedCase kHandPackedCases[] = {{0, 14, 6}, {1, 23, 10}};

TEST(FpgaLogicCells, CountAsHandPackedOnATwoAdderModule) {
    for (const HandPackedCase& c : kHandPackedCases) {
        DesignParameters p = BaseParams({1, 3}, -8, 7);
        SetOutputRange(p, -32, 28);
        p.Target = Target::Fpga;
        p.MaxAdderDepth = c.Depth;
        p.RegisteredOutput = true;
        p.ResetName.clear();
        p.CeInName.clear();
        p.InternalStripRatio = 0.0;
        const RunResult r = Calculate(p);
        ASSERT_TRUE(r.Outcome.Success) << r.Outcome.Message;
        const FpgaCostEstimate& e = r.Outcome.FpgaCost;
        EXPECT_EQ(e.Ice40Luts, 10) << "depth " << c.Depth;
        EXPECT_EQ(e.Ice40CarryBits, 8) << "depth " << c.Depth;
        EXPECT_EQ(e.Ice40FlipFlops, c.FlipFlops) << "depth " << c.Depth;
        EXPECT_EQ(e.Ice40LogicCells, 10 + c.FlipFlops - c.Shared + 2) << "depth " << c.Depth;
    }
}

} // namespace
} // namespace corvane
