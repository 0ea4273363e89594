#include "verilog/fpga_cost.h"

#include <algorithm>

namespace corvane {

namespace {

// The figures of the estimate, per adder instance of W bits, all in one place. Measured
// with Yosys 0.23 (synth_xilinx -family xc7 -nodsp, synth_ice40) on single kept adders
// and on whole modules of this target:
// - xc7: one LUT per bit (the sum bit with the propagate term, an inverted subtrahend
//   included), a CARRY4 per four bits of the chain;
// - iCE40: one SB_LUT4 per bit and an SB_CARRY per bit but the top one, whose carry
//   nobody reads; a subtractor needs one more SB_LUT4 per bit but the top one, as
//   SB_CARRY reads its operands directly and the inverted subtrahend needs a LUT.
// - a three-input adder (xc7 family) takes one LUT6_2 per bit, both of its outputs used
//   (O5 the majority passed on, O6 the sum bit on the chain), and a CARRY4 per four bits;
//   Yosys counts the LUT6_2 as one LUT. iCE40 has no such adder: there it counts as two
//   two-input adders, as a behavioural sum would synthesise.
// Flip-flops: every register bit (registers hold only bits that are read).
constexpr int kXc7LutsPerBit = 1;
constexpr int kXc7BitsPerCarry4 = 4;
constexpr int kIce40LutsPerBit = 1;
constexpr int kIce40SubtrahendLutsPerBit = 1; // for W - 1 bits
constexpr int kIce40UnusedCarries = 1;

} // namespace

std::vector<AdderInstance> AdderInstances(const WordNetwork& net,
                                          const std::vector<uint8_t>& live) {
    std::vector<AdderInstance> adders;
    for (size_t i = 0; i < net.Words.size(); ++i) {
        const Word& w = net.Words[i];
        const AdderShape shape = ShapeOf(net, w);
        if (live[i] && shape.Instance)
            adders.push_back({shape.Upper, w.Subtract || w.SubtractC, shape.Ternary});
    }
    return adders;
}

FpgaCostEstimate EstimateFpgaCost(const std::vector<AdderInstance>& adders, int64_t flipFlops) {
    FpgaCostEstimate e;
    for (const AdderInstance& a : adders) {
        const int64_t w = a.Width;
        if (w <= 0) continue;
        e.Xc7Luts += kXc7LutsPerBit * w;
        e.Xc7Carry4 += (w + kXc7BitsPerCarry4 - 1) / kXc7BitsPerCarry4;
        const int64_t ice40Adders = a.Ternary ? 2 : 1;
        e.Ice40Luts += ice40Adders * kIce40LutsPerBit * w;
        if (a.Subtract) e.Ice40Luts += kIce40SubtrahendLutsPerBit * (w - 1);
        e.Ice40CarryBits += ice40Adders * std::max<int64_t>(w - kIce40UnusedCarries, 0);
    }
    e.Xc7FlipFlops = flipFlops;
    e.Ice40FlipFlops = flipFlops;
    return e;
}

} // namespace corvane
