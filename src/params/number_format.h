#pragma once
// Number texts of the window and of the module comments. Independent of the process
// locale: the decimal separator is always "." and digits are never grouped.

#include <cstdint>
#include <string>

namespace corvane {

// At most 15 significant digits (rounded), no trailing zeros, a point only when needed;
// plain when the magnitude is 0 or in [0.0001, 1E15), else scientific as "1.5E-5", "2E15".
std::string FormatGeneral(double value);

// Fixed notation with exactly two decimals, for example "3.32".
std::string FormatFixed2(double value);

// Plain decimal with a leading "-" for negative values.
std::string FormatInteger(int64_t value);

} // namespace corvane
