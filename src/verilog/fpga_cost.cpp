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
// Inputs of one LUT.
constexpr int64_t kXc7LutInputs = 6;
constexpr int64_t kIce40LutInputs = 4;
// nextpnr-ice40 packs a LUT and a flip-flop into one logic cell when the flip-flop loads
// the LUT's output and nothing else reads it; every other LUT and flip-flop takes a cell
// of its own, and an SB_CARRY shares the cell of the LUT that adds the same two bits. The
// constant drivers of the carry chains (0 into an adder's chain, 1 into a subtractor's)
// take a cell each. Measured with nextpnr-ice40 0.4 on modules of this target.
constexpr int64_t kIce40ConstantCells = 2;

// LUTs of `inputs` inputs that reduce `bits` bits to one (AND, OR): a tree.
int64_t ReductionLuts(int64_t bits, int64_t inputs) {
    return bits <= 1 ? 0 : (bits - 2) / (inputs - 1) + 1;
}

// The LUTs of the output logic on a family of `inputs`-input LUTs, as Yosys's ABC maps it:
// - saturation: a LUT per bit that a flag can force, reading the bit, the sign and the
//   flagged columns where they fit; where they do not, each flag's columns are reduced
//   first (to one input per flag);
// - convergent rounding: the tie test over the stripped bits, with the kept LSB it
//   clears, as one reduction.
int64_t OutputLuts(const FpgaOutputLogic& o, int64_t inputs) {
    int64_t luts = 0;
    if (o.SaturatedBits > 0) {
        const int64_t columns = std::max(o.PositiveFlagBits, o.NegativeFlagBits);
        luts += o.SaturatedBits;
        if (1 + (o.FlagsReadSign ? 1 : 0) + columns > inputs)
            luts += ReductionLuts(o.PositiveFlagBits, inputs) +
                    ReductionLuts(o.NegativeFlagBits, inputs);
    }
    if (o.ConvergentBits > 0) luts += ReductionLuts(o.ConvergentBits + 1, inputs);
    return luts;
}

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

FpgaCostEstimate EstimateFpgaCost(const FpgaModuleShape& shape) {
    FpgaCostEstimate e;
    for (const AdderInstance& a : shape.Adders) {
        const int64_t w = a.Width;
        if (w <= 0) continue;
        e.Xc7Luts += kXc7LutsPerBit * w;
        e.Xc7Carry4 += (w + kXc7BitsPerCarry4 - 1) / kXc7BitsPerCarry4;
        const int64_t ice40Adders = a.Ternary ? 2 : 1;
        e.Ice40Luts += ice40Adders * kIce40LutsPerBit * w;
        if (a.Subtract) e.Ice40Luts += kIce40SubtrahendLutsPerBit * (w - 1);
        e.Ice40CarryBits += ice40Adders * std::max<int64_t>(w - kIce40UnusedCarries, 0);
    }
    e.Xc7Luts += OutputLuts(shape.Output, kXc7LutInputs);
    e.Ice40Luts += OutputLuts(shape.Output, kIce40LutInputs);
    e.Xc7FlipFlops = shape.FlipFlops;
    e.Ice40FlipFlops = shape.FlipFlops;
    e.Ice40LogicCells = e.Ice40Luts + shape.FlipFlops -
                        std::min(shape.LutFedFlipFlops, std::min(e.Ice40Luts, shape.FlipFlops)) +
                        (e.Ice40CarryBits > 0 ? kIce40ConstantCells : 0);
    return e;
}

} // namespace corvane
