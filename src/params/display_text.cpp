/*
 * Walks text one UTF-8 character at a time, copying printable characters and rewriting control
 * characters and stray bytes as escapes; CutText counts characters the same way to shorten long
 * text before escaping it.
 */
#include "params/display_text.h"

#include <cstdint>

namespace corvane {
namespace {

// Length of the valid UTF-8 sequence starting at `pos`, 0 when none starts there.
size_t SequenceLength(std::string_view s, size_t pos, uint32_t& codePoint) {
    auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        codePoint = c;
        return 1;
    }
    // Lead bytes C0, C1 and F5 to FF, and lone continuation bytes, start no sequence; a sequence
    // cut short by the end of the text is invalid too.
    size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                 : c >= 0xE0 && c <= 0xEF ? 3
                 : c >= 0xF0 && c <= 0xF4 ? 4
                                          : 0;
    if (len == 0 || pos + len > s.size()) return 0;
    uint32_t cp = c & (0x7Fu >> len);
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[pos + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong encodings (e.g. E0 80 80, which decodes to 0), values past U+10FFFF and UTF-16
    // surrogates are refused.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    codePoint = cp;
    return len;
}

void AppendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
    static const char* hex = "0123456789abcdef";
    out += prefix;
    for (int d = digits - 1; d >= 0; --d) out += hex[(value >> (4 * d)) & 15];
}

// Appends the character at `pos` escaped; returns its length in bytes.
size_t AppendEscaped(std::string& out, std::string_view s, size_t pos) {
    uint32_t cp = 0;
    size_t len = SequenceLength(s, pos, cp);
    // An invalid byte is escaped alone and only one byte is consumed, so the bytes after it are
    // tried as a new sequence.
    if (len == 0) {
        AppendHex(out, "\\x", static_cast<unsigned char>(s[pos]), 2);
        return 1;
    }
    if (cp == '\n') {
        out += "\\n";
    } else if (cp == '\r') {
        out += "\\r";
    } else if (cp == '\t') {
        out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
        AppendHex(out, "\\x", cp, 2);
    } else if (cp >= 0x80 && cp <= 0x9F) {
        AppendHex(out, "\\u", cp, 4);
    } else {
        out.append(s.substr(pos, len));
    }
    return len;
}

} // namespace

std::string EscapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) pos += AppendEscaped(out, text, pos);
    return out;
}

std::string CutText(std::string_view text, size_t maxChars) {
    if (maxChars == 0) maxChars = 1;
    // Counts up to maxChars + 1 characters; `cut` is where the first maxChars - 1 end.
    size_t count = 0, cut = 0, pos = 0;
    uint32_t cp = 0;
    // E.g. maxChars 3 on "abcd": cut becomes 2 on reaching the third character, the loop ends at
    // count 4, and the result is "ab" and '…'; "abc" ends at 3 and is returned whole. A byte that
    // starts no sequence counts as one character.
    while (pos < text.size() && count <= maxChars) {
        if (count == maxChars - 1) cut = pos;
        size_t len = SequenceLength(text, pos, cp);
        pos += len == 0 ? 1 : len;
        ++count;
    }
    if (count <= maxChars) return EscapedText(text);
    return EscapedText(text.substr(0, cut)) + "\xE2\x80\xA6";
}

std::string QuotedText(std::string_view text, size_t maxChars) {
    return "\"" + CutText(text, maxChars) + "\"";
}

std::string DescribeCharAt(std::string_view text, size_t pos) {
    if (text[pos] == ' ') return "a space";
    std::string out = "'";
    AppendEscaped(out, text, pos);
    return out + "'";
}

} // namespace corvane
