#pragma once
// What the AXI4-Stream top adds to the FPGA cost estimate of its core: the handshake
// logic, the output-period and skip counters, and the flip-flops they load.

#include <cstdint>

#include "params/design_parameters.h"
#include "verilog/axis_wrapper.h"
#include "verilog/fpga_cost.h"

namespace corvane {

// Adds the top's LUTs, carry cells and logic cells to `e`, whose flip-flops already count
// the top's `topFlipFlops`. `shape` describes the core as the top instantiates it.
void AddAxisTopFpgaCost(const DesignParameters& params, const AxisCore& shape, int64_t topFlipFlops,
                        FpgaCostEstimate& e);

} // namespace corvane
