#include "timing/word_pipeline.h"

#include <algorithm>

#include "params/bit_count.h"

namespace corvane {

namespace {

// Appends bits lo..lo+count-1 of `word` (segments, least significant first).
void Append(Segments& out, const Segments& word, int lo, int count) {
    int at = 0;
    for (const WordSegment& s : word) {
        const int from = std::max(lo, at), to = std::min(lo + count, at + s.Count);
        if (from < to) {
            WordSegment part = s;
            part.Count = to - from;
            if (s.Source == WordSegment::Kind::Constant)
                part.Bits = BitsOf(static_cast<__int128>(s.Bits), from - at, to - from);
            else if (!s.Replicate)
                part.Lo = s.Lo + (from - at);
            out.push_back(part);
        }
        at += s.Count;
    }
}

// The word's top bit, as a one-bit segment.
WordSegment TopBit(const Segments& word) {
    WordSegment top = word.back();
    if (top.Source == WordSegment::Kind::Constant) {
        top.Bits = (top.Bits >> (top.Count - 1)) & 1u;
    } else if (!top.Replicate) {
        top.Lo = top.Lo + top.Count - 1;
    }
    top.Count = 1;
    top.Replicate = false;
    return top;
}

} // namespace

WordPipeline::TapPlace WordPipeline::TapAt(int32_t tap, int64_t stage) const {
    // delay = (tap - tapBase_) + (stage - stageBase_) N, the first term within the taps.
    const int64_t d = tap - tapBase_;
    int64_t periods = d / decimation_, phase = d % decimation_;
    if (phase < 0) {
        phase += decimation_;
        --periods;
    }
    return {stage - stageBase_ + periods, phase};
}

Segments WordPipeline::Slice(const WordOperand& o, int from, int count) const {
    Segments out;
    if (count <= 0) return out;
    const auto zeros = [&](int n) {
        if (n > 0) out.push_back({WordSegment::Kind::Zero, 0, 0, n, false, 0});
    };
    if (o.Word == kNoWord || net_.Words[static_cast<size_t>(o.Word)].Width == 0) {
        zeros(count);
        return out;
    }
    const Word& w = net_.Words[static_cast<size_t>(o.Word)];
    const Segments& bits = WordBits(o.Word);
    const int base = w.Lsb + o.Shift, top = from + count, stored = base + w.Width;
    zeros(std::min(base, top) - from);
    const int lo = std::max(from, base), hi = std::min(top, stored);
    if (hi > lo) Append(out, bits, lo - base, hi - lo);
    const int ext = top - std::max(stored, from);
    if (ext > 0) {
        if (w.Signed) {
            WordSegment sign = TopBit(bits);
            if (sign.Source == WordSegment::Kind::Constant) {
                sign.Bits =
                    sign.Bits != 0 ? (ext >= 64 ? ~uint64_t{0} : (uint64_t{1} << ext) - 1) : 0;
            } else {
                sign.Replicate = ext > 1;
            }
            sign.Count = ext;
            out.push_back(sign);
        } else {
            zeros(ext);
        }
    }
    return out;
}

// Calls visit(segment, stage) for every run of bits that logic reads: the operands of
// every adder instance at the adder's stage, and the output columns after the last.
template <class Visit> void WordPipeline::ForEachRead(Visit visit) const {
    for (size_t i = 0; i < net_.Words.size(); ++i) {
        if (!live_[i]) continue;
        const Word& w = net_.Words[i];
        const AdderShape shape = ShapeOf(net_, w);
        if (!shape.Instance) continue;
        for (const WordOperand* o : {&w.A, &w.B, &w.C}) {
            if (o == &w.C && !shape.Ternary) continue;
            for (const WordSegment& s : Slice(*o, w.Lsb + shape.Pass, shape.Upper))
                visit(s, w.Stage);
        }
    }
    if (net_.Root == kNoWord) return;
    // Convergent rounding reads the stripped columns too, for the tie.
    const int from = ConvergentRounding(p_) ? 0 : static_cast<int>(p_.StripLsbs);
    for (const WordSegment& s : Slice({net_.Root, 0, 0}, from, net_.Columns - from))
        visit(s, splitOutput_ && s.Source == WordSegment::Kind::Tap ? stages_ : net_.Stages);
}

WordPipeline::WordPipeline(const DesignParameters& params, const WordNetwork& net)
    : p_(params), net_(net) {
    decimation_ = std::max<int64_t>(params.Decimation, 1);
    live_ = LiveWords(net);
    bits_.resize(net.Words.size());
    for (size_t i = 0; i < net.Words.size(); ++i) {
        const Word& w = net.Words[i];
        Segments& b = bits_[i];
        if (w.Width == 0) continue;
        switch (w.Kind) {
        case WordKind::Tap:
            b.push_back({WordSegment::Kind::Tap, w.Tap, 0, w.Width, false, 0});
            break;
        case WordKind::Constant:
            b.push_back({WordSegment::Kind::Constant, 0, 0, w.Width, false,
                         BitsOf(w.Constant >> w.Lsb, 0, w.Width)});
            break;
        case WordKind::Adder: {
            const AdderShape shape = ShapeOf(net, w);
            if (!shape.Instance) {
                b = Slice(shape.ReadB ? w.B : w.A, w.Lsb, w.Width);
                break;
            }
            b = Slice(w.A, w.Lsb, shape.Pass);
            b.push_back(
                {WordSegment::Kind::Sum, static_cast<int32_t>(i), 0, shape.Upper, false, 0});
            break;
        }
        }
    }

    stages_ = net.Stages + (params.RegisteredOutput ? 1 : 0);
    splitOutput_ = params.RegisteredOutput && !(params.StripMsbs > 0 && params.SaturateOutput) &&
                   !ConvergentRounding(params);
    // The latency: the least that lets every tap read see its sample, kept as stageBase_
    // periods less tapBase_ samples (0 <= tapBase_ < N) so that no delay needs more than
    // the few periods and taps it spans, whatever the decimation.
    __int128 least = 0;
    int32_t lowestTap = 0;
    ForEachRead([&](const WordSegment& s, int64_t stage) {
        if (s.Source != WordSegment::Kind::Tap) return;
        const __int128 need = static_cast<__int128>(stages_ - stage) * decimation_ - s.Index;
        least = anyTapRead_ ? std::max(least, need) : need;
        lowestTap = anyTapRead_ ? std::min(lowestTap, s.Index) : s.Index;
        anyTapRead_ = true;
    });
    // periods = ceil(least / N), also for a negative least.
    __int128 periods = least / decimation_;
    if (periods * decimation_ < least) ++periods;
    stageBase_ = stages_ - static_cast<int64_t>(periods);
    tapBase_ = static_cast<int64_t>(periods * decimation_ - least);
    // A sample read at a later stage than the one that sets the latency, of an earlier tap,
    // lies one period less a few samples back: at a decimation above the taps the
    // input-rate chain would grow with the decimation to hold it. A latency of up to
    // tapBase_ - lowestTap samples more puts every read's phase within the taps instead.
    const int64_t taps = std::max<int64_t>(static_cast<int64_t>(params.Coefficients.size()), 1);
    int64_t farthestPhase = 0;
    ForEachRead([&](const WordSegment& s, int64_t stage) {
        if (s.Source == WordSegment::Kind::Tap)
            farthestPhase = std::max(farthestPhase, TapAt(s.Index, stage).Phase);
    });
    if (decimation_ > taps && farthestPhase >= taps) tapBase_ = lowestTap;
    latency_ = static_cast<__int128>(stages_ - stageBase_) * decimation_ - tapBase_;

    // The bits each register holds: those read at its delay or later. A read marks the
    // last register it needs; the registers before it take its bits in one sweep down
    // each chain afterwards (marking all of them per read grew with taps x delay).
    SumBits.assign(net.Words.size(), {});
    const auto cover = [](std::vector<BitRange>& chain, size_t length, const WordSegment& s) {
        if (length == 0) return;
        if (chain.size() < length) chain.resize(length);
        chain[length - 1].Cover(s.Lo, s.Replicate ? s.Lo : s.Lo + s.Count - 1);
    };
    const auto sweep = [](std::vector<BitRange>& chain) {
        for (size_t k = chain.size(); k-- > 1;)
            if (!chain[k].Empty()) chain[k - 1].Cover(chain[k].Lo, chain[k].Hi);
    };
    ForEachRead([&](const WordSegment& s, int64_t stage) {
        if (s.Source == WordSegment::Kind::Tap) {
            if (decimation_ == 1) {
                const int64_t e = TapDelay(s.Index, stage);
                cover(TapBits, static_cast<size_t>(e + 1), s); // registers 1..e+1
            } else {
                const TapPlace at = TapAt(s.Index, stage);
                const auto q = static_cast<size_t>(at.Period);
                const auto r = static_cast<size_t>(at.Phase);
                if (SlowBits.size() <= r) SlowBits.resize(r + 1);
                cover(SlowBits[r], q + 1, s);
            }
        } else if (s.Source == WordSegment::Kind::Sum) {
            const int64_t delay = stage - net.Words[static_cast<size_t>(s.Index)].Stage;
            if (delay > 0)
                cover(SumBits[static_cast<size_t>(s.Index)], static_cast<size_t>(delay), s);
        }
    });
    sweep(TapBits);
    for (auto& chain : SlowBits) sweep(chain);
    for (auto& chain : SumBits) sweep(chain);
    // The input-rate chain of a decimating module feeds the first slow register of its
    // phase and the next fast register.
    if (decimation_ > 1 && SlowBits.size() > 1) {
        FastBits.assign(SlowBits.size(), BitRange{});
        for (size_t r = SlowBits.size() - 1; r >= 1; --r) {
            if (!SlowBits[r].empty() && !SlowBits[r][0].Empty())
                FastBits[r].Cover(SlowBits[r][0].Lo, SlowBits[r][0].Hi);
            if (r + 1 < FastBits.size() && !FastBits[r + 1].Empty())
                FastBits[r].Cover(FastBits[r + 1].Lo, FastBits[r + 1].Hi);
        }
    }
}

} // namespace corvane
