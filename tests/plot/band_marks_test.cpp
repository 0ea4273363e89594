// The pass and stop bands in the plot: the plugin hands the edges across its C boundary
// and draws what the painter draws with them, which differs from the unmarked picture.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "plot/plot_plugin.h"
#include "plot/response_plot.h"

namespace corvane::plot {
namespace {

#ifdef CORVANE_PLOT_PLUGIN_PATH
// Loads the plugin at run time and checks that, for both formats and three edge combinations, its
// output is byte-identical to RenderPlotFile with the same bands.
TEST(BandMarks, PluginDrawsThePaintersBands) {
    OffscreenGui gui;
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // inside the render call.
    void* handle = dlopen(CORVANE_PLOT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto render = reinterpret_cast<CorvanePlotRenderFn>(dlsym(handle, kPlotPluginEntry));
    ASSERT_NE(render, nullptr) << dlerror();
    // Error chunks are ignored, plot data replaces the string's contents, and the sink always
    // returns 1.
    const auto sink = [](void* context, int32_t isError, const char* data, size_t size) {
        if (!isError) static_cast<std::string*>(context)->assign(data, size);
        return int32_t{1};
    };
    const ResponseTable table = MakeResponseTable({1, 3, 3, 1});
    const BandEdges cases[] = {{0.1, 0.3}, {0.12, std::nullopt}, {std::nullopt, 0.2}};
    for (const PlotFormat format : {PlotFormat::Svg, PlotFormat::Png}) {
        std::string plain, error;
        ASSERT_TRUE(RenderPlotFile(format, table, 2, plain, error)) << error;
        for (const BandEdges& bands : cases) {
            std::string expected;
            ASSERT_TRUE(RenderPlotFile(format, table, 2, expected, error, bands)) << error;
            // Every marked picture must differ from the plain one, which shows that the bands are
            // really drawn.
            EXPECT_NE(expected, plain);
            std::string drawn;
            CorvanePlotRequest request{};
            request.Format = format == PlotFormat::Svg ? kCorvanePlotSvg : kCorvanePlotPng;
            request.Frequency = table.Frequency.data();
            request.QuantizedDb = table.QuantizedDb.data();
            request.Points = table.Frequency.size();
            request.Decimation = 2;
            // An absent edge is passed as 0.
            request.PassbandEdge = bands.Passband.value_or(0);
            request.StopbandEdge = bands.Stopband.value_or(0);
            request.Sink = sink;
            request.Context = &drawn;
            ASSERT_EQ(render(&request), 1);
            // EXPECT_TRUE keeps a mismatch from printing the whole image.
            EXPECT_TRUE(drawn == expected) << "format " << static_cast<int>(format);
        }
    }
    dlclose(handle);
}
#endif

} // namespace
} // namespace corvane::plot
