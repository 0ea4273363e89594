/*
 * Derives the run values from the parameters, refusing any that leave their fields or would wrap.
 * It also recodes the coefficients of the trimmed tap span into terms and finds their shared
 * patterns. SetUpRun comes first, because RecodeAndShareTerms reads its FirstTap and Taps.
 */
#include "synth/run_setup.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "params/bit_count.h"
#include "synth/recoding.h"
#include "synth/sharing.h"

namespace corvane {

namespace {

using Int128 = __int128;

// Throws for any width that a uint8_t field cannot hold, naming the value in the message.
uint8_t CheckedWidth(int64_t value, const char* what) {
    if (value < 0 || value > 255) {
        throw SynthesisError(std::string(what) + " is " + std::to_string(value) +
                             ", outside 0..255");
    }
    return static_cast<uint8_t>(value);
}

} // namespace

std::vector<Term> RecodeAndShareTerms(const DesignParameters& params, const RunValues& values,
                                      CancelToken cancel) {
    std::vector<Term> terms;
    // One term per tap, with room for the shared terms that the pattern sharing appends.
    terms.reserve(static_cast<size_t>(values.Taps) * 2 + 1);
    for (int32_t d = 0; d < values.Taps; ++d) {
        cancel.Poll(static_cast<uint64_t>(d));
        Term term;
        term.Digits = RecodeCoefficient(
            params.Coefficients[static_cast<size_t>(values.FirstTap) + static_cast<size_t>(d)]);
        term.Index = d;
        terms.push_back(std::move(term));
    }
    PatternSharing sharing(terms, cancel);
    cancel.Report(RunPhase::Patterns, 0.0);
    // The sharing steps run in this order: the patterns of every term are enumerated, then the
    // shared terms are selected, then oriented.
    for (int32_t d = 0; d < values.Taps; ++d) {
        sharing.EnumeratePatterns(d);
        cancel.Report(RunPhase::Patterns, static_cast<double>(d + 1) / values.Taps);
    }
    sharing.SelectSharedTerms();
    sharing.OrientSharedTerms(values.Taps);
    cancel.Check();
    return terms;
}

RunValues SetUpRun(const DesignParameters& p) {
    RunValues v;
    const int64_t outputTop = static_cast<int64_t>(p.FullWidth) - p.StripMsbs;
    v.OutputTop = CheckedWidth(outputTop, "the output width after stripping MSBs");
    v.InternalTop = p.SaturateOutput ? p.FullWidth : v.OutputTop;
    v.InternalWidth =
        CheckedWidth(static_cast<int64_t>(v.InternalTop) - p.StripLsbs, "the internal width");
    v.RegisteredSaturation = p.RegisteredOutput && p.StripMsbs > 0 && p.SaturateOutput;

    // The most columns internal stripping may take; the network build lowers it to
    // what keeps the error within its bound.
    // Convergent rounding reads every stripped column to find a tie, so none may be left
    // out of the sum.
    if (ConvergentRounding(p) && p.InternalStripRatio > 0.0)
        throw SynthesisError("convergent rounding needs an internal strip ratio of 0");
    v.InternalStrip = p.InternalStripRatio > 0.0
                          ? CheckedWidth(p.StripLsbs, "the number of stripped LSBs")
                          : uint8_t{0};

    const auto count = static_cast<int64_t>(p.Coefficients.size());
    int64_t first = -1, last = -1;
    // Zero coefficients at both ends are trimmed: taps run from the first nonzero coefficient to
    // the last. All zeros give no taps and FirstTap 0.
    for (int64_t i = 0; i < count; ++i) {
        if (p.Coefficients[static_cast<size_t>(i)] != 0) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (count > INT32_MAX) throw SynthesisError("too many coefficients");
    v.FirstTap = first < 0 ? 0 : static_cast<int32_t>(first);
    v.Taps = first < 0 ? 0 : static_cast<int32_t>(last - first + 1);

    if (p.RoundOutput && p.StripLsbs > 0) {
        // Half the weight of the stripped columns: 4 stripped LSBs add 8.
        v.RoundingConstant =
            p.StripLsbs - 1 < 64 ? static_cast<int64_t>(uint64_t{1} << (p.StripLsbs - 1)) : 0;
    }
    auto wrapAdd = [](int64_t a, int64_t b) {
        return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    };
    v.TotalConstant = wrapAdd(wrapAdd(p.AddTerm, p.DcTerm), v.RoundingConstant);

    int64_t lo = std::min(p.InputMin, p.InputMax);
    int64_t hi = std::max(p.InputMin, p.InputMax);
    int64_t offset = 0;
    v.InputSignInverted = lo < 0 && hi >= 0;
    if (v.InputSignInverted) {
        // A range that straddles zero is shifted by the smallest power of two m with lo + m >= 0
        // and m > hi, which flips the top bit of each input's two's-complement form. For example,
        // -5..3 takes m = 8 and becomes 3..11 with offset -8.
        Int128 m = 1;
        while (!(lo + m >= 0 && m > hi)) m *= 2;
        if (m > (static_cast<Int128>(1) << 62)) {
            throw SynthesisError("the input range needs more than 63 bits");
        }
        lo = static_cast<int64_t>(lo + m);
        hi = static_cast<int64_t>(hi + m);
        offset = static_cast<int64_t>(-m);
    }
    // The bits above the highest bit where lo and hi differ are the same for every value between
    // them, so they move into the offset. For 100..103, diff is 3, so the width is 2 and the
    // common part is 100: inputs become 0..3 with offset 100.
    const uint64_t diff = static_cast<uint64_t>(lo) ^ static_cast<uint64_t>(hi);
    v.InputWidth = static_cast<uint8_t>(64 - std::countl_zero(diff));
    const uint64_t mask = v.InputWidth >= 64 ? ~uint64_t{0} : (uint64_t{1} << v.InputWidth) - 1;
    const auto common = static_cast<int64_t>(static_cast<uint64_t>(lo) & ~mask);
    offset = wrapAdd(offset, common);
    v.InputOffset = offset;
    v.InputLow = static_cast<int64_t>(static_cast<uint64_t>(lo) - static_cast<uint64_t>(common));
    v.InputHigh = static_cast<int64_t>(static_cast<uint64_t>(hi) - static_cast<uint64_t>(common));
    // Each tap sees offset plus the stored value, so the offset adds offset times the coefficient
    // sum to the filter sum.
    v.TotalConstant =
        static_cast<int64_t>(static_cast<uint64_t>(v.TotalConstant) +
                             static_cast<uint64_t>(offset) * static_cast<uint64_t>(p.DcGain));
    if (v.InputWidth == 0) v.InputSignInverted = false;

    // Wrapped sums would build a network for another filter: refuse them.
    Int128 gain = 0;
    // Summed in 128 bits, the coefficients must fit in 64 bits and equal DcGain, which the offset
    // product above relies on.
    for (int64_t c : p.Coefficients) gain += c;
    if (!FitsInt64(gain) || static_cast<int64_t>(gain) != p.DcGain) {
        throw SynthesisError("the sum of the coefficients exceeds 64 bits");
    }
    // The same constant as TotalConstant, computed without wrapping, must fit in 64 bits.
    const Int128 exactConstant = static_cast<Int128>(p.AddTerm) + p.DcTerm + v.RoundingConstant +
                                 static_cast<Int128>(offset) * p.DcGain;
    if (!FitsInt64(exactConstant)) {
        throw SynthesisError("the constant added to the filter sum exceeds 64 bits");
    }
    return v;
}

double InternalStripErrorLsb(const DesignParameters& params, const RunValues& values) {
    // Scales the error from full-precision units to output LSBs by 2^-StripLsbs.
    return std::ldexp(static_cast<double>(values.InternalStripError),
                      -static_cast<int>(params.StripLsbs));
}

} // namespace corvane
