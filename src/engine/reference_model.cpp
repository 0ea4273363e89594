#include "engine/reference_model.h"

#include <algorithm>
#include <stdexcept>

#include "params/bit_count.h"

namespace corvane {

namespace {

Int128 Power2(int n) {
    return static_cast<Int128>(1) << n;
}

// Floor division by 2^n (an arithmetic shift of a signed value floors).
Int128 FloorShift(Int128 v, int64_t n) {
    return n >= 127 ? (v < 0 ? -1 : 0) : v >> n;
}

// A small, fully specified generator, so the same parameters give the same stimulus
// with every compiler and library.
class SplitMix {
  public:
    explicit SplitMix(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Uniform enough over lo..hi for a stimulus (the modulo bias is below 2^-32 for
    // every range a sample port can have up to 32 bits).
    int64_t Between(int64_t lo, int64_t hi) {
        const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
        const uint64_t r = Next();
        const uint64_t offset = span == ~uint64_t{0} ? r : r % (span + 1);
        return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
    }

  private:
    uint64_t state_;
};

} // namespace

ReferenceModel::ReferenceModel(const DesignParameters& params)
    : coefficients_(params.Coefficients), stripLsbs_(params.StripLsbs),
      stripMsbs_(params.StripMsbs), saturate_(params.SaturateOutput) {
    inputLow_ = std::min(params.InputMin, params.InputMax);
    inputHigh_ = std::max(params.InputMin, params.InputMax);
    history_ = std::clamp<int64_t>(0, inputLow_, inputHigh_);

    const int64_t rounding = (params.RoundOutput && params.StripLsbs > 0)
                                 ? static_cast<int64_t>(uint64_t{1} << (params.StripLsbs - 1))
                                 : 0;
    offset_ = params.AddTerm + params.DcTerm + rounding;

    // The extremes of the full-precision output: every positive coefficient with the
    // highest sample and every negative one with the lowest, and the other way round.
    Int128 positive = 0, negative = 0;
    for (int64_t c : coefficients_) (c > 0 ? positive : negative) += c;
    const Int128 high = positive * inputHigh_ + negative * inputLow_ + offset_;
    const Int128 low = positive * inputLow_ + negative * inputHigh_ + offset_;
    int fullWidth = 0;
    if (low >= 0) {
        coding_ = OutputCoding::Unsigned;
        fullWidth = BitCount(high);
    } else if (high < 0) {
        coding_ = OutputCoding::NegativeOnly;
        fullWidth = BitCount(-low - 1);
    } else {
        coding_ = OutputCoding::TwosComplement;
        fullWidth = BitCount(2 * std::max(-low - 1, high) + 1);
    }
    outputWidth_ = fullWidth - static_cast<int>(stripMsbs_) - static_cast<int>(stripLsbs_);
    if (outputWidth_ < 1 || outputWidth_ > 64)
        throw std::invalid_argument("the output port would have " + std::to_string(outputWidth_) +
                                    " bits");
}

bool ReferenceModel::HasInputPort() const {
    const bool anyTap =
        std::any_of(coefficients_.begin(), coefficients_.end(), [](int64_t c) { return c != 0; });
    return anyTap && inputLow_ != inputHigh_;
}

Int128 ReferenceModel::FilterSum(const std::vector<int64_t>& samples, int64_t m) const {
    Int128 sum = 0;
    const int64_t count = static_cast<int64_t>(samples.size());
    for (size_t i = 0; i < coefficients_.size(); ++i) {
        const int64_t c = coefficients_[i];
        if (c == 0) continue;
        const int64_t k = m - static_cast<int64_t>(i);
        if (k >= count) throw std::logic_error("the filter sum needs a sample not yet taken");
        sum += static_cast<Int128>(c) * (k < 0 ? history_ : samples[static_cast<size_t>(k)]);
    }
    return sum;
}

Int128 ReferenceModel::FullPrecision(Int128 filterSum) const {
    return filterSum + offset_;
}

Int128 ReferenceModel::Lowest() const {
    switch (coding_) {
    case OutputCoding::Unsigned:
        return 0;
    case OutputCoding::TwosComplement:
        return -Power2(outputWidth_ - 1);
    case OutputCoding::NegativeOnly:
        return -Power2(outputWidth_);
    }
    return 0;
}

Int128 ReferenceModel::Highest() const {
    switch (coding_) {
    case OutputCoding::Unsigned:
        return Power2(outputWidth_) - 1;
    case OutputCoding::TwosComplement:
        return Power2(outputWidth_ - 1) - 1;
    case OutputCoding::NegativeOnly:
        return -1;
    }
    return 0;
}

Int128 ReferenceModel::PortValue(Int128 fullPrecision) const {
    const Int128 t = FloorShift(fullPrecision, stripLsbs_);
    if (stripMsbs_ == 0) return t;
    return saturate_ ? std::clamp(t, Lowest(), Highest()) : ValueOf(Bits(t));
}

uint64_t ReferenceModel::Bits(Int128 value) const {
    return static_cast<uint64_t>(value) &
           (outputWidth_ >= 64 ? ~uint64_t{0} : (uint64_t{1} << outputWidth_) - 1);
}

Int128 ReferenceModel::ValueOf(uint64_t bits) const {
    const Int128 b = bits;
    switch (coding_) {
    case OutputCoding::Unsigned:
        return b;
    case OutputCoding::TwosComplement:
        return b >= Power2(outputWidth_ - 1) ? b - Power2(outputWidth_) : b;
    case OutputCoding::NegativeOnly:
        return b - Power2(outputWidth_);
    }
    return b;
}

std::vector<int64_t> MakeStimulus(const ReferenceModel& model, const DesignParameters& params,
                                  int64_t count, int64_t latency, int64_t outputPhase) {
    const int64_t lo = model.InputLow();
    const int64_t hi = model.InputHigh();
    const int64_t rest = model.HistorySample();
    // The extreme farthest from the resting value gives the largest impulse.
    const int64_t far =
        (static_cast<Int128>(hi) - rest >= static_cast<Int128>(rest) - lo) ? hi : lo;
    const std::vector<int64_t>& c = model.Coefficients();
    const int64_t taps = std::max<int64_t>(static_cast<int64_t>(c.size()), 1);
    const int64_t n = std::max<int64_t>(params.Decimation, 1);

    std::vector<int64_t> x;
    x.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
    auto room = [&] { return static_cast<int64_t>(x.size()) < count; };
    auto put = [&](int64_t v) {
        if (room()) x.push_back(v);
    };
    auto mod = [n](int64_t v) { return ((v % n) + n) % n; };
    // Rest until a pattern of `length` samples that starts next ends on a sample whose
    // output shows the sum over exactly that pattern.
    auto alignEnd = [&](int64_t length) {
        const int64_t target = mod(outputPhase - latency);
        while (room() && mod(static_cast<int64_t>(x.size()) + length - 1) != target) put(rest);
    };

    // Each part has a share of the samples, so that a filter longer than the stimulus
    // still meets every part and the random samples keep at least a quarter.
    // Impulses, one at each decimation phase (at most 16), each followed by a rest that
    // shows its whole response where the share allows.
    const int64_t impulses = std::min<int64_t>(n, 16);
    const int64_t restAfter = std::min(taps + n - 1, std::max(count / 4 / impulses - 1, n));
    for (int64_t phase = 0; phase < impulses && room(); ++phase) {
        while (room() && mod(static_cast<int64_t>(x.size())) != phase) put(rest);
        put(far);
        for (int64_t i = 0; i < restAfter; ++i) put(rest);
    }
    // A step that is held until the output settles.
    const int64_t step = std::min(taps + 2 * n, std::max<int64_t>(count / 8, 1));
    for (int64_t i = 0; i < step; ++i) put(far);
    // The windows of the largest and the smallest sum, back to back (twice when short).
    const int rounds = 4 * taps <= count / 2 ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
        for (bool toMax : {true, false}) {
            alignEnd(taps);
            for (int64_t j = 0; j < taps; ++j) {
                const int64_t tap = taps - 1 - j;
                const bool positive =
                    tap < static_cast<int64_t>(c.size()) && c[static_cast<size_t>(tap)] >= 0;
                put(positive == toMax ? hi : lo);
            }
        }
    }
    // Alternating extremes.
    const int64_t alternating = std::min(2 * taps + 2 * n, std::max<int64_t>(count / 8, 2));
    for (int64_t i = 0; i < alternating; ++i) put(i % 2 == 0 ? lo : hi);
    // Random samples, a quarter of them at the range ends.
    SplitMix rng(0x636f7276616e65u ^ static_cast<uint64_t>(taps));
    while (room()) {
        const uint64_t pick = rng.Next() % 8;
        put(pick == 0 ? lo : pick == 1 ? hi : rng.Between(lo, hi));
    }
    return x;
}

TestVectors MakeTestVectors(const DesignParameters& params, int64_t latency, int64_t toleranceLsb,
                            int64_t count, bool hasReset) {
    const ReferenceModel model(params);
    TestVectors v;
    v.Decimation = std::max<int64_t>(params.Decimation, 1);
    // The output-rate enable comes with every N-th accepted sample.
    v.OutputPhase = v.Decimation - 1;
    v.Latency = latency;
    v.ToleranceLsb = toleranceLsb;
    v.Samples = MakeStimulus(model, params, count, latency, v.OutputPhase);
    const int64_t taps = static_cast<int64_t>(model.Coefficients().size());
    v.CheckFrom = -1;
    for (int64_t s = v.OutputPhase; s < count; s += v.Decimation) {
        const int64_t m = s - latency;
        ExpectedOutput out;
        out.Sample = s;
        out.Value = model.PortValue(model.FullPrecision(model.FilterSum(v.Samples, m)));
        out.Bits = model.Bits(out.Value);
        if (v.CheckFrom < 0 && (hasReset || m - (taps - 1) >= 0))
            v.CheckFrom = static_cast<int64_t>(v.Outputs.size());
        v.Outputs.push_back(out);
    }
    if (v.CheckFrom < 0) v.CheckFrom = static_cast<int64_t>(v.Outputs.size());
    return v;
}

} // namespace corvane
