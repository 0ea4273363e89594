#pragma once
// Pieces of the VHDL module text: the library clauses, the entity with its ports, the
// comments (the Verilog writers' texts, with "--" for "//") and the small helpers of
// VHDL's syntax. The text is VHDL-93: GHDL and the common synthesis tools take it in
// their VHDL-93 and VHDL-2008 modes alike.

#include <cstdint>
#include <string>
#include <string_view>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "verilog/text_emitter.h"

namespace corvane::vhdl {

// "std_logic" for a width below 2, else "std_logic_vector(w-1 downto 0)".
std::string TypeText(int64_t width);

// "name(hi downto lo)", or "name(hi)" when both are the same bit.
std::string SliceText(std::string_view name, int64_t hi, int64_t lo);

// "-- " and the Verilog writers' 78-character banner text.
std::string Banner(std::string_view title);

// The lines `write` puts into an emitter, with each line's first "//" turned into "--".
template <class Write> void CommentsAsVhdl(TextEmitter& out, Write write);

// The library clauses and the entity: its ports in the order and with the comments of
// the Verilog module. A module without output bits has no ports; false is then returned
// after its whole text (entity and empty architecture).
bool WriteEntity(TextEmitter& out, const DesignParameters& p, const std::string& entity,
                 bool hasOutput, bool inputPresent, int inputPortWidth, int64_t outputWidth);

// "    signal <name> : <type>;" with the name padded.
std::string SignalDeclaration(std::string_view name, int64_t width);

// The value `bits` (bit i is bits[i]) as a literal of a register `width` bits wide:
// '0' or '1' for one bit, else a bit string, in pieces of 64 bits joined by "&" and
// wrapped after a piece before a line passes 120 characters. `head` starts the text.
template <class Bits>
std::string BitsLiteral(std::string head, const Bits& bits, size_t width, std::string_view eol);

// A signal assignment whose right side joins pieces with "&": lines end in " &" and stay
// within 120 characters (a longer piece stands alone), continued 27 spaces in. With an
// emitter, each finished line goes there at once and Text() keeps the last one.
class Concatenation {
  public:
    Concatenation(std::string head, std::string_view lineEnd, TextEmitter* out = nullptr)
        : text_(std::move(head)), lineEnd_(lineEnd), out_(out) {}
    void Add(std::string_view piece);
    // Ends the statement with ";" (an assignment needs one piece at least).
    const std::string& Finish() {
        text_ += ';';
        return text_;
    }

  private:
    std::string text_;
    std::string_view lineEnd_;
    TextEmitter* out_;
    size_t lineStart_ = 0;
    bool first_ = true;
};

// The saturation of `unsaturated` into the output (or nxt_out before an output
// register) with its overflow flags, bit by bit.
void WriteSaturation(TextEmitter& out, const DesignParameters& p, const RunValues& v,
                     bool outputRegister, int64_t outputWidth);

// --- inline

template <class Write> void CommentsAsVhdl(TextEmitter& out, Write write) {
    std::string text;
    TextEmitter inner(&text, "\n");
    write(inner);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (const size_t slashes = line.find("//"); slashes != std::string::npos)
            line.replace(slashes, 2, "--");
        out.Line(line);
        start = end + 1;
    }
}

template <class Bits>
std::string BitsLiteral(std::string head, const Bits& bits, size_t width, std::string_view eol) {
    if (width < 2) return head + (width == 1 && bits[0] ? "'1'" : "'0'");
    const std::string indent(head.size(), ' ');
    std::string text = std::move(head);
    size_t lineStart = 0;
    for (size_t to = width; to > 0;) {
        const size_t from = (to - 1) / 64 * 64;
        std::string piece = "\"";
        for (size_t i = to; i-- > from;) piece += bits[i] ? '1' : '0';
        piece += from == 0 ? "\"" : "\" &";
        if (to != width && text.size() - lineStart + piece.size() + 1 > 120) {
            text += eol;
            lineStart = text.size();
            text += indent;
        } else if (to != width) {
            text += ' ';
        }
        text += piece;
        to = from;
    }
    return text;
}

} // namespace corvane::vhdl
