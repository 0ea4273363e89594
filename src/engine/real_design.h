#pragma once
// A real-valued design as the window takes it: the list text as pasted or loaded, its
// coefficient bits and scaling, quantised to the integers the engine builds, with the
// figures a designer checks before accepting them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/quantize.h"

namespace corvane {

inline constexpr int kDefaultCoefficientBits = 16;

struct QuantizedDesign {
    std::vector<double> Reals;
    std::vector<std::string> Decimals; // the entries as typed: their exact values
    int Bits = kDefaultCoefficientBits;
    ScaleMode Mode = ScaleMode::Peak;
    Quantization Quantized;
    double ErrorDb = 0; // -infinity when quantisation moved nothing
};

// Parses `text` (a leading UTF-8 byte order mark skipped, as a file from a Windows tool
// brings it) and quantises it; false with `error` naming the entry or the reason.
bool QuantizeRealText(std::string_view text, int bits, ScaleMode mode, QuantizedDesign& design,
                      std::string& error);

// The list text of a real-coefficient file: a leading UTF-8 byte order mark skipped.
// False with `error` for a file whose every line holds two integers joined by a comma
// and nothing else ("0,1"): a column written with decimal commas would otherwise
// silently become twice as many taps.
bool RealFileText(std::string_view content, std::string& text, std::string& error);

// The integers in the coefficient edit's notation: "3,-1,0".
std::string IntegerListText(const std::vector<int64_t>& coefficients);

// The reals on one line, "," between them, each as the shortest text that reads back as
// the same double.
std::string RealListText(const std::vector<double>& reals);
// The design's reals so, each as SavedDecimalText makes it: the saved text quantises as the
// text entered.
std::string RealListText(const QuantizedDesign& design);

// Whether `text` is a real-valued design rather than an integer list: the integer
// notation refuses it (also as a pasted column), and it reads as a real list.
bool IsRealListText(std::string_view text);

// The figures as the command line's report states them: the scale with what it makes of
// the integers, and the response error in dB.
std::string ScaleText(const QuantizedDesign& design);
std::string ResponseErrorText(const QuantizedDesign& design);

// "peak" or "dc", the command line's names.
const char* ScaleModeName(ScaleMode mode);

} // namespace corvane
