#include "plot/response_plot.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane::plot {
namespace {

// On every Debian machine with fonts-dejavu-core; Qt falls back to any sans face.
const char* kFontFamily = "DejaVu Sans";

const QColor kIdealColour(150, 150, 150);
const QColor kQuantizedColour(20, 90, 200);
const QColor kAliasColour(230, 80, 60, 45);
const QColor kNyquistColour(200, 50, 30);
const QColor kGridColour(222, 222, 222);
const QColor kPassbandColour(60, 170, 90, 40);
const QColor kStopbandColour(120, 120, 120, 40);
const QColor kBandEdgeColour(90, 90, 90);

QString Tick(double v) {
    return QString::number(v, 'g', 6);
}

// The plot's text font for `area`, the height of a line of it and the plot's rectangle.
struct Frame {
    QFont Font;
    double Line = 0;
    QRectF Plot;
};

Frame FrameOf(const QRectF& area) {
    Frame f;
    f.Font = QFont(kFontFamily);
    f.Font.setPixelSize(std::clamp(static_cast<int>(area.height() / 42), 10, 15));
    f.Line = QFontMetricsF(f.Font).height();
    f.Plot = QRectF(area.left() + 5.5 * f.Line, area.top() + 2.2 * f.Line,
                    area.width() - 7 * f.Line, area.height() - 5.6 * f.Line);
    return f;
}

} // namespace

CurvePoints ThinCurve(const std::vector<double>& frequency, const std::vector<double>& db,
                      int columns) {
    CurvePoints out;
    const size_t n = std::min(frequency.size(), db.size());
    if (columns <= 0) {
        out.Frequency.assign(frequency.begin(), frequency.begin() + static_cast<ptrdiff_t>(n));
        out.Db.assign(db.begin(), db.begin() + static_cast<ptrdiff_t>(n));
        return out;
    }
    auto columnOf = [columns](double f) {
        return std::clamp(static_cast<int64_t>(std::floor(f / 0.5 * columns)), int64_t{0},
                          int64_t{columns} - 1);
    };
    auto keepSample = [&](size_t k) {
        out.Frequency.push_back(frequency[k]);
        out.Db.push_back(db[k]);
    };
    size_t k = 0;
    while (k < n) {
        // One column: samples first..last, with its lowest and highest.
        const int64_t column = columnOf(frequency[k]);
        const size_t first = k;
        size_t low = k, high = k;
        for (++k; k < n && columnOf(frequency[k]) == column; ++k) {
            if (db[k] < db[low]) low = k;
            if (db[k] > db[high]) high = k;
        }
        const size_t last = k - 1;
        size_t keep[4] = {first, std::min(low, high), std::max(low, high), last};
        for (size_t i = 0; i < 4; ++i)
            if (i == 0 || keep[i] != keep[i - 1]) keepSample(keep[i]);
    }
    return out;
}

PlotDigest DigestResponse(const ResponseTable& table, int64_t decimation, int columns) {
    PlotDigest d;
    d.Columns = columns;
    d.Decimation = decimation;
    d.FloorDb = PlotFloorDb(table);
    d.Aliases = AliasBands(table, decimation);
    if (!table.IdealDb.empty()) d.Ideal = ThinCurve(table.Frequency, table.IdealDb, columns);
    d.Quantized = ThinCurve(table.Frequency, table.QuantizedDb, columns);
    return d;
}

int PlotColumns(const QRectF& area) {
    return std::max(1, static_cast<int>(std::ceil(FrameOf(area).Plot.width())));
}

double PlotFloorDb(const ResponseTable& table) {
    std::vector<double> all(table.QuantizedDb);
    all.insert(all.end(), table.IdealDb.begin(), table.IdealDb.end());
    if (all.empty()) return -100;
    // The 2nd percentile: a zero's narrow notch does not pull the axis down to the floor.
    const size_t rank = all.size() / 50;
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(rank), all.end());
    const double low = all[rank];
    return std::clamp(10 * std::floor(low / 10) - 10, -160.0, -20.0);
}

std::vector<std::pair<double, double>> AliasBands(const ResponseTable& table, int64_t decimation) {
    std::vector<std::pair<double, double>> bands;
    if (decimation <= 1 || table.Frequency.empty()) return bands;
    const double n = static_cast<double>(decimation);
    const double nyquist = 0.5 / n;
    constexpr double kPassDb = -3.0103; // half power

    // The pass band's runs below the output Nyquist frequency.
    std::vector<std::pair<double, double>> pass;
    for (size_t k = 0; k < table.Frequency.size() && table.Frequency[k] <= nyquist; ++k) {
        if (table.QuantizedDb[k] < kPassDb) continue;
        if (!pass.empty() && k > 0 && pass.back().second == table.Frequency[k - 1])
            pass.back().second = table.Frequency[k];
        else
            pass.push_back({table.Frequency[k], table.Frequency[k]});
    }
    // Above N = intervals only DC is sampled below the output Nyquist frequency: at the
    // table's resolution the pass band then fills all of it or none, and so do its
    // images (without a loop over the N / 2 of them).
    if (table.Frequency.size() < 2 || table.Frequency[1] > nyquist) {
        if (!pass.empty()) bands.push_back({nyquist, 0.5});
        return bands;
    }
    // Frequency g shows at the output as |g - m/N| for the nearest multiple m/N; at most
    // intervals / 2 multiples below 0.5 here.
    for (int64_t m = 1; static_cast<double>(m) / n - nyquist < 0.5; ++m) {
        const double centre = static_cast<double>(m) / n;
        for (const auto& [a, b] : pass) {
            for (auto [lo, hi] :
                 {std::pair{centre - b, centre - a}, std::pair{centre + a, centre + b}}) {
                lo = std::max(lo, nyquist);
                hi = std::min(hi, 0.5);
                if (lo < hi) bands.push_back({lo, hi});
            }
        }
    }
    std::sort(bands.begin(), bands.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& band : bands) {
        if (!merged.empty() && band.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, band.second);
        else
            merged.push_back(band);
    }
    return merged;
}

void PaintResponse(QPainter& painter, const QRectF& area, const ResponseTable& table,
                   int64_t decimation, const BandEdges& marks) {
    PaintResponse(painter, area, DigestResponse(table, decimation, PlotColumns(area)), marks);
}

void PaintResponse(QPainter& painter, const QRectF& area, const PlotDigest& digest,
                   const BandEdges& marks) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(area, Qt::white);

    const Frame frame = FrameOf(area);
    const QFont& font = frame.Font;
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double line = frame.Line;
    const QRectF& plot = frame.Plot;
    const int64_t decimation = digest.Decimation;
    const double top = 0;
    const double bottom = digest.FloorDb;
    auto x = [&](double f) { return plot.left() + plot.width() * f / 0.5; };
    auto y = [&](double db) { return plot.top() + plot.height() * (top - db) / (top - bottom); };

    painter.setPen(Qt::black);
    QFont title(font);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRectF(area.left(), area.top() + 0.4 * line, area.width(), line),
                     Qt::AlignHCenter, QStringLiteral("Frequency response"));
    painter.setFont(font);

    // Alias bands and the output Nyquist frequency, under the grid.
    const auto& bands = digest.Aliases;
    for (const auto& [lo, hi] : bands)
        painter.fillRect(QRectF(QPointF(x(lo), plot.top()), QPointF(x(hi), plot.bottom())),
                         kAliasColour);
    // The pass and stop bands the figures were asked for.
    if (marks.Passband)
        painter.fillRect(
            QRectF(QPointF(x(0), plot.top()), QPointF(x(*marks.Passband), plot.bottom())),
            kPassbandColour);
    if (marks.Stopband)
        painter.fillRect(
            QRectF(QPointF(x(*marks.Stopband), plot.top()), QPointF(x(0.5), plot.bottom())),
            kStopbandColour);

    // Grid and tick labels.
    const double range = top - bottom;
    const double step = range <= 60 ? 10 : 20;
    painter.setPen(QPen(kGridColour, 1));
    for (double db = top; db >= bottom - 1e-9; db -= step)
        painter.drawLine(QPointF(plot.left(), y(db)), QPointF(plot.right(), y(db)));
    for (int i = 0; i <= 10; ++i)
        painter.drawLine(QPointF(x(0.05 * i), plot.top()), QPointF(x(0.05 * i), plot.bottom()));
    painter.setPen(Qt::black);
    for (double db = top; db >= bottom - 1e-9; db -= step)
        painter.drawText(
            QRectF(area.left(), y(db) - line / 2, plot.left() - area.left() - 0.4 * line, line),
            Qt::AlignRight | Qt::AlignVCenter, Tick(db));
    for (int i = 0; i <= 10; ++i)
        painter.drawText(QRectF(x(0.05 * i) - 2 * line, plot.bottom() + 0.3 * line, 4 * line, line),
                         Qt::AlignHCenter, Tick(0.05 * i));
    painter.drawRect(plot);

    // Axis labels.
    painter.drawText(QRectF(plot.left(), plot.bottom() + 1.5 * line, plot.width(), line),
                     Qt::AlignHCenter, QStringLiteral("Frequency (cycles per input sample)"));
    painter.save();
    painter.translate(area.left() + 0.5 * line, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2, 0, plot.height(), line), Qt::AlignHCenter,
                     QStringLiteral("Magnitude (dB)"));
    painter.restore();

    // The curves, clipped to the plot; values below the floor run along its bottom.
    painter.save();
    painter.setClipRect(plot);
    auto curve = [&](const CurvePoints& points, QPen pen) {
        const std::vector<double>& db = points.Db;
        if (db.empty()) return;
        std::vector<QPointF> p(db.size());
        for (size_t k = 0; k < db.size(); ++k)
            p[k] = QPointF(x(points.Frequency[k]), y(std::max(db[k], bottom - 1)));
        if (digest.Columns == 0) {
            QPainterPath path(p.front());
            for (size_t k = 1; k < p.size(); ++k) path.lineTo(p[k]);
            painter.strokePath(path, pen);
            return;
        }
        // A thinned curve of a dense response swings up and down in every pixel column.
        // Stroked as one path it makes a polygon whose self-crossings the rasteriser sorts
        // on every scan line, and stroked as lines each tall segment is its own polygon.
        // A tall, nearly vertical segment (across less than the pen's width) is about a
        // rectangle of the pen's width from its top to its bottom: those are filled, the
        // others (short ones) stroked as lines with round caps in the place of the joins.
        const double width = pen.widthF();
        std::vector<QRectF> bars;
        std::vector<QLineF> lines;
        bars.reserve(p.size());
        for (size_t k = 1; k < p.size(); ++k) {
            const QPointF a = p[k - 1], b = p[k];
            if (std::abs(a.x() - b.x()) < width && std::abs(a.y() - b.y()) > 2 * width) {
                const double mid = (a.x() + b.x()) / 2;
                bars.emplace_back(QPointF(mid - width / 2, std::min(a.y(), b.y())),
                                  QPointF(mid + width / 2, std::max(a.y(), b.y())));
            } else {
                lines.emplace_back(a, b);
            }
        }
        for (const QRectF& bar : bars) painter.fillRect(bar, pen.color());
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    };
    const bool ideal = !digest.Ideal.Db.empty();
    curve(digest.Ideal, QPen(kIdealColour, 2.2));
    curve(digest.Quantized, QPen(kQuantizedColour, 1.4));
    painter.restore();

    // The output Nyquist frequency.
    const double nyquist = decimation > 1 ? 0.5 / static_cast<double>(decimation) : 0;
    if (decimation > 1) {
        painter.setPen(QPen(kNyquistColour, 1.4, Qt::DashLine));
        painter.drawLine(QPointF(x(nyquist), plot.top()), QPointF(x(nyquist), plot.bottom()));
    }
    for (const std::optional<double>& edge : {marks.Passband, marks.Stopband}) {
        if (!edge) continue;
        painter.setPen(QPen(kBandEdgeColour, 1.2, Qt::DotLine));
        painter.drawLine(QPointF(x(*edge), plot.top()), QPointF(x(*edge), plot.bottom()));
    }

    // Legend, top right inside the plot.
    struct Entry {
        QString Text;
        QColor Colour;
        int Kind; // 0 line, 1 dashed line, 2 shaded box
    };
    std::vector<Entry> entries;
    if (ideal) {
        entries.push_back({QStringLiteral("ideal (real coefficients)"), kIdealColour, 0});
        entries.push_back(
            {QStringLiteral("quantized (integer coefficients)"), kQuantizedColour, 0});
    } else {
        entries.push_back({QStringLiteral("integer coefficients"), kQuantizedColour, 0});
    }
    if (decimation > 1) {
        entries.push_back(
            {QStringLiteral("output Nyquist 0.5/%1 = %2").arg(decimation).arg(Tick(nyquist)),
             kNyquistColour, 1});
        if (!bands.empty())
            entries.push_back(
                {QStringLiteral("aliases onto the pass band (-3 dB)"), QColor(230, 80, 60, 90), 2});
    }
    if (marks.Passband)
        entries.push_back({QStringLiteral("pass band 0 to %1").arg(Tick(*marks.Passband)),
                           QColor(60, 170, 90, 110), 2});
    if (marks.Stopband)
        entries.push_back({QStringLiteral("stop band %1 to 0.5").arg(Tick(*marks.Stopband)),
                           QColor(120, 120, 120, 110), 2});
    double textWidth = 0;
    for (const Entry& e : entries)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(e.Text));
    const double swatch = 2 * line;
    const QRectF box(plot.right() - textWidth - swatch - 1.4 * line, plot.top() + 0.5 * line,
                     textWidth + swatch + 0.9 * line,
                     (static_cast<double>(entries.size()) + 0.4) * line);
    painter.setPen(QPen(QColor(160, 160, 160), 1));
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawRect(box);
    painter.setBrush(Qt::NoBrush);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const double cy = box.top() + (static_cast<double>(i) + 0.7) * line;
        const double sx = box.left() + 0.3 * line;
        if (e.Kind == 2) {
            painter.fillRect(QRectF(sx, cy - 0.3 * line, swatch - 0.4 * line, 0.6 * line),
                             e.Colour);
        } else {
            painter.setPen(QPen(e.Colour, 2, e.Kind == 1 ? Qt::DashLine : Qt::SolidLine));
            painter.drawLine(QPointF(sx, cy), QPointF(sx + swatch - 0.4 * line, cy));
        }
        painter.setPen(Qt::black);
        painter.drawText(QRectF(sx + swatch, cy - line / 2, textWidth + line, line),
                         Qt::AlignLeft | Qt::AlignVCenter, e.Text);
    }
    painter.restore();
}

bool RenderPlotFile(PlotFormat format, const ResponseTable& table, int64_t decimation,
                    std::string& bytes, std::string& error, const BandEdges& bands) {
    bytes.clear();
    if (format != PlotFormat::Svg && format != PlotFormat::Png) {
        error = "not a plot format: a plot is an .svg or a .png file";
        return false;
    }
    if (!QGuiApplication::instance()) {
        error = "drawing a plot needs a QGuiApplication";
        return false;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QRectF area(0, 0, kPlotWidth, kPlotHeight);
    if (format == PlotFormat::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(kPlotWidth, kPlotHeight));
        svg.setViewBox(area);
        svg.setResolution(96);
        svg.setTitle(QStringLiteral("Frequency response"));
        QPainter painter;
        if (!painter.begin(&svg)) {
            error = "cannot start the SVG drawing";
            return false;
        }
        PaintResponse(painter, area, table, decimation, bands);
        painter.end();
    } else {
        QImage image(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        PaintResponse(painter, area, table, decimation, bands);
        painter.end();
        if (!image.save(&buffer, "PNG")) {
            error = "cannot encode the PNG image";
            return false;
        }
    }
    bytes.assign(buffer.data().constData(), static_cast<size_t>(buffer.data().size()));
    return true;
}

namespace {
// Qt's notes about the session (no runtime folder and the like) are no concern of a
// command that only draws a file; its own errors go to the caller.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}
} // namespace

OffscreenGui::OffscreenGui() {
    if (QGuiApplication::instance()) return;
    previousHandler_ = qInstallMessageHandler(QuietHandler);
    // No display is needed, and an X server that happens to be there is not used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "corvane";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
}

OffscreenGui::~OffscreenGui() {
    if (!app_) return;
    app_.reset();
    qInstallMessageHandler(previousHandler_);
}

} // namespace corvane::plot
