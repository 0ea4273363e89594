#pragma once
// Text helpers of the generated module: its name, padding, ranges, banners, the port
// width of the input and the wrapping of long concatenations.

#include <cstdint>
#include <string>
#include <string_view>

#include "params/design_parameters.h"

namespace corvane {

// The module name of a run: the given one, else the output file's (ModuleNameFromPath).
std::string ModuleNameOf(const DesignParameters& params);

// Appends spaces until the buffer is at least n characters long (never cuts).
void PadLine(std::string& buffer, size_t n);

// "[w-1:0]" for a width of 2 or more, else nothing.
std::string RangeText(int64_t width);

// A 78-character section banner: "// ", '=' * before, " title ", '=' * after.
std::string Banner(std::string_view title);

// Bits of the input port for the raw input range (the sign bit is counted only when the
// range holds negative and non-negative values).
int InputPortWidth(int64_t inputMin, int64_t inputMax);

// A continuous assignment whose right side is a concatenation, wrapped so that its
// lines stay within 120 characters: each piece is charged against the room left on
// the line, and a piece that does not fit starts a continuation line of 27 spaces.
class TextEmitter;

class ConcatText {
  public:
    // With `out`, each finished line goes there as the next one starts, and Text() holds
    // the last line alone: a statement of millions of pieces is never held whole.
    ConcatText(std::string head, bool braces, std::string_view lineEnd, TextEmitter* out = nullptr);
    void Add(std::string_view piece, size_t charged);
    void Add(std::string_view piece) { Add(piece, piece.size()); }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
    std::string_view lineEnd_;
    TextEmitter* out_;
    int64_t room_ = 94;
};

} // namespace corvane
