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

namespace {

struct LongComplex {
    long double Re = 0, Im = 0;
};

constexpr long double kTwoPi = 2 * 3.141592653589793238462643383279502884L;

// H(f) = sum over n of taps[n] e^(-2 pi i f n), summed directly in long double.
LongComplex ResponseAt(const std::vector<double>& taps, long double f) {
    LongComplex h;
    for (size_t n = 0; n < taps.size(); ++n) {
        if (taps[n] == 0) continue;
        // The phase reduced to one turn first, so a long list keeps its precision.
        long double turns = f * static_cast<long double>(n);
        turns -= std::floor(turns);
        const long double angle = kTwoPi * turns;
        h.Re += taps[n] * std::cos(angle);
        h.Im -= taps[n] * std::sin(angle);
    }
    return h;
}

// H(f) and its derivative by f, for the search of a zero: the phasor turned by one
// multiplication a tap and set exactly every 256 taps, so the rounding it gathers stays
// near 2^-56 while a long list costs a few multiplications a tap.
LongComplex ResponseAndSlope(const std::vector<double>& taps, long double f, LongComplex& slope) {
    LongComplex h, d;
    const long double stepRe = std::cos(kTwoPi * f), stepIm = -std::sin(kTwoPi * f);
    long double zRe = 1, zIm = 0;
    for (size_t n = 0; n < taps.size(); ++n) {
        if (n % 256 == 0) {
            long double turns = f * static_cast<long double>(n);
            turns -= std::floor(turns);
            zRe = std::cos(kTwoPi * turns);
            zIm = -std::sin(kTwoPi * turns);
        }
        const long double re = taps[n] * zRe, im = taps[n] * zIm;
        h.Re += re;
        h.Im += im;
        // d/df of c e^(-i w n f) is -i w n times it.
        const long double w = kTwoPi * static_cast<long double>(n);
        d.Re += w * im;
        d.Im -= w * re;
        const long double nextRe = zRe * stepRe - zIm * stepIm;
        zIm = zRe * stepIm + zIm * stepRe;
        zRe = nextRe;
    }
    slope = d;
    return h;
}

long double Magnitude(const std::vector<double>& taps, long double f) {
    const LongComplex h = ResponseAt(taps, f);
    return std::hypot(h.Re, h.Im);
}

// Whether |H| reaches 0 within lo..hi, starting the search at `start`: Gauss-Newton
// steps towards the point nearest the origin on H's locally straight path (quadratic
// at a simple zero, halving the distance at a double one) until |H| is below what the
// summation's rounding leaves of an exact zero, or stops falling (a minimum above 0).
bool ReachesZero(const std::vector<double>& taps, long double lo, long double hi, long double start,
                 long double tolerance) {
    long double f = start;
    long double last = std::numeric_limits<long double>::infinity();
    for (int i = 0; i < 96; ++i) {
        LongComplex d;
        const LongComplex h = ResponseAndSlope(taps, f, d);
        const long double m = std::hypot(h.Re, h.Im);
        if (m <= tolerance) return true;
        if (m > 0.75L * last) return false; // converging to a minimum that is not 0
        last = m;
        const long double slope2 = d.Re * d.Re + d.Im * d.Im;
        if (!(slope2 > 0)) return false;
        const long double next = std::clamp(f - (h.Re * d.Re + h.Im * d.Im) / slope2, lo, hi);
        if (next == f) return false;
        f = next;
    }
    return false;
}

// A zero of H between the grid points of the pass band, which the grid itself misses:
// where H turns by more than a quarter turn from one point to the next it passes by (or
// through) the origin, and where |H| has a deep local minimum it may touch it (a double
// zero turns H not at all); both places are searched. `points` holds the frequencies up
// to the band edge, the edge last, and `values` H there.
bool ZeroBetweenPoints(const std::vector<double>& taps, const std::vector<double>& points,
                       const std::vector<std::complex<double>>& values, double peak) {
    long double sum = 0;
    for (double c : taps) sum += std::fabs(c);
    // Rounding in the sum leaves far less than L x 2^-50 of the taps' sum where H is 0.
    const long double tolerance =
        sum * 1e-15L * static_cast<long double>(std::max<size_t>(taps.size(), 1));
    const size_t count = points.size();
    for (size_t k = 0; k + 1 < count; ++k) {
        const std::complex<double>& a = values[k];
        const std::complex<double>& b = values[k + 1];
        const bool turns = a.real() * b.real() + a.imag() * b.imag() <= 0;
        const bool deep = k > 0 && std::abs(a) <= std::abs(values[k - 1]) &&
                          std::abs(a) <= std::abs(b) && std::abs(a) < 1e-3 * peak;
        if (!turns && !deep) continue;
        const long double lo = points[k > 0 ? k - 1 : 0];
        const long double hi = points[k + 1];
        const long double start = std::abs(a) <= std::abs(b) ? points[k] : points[k + 1];
        if (ReachesZero(taps, lo, hi, start, tolerance)) return true;
    }
    return false;
}

} // namespace

double MagnitudeAt(const std::vector<double>& taps, double f) {
    return static_cast<double>(Magnitude(taps, f));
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
    if (edges.Passband) {
        bool zero = low == 0;
        if (!zero) {
            std::vector<double> points;
            std::vector<std::complex<double>> values;
            for (size_t k = 0; k <= intervals && frequency(k) < *edges.Passband; ++k) {
                points.push_back(frequency(k));
                values.push_back(h[k]);
            }
            const LongComplex edge = ResponseAt(taps, *edges.Passband);
            points.push_back(*edges.Passband);
            values.emplace_back(static_cast<double>(edge.Re), static_cast<double>(edge.Im));
            zero = ZeroBetweenPoints(taps, points, values, peak);
        }
        figures.RippleDb = zero ? kInfinity : 20 * std::log10(peak / low);
    }
    if (edges.Stopband) {
        double stop = MagnitudeAt(taps, *edges.Stopband);
        for (size_t k = intervals + 1; k-- > 0 && frequency(k) >= *edges.Stopband;)
            stop = std::max(stop, std::abs(h[k]));
        figures.AttenuationDb = stop == 0 ? kInfinity : 20 * std::log10(peak / stop);
    }
    return figures;
}

} // namespace corvane
