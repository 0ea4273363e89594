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
    std::string Error; // names the refused entry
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

// Peak: c = round half away from zero (r * s), s = (2^(bits-1) - 1) / max|r|.
// Dc: the integers sum to exactly 2^K for the largest K that keeps every |c| within
// 2^(bits-1) - 1; each c is r * 2^K / sum(r) rounded up or down, the rounding remainder
// going to the largest rounding errors, and a symmetric list stays symmetric.
Quantization Quantize(const std::vector<double>& reals, int bits, ScaleMode mode);

} // namespace corvane
