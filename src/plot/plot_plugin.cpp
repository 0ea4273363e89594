// The plot plugin: the one exported function draws a response table with the window's
// painter code in an offscreen QGuiApplication.

#include "plot/plot_plugin.h"

#include <exception>
#include <string>

#include "plot/response_plot.h"

namespace {

int32_t Fail(const CorvanePlotRequest& request, const std::string& reason) {
    request.Sink(request.Context, 1, reason.data(), reason.size());
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t
corvane_plot_render_v2(const CorvanePlotRequest* request) {
    using corvane::plot::PlotFormat;
    // No exception may cross into the caller, which sees only a C function.
    try {
        if (request->Format != kCorvanePlotSvg && request->Format != kCorvanePlotPng)
            return Fail(*request, "the plot plugin draws SVG and PNG files only");
        corvane::ResponseTable table;
        const size_t n = request->Points;
        table.Frequency.assign(request->Frequency, request->Frequency + n);
        table.QuantizedDb.assign(request->QuantizedDb, request->QuantizedDb + n);
        if (request->IdealDb) table.IdealDb.assign(request->IdealDb, request->IdealDb + n);
        const PlotFormat format =
            request->Format == kCorvanePlotSvg ? PlotFormat::Svg : PlotFormat::Png;
        std::string bytes, error;
        {
            // Only a plot needs Qt's painting, and it needs no display.
            corvane::plot::OffscreenGui gui;
            corvane::BandEdges bands;
            if (request->PassbandEdge > 0) bands.Passband = request->PassbandEdge;
            if (request->StopbandEdge > 0) bands.Stopband = request->StopbandEdge;
            if (!corvane::plot::RenderPlotFile(format, table, request->Decimation, bytes, error,
                                               bands))
                return Fail(*request, error);
        }
        return request->Sink(request->Context, 0, bytes.data(), bytes.size()) ? 1 : 0;
    } catch (const std::exception& e) {
        return Fail(*request, std::string("the plot plugin failed: ") + e.what());
    } catch (...) {
        return Fail(*request, "the plot plugin failed");
    }
}
