#pragma once
// From a real-valued design to the signed integer coefficients the engine builds: the
// list text, and the two ways of scaling and rounding it to a given width.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct RealListResult {
    bool Ok = false;
    std::vector<double> Values;
    std::vector<std::string> Decimals; // each entry's text: its exact value
    std::string Error;                 // names the refused entry
};

// Decimal numbers with or without exponent, separated by ",", ";", blanks, tabs or line
// breaks; "#" starts a comment to the end of its line. Two "," or ";" with nothing but
// blanks between them are refused rather than silently dropping a tap.
RealListResult ParseRealList(std::string_view text);

enum class ScaleMode { Peak, Dc };

inline constexpr int kMinCoefficientBits = 2;
inline constexpr int kMaxCoefficientBits = 40;

struct Quantization {
    bool Ok = false;
    std::vector<int64_t> Coefficients;
    // The factor the real list was multiplied by before rounding: the integer filter's
    // response divided by it is the real filter's.
    double Scale = 0;
    int DcShift = 0; // dc: the integers sum to 2^DcShift
    std::string Error;
};

// Peak: c = r * s rounded to the nearest integer, halves away from zero,
// s = (2^(bits-1) - 1) / max|r|.
// Dc: the integers sum to exactly 2^K for the largest K that keeps every |c| within
// 2^(bits-1) - 1; each c is r * 2^K / sum(r) rounded the same way, the rounding remainder
// going to the largest rounding errors (earlier taps first among equal ones), and a
// symmetric list stays symmetric. Every product, sum and comparison is exact (rational
// arithmetic), so a tie is a tie exactly when the real numbers make one; `Scale` is the
// double nearest to the exact factor. Here the reals are the doubles as they stand.
Quantization Quantize(const std::vector<double>& reals, int bits, ScaleMode mode);

// The same for a parsed list, on the exact values of its decimal texts: "0.03" is 3/100,
// not the double nearest to it.
Quantization QuantizeDecimals(const RealListResult& list, int bits, ScaleMode mode);

// The text a real coefficient entered as `typed` (an entry of ParseRealList, whose double
// is `value`) is saved as: the shortest text that reads back as the same double where that
// is the same decimal number as `typed`, else `typed` itself (without a leading "+"), so
// that a saved design quantises exactly as the one entered.
std::string SavedDecimalText(double value, std::string_view typed);

} // namespace corvane
