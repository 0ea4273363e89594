#pragma once
// The registers' reset values of the asic module: the state it would be in had it only
// ever seen the in-range input nearest 0. One pass after the register layout; the
// writer turns the result into reset statements.

#include <cstdint>
#include <vector>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "timing/asic_layout.h"

namespace corvane {

// The reset value of each register, bit i of a register at index i.
struct ResetConstants {
    std::vector<uint8_t> Fast, Fifo, Pipeline, Out;
};

// Needs the layout's chains (a layout made for a text).
ResetConstants AsicResetValues(const DesignParameters& params, const RunValues& values,
                               const Network& net, const AsicLayout& layout,
                               CancelToken cancel = {});

} // namespace corvane
