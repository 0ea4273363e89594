#pragma once
// The AXI4-Stream top in VHDL: the handshakes, output-period count, skipped periods and
// input delay line of the Verilog top (verilog/axis_wrapper.h), from the same schedule,
// around the VHDL core entity "<name>_core". The cells and the latency are the Verilog
// wrapper's to count (AxisWrapper); this writes text only.

#include <string>

#include "params/design_parameters.h"
#include "verilog/axis_wrapper.h"

namespace corvane {

// The top entity's text; `core` holds the core's parameters (AxisCoreParameters).
std::string AxisVhdlTop(const DesignParameters& params, const DesignParameters& core,
                        const AxisCore& shape);

// The module file: the core first (the top instantiates it as a design entity, so it
// is analysed before), then the top.
std::string AxisVhdlFileText(const std::string& top, const std::string& core, bool unixLineEnds);

} // namespace corvane
