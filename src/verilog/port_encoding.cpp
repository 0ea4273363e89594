/*
 * Classifies the input range and the output parameters as a PortEncoding and turns an encoding, a
 * width and a direction into the port comment text. For a negative port, the text adds the formula
 * for its bits less 2^width.
 */
#include "verilog/port_encoding.h"

#include <algorithm>

#include "params/decimal_text.h"

namespace corvane {

namespace {

// 2^width in decimal, for widths up to 64 (a port has at most 64 bits).
std::string PowerOfTwo(int64_t width) {
    // 2^64 does not fit in 64 bits, so the shift is done in 128 bits and the width is clamped to
    // 0..64.
    return DecimalText(static_cast<unsigned __int128>(1) << std::clamp<int64_t>(width, 0, 64));
}

} // namespace

PortEncoding InputEncoding(int64_t inputMin, int64_t inputMax) {
    // A range that is entirely below zero is Negative. A range that only starts below zero is
    // two's complement.
    if (std::max(inputMin, inputMax) < 0) return PortEncoding::Negative;
    return std::min(inputMin, inputMax) < 0 ? PortEncoding::TwosComplement : PortEncoding::Unsigned;
}

PortEncoding OutputEncoding(const DesignParameters& params) {
    // A signed output that is not of mixed sign holds only negative values.
    if (!params.OutputSigned) return PortEncoding::Unsigned;
    return params.OutputMixedSign ? PortEncoding::TwosComplement : PortEncoding::Negative;
}

std::string NegativeValueText(int64_t width, std::string_view port) {
    return "value = " + std::string(port) + " - " + PowerOfTwo(width);
}

std::string PortDescription(PortEncoding encoding, int64_t width, std::string_view direction,
                            std::string_view port) {
    std::string text = std::to_string(width) + "-bit ";
    switch (encoding) {
    case PortEncoding::Unsigned:
        text += "unsigned";
        break;
    case PortEncoding::TwosComplement:
        text += "2's complement signed";
        break;
    case PortEncoding::Negative:
        text += "negative";
        break;
    }
    text += " FIR filter ";
    text += direction;
    if (encoding == PortEncoding::Negative) text += " (" + NegativeValueText(width, port) + ")";
    return text;
}

} // namespace corvane
