#pragma once
// The register layout of the asic module: the pass after the timing phases that fixes
// where every delayed signal lives. It maps the stages of input bits into FIFO delay a
// second time, lays out the FIFOs, gives every registered signal its bits in
// `pipeline` and numbers the adders; the cost count, the reset values and the writer
// read the result and change nothing.

#include <cstdint>
#include <vector>

#include "synth/network.h"
#include "timing/fifo_layout.h"
#include "timing/network_walk.h"
#include "timing/output_values.h"

namespace corvane {

// One registered signal of the pipeline statement: the chain of `Length` bits that
// ends below bit `Position + Length` of `pipeline`.
struct PipelineChain {
    NodeId Node = kNoNode;
    uint8_t Select = 0;
    bool IsWire = false;
    int64_t Length = 0;
    int64_t Position = 0;
};

struct AsicLayout {
    // Input samples the second FIFO mapping dropped from every path.
    __int128 CommonDelay = 0;
    FifoLayout Fifos;
    // The input's top bit is read inverted (`in_sign_n`): a mixed-sign input range whose
    // top bit some used copy reads.
    bool SignInverter = false;
    int64_t PipelineBits = 0;
    // The registered signals in statement order; kept only for a module text.
    std::vector<PipelineChain> Chains;
    // The register bit of every used output.
    RegisterPositions Positions;
};

// Lays out the registers of a network whose timing phases have run, taking over their
// stage counts: every used output gets its register bit (a FIFO bit for an InputBit
// copy, a `pipeline` bit for any other signal that passes a stage) or is taken
// combinationally. With `forText`, the adders with a used output are numbered 1, 2, ...
// in list order and the chains are kept. Throws SynthesisError when a register leaves
// the range of its positions.
AsicLayout LayOutAsicRegisters(Network& net, const NetworkIndex& idx, StageCounts&& counts,
                               const RunValues& values, int64_t decimation, bool forText,
                               CancelToken cancel = {});

} // namespace corvane
