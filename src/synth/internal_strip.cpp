// Internal stripping: how many low columns of the final heap the network build leaves
// out, and the constant that centres the error this leaves.

#include <algorithm>
#include <cmath>

#include "synth/network_builder.h"

namespace corvane::network_build {

// The value range that dropping the partial-product bits below column `strip` of
// the final heap adds: dropped positive bits can lower the sum by up to `low`,
// dropped negative bits raise it by up to `high`. From the number of bits each
// column receives, counted once.
void NetworkBuilder::DropRange(Int128& low, Int128& high, int strip) {
    if (!columnBitsCounted_) {
        columnBitsCounted_ = true;
        ForEachFinalDigit([&](const Term& t, int position, bool negative) {
            const bool coefficient = t.Index < v_.Taps;
            const int bits = coefficient ? v_.InputWidth : 64;
            for (int b = 0; b < bits && position + b < 64; ++b) {
                if (!coefficient && ((t.ZeroColumns >> b) & 1u) != 0) continue;
                ++(negative
                       ? negativeBits_
                       : positiveBits_)[static_cast<size_t>(position) + static_cast<size_t>(b)];
            }
        });
    }
    low = 0;
    high = 0;
    for (int c = 0; c < std::min(strip, 64); ++c) {
        low += positiveBits_[static_cast<size_t>(c)] << c;
        high += negativeBits_[static_cast<size_t>(c)] << c;
    }
}

// Internal stripping leaves out the partial-product bits below column `strip` of the
// final heap. The dropped positive bits lower the sum by 0..low, the dropped subtracted
// bits raise it by 0..high; adding half of each largest value to the constant centres
// that error, whose worst case is then about (low + high) / 2. The stripping takes the
// most columns, up to the stripped output LSBs, whose worst case stays below one output
// LSB divided by the ratio, and whose shifted range still fits the output columns (or
// the high bits would wrap around).
void NetworkBuilder::LimitInternalStrip() {
    v_.InternalStripCentre = 0;
    v_.InternalStripError = 0;
    const double ratio = p_.InternalStripRatio;
    if (v_.InternalStrip == 0 || !(ratio > 0.0)) {
        v_.InternalStrip = 0;
        return;
    }
    Int128 positive = 0, negative = 0;
    {
        TapWeightAccumulator all(v_.Taps);
        // The exact output range follows from the coefficients directly.
        for (int32_t d = 0; d < v_.Taps; ++d) {
            cancel_.Poll(static_cast<uint64_t>(d));
            all.Add(d, p_.Coefficients[static_cast<size_t>(v_.FirstTap) + static_cast<size_t>(d)]);
        }
        all.Sums(positive, negative);
    }
    const Int128 lo = v_.InputLow, hi = v_.InputHigh;
    const Int128 exactMax = positive * hi - negative * lo + v_.TotalConstant;
    const Int128 exactMin = positive * lo - negative * hi + v_.TotalConstant;
    const int fw = p_.FullWidth;
    Int128 formatLow, formatHigh;
    if (exactMin >= 0) {
        formatLow = 0;
        formatHigh = (static_cast<Int128>(1) << fw) - 1;
    } else if (exactMax >= 0) {
        formatLow = fw == 0 ? 0 : -(static_cast<Int128>(1) << (fw - 1));
        formatHigh = fw == 0 ? 0 : (static_cast<Int128>(1) << (fw - 1)) - 1;
    } else {
        formatLow = -(static_cast<Int128>(1) << fw);
        formatHigh = -1;
    }
    const long double promise = std::ldexp(1.0L, static_cast<int>(p_.StripLsbs)) / ratio;
    int strip = v_.InternalStrip;
    Int128 centre = 0, worst = 0;
    for (; strip > 0; --strip) {
        Int128 low = 0, high = 0;
        DropRange(low, high, strip);
        centre = (low + 1) / 2 - (high + 1) / 2;
        worst = std::max(low - centre, high + centre);
        if (static_cast<long double>(worst) >= promise) continue;
        if (exactMin + centre - low >= formatLow && exactMax + centre + high <= formatHigh) break;
    }
    if (strip == 0) centre = worst = 0;
    v_.InternalStrip = static_cast<uint8_t>(strip);
    v_.InternalStripCentre = static_cast<int64_t>(centre);
    v_.InternalStripError = static_cast<int64_t>(worst);
}

} // namespace corvane::network_build
