/*
 * Builds corvane-cli's output from one list of facts, each written as an aligned text line, as a
 * JSON object member, or both. Json values are held as finished text: numbers are checked against
 * JSON's number grammar and quoted when they fail, strings are escaped and repaired to valid
 * UTF-8, and arrays and objects only join their members' text. Report keeps facts in the order
 * they were added; Text moves the FPGA cost lines ahead of the ASIC cell counts, while JsonObject
 * keeps the order. The port helpers word each port's encoding for both forms.
 */
#include "cli/report.h"

#include <algorithm>

#include "params/number_format.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"

namespace corvane::cli {
namespace {

// Follows JSON's number grammar: optional minus, an integer part without leading zeros, optional
// fraction, optional exponent; "-0.5e+3" passes, while "012", "1.", ".5" and "+1" fail.
bool IsJsonNumber(std::string_view s) {
    size_t p = 0;
    auto digits = [&] {
        size_t start = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        return p - start;
    };
    if (p < s.size() && s[p] == '-') ++p;
    size_t start = p;
    size_t n = digits();
    if (n == 0 || (n > 1 && s[start] == '0')) return false;
    if (p < s.size() && s[p] == '.') {
        ++p;
        if (digits() == 0) return false;
    }
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        ++p;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
        if (digits() == 0) return false;
    }
    return p == s.size();
}

// The module reads its input only when some sample bit varies and some tap is not 0.
bool HasInputPort(const DesignParameters& p) {
    return p.InputMin != p.InputMax && std::any_of(p.Coefficients.begin(), p.Coefficients.end(),
                                                   [](int64_t c) { return c != 0; });
}

Json EncodingJson(PortEncoding encoding) {
    switch (encoding) {
    case PortEncoding::Unsigned:
        return Json::String("unsigned");
    case PortEncoding::TwosComplement:
        return Json::String("twos_complement");
    case PortEncoding::Negative:
        break;
    }
    return Json::String("negative");
}

// The labels the FPGA cost lines start with, and the first of the ASIC cost lines.
constexpr std::string_view kFpgaCostLabel = "fpga cost";
// Text places the FPGA cost lines just before the line with this label.
constexpr std::string_view kFirstCellLabel = "inverters";

} // namespace

Json Json::Number(std::string_view text) {
    return IsJsonNumber(text) ? Json(std::string(text)) : String(text);
}

// Any text FormatGeneral gives that JSON cannot hold as a number ends up quoted, through Number.
Json Json::Real(double v) {
    return Number(FormatGeneral(v));
}

// Bytes that are not valid UTF-8 become U+FFFD so the object still parses.
Json Json::String(std::string_view s) {
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // Length and smallest code point of a multi-byte sequence by its lead byte.
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        // The branches above give F5 to FF a length of 3; those bytes lead no valid sequence, and
        // neither do 80 to C1, which get 0.
        if (c >= 0xF5) len = 0;
        bool ok = len > 0 && i + len <= s.size();
        // The lead byte keeps 7 - len bits: 0x1F, 0x0F or 0x07. For C3 A9 the code point is (0x03
        // << 6) | 0x29 = 0xE9.
        uint32_t cp = ok ? (c & (0x7F >> len)) : 0;
        for (size_t k = 1; ok && k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok) {
            static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            // Overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values past U+10FFFF
            // are refused.
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\\ufffd";
            // Only the lead byte is replaced; the bytes after it are examined again, so a cut
            // sequence at the end gives one U+FFFD per byte.
            ++i;
        }
    }
    return Json(out + "\"");
}

Json Json::Array(const std::vector<Json>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i].text_;
    return Json(s + "]");
}

Json Json::IntArray(const std::vector<int64_t>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + std::to_string(items[i]);
    return Json(s + "]");
}

Json Json::Object(const std::vector<std::pair<std::string, Json>>& members) {
    std::string s = "{";
    for (size_t i = 0; i < members.size(); ++i)
        s += (i ? ", " : "") + String(members[i].first).text_ + ": " + members[i].second.text_;
    return Json(s + "}");
}

void Report::Add(std::string label, std::string text, std::string key, Json value) {
    entries_.push_back(Entry{std::move(label), std::move(text), std::move(key), std::move(value)});
}

std::string Report::Text() const {
    size_t width = 0;
    for (const Entry& e : entries_) width = std::max(width, e.Label.size());
    auto line = [width](const Entry& e) {
        std::string head = e.Label + ":";
        // The label and colon are padded to the longest label plus 3: with "taps" and "inverters",
        // the text starts in column 13 of every line.
        head.resize(width + 3, ' ');
        return head + e.Text + "\n";
    };
    // For the FPGA target the estimate of what the module takes there is the cost a
    // designer looks at: its lines lead the ASIC cell counts, area and power (the JSON
    // object keeps the order its keys were added in).
    std::string fpgaCost;
    for (const Entry& e : entries_)
        if (e.Label.starts_with(kFpgaCostLabel)) fpgaCost += line(e);
    // Without an inverters line, the FPGA cost lines stay where they were added.
    const bool lead = std::any_of(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.Label == kFirstCellLabel; });
    std::string s;
    for (const Entry& e : entries_) {
        // Entries with no label are JSON-only.
        if (e.Label.empty()) continue;
        if (lead && e.Label == kFirstCellLabel) s += fpgaCost;
        if (lead && e.Label.starts_with(kFpgaCostLabel)) continue;
        s += line(e);
    }
    return s;
}

std::string Report::JsonObject() const {
    std::vector<std::pair<std::string, Json>> members;
    for (const Entry& e : entries_)
        if (!e.Key.empty()) members.emplace_back(e.Key, e.Value);
    return Json::Object(members).Text() + "\n";
}

std::string InputRangeText(const DesignParameters& params) {
    std::string text = std::to_string(params.InputMin) + " to " + std::to_string(params.InputMax);
    // The port note is added only when the module has an input port and its encoding is Negative.
    if (HasInputPort(params) &&
        InputEncoding(params.InputMin, params.InputMax) == PortEncoding::Negative) {
        const int width = InputPortWidth(params.InputMin, params.InputMax);
        text += " (" + std::to_string(width) + "-bit port, " + NegativeValueText(width) + ")";
    }
    return text;
}

Json InputEncodingJson(const DesignParameters& params) {
    return HasInputPort(params) ? EncodingJson(InputEncoding(params.InputMin, params.InputMax))
                                : Json::Null();
}

std::string OutputPortText(int64_t width, const DesignParameters& params) {
    // Singular "bit" only for a width of 1.
    std::string text = std::to_string(width) + (width == 1 ? " bit, " : " bits, ");
    switch (OutputEncoding(params)) {
    case PortEncoding::Unsigned:
        return text + "unsigned";
    case PortEncoding::TwosComplement:
        return text + "signed";
    case PortEncoding::Negative:
        break;
    }
    return text + "negative (" + NegativeValueText(width) + ")";
}

Json OutputEncodingJson(const DesignParameters& params) {
    return EncodingJson(OutputEncoding(params));
}

} // namespace corvane::cli
