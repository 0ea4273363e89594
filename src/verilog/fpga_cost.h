#pragma once
// What the FPGA target's module takes on two FPGA families, estimated from its structure:
// the widths of its adders and its flip-flops.

#include <cstdint>
#include <vector>

#include "synth/word_network.h"

namespace corvane {

struct FpgaCostEstimate {
    // Xilinx 7 series: 6-input LUTs, CARRY4 blocks (four carry bits each), flip-flops.
    int64_t Xc7Luts = 0;
    int64_t Xc7Carry4 = 0;
    int64_t Xc7FlipFlops = 0;
    // Lattice iCE40: SB_LUT4, SB_CARRY, flip-flops.
    int64_t Ice40Luts = 0;
    int64_t Ice40CarryBits = 0;
    int64_t Ice40FlipFlops = 0;
    // Logic cells (a LUT4, its carry and a flip-flop each) as nextpnr-ice40 packs them.
    int64_t Ice40LogicCells = 0;
};

// One adder instance: its width (the bits on its carry chain), whether it subtracts, and
// whether it adds three words.
struct AdderInstance {
    int Width = 0;
    bool Subtract = false;
    bool Ternary = false; // a three-input adder (xc7: LUT6_2 and CARRY4 instances)
};

// The adder instances of `net` in word order: every adder the output reads (`live`, per
// word) that is written as an instance.
std::vector<AdderInstance> AdderInstances(const WordNetwork& net, const std::vector<uint8_t>& live);

// The logic around the sum at the output: saturation and convergent rounding.
struct FpgaOutputLogic {
    int64_t SaturatedBits = 0; // output bits that a saturation flag can force
    // The columns each flag reduces, the sign column left out (0: no such flag).
    int64_t PositiveFlagBits = 0, NegativeFlagBits = 0;
    bool FlagsReadSign = false; // an output of mixed sign: the flags read its sign bit
    int64_t ConvergentBits = 0; // stripped LSBs whose tie rounds to even
};

// What the estimate counts: the adders, the register bits, the register bits that load a
// LUT's output which nothing else reads (a LUT and its flip-flop share a logic cell), and
// the output logic.
struct FpgaModuleShape {
    std::vector<AdderInstance> Adders;
    int64_t FlipFlops = 0;
    int64_t LutFedFlipFlops = 0;
    FpgaOutputLogic Output;
};

// From every adder instance and every register bit of the module.
FpgaCostEstimate EstimateFpgaCost(const FpgaModuleShape& shape);

} // namespace corvane
