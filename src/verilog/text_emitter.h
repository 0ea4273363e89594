#pragma once
// The text emitter of the Verilog writers: whole lines or pieces of a line, each line
// ended with the run's line end, and numbers in decimal. An emitter without a text
// (a Calculate run) drops every line, so that a writer can walk the same steps for
// counting and for writing.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// v in decimal: a leading '-' when negative, no padding.
inline std::string Dec(int64_t v) {
    return std::to_string(v);
}

// Appends v in decimal without a temporary string.
inline void AppendDec(std::string& out, int64_t v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
}

// The line end of a run: LF alone, or CR LF.
inline std::string_view LineEndFor(bool unixLineEnds) {
    return unixLineEnds ? "\n" : "\r\n";
}

class TextEmitter {
  public:
    // `text` null: nothing is written. The line end must outlive the emitter.
    TextEmitter(std::string* text, std::string_view lineEnd) : text_(text), eol_(lineEnd) {}

    bool Writing() const { return text_ != nullptr; }
    std::string_view LineEnd() const { return eol_; }

    // A whole line and its line end; nothing without a text.
    void Line(std::string_view s) {
        if (!text_) return;
        text_->append(s);
        text_->append(eol_);
    }
    void Empty() { Line({}); }

    // A line built piece by piece, for the long runs of lines where temporary strings
    // would cost: only while Writing().
    void Append(std::string_view s) { text_->append(s); }
    void Append(char c) { text_->push_back(c); }
    void AppendNumber(int64_t v) { AppendDec(*text_, v); }
    void EndLine() { text_->append(eol_); }
    // The text written so far, for pieces that measure what they wrote.
    std::string& Text() { return *text_; }

  private:
    std::string* text_;
    std::string_view eol_;
};

} // namespace corvane
