/*
 * Provides small text helpers for the module writers: the module name, padding, range text,
 * banners and the input port's width. ConcatText builds a long concatenation line by line, either
 * inside its own string or by handing finished lines to an emitter as it goes.
 */
#include "verilog/module_text.h"

#include <algorithm>

#include "params/bit_count.h"
#include "params/field_parsers.h"
#include "verilog/text_emitter.h"

namespace corvane {

std::string ModuleNameOf(const DesignParameters& params) {
    return params.ModuleName.empty() ? ModuleNameFromPath(params.OutputFile) : params.ModuleName;
}

void PadLine(std::string& buffer, size_t n) {
    if (buffer.size() < n) buffer.append(n - buffer.size(), ' ');
}

std::string RangeText(int64_t width) {
    // A width of 0 or 1 gives no range, so a one-bit port is written as a scalar.
    if (width < 2) return {};
    return "[" + std::to_string(width - 1) + ":0]";
}

std::string Banner(std::string_view title) {
    // 78 characters: "// " and the title with a space on each side, '=' around it,
    // one more after it when the split is uneven.
    const size_t fill = 78 - 3 - 2 - title.size();
    const size_t before = fill / 2;
    std::string line = "// ";
    line.append(before, '=');
    line += ' ';
    line += title;
    line += ' ';
    line.append(fill - before, '=');
    return line;
}

int InputPortWidth(int64_t inputMin, int64_t inputMax) {
    const int64_t lo = std::min(inputMin, inputMax);
    const int64_t hi = std::max(inputMin, inputMax);
    // -lo - 1 written as ~lo, which cannot overflow.
    if (lo >= 0) return BitCount(static_cast<uint64_t>(hi));
    const uint64_t negMagnitude = static_cast<uint64_t>(~lo);
    if (hi < 0) return BitCount(negMagnitude);
    const uint64_t larger = std::max(static_cast<uint64_t>(hi), negMagnitude);
    return BitCount(larger) + 1; // bits of 2 * larger + 1
}

ConcatText::ConcatText(std::string head, bool braces, std::string_view lineEnd, TextEmitter* out)
    : text_(std::move(head)), lineEnd_(lineEnd), out_(out) {
    if (braces) {
        text_ += '{';
        // The '{' uses one character, so the room drops from the default 94 to 93.
        room_ = 93;
    }
}

void ConcatText::Add(std::string_view piece, size_t charged) {
    if (static_cast<int64_t>(charged) > room_) {
        // With an emitter, the finished line is flushed and the text restarts as the 27-space
        // indent. Without one, lineEnd and the indent are appended, so the whole statement
        // accumulates in text_.
        if (out_) {
            out_->Append(text_);
            out_->EndLine();
            text_.assign(27, ' ');
        } else {
            text_ += lineEnd_;
            text_.append(27, ' ');
        }
        room_ = 93;
    }
    text_ += piece;
    room_ -= static_cast<int64_t>(charged);
}

} // namespace corvane
