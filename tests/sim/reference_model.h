#pragma once
// An exact, independent model of what a generated filter module must compute: the
// derived output-range fields of a parameter set, the port widths, the processed
// output sample (rounding constant, truncation, saturation or wrap-around) and the
// worst-case error that internal stripping may add. It deliberately shares no code
// with the engine, so a fault on either side shows up as a disagreement.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "params/design_parameters.h"

namespace corvane::sim {

using Wide = __int128;

// Number of right shifts (unsigned) that bring a positive value to 0; 0 otherwise.
inline int BitLength(int64_t v) {
    int n = 0;
    while (v > 0) {
        v = static_cast<int64_t>(static_cast<uint64_t>(v) >> 1);
        ++n;
    }
    return n;
}

// Count of right shifts that bring v (taken as unsigned) to 0.
inline int UnsignedBits(uint64_t v) {
    int n = 0;
    while (v != 0) {
        v >>= 1;
        ++n;
    }
    return n;
}

inline int64_t WrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapMul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// How the output port's bits are to be read.
enum class OutputKind { Unsigned, MixedSign, NegativeOnly };

struct OutputRange {
    int64_t Min = 0; // lowest full-precision value, rounding constant included
    int64_t Max = 0;
    bool Signed = false;
    bool MixedSign = false;
    int FullWidth = 0;
    int MaxBits = 0;
    int MinBits = 0;
};

inline int64_t RoundingConstant(const DesignParameters& p) {
    return (p.RoundOutput && p.StripLsbs > 0)
               ? static_cast<int64_t>(uint64_t{1} << (p.StripLsbs - 1))
               : 0;
}

// The full-precision output range and its widths, from the coefficient sums, the
// input range and the added terms.
inline OutputRange ComputeRange(const DesignParameters& p) {
    const int64_t offset = WrapAdd(WrapAdd(p.AddTerm, p.DcTerm), RoundingConstant(p));
    int64_t hi = WrapAdd(
        WrapAdd(WrapMul(p.NegCoefSum, p.InputMin), WrapMul(p.PosCoefSum, p.InputMax)), offset);
    int64_t lo = WrapAdd(
        WrapAdd(WrapMul(p.NegCoefSum, p.InputMax), WrapMul(p.PosCoefSum, p.InputMin)), offset);
    if (lo > hi) std::swap(lo, hi);
    OutputRange r;
    r.Min = lo;
    r.Max = hi;
    r.Signed = lo < 0;
    r.MixedSign = r.Signed && hi >= 0;
    int64_t m = 0;
    if (!r.Signed) {
        m = hi;
    } else if (hi < 0) {
        m = -lo - 1;
    } else {
        m = 2 * std::max(-lo - 1, hi) + 1;
    }
    r.FullWidth = BitLength(m);
    r.MaxBits = BitLength(hi);
    r.MinBits = BitLength(-lo - 1);
    return r;
}

// Fills every derived field that the front end would compute, from the user-level
// fields (coefficients, DC-gain factor, ranges, stripping). The DC term is the
// product rounded to the nearest integer, halves to even.
inline void FillDerived(DesignParameters& p) {
    p.NegCoefSum = 0;
    p.PosCoefSum = 0;
    for (int64_t c : p.Coefficients) {
        if (c < 0)
            p.NegCoefSum += c;
        else
            p.PosCoefSum += c;
    }
    p.DcGain = p.NegCoefSum + p.PosCoefSum;
    const long double product =
        static_cast<long double>(p.DcGain) * static_cast<long double>(p.DcGainFactor);
    p.DcTerm = static_cast<int64_t>(std::nearbyintl(product));
    const OutputRange r = ComputeRange(p);
    p.OutputSigned = r.Signed;
    p.OutputMixedSign = r.MixedSign;
    p.FullWidth = static_cast<uint8_t>(r.FullWidth);
    p.MaxBits = static_cast<uint8_t>(r.MaxBits);
    p.MinBits = static_cast<uint8_t>(r.MinBits);
}

// Bits of the input port: magnitude bits plus a sign bit for a range that spans
// zero; for an all-negative range the constant sign bit is left out.
inline int InputPortWidth(const DesignParameters& p) {
    const int64_t lo = std::min(p.InputMin, p.InputMax);
    const int64_t hi = std::max(p.InputMin, p.InputMax);
    uint64_t v = 0;
    if (lo >= 0)
        v = static_cast<uint64_t>(hi);
    else if (hi >= 0)
        v = 2 * static_cast<uint64_t>(std::max(hi, -lo - 1)) + 1;
    else
        v = static_cast<uint64_t>(-lo - 1);
    return UnsignedBits(v);
}

// The module has clock and input ports only when some input bit varies and some
// coefficient is non-zero.
inline bool HasInputPort(const DesignParameters& p) {
    const bool anyTap =
        std::any_of(p.Coefficients.begin(), p.Coefficients.end(), [](int64_t c) { return c != 0; });
    return anyTap && p.InputMin != p.InputMax;
}

inline int FirstNonZeroTap(const DesignParameters& p) {
    for (size_t i = 0; i < p.Coefficients.size(); ++i)
        if (p.Coefficients[i] != 0) return static_cast<int>(i);
    return 0;
}

// Number of non-zero digits of the minimum-weight signed-digit form of c (the
// non-adjacent form has that weight).
inline int MinimumDigitCount(int64_t c) {
    Wide v = c < 0 ? -static_cast<Wide>(c) : static_cast<Wide>(c);
    int count = 0;
    while (v != 0) {
        if (v & 1) {
            const Wide digit = 2 - static_cast<Wide>(v & 3); // +1 or -1
            v -= digit;
            ++count;
        }
        v >>= 1;
    }
    return count;
}

inline int TrailingZeros(int64_t c) {
    int n = 0;
    while (c != 0 && (c & 1) == 0) {
        c >>= 1;
        ++n;
    }
    return n;
}

// Worst-case deviation, in full-precision LSBs, that leaving out the partial-product
// bits below column `strip` can cause. Every placement of a (possibly shared) term
// into the final sum drops at most 2^strip - 1, and every placement that drops
// anything covers at least one coefficient digit below column `strip`. Whatever
// signed-digit form the recoding picks, it has the minimum digit count and its lowest
// digit sits at the coefficient's trailing-zero count, so that count bounds the
// placements per coefficient.
inline Wide InternalStripErrorBound(const DesignParameters& p, int strip) {
    if (strip <= 0) return 0;
    Wide placements = 0;
    for (int64_t c : p.Coefficients) {
        if (c == 0) continue;
        const int below = strip - TrailingZeros(c);
        if (below > 0) placements += std::min(MinimumDigitCount(c), below);
    }
    return placements * ((static_cast<Wide>(1) << strip) - 1);
}

// Processing of one exact filter sum into the output port's value.
class OutputModel {
  public:
    explicit OutputModel(const DesignParameters& p)
        : params_(p), range_(ComputeRange(p)),
          width_(range_.FullWidth - static_cast<int>(p.StripMsbs) - static_cast<int>(p.StripLsbs)) {
        if (range_.MixedSign)
            kind_ = OutputKind::MixedSign;
        else if (range_.Signed)
            kind_ = OutputKind::NegativeOnly;
        else
            kind_ = OutputKind::Unsigned;
    }

    int Width() const { return width_; }
    OutputKind Kind() const { return kind_; }
    const OutputRange& Range() const { return range_; }
    bool Wraps() const { return params_.StripMsbs > 0 && !params_.SaturateOutput; }

    // Lowest and highest value that the port can represent, read as Value() reads it.
    Wide Lowest() const {
        switch (kind_) {
        case OutputKind::Unsigned:
            return 0;
        case OutputKind::MixedSign:
            return -(static_cast<Wide>(1) << (width_ - 1));
        case OutputKind::NegativeOnly:
            return -(static_cast<Wide>(1) << width_);
        }
        return 0;
    }
    Wide Highest() const {
        switch (kind_) {
        case OutputKind::Unsigned:
            return (static_cast<Wide>(1) << width_) - 1;
        case OutputKind::MixedSign:
            return (static_cast<Wide>(1) << (width_ - 1)) - 1;
        case OutputKind::NegativeOnly:
            return -1;
        }
        return 0;
    }

    // Exact filter sum (coefficients times samples) to the full-precision value.
    Wide FullPrecision(Wide filterSum) const {
        return filterSum + params_.AddTerm + params_.DcTerm + RoundingConstant(params_);
    }

    // Full-precision value to the value the port represents: drop the stripped LSBs
    // (the rounding constant is already in), then saturate or wrap the stripped MSBs.
    Wide Processed(Wide fullPrecision) const {
        Wide t = fullPrecision >> params_.StripLsbs; // floor
        if (params_.StripMsbs > 0) {
            if (params_.SaturateOutput)
                t = std::clamp(t, Lowest(), Highest());
            else
                t = Value(Bits(t));
        }
        return t;
    }

    // The port's bit pattern for a represented value.
    uint64_t Bits(Wide value) const {
        const Wide modulus = static_cast<Wide>(1) << width_;
        Wide m = value % modulus;
        if (m < 0) m += modulus;
        return static_cast<uint64_t>(m);
    }

    // The value that a port bit pattern represents.
    Wide Value(uint64_t bits) const {
        const Wide b = static_cast<Wide>(bits);
        switch (kind_) {
        case OutputKind::Unsigned:
            return b;
        case OutputKind::MixedSign:
            return b >= (static_cast<Wide>(1) << (width_ - 1))
                       ? b - (static_cast<Wide>(1) << width_)
                       : b;
        case OutputKind::NegativeOnly:
            return b - (static_cast<Wide>(1) << width_);
        }
        return b;
    }

    // Deviation of a port value from the expected one. With wrap-around the output is
    // only defined modulo 2^width, so the nearest residue counts; otherwise the plain
    // difference of the represented values (a wrapped result is a large error).
    Wide Error(uint64_t gotBits, Wide expected) const {
        if (!Wraps()) return Value(gotBits) - expected;
        const Wide modulus = static_cast<Wide>(1) << width_;
        Wide d = (static_cast<Wide>(gotBits) - expected) % modulus;
        if (d < 0) d += modulus;
        if (d >= modulus / 2) d -= modulus;
        return d;
    }

  private:
    const DesignParameters& params_;
    OutputRange range_;
    int width_;
    OutputKind kind_ = OutputKind::Unsigned;
};

} // namespace corvane::sim
