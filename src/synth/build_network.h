#pragma once
// The construction of the bit-level network: the bit heaps of the recoded and shared
// terms and their reduction with half and full adders. (The run's set-up, which every
// caller needs first, comes with it.)

#include "params/design_parameters.h"
#include "synth/network.h"
#include "synth/run_setup.h"

namespace corvane {

// Builds the whole network of the filter. On return `net.Output` column c holds
// bit c of y = sum of coefficient * input + AddTerm + DcTerm + RoundingConstant
// (two's complement when the output range spans zero), for every column below 64:
// the reduced result below the output range width and the constant high part above.
// Throws SynthesisError for ranges the engine cannot represent exactly.
Network BuildNetwork(const DesignParameters& params, RunValues& values, CancelToken cancel = {});

} // namespace corvane
