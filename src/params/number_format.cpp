/*
 * Turns doubles and integers into texts that do not depend on the process locale. FormatGeneral
 * takes the 15-digit scientific form from std::to_chars, splits it into significant digits and a
 * decimal exponent, drops trailing zeros and then lays the digits out plainly or with an "E"
 * exponent. FormatFixed2 uses FormatGeneral only when to_chars reports an error.
 */
#include "params/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace corvane {

std::string FormatGeneral(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0.0) return "0";

    // 15 significant digits, correctly rounded, as d.dddddddddddddde[+-]x.
    char buf[64];
    // Precision 14 after the point gives 15 significant digits; the magnitude is formatted, so the
    // sign is added on its own below.
    auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    std::string sci(buf, res.ptr);
    size_t ePos = sci.find('e');
    std::string digits;
    for (size_t i = 0; i < ePos; ++i)
        if (sci[i] != '.') digits += sci[i];
    // For 0.00012345 the text is "1.23450000000000e-04": the digits are 123450000000000 and the
    // exponent is -4, and trimming leaves 12345.
    int exponent = std::atoi(sci.c_str() + ePos + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    // The decision uses the exponent after rounding, so 999999999999999.9 gives "1E15".
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            out += "0.";
            // With exponent -4, three zeros follow "0.", which gives "0.00012345".
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // For 1234.5 the exponent is 3, so there are four integer digits: "1234.5"; for 1200
            // the digits "12" get two zeros appended.
            size_t intDigits = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, intDigits);
                out += '.';
                out += digits.substr(intDigits);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        if (exponent < 0) out += '-';
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

std::string FormatFixed2(double value) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc()) return FormatGeneral(value);
    return std::string(buf, res.ptr);
}

std::string FormatInteger(int64_t value) {
    return std::to_string(value);
}

} // namespace corvane
