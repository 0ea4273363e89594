#pragma once
// The sizes and bit positions of the two sample FIFOs: `fastfifo` at the input rate
// and `fifo` / `slowfifo` at the output rate.

#include <cstdint>
#include <vector>

#include "synth/network.h"
#include "timing/network_walk.h"
#include "timing/output_values.h"

namespace corvane {

struct FifoLayout {
    // Per input bit b: the largest fast position of any used copy (-1: none) and the
    // base of its bits in `fastfifo`.
    std::vector<int64_t> FastMax;
    std::vector<int64_t> FastBase;
    // Every (bit, fast position) pair that some used copy reads, ascending by bit and
    // then position, with the largest slow stage and the base of its chain.
    struct Pair {
        int64_t Bit = 0;
        int64_t Fast = 0;
        int64_t MaxStage = 0;
        int64_t Base = 0;
    };
    std::vector<Pair> Pairs;
    int64_t FastFifoBits = 0;
    int64_t FifoBits = 0;
    bool TopBitUsed = false; // some used copy reads bit InputWidth - 1
};

// Sizes the FIFOs from the used copies (`positions` holds their slow stages still,
// Number the fast position) and places every used copy at its bit in `fifo` /
// `slowfifo`. Throws SynthesisError when a size or position leaves the 32-bit range.
FifoLayout LayOutFifos(const Network& net, const NetworkIndex& idx, RegisterPositions& positions,
                       int inputWidth, CancelToken cancel = {});

} // namespace corvane
