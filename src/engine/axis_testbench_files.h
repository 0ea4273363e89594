#pragma once
// The testbench and the vector files of an AXI4-Stream top module: the stimulus and the
// expected output beats from the reference model.

#include <cstdint>

#include "engine/testbench_files.h"
#include "params/design_parameters.h"

namespace corvane {

// `latency`: the top module's, as the run reports it (y[m] leaves once input m + latency
// is taken); `toleranceLsb` as for the clock-enable testbench; `samples` input samples
// are driven. The vectors hold the samples and the expected output beats, beat k being
// y[N(k+1) - 1]. Throws std::invalid_argument, naming the reason, when the parameters
// give no beat to compare.
TestbenchFiles MakeAxisTestbenchFiles(const DesignParameters& params, int64_t latency,
                                      int64_t toleranceLsb, int64_t samples);

} // namespace corvane
