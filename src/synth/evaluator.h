#pragma once
// Evaluates a network for concrete input samples: the independent check of the
// construction used by the tests.

#include <cstdint>
#include <span>
#include <vector>

#include "synth/network.h"

namespace corvane {

// history[d] is the raw input sample x[n - d] (d = 0 .. Taps - 1 at least).
// Returns the 64 output columns as one word (bit c = column c).
uint64_t EvaluateOutput(const Network& net, const RunValues& values,
                        std::span<const int64_t> history);

// The same, and also the value of every node output (index: node id * 2 + select).
uint64_t EvaluateNodes(const Network& net, const RunValues& values,
                       std::span<const int64_t> history, std::vector<uint8_t>& outputs,
                       CancelToken cancel = {});

} // namespace corvane
