#include "engine/reference_model.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "params/bit_count.h"
#include "verilog/module_text.h"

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
      stripMsbs_(params.StripMsbs), saturate_(params.SaturateOutput),
      convergent_(ConvergentRounding(params)) {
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

Int128 ReferenceModel::FilterSum(const std::vector<int64_t>& samples, int64_t m,
                                 bool restAfterLast) const {
    Int128 sum = 0;
    const Int128 count = static_cast<Int128>(samples.size());
    for (size_t i = 0; i < coefficients_.size(); ++i) {
        const int64_t c = coefficients_[i];
        if (c == 0) continue;
        const Int128 k = static_cast<Int128>(m) - static_cast<Int128>(i);
        if (k >= count && !restAfterLast)
            throw std::logic_error("the filter sum needs a sample not yet taken");
        const int64_t x = (k < 0 || k >= count) ? history_ : samples[static_cast<size_t>(k)];
        sum += static_cast<Int128>(c) * x;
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
    Int128 t = FloorShift(fullPrecision, stripLsbs_);
    if (convergent_) {
        // Round the value without its rounding half to the nearest multiple of 2^k, a tie
        // to the even one; then saturate or wrap as for the other modes.
        const Int128 one = Power2(static_cast<int>(stripLsbs_));
        const Int128 exact = fullPrecision - one / 2;
        t = FloorShift(exact, stripLsbs_);
        const Int128 rest = exact - t * one;
        if (rest > one / 2 || (rest == one / 2 && (t & 1) != 0)) t += 1;
    }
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

namespace {

// a + b, held at the largest int64 instead of overflowing (both non-negative).
int64_t SaturatingAdd(int64_t a, int64_t b) {
    return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max()
                                                       : a + b;
}

// v mod n in 0..n-1 for any v and n > 0.
int64_t Modulo(Int128 v, int64_t n) {
    const Int128 r = v % n;
    return static_cast<int64_t>(r < 0 ? r + n : r);
}

// The in-range samples whose port bits come nearest to a single 1 and to a single 0 at
// each bit position, and the range ends: the patterns every tap should meet.
std::vector<int64_t> WalkingPatterns(const ReferenceModel& model, int width) {
    const int64_t lo = model.InputLow();
    const int64_t hi = model.InputHigh();
    const Int128 all = Power2(width) - 1;
    auto sample = [&](Int128 bits) {
        Int128 v = bits;
        // The port holds the low bits of a negative sample, or its two's complement.
        if (hi < 0 || (lo < 0 && bits >= Power2(width - 1))) v = bits - Power2(width);
        return static_cast<int64_t>(std::clamp<Int128>(v, lo, hi));
    };
    std::vector<int64_t> p;
    p.reserve(2 * static_cast<size_t>(width) + 2);
    for (int b = 0; b < width; ++b) p.push_back(sample(Power2(b)));
    for (int b = 0; b < width; ++b) p.push_back(sample(all ^ Power2(b)));
    p.push_back(lo);
    p.push_back(hi);
    return p;
}

// The sample x in lo..hi that brings base + c·x to `residue` modulo 2^bits (the low
// bits that c's trailing zeros leave fixed stay as base has them); nothing when the
// range is too short to reach it. Works modulo 2^128, of which 2^bits is a divisor.
std::optional<int64_t> SteeredSample(int64_t c, Int128 base, int64_t bits, Int128 residue,
                                     int64_t lo, int64_t hi) {
    using U = unsigned __int128;
    int zeros = 0;
    while (zeros < bits && ((c >> zeros) & 1) == 0) ++zeros;
    if (zeros >= bits) return std::nullopt;      // the sample does not move the low bits
    const U mask = (U{1} << (bits - zeros)) - 1; // modulo 2^(bits - zeros)
    const U odd = static_cast<U>(static_cast<Int128>(c) >> zeros);
    U inverse = odd; // Newton's iteration doubles the correct low bits: 3, 6, ..., 192
    for (int i = 0; i < 6; ++i) inverse *= 2 - odd * inverse;
    // base = q·2^zeros + r: c·x moves only q, by odd·x.
    const U q = static_cast<U>(base >> zeros);
    const U want = (static_cast<U>(residue) >> zeros) & mask;
    const U x0 = ((want - q) * inverse) & mask;
    // The smallest in-range x congruent to x0.
    const U up = (x0 - static_cast<U>(static_cast<Int128>(lo))) & mask;
    if (up > static_cast<U>(static_cast<Int128>(hi) - lo)) return std::nullopt;
    return static_cast<int64_t>(static_cast<Int128>(lo) + static_cast<Int128>(up));
}

// The residues modulo 2^(k+1) (k stripped LSBs) that steered outputs are brought to,
// in turn: just below a rounding step and just onto one; with convergent rounding also
// onto one with the rounded value odd (a tie that rounds down) and every pattern of the
// stripped columns with a single 1 bit under an odd rounded value, each of which a tie
// detector that leaves out that column takes for a tie.
struct SteeringTarget {
    Int128 Residue;
    int64_t Bits; // the residue is modulo 2^Bits
};

std::vector<SteeringTarget> SteeringTargets(const ReferenceModel& model) {
    const int64_t k = model.StrippedLsbs();
    const Int128 step = static_cast<Int128>(1) << k;
    std::vector<SteeringTarget> targets{{0, k}, {step - 1, k}};
    if (model.Convergent()) {
        targets.push_back({step, k + 1});
        for (int64_t j = 0; j < k; ++j)
            targets.push_back({step | (static_cast<Int128>(1) << j), k + 1});
    }
    return targets;
}

// Appends random samples to `x` until it holds `count`, a quarter of them at the range
// ends. Where a sample is the newest one an output sums (through its first non-zero
// coefficient), two outputs in three get the sample that brings the sum to one of the
// steering targets: just below or just onto a multiple of the stripped LSBs' weight, or
// a tie pattern: an error of a few low bits, or in the tie detection, then changes the
// output, which it does only rarely at random. `x` holds one run after a reset (the
// samples before it are the history sample); output edges come at the samples n with
// n mod N == outputPhase; `turn` starts the targets' cycle elsewhere.
void AppendSteered(std::vector<int64_t>& x, int64_t count, const ReferenceModel& model, int64_t n,
                   int64_t latency, int64_t outputPhase, uint64_t seed, int64_t turn) {
    const int64_t lo = model.InputLow();
    const int64_t hi = model.InputHigh();
    const int64_t rest = model.HistorySample();
    const std::vector<int64_t>& c = model.Coefficients();
    auto size = [&] { return static_cast<int64_t>(x.size()); };
    SplitMix rng(seed);
    const auto first = std::find_if(c.begin(), c.end(), [](int64_t v) { return v != 0; });
    const int64_t newestTap = first == c.end() ? -1 : first - c.begin();
    const bool steer = newestTap >= 0 && model.StrippedLsbs() > 0 && model.StrippedLsbs() < 126 &&
                       static_cast<Int128>(latency) + newestTap >= 0;
    const std::vector<SteeringTarget> targets =
        steer ? SteeringTargets(model) : std::vector<SteeringTarget>{};
    int64_t steered = 0, aimedAt = turn;
    while (size() < count) {
        const int64_t p = size();
        // The output that sums x[p] as its newest sample: m = p + newestTap, taken at
        // sample m + latency, which is an output edge.
        const Int128 edge = static_cast<Int128>(p) + newestTap + latency;
        if (steer && Modulo(edge - outputPhase, n) == 0 && steered++ % 3 != 2) {
            Int128 base = model.FullPrecision(0);
            for (size_t i = static_cast<size_t>(newestTap) + 1; i < c.size(); ++i) {
                const int64_t k = p + newestTap - static_cast<int64_t>(i);
                base += static_cast<Int128>(c[i]) * (k < 0 ? rest : x[static_cast<size_t>(k)]);
            }
            // Onto a step alternates with the other targets in turn.
            const SteeringTarget& target =
                targets[steered % 3 == 1
                            ? 0
                            : static_cast<size_t>(
                                  1 + aimedAt++ % static_cast<int64_t>(targets.size() - 1))];
            const int64_t tap = c[static_cast<size_t>(newestTap)];
            std::optional<int64_t> aimed =
                SteeredSample(tap, base, target.Bits, target.Residue, lo, hi);
            // A range too short for the rounded value's parity still reaches the pattern.
            if (!aimed && target.Bits > model.StrippedLsbs())
                aimed = SteeredSample(tap, base, model.StrippedLsbs(), target.Residue, lo, hi);
            if (aimed) {
                x.push_back(*aimed);
                continue;
            }
        }
        const uint64_t pick = rng.Next() % 8;
        x.push_back(pick == 0 ? lo : pick == 1 ? hi : rng.Between(lo, hi));
    }
}

} // namespace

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
    // Every loop below ends when the stimulus is full, whatever the decimation.
    auto repeat = [&](int64_t times, int64_t v) {
        for (int64_t i = 0; i < times && room(); ++i) put(v);
    };
    auto size = [&] { return static_cast<int64_t>(x.size()); };
    // Rest until a pattern of `length` samples that starts next ends on a sample whose
    // output shows the sum over exactly that pattern.
    auto alignEnd = [&](int64_t length) {
        const int64_t target = Modulo(static_cast<Int128>(outputPhase) - latency, n);
        while (room() && Modulo(static_cast<Int128>(size()) + length - 1, n) != target) put(rest);
    };

    // Impulses, one at each decimation phase (at most 16), each followed by a rest that
    // shows its whole response where the share allows.
    const int64_t impulses = std::min<int64_t>(n, 16);
    const int64_t restAfter =
        std::min(SaturatingAdd(taps, n - 1), std::max(count / 4 / impulses - 1, n));
    for (int64_t phase = 0; phase < impulses && room(); ++phase) {
        while (room() && Modulo(size(), n) != phase) put(rest);
        put(far);
        repeat(restAfter, rest);
    }
    // A step that is held until the output settles.
    repeat(std::min(SaturatingAdd(taps, SaturatingAdd(n, n)), std::max<int64_t>(count / 8, 1)),
           far);
    // The windows of the largest and the smallest sum, back to back (twice when short).
    const int rounds = taps <= count / 8 ? 2 : 1;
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
    const int64_t alternating =
        std::min(SaturatingAdd(2 * taps, SaturatingAdd(n, n)), std::max<int64_t>(count / 8, 2));
    for (int64_t i = 0; i < alternating && room(); ++i) put(i % 2 == 0 ? lo : hi);

    // The walking patterns in a cycle whose length shares no factor with the decimation:
    // the output edges then meet every pattern at every tap, each within its neighbours'.
    std::vector<int64_t> walk = WalkingPatterns(model, std::max(1, InputPortWidth(lo, hi)));
    while (std::gcd(static_cast<int64_t>(walk.size()), n) != 1) walk.push_back(rest);
    const int64_t cycle = static_cast<int64_t>(walk.size());
    const int64_t walking = std::min(SaturatingAdd(cycle > std::numeric_limits<int64_t>::max() / n
                                                       ? std::numeric_limits<int64_t>::max()
                                                       : cycle * n,
                                                   taps),
                                     count / 4);
    for (int64_t i = 0; i < walking && room(); ++i) put(walk[static_cast<size_t>(i % cycle)]);
    // Runs of extremes of growing length, so that long carries meet every alignment.
    const int64_t runsEnd = SaturatingAdd(size(), count / 8);
    for (int64_t r = 1; size() < runsEnd && room(); ++r) {
        for (int64_t i = 0; i < r && size() < runsEnd; ++i) put(hi);
        for (int64_t i = 0; i < r && size() < runsEnd; ++i) put(lo);
        if (r > taps) r = 0;
    }
    AppendSteered(x, count, model, n, latency, outputPhase,
                  0x636f7276616e65u ^ static_cast<uint64_t>(taps), 0);
    return x;
}

namespace {

// The outputs of one run from a reset (or from the start) over `x`, whose first sample
// is sample `start` of the whole stimulus: at the run's samples s with
// s mod N == phase, the port showing y[s - latency] of the run.
void AppendOutputs(TestVectors& v, const ReferenceModel& model, const std::vector<int64_t>& x,
                   int64_t start, int64_t phase) {
    const int64_t count = static_cast<int64_t>(x.size());
    // Stepping by the decimation from the phase: the first step already leaves the
    // samples when the decimation is larger than their count.
    for (int64_t s = phase; s<count; s = v.Decimation> count - s ? count : s + v.Decimation) {
        const Int128 m = static_cast<Int128>(s) - v.Latency;
        ExpectedOutput out;
        out.Sample = start + s;
        // A negative latency shows an output before its newest sample is taken: that
        // sample's taps cannot change it (see FilterSum).
        const Int128 sum = model.FilterSum(
            x,
            static_cast<int64_t>(std::clamp<Int128>(m, std::numeric_limits<int64_t>::min(),
                                                    std::numeric_limits<int64_t>::max())),
            true);
        out.Value = model.PortValue(model.FullPrecision(sum));
        out.Bits = model.Bits(out.Value);
        v.Outputs.push_back(out);
    }
}

// The phases of the runs after the first, most telling first: phase 0 (every slot of
// the input-rate registers still holds its reset value at the first output edge), then
// the others up; beyond 16 an even spread that keeps both ends.
std::vector<int64_t> RunPhases(int64_t n) {
    std::vector<int64_t> phases;
    if (n <= 1) return {0};
    const int64_t others = n - 1; // phases 0..n-2; the first run has n-1
    constexpr int64_t kMost = 16;
    if (others <= kMost) {
        for (int64_t p = 0; p < others; ++p) phases.push_back(p);
        return phases;
    }
    for (int64_t i = 0; i < kMost; ++i)
        phases.push_back(static_cast<int64_t>(static_cast<Int128>(others - 1) * i / (kMost - 1)));
    return phases;
}

} // namespace

TestVectors MakeTestVectors(const DesignParameters& params, int64_t latency, int64_t toleranceLsb,
                            int64_t count, bool hasReset, bool resetRuns) {
    const ReferenceModel model(params);
    TestVectors v;
    v.Decimation = std::max<int64_t>(params.Decimation, 1);
    const int64_t n = v.Decimation;
    // The output-rate enable comes with every N-th accepted sample.
    v.OutputPhase = n - 1;
    v.Latency = latency;
    v.ToleranceLsb = toleranceLsb;
    const int64_t taps = std::max<int64_t>(static_cast<int64_t>(model.Coefficients().size()), 1);

    // The runs after a reset of their own: each until the reset state has left the
    // pipeline and every tap (two output periods more), within half of the samples, and
    // only where the first run still gets an output.
    struct Run {
        int64_t Phase;
        int64_t Length;
    };
    std::vector<Run> runs;
    int64_t budget = hasReset && resetRuns && count > n ? std::min(count / 2, count - n) : 0;
    const int64_t settle = SaturatingAdd(std::max<int64_t>(latency, 0), taps - 1);
    const int64_t periods = settle / n + 3;
    for (int64_t phase : RunPhases(n)) {
        const int64_t length = periods > (std::numeric_limits<int64_t>::max() - phase) / n
                                   ? budget
                                   : phase + periods * n;
        if (phase + 1 > budget) continue;
        runs.push_back({phase, std::min(length, budget)});
        budget -= runs.back().Length;
    }
    int64_t first = count;
    for (const Run& r : runs) first -= r.Length;

    v.Samples = MakeStimulus(model, params, first, latency, v.OutputPhase);
    v.Runs.push_back({0, v.OutputPhase, 0});
    AppendOutputs(v, model, v.Samples, 0, v.OutputPhase);
    const Int128 lastTap = static_cast<Int128>(model.Coefficients().size()) - 1;
    v.CheckFrom = static_cast<int64_t>(v.Outputs.size());
    for (size_t k = 0; k < v.Outputs.size(); ++k) {
        if (hasReset || static_cast<Int128>(v.Outputs[k].Sample) - latency - lastTap >= 0) {
            v.CheckFrom = static_cast<int64_t>(k);
            break;
        }
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        std::vector<int64_t> x;
        x.reserve(static_cast<size_t>(r.Length));
        AppendSteered(x, r.Length, model, n, latency, r.Phase,
                      0x7265736574u ^ (static_cast<uint64_t>(i) << 32) ^
                          static_cast<uint64_t>(taps),
                      static_cast<int64_t>(i));
        const int64_t start = static_cast<int64_t>(v.Samples.size());
        v.Runs.push_back({start, r.Phase, static_cast<int64_t>(v.Outputs.size())});
        AppendOutputs(v, model, x, start, r.Phase);
        v.Samples.insert(v.Samples.end(), x.begin(), x.end());
    }
    return v;
}

std::vector<uint64_t> StreamOutputBits(const DesignParameters& params,
                                       const std::vector<int64_t>& samples) {
    const ReferenceModel model(params);
    const int64_t n = std::max<int64_t>(params.Decimation, 1);
    const int64_t count = static_cast<int64_t>(samples.size());
    std::vector<uint64_t> bits;
    for (int64_t m = n - 1; m<count; m = n> count - m ? count : m + n)
        bits.push_back(
            model.Bits(model.PortValue(model.FullPrecision(model.FilterSum(samples, m)))));
    return bits;
}

uint64_t RestOutputBits(const ReferenceModel& model) {
    return model.Bits(model.PortValue(model.FullPrecision(model.FilterSum({}, -1))));
}
} // namespace corvane
