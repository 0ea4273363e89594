// The reset statements that load the registers' reset values (asic_reset_values.h).

#include <algorithm>
#include <string>
#include <vector>

#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

// The reset statement "head" + constant + ";" of a register (bit i of the constant is
// bits[i]). A value that fits 64 bits is one decimal number; a wider one is a
// concatenation of decimal slices of 64 bits (a decimal text of the whole would take
// quadratic time), wrapped after a slice before a line passes 120 characters.
std::string ModuleWriter::ResetStatement(std::string head, const std::vector<uint8_t>& bits) const {
    auto number = [&](size_t from, size_t to) {
        uint64_t value = 0;
        for (size_t i = std::min(to, from + 64); i-- > from;) value = (value << 1) | bits[i];
        return Dec(static_cast<int64_t>(to - from)) + "'d" + std::to_string(value);
    };
    size_t top = bits.size();
    while (top > 0 && bits[top - 1] == 0) --top;
    if (top <= 64) return head + number(0, bits.size()) + ";";
    head += '{';
    const std::string indent(head.size(), ' ');
    std::string text = std::move(head);
    size_t lineStart = 0;
    for (size_t to = bits.size(); to > 0;) {
        const size_t from = (to - 1) / 64 * 64;
        std::string piece = number(from, to) + (from == 0 ? "};" : ",");
        if (text.size() - lineStart + piece.size() > 120) {
            text += out_.LineEnd();
            lineStart = text.size();
            text += indent;
        }
        text += piece;
        to = from;
    }
    return text;
}

} // namespace corvane::writing
