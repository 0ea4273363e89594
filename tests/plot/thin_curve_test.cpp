// Drawing a long response: the curves are thinned to what the pixel columns show, so the
// points painted stay in proportion to the plot's width, while the picture stays the one
// every sample draws.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "plot/response_plot.h"

namespace corvane::plot {
namespace {

std::vector<int64_t> RandomTaps(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> value(-30000, 30000);
    std::vector<int64_t> taps(n);
    for (int64_t& t : taps) t = value(random);
    return taps;
}

// A windowed-sinc low-pass with integer taps: a smooth pass band, deep lobes.
std::vector<int64_t> LowPass(size_t n) {
    std::vector<int64_t> taps(n);
    const double mid = static_cast<double>(n - 1) / 2;
    for (size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) - mid;
        const double sinc = t == 0 ? 0.4 : std::sin(0.4 * M_PI * t) / (M_PI * t);
        const double hann =
            0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(k) / static_cast<double>(n - 1));
        taps[k] = std::llround(20000 * sinc * hann);
    }
    return taps;
}

TEST(ThinCurve, KeepsEveryColumnsExtremesInFourPointsAtMost) {
    const ResponseTable table = MakeResponseTable(RandomTaps(20000, 7));
    const int columns = 300;
    const CurvePoints thin = ThinCurve(table.Frequency, table.QuantizedDb, columns);
    ASSERT_EQ(thin.Frequency.size(), thin.Db.size());
    EXPECT_LE(thin.Frequency.size(), 4u * columns);
    EXPECT_TRUE(std::is_sorted(thin.Frequency.begin(), thin.Frequency.end()));
    // Column by column, from every sample: the lowest and highest, and the first and last
    // sample (where the curve enters and leaves the column).
    struct Column {
        double Low = 1e300, High = -1e300, FirstF = -1, LastF = -1;
    };
    auto columnsOf = [&](const std::vector<double>& f, const std::vector<double>& db) {
        std::vector<Column> out(columns);
        for (size_t k = 0; k < f.size(); ++k) {
            const int c = std::min(columns - 1, static_cast<int>(f[k] / 0.5 * columns));
            Column& col = out[static_cast<size_t>(c)];
            col.Low = std::min(col.Low, db[k]);
            col.High = std::max(col.High, db[k]);
            if (col.FirstF < 0) col.FirstF = f[k];
            col.LastF = f[k];
        }
        return out;
    };
    const std::vector<Column> all = columnsOf(table.Frequency, table.QuantizedDb);
    const std::vector<Column> kept = columnsOf(thin.Frequency, thin.Db);
    for (int c = 0; c < columns; ++c) {
        const Column& a = all[static_cast<size_t>(c)];
        const Column& b = kept[static_cast<size_t>(c)];
        EXPECT_EQ(a.Low, b.Low) << "column " << c;
        EXPECT_EQ(a.High, b.High) << "column " << c;
        EXPECT_EQ(a.FirstF, b.FirstF) << "column " << c;
        EXPECT_EQ(a.LastF, b.LastF) << "column " << c;
    }
    // Without columns: every sample.
    EXPECT_EQ(ThinCurve(table.Frequency, table.QuantizedDb, 0).Db, table.QuantizedDb);
}

TEST(ThinCurve, PointsPaintedDoNotGrowWithTheList) {
    const QRectF area(0, 0, kPlotWidth, kPlotHeight);
    OffscreenGui gui;
    const int columns = PlotColumns(area);
    EXPECT_GT(columns, kPlotWidth / 2);
    EXPECT_LE(columns, kPlotWidth);
    size_t smallest = 0;
    for (const size_t taps : {4096u, 32768u, 131072u}) {
        const std::vector<int64_t> list = RandomTaps(taps, static_cast<uint32_t>(taps));
        std::vector<double> reals(list.begin(), list.end());
        const ResponseTable table = MakeResponseTable(list, reals);
        const PlotDigest digest = DigestResponse(table, 2, columns);
        const size_t points = digest.Ideal.Db.size() + digest.Quantized.Db.size();
        EXPECT_LE(points, 2u * 4u * static_cast<size_t>(columns)) << taps << " taps";
        if (!smallest) smallest = points;
        // Thirty-two times the list, the same work for the painter (within the columns).
        EXPECT_LE(points, smallest + 2u * 4u * static_cast<size_t>(columns) / 4) << taps;
    }
}

// The share of pixels that differ by more than `step` in some channel, and the mean
// difference over all channels.
struct Difference {
    double Share = 0;
    double Mean = 0;
};

Difference Compare(const QImage& a, const QImage& b, int step) {
    Difference d;
    int64_t over = 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int dr = std::abs(qRed(p) - qRed(q)), dg = std::abs(qGreen(p) - qGreen(q)),
                      db = std::abs(qBlue(p) - qBlue(q));
            if (std::max({dr, dg, db}) > step) ++over;
            sum += dr + dg + db;
        }
    const double pixels = static_cast<double>(a.width()) * a.height();
    d.Share = static_cast<double>(over) / pixels;
    d.Mean = sum / (3 * pixels);
    return d;
}

TEST(ThinCurve, PictureMatchesTheOneOfEverySample) {
    OffscreenGui gui;
    const QRectF area(0, 0, kPlotWidth, kPlotHeight);
    struct Case {
        const char* Name;
        std::vector<int64_t> Taps;
        bool Ideal;
    };
    const Case cases[] = {
        {"noise, 4096 taps", RandomTaps(4096, 3), false},
        {"noise with its ideal, 8192 taps", RandomTaps(8192, 4), true},
        {"low-pass, 255 taps", LowPass(255), true},
    };
    for (const Case& c : cases) {
        std::vector<double> reals;
        if (c.Ideal)
            for (int64_t t : c.Taps) reals.push_back(static_cast<double>(t) * 1.0001);
        const ResponseTable table = MakeResponseTable(c.Taps, reals);
        auto draw = [&](int columns) {
            QImage image(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
            QPainter painter(&image);
            PaintResponse(painter, area, DigestResponse(table, 3, columns), {0.05, 0.3});
            painter.end();
            return image;
        };
        const Difference d = Compare(draw(0), draw(PlotColumns(area)), 96);
        // Measured: at most 0.09% of the pixels, a mean of 2.1 of 255 (antialiased edges:
        // rectangles and round caps stand in for the joins). Keeping only where the curve
        // enters and leaves each column (no peaks) differs in 10% of the pixels, mean 14.
        EXPECT_LT(d.Share, 0.005) << c.Name << ": " << d.Share;
        EXPECT_LT(d.Mean, 3.0) << c.Name << ": " << d.Mean;
    }
}

} // namespace
} // namespace corvane::plot
