#pragma once
// The magnitude response as a picture: one painter routine shared by the window and the
// PNG and SVG files, and the files themselves (CSV too) rendered into memory so the
// caller decides how they are written.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QtGlobal>

#include "engine/band_figures.h"
#include "engine/response.h"

class QGuiApplication;
class QPainter;
class QRectF;

namespace corvane::plot {

using PlotFormat = ResponseFileFormat;

inline constexpr int kPlotWidth = 960;
inline constexpr int kPlotHeight = 600;

// The lowest dB the plot shows: below nearly all of the curves (a few deep notches may
// be cut off), a multiple of 10 from -160 to -20.
double PlotFloorDb(const ResponseTable& table);

// When decimating 1:N: the frequencies from 0.5/N to 0.5 that alias onto the pass band
// (where the integer filter is within 3 dB of its peak below 0.5/N), as sorted,
// disjoint intervals. Empty for N = 1.
std::vector<std::pair<double, double>> AliasBands(const ResponseTable& table, int64_t decimation);

// A curve as drawn: frequencies ascending, with their magnitudes.
struct CurvePoints {
    std::vector<double> Frequency;
    std::vector<double> Db;
};

// The samples of a curve that `columns` pixel columns over 0..0.5 can show: in each column
// its first and last sample and its lowest and highest (the peaks), in their order, so that
// the polyline through them covers the same pixels as the one through every sample. All
// samples when `columns` is 0. Linear in the samples.
CurvePoints ThinCurve(const std::vector<double>& frequency, const std::vector<double>& db,
                      int columns);

// What the plot draws of a response at a plot of `columns` pixel columns: the axis floor,
// the alias bands and the thinned curves. Linear in the table; painting it then takes work
// in proportion to the columns, whatever the table's length.
struct PlotDigest {
    int Columns = 0;
    int64_t Decimation = 1;
    double FloorDb = -100;
    std::vector<std::pair<double, double>> Aliases;
    CurvePoints Ideal; // empty without a real design
    CurvePoints Quantized;
};
PlotDigest DigestResponse(const ResponseTable& table, int64_t decimation, int columns);

// The pixel columns of the plot that PaintResponse draws into `area`.
int PlotColumns(const QRectF& area);

// Axes with labels, grid, alias shading, the output Nyquist mark, the pass and stop bands
// given, the curves and a legend.
void PaintResponse(QPainter& painter, const QRectF& area, const PlotDigest& digest,
                   const BandEdges& bands = {});
// The same for a table: its digest for `area`, painted.
void PaintResponse(QPainter& painter, const QRectF& area, const ResponseTable& table,
                   int64_t decimation, const BandEdges& bands = {});

// The file's bytes for `format` (not Unknown); false with `error` when rendering failed.
// Svg and Png need a QGuiApplication (see OffscreenGui).
bool RenderResponseFile(PlotFormat format, const ResponseTable& table, int64_t decimation,
                        std::string& bytes, std::string& error);

// The same for the pictures only (Svg, Png): all that the plot plugin draws.
bool RenderPlotFile(PlotFormat format, const ResponseTable& table, int64_t decimation,
                    std::string& bytes, std::string& error, const BandEdges& bands = {});

// Painting text needs a QGuiApplication. When none exists this creates one on the
// offscreen platform (no display needed) for the object's lifetime.
class OffscreenGui {
  public:
    OffscreenGui();
    ~OffscreenGui();
    OffscreenGui(const OffscreenGui&) = delete;
    OffscreenGui& operator=(const OffscreenGui&) = delete;

  private:
    std::unique_ptr<QGuiApplication> app_;
    QtMessageHandler previousHandler_ = nullptr;
};

} // namespace corvane::plot
