#pragma once
// The band figures of a coefficient list: the pass-band ripple and the smallest
// stop-band attenuation. Frequencies are in cycles per
// input sample.

#include <optional>
#include <vector>

namespace corvane {

// The edges given, each in (0, 0.5); the pass band is 0..Passband, the stop band
// Stopband..0.5, and Passband < Stopband when both are given.
struct BandEdges {
    std::optional<double> Passband;
    std::optional<double> Stopband;
    bool Any() const { return Passband.has_value() || Stopband.has_value(); }
};

// Whether an edge is usable: finite, 0 < f < 0.5.
bool BandEdgeInRange(double f);

struct BandFigures {
    // 20 log10(max |H| / min |H|) over 0..Passband: the peak-to-peak ripple; +infinity
    // when |H| reaches 0 there. Empty without a pass band.
    std::optional<double> RippleDb;
    // 20 log10(reference / max |H| over Stopband..0.5), the reference being the peak of
    // |H| over the pass band, or over 0..Stopband without one: the least attenuation in
    // the stop band below the pass band's peak; +infinity when |H| is 0 throughout the
    // stop band. Empty without a stop band.
    std::optional<double> AttenuationDb;
    // False when |H| is 0 over the whole reference band (no figure is defined then).
    bool Defined = true;
};

// On a grid of at least 65,536 intervals over 0..0.5 (eight points per tap for long
// lists), plus the band edges themselves summed directly.
BandFigures ComputeBandFigures(const std::vector<double>& taps, const BandEdges& edges);

// |H(f)| = |sum over n of taps[n] e^(-2 pi i f n)|, summed directly.
double MagnitudeAt(const std::vector<double>& taps, double f);

} // namespace corvane
