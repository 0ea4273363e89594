#pragma once
// The timing phases between the network construction and the writer: which outputs
// are used and their logic levels, the pipelining stages and the mapping of the stages
// of input bits into FIFO delay.

#include <cstdint>
#include <vector>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "timing/network_walk.h"
#include "timing/output_values.h"

namespace corvane {

struct TimingState {
    int64_t MaxLevel = 0;
    std::vector<int64_t> CrossCount;     // [1..L], kept for inspection
    std::vector<int64_t> StagePositions; // chosen boundaries, ascending
    // Input samples dropped from every path by the FIFO mappings (their common delay;
    // beyond 64 bits for a large decimation).
    __int128 CommonDelay = 0;
    // Stages taken off every output by the alignment (one less than the stages all
    // outputs shared when the output register is realised in the pipeline).
    int64_t OutputShift = 0;
    // The stages each used output passes; the register layout takes them over.
    StageCounts Stages;
};

// Marks every output that the kept output columns need (BitNode::UseMask) and computes
// the logic levels. Returns the highest level of any listed cell.
int64_t MarkUseAndLevels(Network& net, const NetworkIndex& idx, const RunValues& values,
                         int64_t stripLsbs, CancelToken cancel = {});

// Counts, places and records the pipelining stages (state.Stages: the stages each used
// output passes).
void PlacePipelineStages(Network& net, const NetworkIndex& idx, const RunValues& values,
                         int64_t stripLsbs, int64_t maxLevels, TimingState& state,
                         CancelToken cancel = {});

// Folds the stage counts of used input-bit copies into tap delay (one output period of
// `decimation` input samples per stage), removes the common delay and splits each
// delay into a slow FIFO stage (its count) and a fast position (Number). Returns the
// removed delay.
__int128 MapStagesToDelays(Network& net, const NetworkIndex& idx, StageCounts& counts,
                           int64_t decimation, CancelToken cancel = {});

// Takes the stages that every output passes off the outputs; with an output register
// that lives in the pipeline, leaves exactly one. Returns the number of stages removed.
int64_t AlignOutputs(const Network& net, StageCounts& counts, const RunValues& values,
                     int64_t stripLsbs, bool registeredOutput);

// All timing phases of a run in order: use and levels, stages, first FIFO mapping,
// output alignment.
TimingState RunTimingPhases(Network& net, const NetworkIndex& idx, const RunValues& values,
                            const DesignParameters& params, CancelToken cancel = {});

} // namespace corvane
