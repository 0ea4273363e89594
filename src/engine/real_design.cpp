/*
 * Turns real-coefficient text into a QuantizedDesign and renders a stored design back as text.
 * RealFileText screens a loaded file's content, and QuantizeRealText parses it with ParseRealList,
 * quantises the exact decimal values, and only then fills the design together with its response
 * error. RealListText pairs the stored Reals and Decimals by index. ScaleText and
 * ResponseErrorText phrase the report figures from the stored scale, mode and error.
 */
#include "engine/real_design.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/response.h"
#include "params/coefficient_list.h"
#include "params/number_format.h"

namespace corvane {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// [+-] digits "," digits, nothing else.
bool IsCommaPair(std::string_view s) {
    size_t p = 0;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    const size_t first = p;
    while (p < s.size() && IsDigit(s[p])) ++p;
    // The first digit run must be non-empty and end on a comma: "-12,5" passes this check, while
    // ",5" and "12" fail here.
    if (p == first || p == s.size() || s[p] != ',') return false;
    const size_t second = ++p;
    while (p < s.size() && IsDigit(s[p])) ++p;
    // The second run must be non-empty and reach the end, so "1,2,3" fails because a comma is left
    // after "2".
    return p > second && p == s.size();
}

} // namespace

bool RealFileText(std::string_view content, std::string& text, std::string& error) {
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3); // UTF-8 byte order mark
    // Lines with their comments and surrounding blanks removed; empty ones say nothing.
    size_t lines = 0, firstLine = 0;
    std::string_view firstEntry;
    bool allPairs = true;
    size_t number = 0;
    // Using "<=" lets a last line without a newline be read. The loop stops at the first non-pair
    // line, since the verdict is settled then.
    for (size_t start = 0; start <= content.size() && allPairs;) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        start = end + 1;
        ++number;
        // The comment is cut before trimming, so "0,1 # x" is judged as "0,1".
        line = line.substr(0, line.find('#'));
        const size_t first = line.find_first_not_of(" \t\r\v\f");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r\v\f") - first + 1);
        if (!IsCommaPair(line)) allPairs = false;
        // Only the first non-empty line is kept, to quote in the error message.
        if (lines++ == 0) {
            firstLine = number;
            firstEntry = line;
        }
    }
    // Content with no non-empty line passes here, and ParseRealList decides on it later.
    if (lines > 0 && allPairs) {
        error = "every line holds two integers joined by a comma (line " +
                std::to_string(firstLine) + ": \"" + std::string(firstEntry) +
                "\"), which reads as a decimal comma: write a decimal point (\"" +
                std::string(firstEntry.substr(0, firstEntry.find(','))) + "." +
                std::string(firstEntry.substr(firstEntry.find(',') + 1)) +
                "\"), or separate the taps by a blank or \";\"";
        return false;
    }
    // Apart from a byte order mark, the content is returned unchanged. Its comments and separators
    // are left for ParseRealList.
    text.assign(content);
    return true;
}

bool QuantizeRealText(std::string_view text, int bits, ScaleMode mode, QuantizedDesign& design,
                      std::string& error) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    RealListResult list = ParseRealList(text);
    if (!list.Ok) {
        error = list.Error;
        return false;
    }
    // This quantises the exact decimal texts rather than the parsed doubles.
    Quantization q = QuantizeDecimals(list, bits, mode);
    if (!q.Ok) {
        error = q.Error;
        return false;
    }
    // `design` is written only after both steps succeed, so a refused text leaves it as it was.
    design.Reals = std::move(list.Values);
    design.Decimals = std::move(list.Decimals);
    design.Bits = bits;
    design.Mode = mode;
    design.Quantized = std::move(q);
    design.ErrorDb =
        ResponseErrorDb(design.Reals, design.Quantized.Coefficients, design.Quantized.Scale);
    return true;
}

std::string IntegerListText(const std::vector<int64_t>& coefficients) {
    std::string s;
    s.reserve(coefficients.size() * 8);
    for (size_t i = 0; i < coefficients.size(); ++i) {
        if (i > 0) s += ',';
        s += std::to_string(coefficients[i]);
    }
    return s;
}

std::string RealListText(const std::vector<double>& reals) {
    std::string list;
    for (double r : reals) {
        char buffer[32];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, r);
        if (!list.empty()) list += ',';
        // If conversion fails, nothing is appended, but the comma is still added.
        list.append(buffer, ec == std::errc() ? end : buffer);
    }
    return list;
}

std::string RealListText(const QuantizedDesign& design) {
    // When Decimals does not pair one-to-one with Reals, the shortest double texts are used
    // instead.
    if (design.Decimals.size() != design.Reals.size()) return RealListText(design.Reals);
    std::string list;
    for (size_t i = 0; i < design.Reals.size(); ++i) {
        if (i > 0) list += ',';
        list += SavedDecimalText(design.Reals[i], design.Decimals[i]);
    }
    return list;
}

bool IsRealListText(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Text the integer notation accepts, directly or as a column, is never taken as a real list,
    // even though ParseRealList would read "3,-1,0".
    if (ParseCoefficientText(text).Ok || ParseCoefficientText(ColumnToList(text)).Ok) return false;
    return ParseRealList(text).Ok;
}

std::string ScaleText(const QuantizedDesign& design) {
    const Quantization& q = design.Quantized;
    return FormatGeneral(q.Scale) +
           (design.Mode == ScaleMode::Dc
                ? " (dc: the coefficients sum to 2^" + std::to_string(q.DcShift) + ")"
                : " (peak: the largest |coefficient| is 2^" + std::to_string(design.Bits - 1) +
                      "-1)");
}

std::string ResponseErrorText(const QuantizedDesign& design) {
    // Negative infinity is the marker for a quantised response that matches the real one exactly.
    if (std::isinf(design.ErrorDb) && design.ErrorDb < 0)
        return "none (the quantized response is the real one, scaled)";
    char db[32];
    std::snprintf(db, sizeof db, "%.2f", design.ErrorDb);
    return std::string(db) + " dB (largest deviation from the real response, relative to its peak)";
}

const char* ScaleModeName(ScaleMode mode) {
    return mode == ScaleMode::Dc ? "dc" : "peak";
}

} // namespace corvane
