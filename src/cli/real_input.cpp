/*
 * Connects corvane-cli's real-valued options to the engine: it parses the coefficient width,
 * quantises a list given inline or in a file, and writes the response file. ResponseFileAccepted
 * decides by file extension which formats this build can write, and RenderResponse checks that
 * again before building one table, which it turns into CSV text or hands to the plot plugin.
 */
#include "cli/real_input.h"

#include <charconv>

#ifdef CORVANE_HAVE_PLOT_PLUGIN
#include "cli/plot_loader.h"
#endif

namespace corvane::cli {

std::optional<int> ParseCoefficientBits(const std::string& text, std::string& error) {
    int bits = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits);
    // Trailing characters ("12x"), an empty text and widths outside the limits are all refused;
    // from_chars also accepts no leading space or '+'.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        bits < kMinCoefficientBits || bits > kMaxCoefficientBits) {
        error = "not a width from " + std::to_string(kMinCoefficientBits) + " to " +
                std::to_string(kMaxCoefficientBits) + " bits";
        return std::nullopt;
    }
    return bits;
}

bool MakeRealDesign(const std::string& text, int bits, ScaleMode mode, RealDesign& design,
                    std::string& error, RealSource source) {
    std::string fileText;
    // For File, `text` is the file's name and its contents are quantised; for Option, `text` is
    // the list itself.
    if (source == RealSource::File && !RealFileText(text, fileText, error)) return false;
    return QuantizeRealText(source == RealSource::File ? fileText : text, bits, mode, design,
                            error);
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
                    std::string& error, const BandEdges& bands) {
    if (!ResponseFileAccepted(path, error)) return false;
    // Without a design an empty real list is passed, the case DrawPlot sends as no ideal curve.
    const ResponseTable table =
        MakeResponseTable(coefficients, design ? design->Reals : std::vector<double>{});
    const ResponseFileFormat format = ResponseFormatOf(path);
    if (format == ResponseFileFormat::Csv) {
        bytes = ResponseCsv(table);
        return true;
    }
#ifdef CORVANE_HAVE_PLOT_PLUGIN
    return DrawPlot(format, table, decimation, bytes, error, bands);
#else
    (void)decimation;
    (void)bands;
    return false;
#endif
}

} // namespace corvane::cli
