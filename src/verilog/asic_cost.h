#pragma once
// The cell count of the asic module: what each part of the module costs, in cells and
// activity, from the network and its register layout. Calculate ends here; Generate
// writes the text after it.

#include "params/design_parameters.h"
#include "synth/network.h"
#include "timing/asic_layout.h"

namespace corvane {

// Adds the module's cells to `counters`: the FIFOs and the pipelining register, the
// input sign inverter, every used Inverter and adder, the tie detection of convergent
// rounding, the output register and the saturation flags.
void CountAsicCells(const DesignParameters& params, const RunValues& values, const Network& net,
                    const AsicLayout& layout, CostCounters& counters, CancelToken cancel = {});

} // namespace corvane
