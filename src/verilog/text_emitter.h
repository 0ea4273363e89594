#pragma once
// The text emitter of the Verilog writers: whole lines or pieces of a line, each line
// ended with the run's line end, and numbers in decimal. An emitter without a text
// (a Calculate run) drops every line, so that a writer can walk the same steps for
// counting and for writing. With a sink, the text is a buffer that is handed on in
// blocks at line ends, so that a module of hundreds of megabytes never sits in memory.

#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

namespace text_detail {
inline constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324"
                                      "25262728293031323334353637383940414243444546474849"
                                      "50515253545556575859606162636465666768697071727374"
                                      "75767778798081828384858687888990919293949596979899";
} // namespace text_detail

// Writes v in decimal at `p`, which has room for 20 characters (19 digits and the
// sign); returns the end. Two digits per step, as a module holds tens of millions of
// numbers.
inline char* WriteDec(char* p, int64_t v) {
    if (v < 0) *p++ = '-';
    // The magnitude in unsigned arithmetic, where the most negative value has one too.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    size_t length = 1;
    for (uint64_t bound = 10; length < 19 && u >= bound; bound *= 10) ++length;
    char* const end = p + length;
    char* q = end;
    while (u >= 100) {
        const uint64_t pair = u % 100;
        u /= 100;
        q -= 2;
        std::memcpy(q, text_detail::kDigitPairs + 2 * pair, 2);
    }
    if (u >= 10)
        std::memcpy(q - 2, text_detail::kDigitPairs + 2 * u, 2);
    else
        q[-1] = static_cast<char>('0' + u);
    return end;
}

// Appends v in decimal without a temporary string.
inline void AppendDec(std::string& out, int64_t v) {
    char digits[20];
    out.append(digits, static_cast<size_t>(WriteDec(digits, v) - digits));
}

// A piece of a line gathered on the stack and appended to the text at once: for the
// lines written by the million, where every append to a string checks its capacity.
// The writer keeps the piece within N characters.
template <size_t N> class ShortText {
  public:
    ShortText() = default;
    ShortText(const ShortText&) = delete;
    ShortText& operator=(const ShortText&) = delete;

    ShortText& operator+=(std::string_view s) {
        assert(Size() + s.size() <= N);
        std::memcpy(end_, s.data(), s.size());
        end_ += s.size();
        return *this;
    }
    ShortText& operator+=(char c) {
        assert(Size() < N);
        *end_++ = c;
        return *this;
    }
    void AppendNumber(int64_t v) {
        assert(Size() + 20 <= N);
        end_ = WriteDec(end_, v);
    }
    // Spaces until the piece is n characters long (never cuts).
    void PadTo(size_t n) {
        assert(n <= N);
        while (Size() < n) *end_++ = ' ';
    }
    size_t Size() const { return static_cast<size_t>(end_ - buf_); }
    std::string_view View() const { return {buf_, Size()}; }

  private:
    char buf_[N];
    char* end_ = buf_;
};

template <size_t N> void AppendDec(ShortText<N>& out, int64_t v) {
    out.AppendNumber(v);
}

// v in decimal: a leading '-' when negative, no padding.
inline std::string Dec(int64_t v) {
    std::string s;
    AppendDec(s, v);
    return s;
}

// The line end of a run: LF alone, or CR LF.
inline std::string_view LineEndFor(bool unixLineEnds) {
    return unixLineEnds ? "\n" : "\r\n";
}

// Takes each block of a streamed text, in order; throws to end the run.
using TextSink = std::function<void(std::string_view block)>;

class TextEmitter {
  public:
    // Bytes gathered before a block goes to the sink.
    static constexpr size_t kBlockBytes = size_t{4} << 20;

    // `text` null: nothing is written. The line end must outlive the emitter. With a
    // `sink`, `text` only gathers the next block: whole lines, handed on once it holds
    // kBlockBytes and by Flush.
    TextEmitter(std::string* text, std::string_view lineEnd, TextSink sink = {})
        : text_(text), eol_(lineEnd), sink_(std::move(sink)) {}

    bool Writing() const { return text_ != nullptr; }
    bool Streaming() const { return text_ != nullptr && sink_ != nullptr; }
    std::string_view LineEnd() const { return eol_; }

    // A whole line and its line end; nothing without a text.
    void Line(std::string_view s) {
        if (!text_) return;
        text_->append(s);
        EndLine();
    }
    void Empty() { Line({}); }

    // A line built piece by piece, for the long runs of lines where temporary strings
    // would cost: only while Writing().
    void Append(std::string_view s) { text_->append(s); }
    void Append(char c) { text_->push_back(c); }
    void AppendNumber(int64_t v) { AppendDec(*text_, v); }
    void EndLine() {
        text_->append(eol_);
        if (sink_ && text_->size() >= kBlockBytes) Flush();
    }
    // The line being written (and, without a sink, all written so far), for pieces that
    // measure what they wrote: a block is handed on only at a line end.
    std::string& Text() { return *text_; }

    // Hands whatever is gathered to the sink; without one, does nothing.
    void Flush() {
        if (!sink_ || !text_ || text_->empty()) return;
        sink_(*text_);
        text_->clear();
    }

  private:
    std::string* text_;
    std::string_view eol_;
    TextSink sink_;
};

} // namespace corvane
