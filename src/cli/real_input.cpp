#include "cli/real_input.h"

#include <charconv>

#ifdef CORVANE_HAVE_PLOT_PLUGIN
#include "cli/plot_loader.h"
#endif

namespace corvane::cli {

std::optional<int> ParseCoefficientBits(const std::string& text, std::string& error) {
    int bits = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        bits < kMinCoefficientBits || bits > kMaxCoefficientBits) {
        error = "not a width from " + std::to_string(kMinCoefficientBits) + " to " +
                std::to_string(kMaxCoefficientBits) + " bits";
        return std::nullopt;
    }
    return bits;
}

std::string CoefficientText(const std::vector<int64_t>& coefficients) {
    std::string s;
    s.reserve(coefficients.size() * 8);
    for (size_t i = 0; i < coefficients.size(); ++i) {
        if (i > 0) s += ',';
        s += std::to_string(coefficients[i]);
    }
    return s;
}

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
    if (p == first || p == s.size() || s[p] != ',') return false;
    const size_t second = ++p;
    while (p < s.size() && IsDigit(s[p])) ++p;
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
    for (size_t start = 0; start <= content.size() && allPairs;) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        start = end + 1;
        ++number;
        line = line.substr(0, line.find('#'));
        const size_t first = line.find_first_not_of(" \t\r\v\f");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r\v\f") - first + 1);
        if (!IsCommaPair(line)) allPairs = false;
        if (lines++ == 0) {
            firstLine = number;
            firstEntry = line;
        }
    }
    if (lines > 0 && allPairs) {
        error = "every line holds two integers joined by a comma (line " +
                std::to_string(firstLine) + ": \"" + std::string(firstEntry) +
                "\"), which reads as a decimal comma: write a decimal point (\"" +
                std::string(firstEntry.substr(0, firstEntry.find(','))) + "." +
                std::string(firstEntry.substr(firstEntry.find(',') + 1)) +
                "\"), or separate the taps by a blank or \";\"";
        return false;
    }
    text.assign(content);
    return true;
}

bool MakeRealDesign(const std::string& text, int bits, ScaleMode mode, RealDesign& design,
                    std::string& error, RealSource source) {
    std::string fileText;
    if (source == RealSource::File && !RealFileText(text, fileText, error)) return false;
    RealListResult list = ParseRealList(source == RealSource::File ? fileText : text);
    if (!list.Ok) {
        error = list.Error;
        return false;
    }
    design.Reals = std::move(list.Values);
    design.Mode = mode;
    design.Bits = bits;
    design.Quantized = Quantize(design.Reals, bits, mode);
    if (!design.Quantized.Ok) {
        error = design.Quantized.Error;
        return false;
    }
    design.ErrorDb =
        ResponseErrorDb(design.Reals, design.Quantized.Coefficients, design.Quantized.Scale);
    return true;
}

bool ResponseFileAccepted(const std::string& path, std::string& error) {
    switch (ResponseFormatOf(path)) {
    case ResponseFileFormat::Csv:
        return true;
    case ResponseFileFormat::Svg:
    case ResponseFileFormat::Png:
#ifdef CORVANE_HAVE_PLOT_PLUGIN
        // Loaded now, so that a missing or broken plugin stops the command before the run.
        return LoadPlotPlugin(error);
#else
        error = "this corvane-cli was built without Qt 6 (Gui, Svg), so it draws no plots; a .csv "
                "table works";
        return false;
#endif
    case ResponseFileFormat::Unknown:
        break;
    }
    error = "the file name must end in .csv, .svg or .png";
    return false;
}

bool RenderResponse(const std::string& path, const std::vector<int64_t>& coefficients,
                    const RealDesign* design, int64_t decimation, std::string& bytes,
                    std::string& error) {
    if (!ResponseFileAccepted(path, error)) return false;
    const ResponseTable table =
        MakeResponseTable(coefficients, design ? design->Reals : std::vector<double>{});
    const ResponseFileFormat format = ResponseFormatOf(path);
    if (format == ResponseFileFormat::Csv) {
        bytes = ResponseCsv(table);
        return true;
    }
#ifdef CORVANE_HAVE_PLOT_PLUGIN
    return DrawPlot(format, table, decimation, bytes, error);
#else
    (void)decimation;
    return false;
#endif
}

} // namespace corvane::cli
