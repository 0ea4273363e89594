#pragma once
// What the bits of a data port stand for, in one place for every text that describes a
// port: the module's port comments, the AXI4-Stream top, the testbench and the report.
// A range of negative values only leaves its constant sign bit out of the port, so such
// a port is neither unsigned nor two's complement: it reads as its bits less 2^width.

#include <cstdint>
#include <string>
#include <string_view>

#include "params/design_parameters.h"

namespace corvane {

enum class PortEncoding {
    Unsigned,       // the bits are the value
    TwosComplement, // the top bit is the sign
    Negative,       // value = bits - 2^width: every value is negative, the sign bit is implied
};

// The input port of the raw input range (either order of the ends).
PortEncoding InputEncoding(int64_t inputMin, int64_t inputMax);
// The output port of the derived output range.
PortEncoding OutputEncoding(const DesignParameters& params);

// "value = port - 128" for a negative port of 7 bits; `port` names the bits.
std::string NegativeValueText(int64_t width, std::string_view port = "port");

// The port comment without its "// ": "8-bit 2's complement signed FIR filter input",
// "8-bit unsigned FIR filter output" or "7-bit negative FIR filter output (value = port
// - 128)". `direction` is "input" or "output"; `port` names the bits in the formula.
std::string PortDescription(PortEncoding encoding, int64_t width, std::string_view direction,
                            std::string_view port = "port");

} // namespace corvane
