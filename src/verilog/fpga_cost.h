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

// From every adder instance and every register bit of the module.
FpgaCostEstimate EstimateFpgaCost(const std::vector<AdderInstance>& adders, int64_t flipFlops);

} // namespace corvane
