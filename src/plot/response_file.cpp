#include "plot/response_plot.h"

namespace corvane::plot {

// Apart from the painting so that the plot plugin, which draws pictures only, needs
// nothing of the engine's.
bool RenderResponseFile(PlotFormat format, const ResponseTable& table, int64_t decimation,
                        std::string& bytes, std::string& error) {
    bytes.clear();
    switch (format) {
    case PlotFormat::Csv:
        bytes = ResponseCsv(table);
        return true;
    case PlotFormat::Svg:
    case PlotFormat::Png:
        return RenderPlotFile(format, table, decimation, bytes, error);
    case PlotFormat::Unknown:
        break;
    }
    error = "unknown plot format: the file name must end in .csv, .svg or .png";
    return false;
}

} // namespace corvane::plot
