#include "engine/band_figures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>

#include "engine/response.h"

namespace corvane {
namespace {

constexpr size_t kMinIntervals = 65536;
// Beyond this the grid grows no further than the response's own.
constexpr size_t kMaxIntervals = size_t{1} << 21;

size_t BandIntervals(size_t taps) {
    const size_t dense = std::max(kMinIntervals, 8 * std::bit_ceil(std::max<size_t>(taps, 1)));
    return std::min(dense, std::max(kMaxIntervals, ResponseIntervals(taps)));
}

} // namespace

bool BandEdgeInRange(double f) {
    return std::isfinite(f) && f > 0 && f < 0.5;
}

double MagnitudeAt(const std::vector<double>& taps, double f) {
    long double re = 0, im = 0;
    const long double twoPi = 2 * 3.141592653589793238462643383279502884L;
    for (size_t n = 0; n < taps.size(); ++n) {
        if (taps[n] == 0) continue;
        // The phase reduced to one turn first, so a long list keeps its precision.
        long double turns = static_cast<long double>(f) * static_cast<long double>(n);
        turns -= std::floor(turns);
        const long double angle = twoPi * turns;
        re += taps[n] * std::cos(angle);
        im -= taps[n] * std::sin(angle);
    }
    return static_cast<double>(std::hypot(re, im));
}

BandFigures ComputeBandFigures(const std::vector<double>& taps, const BandEdges& edges) {
    BandFigures figures;
    if (!edges.Any()) return figures;
    const size_t intervals = BandIntervals(taps.size());
    const std::vector<std::complex<double>> h = FrequencyResponse(taps, intervals);
    auto frequency = [&](size_t k) {
        return static_cast<double>(k) / static_cast<double>(2 * intervals);
    };

    // The reference band: the pass band, or everything below the stop band.
    const double referenceEdge = edges.Passband ? *edges.Passband : *edges.Stopband;
    double peak = MagnitudeAt(taps, referenceEdge), low = peak;
    for (size_t k = 0; k <= intervals && frequency(k) <= referenceEdge; ++k) {
        const double m = std::abs(h[k]);
        peak = std::max(peak, m);
        low = std::min(low, m);
    }
    if (peak == 0) {
        figures.Defined = false;
        return figures;
    }
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    if (edges.Passband) figures.RippleDb = low == 0 ? kInfinity : 20 * std::log10(peak / low);
    if (edges.Stopband) {
        double stop = MagnitudeAt(taps, *edges.Stopband);
        for (size_t k = intervals + 1; k-- > 0 && frequency(k) >= *edges.Stopband;)
            stop = std::max(stop, std::abs(h[k]));
        figures.AttenuationDb = stop == 0 ? kInfinity : 20 * std::log10(peak / stop);
    }
    return figures;
}

} // namespace corvane
