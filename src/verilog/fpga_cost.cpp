#include "verilog/fpga_cost.h"

namespace corvane {

namespace {

// The figures of the estimate, per adder of W bits, all in one place. Measured with
// Yosys 0.23 on the word-level trees of bench/fpga (synth_xilinx -nodsp, synth_ice40):
// - xc7: one LUT per bit (the sum bit with the propagate term), and a CARRY4 per four
//   bits of the chain;
// - iCE40: about 1.3 SB_LUT4 per adder bit in these trees (the sum bits, and where the
//   chain is entered or left in the middle of a logic cell), and one SB_CARRY per bit but
//   the top one, whose carry nobody reads.
constexpr double kXc7LutsPerBit = 1.0;
constexpr int64_t kXc7BitsPerCarry4 = 4;
constexpr double kIce40LutsPerBit = 1.3;
constexpr int64_t kIce40UnusedCarries = 1;

int64_t Rounded(double v) {
    return static_cast<int64_t>(v + 0.5);
}

} // namespace

FpgaCostEstimate EstimateFpgaCost(const std::vector<int>& adderWidths, int64_t flipFlops) {
    FpgaCostEstimate e;
    int64_t bits = 0;
    for (int w : adderWidths) {
        if (w <= 0) continue;
        bits += w;
        e.Xc7Carry4 += (w + kXc7BitsPerCarry4 - 1) / kXc7BitsPerCarry4;
        e.Ice40CarryBits += w > kIce40UnusedCarries ? w - kIce40UnusedCarries : 0;
    }
    e.Xc7Luts = Rounded(kXc7LutsPerBit * static_cast<double>(bits));
    e.Ice40Luts = Rounded(kIce40LutsPerBit * static_cast<double>(bits));
    e.Xc7FlipFlops = flipFlops;
    e.Ice40FlipFlops = flipFlops;
    return e;
}

} // namespace corvane
