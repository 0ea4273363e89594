// The response plot: its axis floor, the alias bands of a decimating filter against an
// independent bisection, and the SVG and PNG files as a reader sees them.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <numbers>

#include "plot/plot_plugin.h"
#include "plot/response_plot.h"

namespace corvane::plot {
namespace {

TEST(Plot, FloorSitsBelowAllButTheDeepestNotches) {
    // [1, 1]: 20 log10 cos(pi f). The 2nd percentile of 4097 values is the 82nd lowest,
    // at f = 4015/8192: cos = sin(pi 81/8192) = 0.0311 (-30.2 dB); one step of 10 below
    // the multiple of 10 under it: -50.
    EXPECT_EQ(PlotFloorDb(MakeResponseTable({1, 1})), -50);
    // A flat response still shows 20 dB; a list of many zeros no more than 160.
    EXPECT_EQ(PlotFloorDb(MakeResponseTable({5})), -20);
    std::vector<int64_t> comb(64, 0);
    comb[0] = 1;
    comb[63] = -1; // 32 zeros on the grid's 4097 points: a few all the way down
    const double floor = PlotFloorDb(MakeResponseTable(comb));
    EXPECT_GE(floor, -160);
    EXPECT_EQ(std::fmod(floor, 10), 0);
}

TEST(Plot, AliasBandsAreTheImagesOfThePassBand) {
    // An 8-tap average decimated 1:4: the pass band is 0..f3 with
    // |sin(8 pi f) / (8 sin(pi f))| = 1/sqrt 2, found here by bisection.
    const std::vector<int64_t> average(8, 1);
    auto gain = [](double f) {
        return f == 0 ? 1.0
                      : std::abs(std::sin(8 * std::numbers::pi * f) /
                                 (8 * std::sin(std::numbers::pi * f)));
    };
    double lo = 0, hi = 0.125;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (gain(mid) >= std::sqrt(0.5) ? lo : hi) = mid;
    }
    const double f3 = lo; // about 0.0553, below the output Nyquist frequency 0.125
    const auto bands = AliasBands(MakeResponseTable(average), 4);
    ASSERT_EQ(bands.size(), 2u);
    const double grid = 1.0 / 8192;
    EXPECT_NEAR(bands[0].first, 0.25 - f3, grid);
    EXPECT_NEAR(bands[0].second, 0.25 + f3, grid);
    EXPECT_NEAR(bands[1].first, 0.5 - f3, grid);
    EXPECT_EQ(bands[1].second, 0.5);

    EXPECT_TRUE(AliasBands(MakeResponseTable(average), 1).empty());
    // Decimating 1:2 with a pass band up to the output Nyquist frequency: everything aliases.
    const auto all = AliasBands(MakeResponseTable({1, 1}), 2);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (std::pair{0.25, 0.5}));
}

TEST(Plot, AliasBandsOfALargeDecimationAreOneBand) {
    // Beyond N = 4096 intervals the table samples only DC below 0.5/N: the binomial
    // [1, 2, 1] passes there, so every image of its pass band covers the rest; a
    // difference [1, -1] has its zero at DC and nothing aliases onto a pass band.
    const ResponseTable binomial = MakeResponseTable({1, 2, 1});
    for (int64_t n : {int64_t{4097}, int64_t{10'000'000}, std::numeric_limits<int64_t>::max()}) {
        const auto bands = AliasBands(binomial, n);
        ASSERT_EQ(bands.size(), 1u) << n;
        EXPECT_EQ(bands[0], (std::pair{0.5 / static_cast<double>(n), 0.5})) << n;
        EXPECT_TRUE(AliasBands(MakeResponseTable({1, -1}), n).empty()) << n;
    }
}

class PlotFile : public ::testing::Test {
  protected:
    OffscreenGui gui_;
    ResponseTable real_ =
        MakeResponseTable({-2, 0, 9, 16, 9, 0, -2}, {-0.06, 0.01, 0.28, 0.5, 0.28, 0.01, -0.06});
};

TEST_F(PlotFile, SvgIsWellFormedWithLabelsAndLegend) {
    std::string bytes, error;
    ASSERT_TRUE(RenderResponseFile(PlotFormat::Svg, real_, 4, bytes, error)) << error;
    QXmlStreamReader xml(QByteArray::fromStdString(bytes));
    QStringList texts;
    QString root;
    int paths = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (root.isEmpty()) {
            root = xml.name().toString();
            const QStringList box = xml.attributes().value("viewBox").toString().split(' ');
            ASSERT_EQ(box.size(), 4);
            EXPECT_GE(box[2].toDouble(), 800);
            EXPECT_GE(box[3].toDouble(), 500);
        }
        if (xml.name() == QStringLiteral("path") || xml.name() == QStringLiteral("polyline"))
            ++paths;
        if (xml.name() == QStringLiteral("text")) texts << xml.readElementText().simplified();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, "svg");
    EXPECT_GE(paths, 2);
    for (const char* label :
         {"Frequency (cycles per input sample)", "Magnitude (dB)", "ideal (real coefficients)",
          "quantized (integer coefficients)", "output Nyquist 0.5/4 = 0.125",
          "aliases onto the pass band (-3 dB)", "0.25", "0", "-20"})
        EXPECT_TRUE(texts.contains(label)) << label << " in " << texts.join(" | ").toStdString();
}

TEST_F(PlotFile, PngHasItsSizeAndTheCurves) {
    std::string bytes, error;
    ASSERT_TRUE(RenderResponseFile(PlotFormat::Png, real_, 4, bytes, error)) << error;
    ASSERT_TRUE(bytes.starts_with("\x89PNG"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(bytes), "PNG"));
    EXPECT_GE(image.width(), 800);
    EXPECT_GE(image.height(), 500);
    // Pixels of the quantised curve's blue and of the dark text.
    int blue = 0, dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 80) ++blue;
            if (c.red() < 60 && c.green() < 60 && c.blue() < 60) ++dark;
        }
    EXPECT_GT(blue, 500);
    EXPECT_GT(dark, 500);

    std::string csv;
    ASSERT_TRUE(RenderResponseFile(PlotFormat::Csv, real_, 4, csv, error));
    EXPECT_TRUE(csv.starts_with("frequency,ideal_db,quantized_db\n"));
    EXPECT_FALSE(RenderResponseFile(PlotFormat::Unknown, real_, 4, csv, error));
    EXPECT_EQ(error, "unknown plot format: the file name must end in .csv, .svg or .png");
}

#ifdef CORVANE_PLOT_PLUGIN_PATH
// corvane-cli draws through the plugin: the same pictures as the window's, byte for byte,
// for a real design (two curves) and an integer one (IdealDb absent), decimating or not.
TEST_F(PlotFile, PluginDrawsTheWindowsBytes) {
    void* handle = dlopen(CORVANE_PLOT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto render = reinterpret_cast<CorvanePlotRenderFn>(dlsym(handle, kPlotPluginEntry));
    ASSERT_NE(render, nullptr) << dlerror();

    struct Answer {
        std::string Bytes, Error;
    };
    const auto sink = [](void* context, int32_t isError, const char* data, size_t size) {
        auto* a = static_cast<Answer*>(context);
        (isError ? a->Error : a->Bytes).assign(data, size);
        return int32_t{1};
    };
    const ResponseTable integer = MakeResponseTable({1, 3, 3, 1});
    const struct {
        const ResponseTable* Table;
        int64_t Decimation;
    } cases[] = {{&real_, 4}, {&integer, 1}, {&integer, 3}};
    for (const auto& c : cases) {
        for (const PlotFormat format : {PlotFormat::Svg, PlotFormat::Png}) {
            std::string expected, error;
            ASSERT_TRUE(RenderResponseFile(format, *c.Table, c.Decimation, expected, error));
            Answer answer;
            CorvanePlotRequest request{};
            request.Format = format == PlotFormat::Svg ? kCorvanePlotSvg : kCorvanePlotPng;
            request.Frequency = c.Table->Frequency.data();
            request.IdealDb = c.Table->IdealDb.empty() ? nullptr : c.Table->IdealDb.data();
            request.QuantizedDb = c.Table->QuantizedDb.data();
            request.Points = c.Table->Frequency.size();
            request.Decimation = c.Decimation;
            request.Sink = sink;
            request.Context = &answer;
            ASSERT_EQ(render(&request), 1) << answer.Error;
            EXPECT_TRUE(answer.Bytes == expected)
                << "format " << static_cast<int>(format) << ", decimation " << c.Decimation;
        }
    }
    // A format it does not draw: refused with a reason, nothing drawn.
    Answer answer;
    CorvanePlotRequest request{};
    request.Format = 3;
    request.Sink = sink;
    request.Context = &answer;
    EXPECT_EQ(render(&request), 0);
    EXPECT_TRUE(answer.Bytes.empty());
    EXPECT_EQ(answer.Error, "the plot plugin draws SVG and PNG files only");
}
#endif

} // namespace
} // namespace corvane::plot
