#pragma once
// Choice of the pipelining register stages: the fewest stages that keep every segment
// within the level limit, placed at the level boundaries that cost the fewest bits.

#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

// crossCount[b] (b = 1 .. L, index 0 unused) is the number of register bits a stage at
// boundary b needs; the network's deepest level is L + 1. Returns L div maxLevels stage
// positions, ascending, such that the first stage and every gap are at most maxLevels
// and the segment after the last stage is at most maxLevels levels long. Among those
// the placement with the lowest total cost wins; on equal cost the later last stage;
// then the placement that is greatest compared stage by stage from the first.
// Linear in L.
std::vector<int64_t> ChooseStagePositions(std::span<const int64_t> crossCount, int64_t maxLevels);

} // namespace corvane
