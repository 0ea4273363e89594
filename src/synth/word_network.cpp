#include "synth/word_network.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <set>
#include <string>

#include "params/bit_count.h"
#include "synth/build_network.h"
#include "synth/recoding.h"
#include "synth/terms.h"

namespace corvane {

namespace {

using Int128 = __int128;

// Sparse tap weights, ascending by tap.
using Weights = std::vector<std::pair<int32_t, Int128>>;

// Bits of the smallest two's complement (signed) or binary word that holds lo..hi.
int RangeBits(Int128 lo, Int128 hi) {
    if (lo >= 0) return BitCount(hi);
    const int neg = BitCount(-(lo + 1)) + 1;
    const int pos = hi >= 0 ? BitCount(hi) + 1 : 1;
    return std::max(neg, pos);
}

// How many bits higher than the lowest partner a partner of the same sign may start and
// still be preferred. On iCE40 a subtractor takes about twice the LUTs of an adder (the
// carry cell reads its operands directly, so the subtrahend is inverted in a LUT of its
// own); pairing words of one sign keeps the subtractions few. Measured on six low-pass,
// band-pass and half-band filters (15 to 127 taps, 10 to 18 bits) with the cost estimate:
// 6-14% fewer SB_LUT4 at 4 bits, xc7 LUT + CARRY4 within 0.3%, flip-flops pipelined within
// 2%; beyond 4 bits little changes.
constexpr int kSameSignSlack = 4;

// One signed, shifted operand of a sum still to be paired.
struct Pending {
    WordId Word = kNoWord;
    int Shift = 0;
    bool Negative = false;
};

class WordBuilder {
  public:
    WordBuilder(const DesignParameters& p, const RunValues& v, int columns, int step,
                CancelToken cancel)
        : p_(p), v_(v), cancel_(cancel), step_(std::max(step, 1)),
          ternary_(p.FpgaFamily == FpgaFamily::Xc7) {
        net_.Columns = columns;
    }

    WordNetwork Build(const std::vector<Term>& terms);

  private:
    bool Flexible(WordId w) const {
        return net_.Words[static_cast<size_t>(w)].Kind != WordKind::Adder;
    }
    int Position(const Pending& x) const {
        return net_.Words[static_cast<size_t>(x.Word)].Lsb + x.Shift;
    }
    // Register stage and adders in it of a pending operand, as the pairing sees them.
    std::pair<int64_t, int64_t> Arrival(const Pending& x) const {
        const Word& w = net_.Words[static_cast<size_t>(x.Word)];
        if (Flexible(x.Word)) return {0, 0};
        if (p_.MaxAdderDepth == 0) return {0, w.Depth / step_};
        if (step_ == 1) return {w.Stage, w.Depth};
        // Stages and the adders in them as one count, in steps.
        return {(w.Stage * p_.MaxAdderDepth + w.Depth - 1) / step_, 0};
    }
    WordId TapWord(int32_t tap);
    WordId ConstantWord(Int128 value);
    WordId NewAdder(const Pending& a, const Pending& b, bool subtract, const Pending* c = nullptr,
                    bool subtractC = false);
    Pending Combine(const Pending& x, const Pending& y, bool last);
    Pending Combine3(const Pending& x, const Pending& y, const Pending& z, bool last);
    // Sums the operands into one signed word.
    Pending Sum(const std::vector<Pending>& operands, bool last = false);
    void SetRange(Word& w, const Weights& weights, Int128 constant);
    void SizeWords();

    const DesignParameters& p_;
    const RunValues& v_;
    CancelToken cancel_;
    int64_t step_ = 1;
    bool ternary_ = false;
    WordNetwork net_;
    std::vector<Weights> weights_;
    std::vector<Int128> constants_;
    std::vector<WordId> tapWords_;
};

void WordBuilder::SetRange(Word& w, const Weights& weights, Int128 constant) {
    Int128 lo = constant, hi = constant;
    for (const auto& [tap, weight] : weights) {
        (void)tap;
        if (weight > 0) {
            lo += weight * net_.TapMin;
            hi += weight * net_.TapMax;
        } else {
            lo += weight * net_.TapMax;
            hi += weight * net_.TapMin;
        }
    }
    w.Min = lo;
    w.Max = hi;
}

WordId WordBuilder::TapWord(int32_t tap) {
    WordId& id = tapWords_[static_cast<size_t>(tap)];
    if (id != kNoWord) return id;
    Word w;
    w.Kind = WordKind::Tap;
    w.Tap = tap;
    Weights weights{{tap, 1}};
    SetRange(w, weights, 0);
    id = static_cast<WordId>(net_.Words.size());
    net_.Words.push_back(w);
    weights_.push_back(std::move(weights));
    constants_.push_back(0);
    return id;
}

WordId WordBuilder::ConstantWord(Int128 value) {
    Word w;
    w.Kind = WordKind::Constant;
    w.Constant = value;
    w.Lsb = value == 0 ? 0 : std::countr_zero(static_cast<uint64_t>(value));
    w.Min = w.Max = value;
    net_.Words.push_back(w);
    weights_.emplace_back();
    constants_.push_back(value);
    return static_cast<WordId>(net_.Words.size() - 1);
}

// V = (a << a.Shift) ± (b << b.Shift) [± (c << c.Shift)]; the operands' signs are the
// caller's business.
WordId WordBuilder::NewAdder(const Pending& a, const Pending& b, bool subtract, const Pending* c,
                             bool subtractC) {
    cancel_.Poll(net_.Words.size());
    Word w;
    w.Kind = WordKind::Adder;
    w.Subtract = subtract;
    w.A = {a.Word, a.Shift, 0};
    w.B = {b.Word, b.Shift, 0};
    const Pending none{kNoWord, 0, false};
    if (c) {
        w.C = {c->Word, c->Shift, 0};
        w.SubtractC = subtractC;
    }
    // The stage: the latest operand's; past the adder limit, one more register.
    int64_t stage = 0, depth = 0;
    for (const Pending* x : {&a, &b, c ? c : &none}) {
        if (x->Word == kNoWord || Flexible(x->Word)) continue;
        const Word& o = net_.Words[static_cast<size_t>(x->Word)];
        if (o.Stage > stage) {
            stage = o.Stage;
            depth = o.Depth;
        } else if (o.Stage == stage) {
            depth = std::max(depth, o.Depth);
        }
    }
    depth += 1;
    if (p_.MaxAdderDepth > 0 && depth > p_.MaxAdderDepth) {
        stage += 1;
        depth = 1;
    }
    w.Stage = stage;
    w.Depth = depth;
    // Each operand is taken where the adder works: registers for a produced word, an
    // older sample for a tap word (its Delay is then the stage that reads it).
    for (WordOperand* o : {&w.A, &w.B, &w.C}) {
        if (o->Word == kNoWord) continue;
        const Word& src = net_.Words[static_cast<size_t>(o->Word)];
        o->Delay = Flexible(o->Word) ? stage : stage - src.Stage;
    }
    w.Lsb = INT_MAX;
    Weights weights;
    Int128 constant = 0;
    const auto add = [&](const Pending& x, bool negative) {
        if (x.Word == kNoWord) return;
        const Word& src = net_.Words[static_cast<size_t>(x.Word)];
        w.Lsb = std::min(w.Lsb, src.Lsb + x.Shift);
        const Int128 scale = (negative ? Int128{-1} : Int128{1}) * (Int128{1} << x.Shift);
        const Weights& sw = weights_[static_cast<size_t>(x.Word)];
        Weights merged;
        merged.reserve(weights.size() + sw.size());
        size_t i = 0, j = 0;
        while (i < weights.size() || j < sw.size()) {
            if (j == sw.size() || (i < weights.size() && weights[i].first < sw[j].first)) {
                merged.push_back(weights[i++]);
            } else if (i == weights.size() || sw[j].first < weights[i].first) {
                merged.push_back({sw[j].first, sw[j].second * scale});
                ++j;
            } else {
                const Int128 sum = weights[i].second + sw[j].second * scale;
                if (sum != 0) merged.push_back({weights[i].first, sum});
                ++i;
                ++j;
            }
        }
        weights = std::move(merged);
        constant += constants_[static_cast<size_t>(x.Word)] * scale;
    };
    add(a, false);
    add(b, subtract);
    if (c) add(*c, subtractC);
    if (w.Lsb == INT_MAX) w.Lsb = 0;
    SetRange(w, weights, constant);
    net_.Words.push_back(w);
    weights_.push_back(std::move(weights));
    constants_.push_back(constant);
    return static_cast<WordId>(net_.Words.size() - 1);
}

// Pairs two signed operands. The word keeps the sign of the lower operand, whose low bits
// then pass by the adder; at equal positions the positive operand is the minuend. The
// last adder of the output sum subtracts a negative lower operand from the whole other
// word instead, so that the sum needs no negation.
Pending WordBuilder::Combine(const Pending& x, const Pending& y, bool last) {
    const Pending* lo = &x;
    const Pending* hi = &y;
    const int px = Position(x), py = Position(y);
    if (py < px || (py == px && x.Negative && !y.Negative)) std::swap(lo, hi);
    if (last && lo->Negative && !hi->Negative) return {NewAdder(*hi, *lo, true), 0, false};
    const bool subtract = lo->Negative != hi->Negative;
    return {NewAdder(*lo, *hi, subtract), 0, lo->Negative};
}

// Three operands into one adder: the lowest one is A, whose sign the word keeps, and the
// others are added or subtracted by their signs. The last adder of the output sum takes
// a positive operand as A when there is one, so that the sum needs no negation.
Pending WordBuilder::Combine3(const Pending& x, const Pending& y, const Pending& z, bool last) {
    std::array<const Pending*, 3> ops{&x, &y, &z};
    std::stable_sort(ops.begin(), ops.end(), [&](const Pending* l, const Pending* r) {
        const int pl = Position(*l), pr = Position(*r);
        if (pl != pr) return pl < pr;
        return !l->Negative && r->Negative;
    });
    if (last && ops[0]->Negative) {
        for (size_t k = 1; k < ops.size(); ++k) {
            if (ops[k]->Negative) continue;
            std::rotate(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(k),
                        ops.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            break;
        }
    }
    const bool negative = ops[0]->Negative;
    return {NewAdder(*ops[0], *ops[1], ops[1]->Negative != negative, ops[2],
                     ops[2]->Negative != negative),
            0, negative};
}

// Pairs the operands until one is left: the earliest (arrival, then lowest position) with
// the next one, or with a word of its own sign that arrives with that one and starts at
// most kSameSignSlack bits higher. With `last`, the final pair is the output's (Combine).
Pending WordBuilder::Sum(const std::vector<Pending>& ops, bool last) {
    if (ops.empty()) return {ConstantWord(0), 0, false};
    struct Entry {
        std::pair<int64_t, int64_t> Arrival;
        int Position = 0;
        size_t Order = 0; // first come first
        Pending Op;
        bool operator<(const Entry& y) const {
            if (Arrival != y.Arrival) return Arrival < y.Arrival;
            if (Position != y.Position) return Position < y.Position;
            return Order < y.Order;
        }
    };
    std::set<Entry> queue;
    size_t order = 0;
    const auto push = [&](const Pending& op) {
        queue.insert({Arrival(op), Position(op), order++, op});
    };
    for (const Pending& op : ops) push(op);
    // The next partner of x: the earliest, or one of x's sign close behind it.
    const auto partnerOf = [&](const Pending& x) {
        auto partner = queue.begin();
        if (partner->Op.Negative != x.Negative) {
            for (auto it = std::next(partner); it != queue.end(); ++it) {
                if (it->Arrival != partner->Arrival ||
                    it->Position > partner->Position + kSameSignSlack)
                    break;
                if (it->Op.Negative == x.Negative) {
                    partner = it;
                    break;
                }
            }
        }
        const Pending y = partner->Op;
        queue.erase(partner);
        return y;
    };
    while (queue.size() > 1) {
        const Entry x = *queue.begin();
        queue.erase(queue.begin());
        const Pending y = partnerOf(x.Op);
        if (ternary_ && !queue.empty()) {
            const Pending z = partnerOf(x.Op);
            push(Combine3(x.Op, y, z, last && queue.empty()));
        } else {
            push(Combine(x.Op, y, last && queue.empty()));
        }
    }
    return queue.begin()->Op;
}

// Widths: each word holds the bits of its exact range that reach the kept columns.
void WordBuilder::SizeWords() {
    std::vector<Word>& words = net_.Words;
    for (Word& w : words) w.Reach = INT_MAX;
    if (net_.Root == kNoWord) return;
    words[static_cast<size_t>(net_.Root)].Reach = 0;
    for (size_t i = words.size(); i-- > 0;) {
        Word& w = words[i];
        if (w.Kind != WordKind::Adder || w.Reach == INT_MAX) continue;
        for (const WordOperand* o : {&w.A, &w.B, &w.C}) {
            if (o->Word == kNoWord) continue;
            Word& src = words[static_cast<size_t>(o->Word)];
            const int64_t reach = static_cast<int64_t>(w.Reach) + o->Shift;
            src.Reach = static_cast<int>(std::min<int64_t>(src.Reach, reach));
        }
    }
    for (Word& w : words) {
        if (w.Reach == INT_MAX) {
            w.Width = 0;
            continue;
        }
        const Int128 lo = w.Min >> w.Lsb, hi = w.Max >> w.Lsb;
        const int64_t room = static_cast<int64_t>(net_.Columns) - w.Reach - w.Lsb;
        w.Width =
            static_cast<int>(std::clamp<int64_t>(RangeBits(lo, hi), 0, std::max<int64_t>(room, 0)));
        w.Signed = lo < 0;
        if (w.Kind == WordKind::Tap) {
            // A tap word is stored whole: its bits come from the port.
            w.Width = w.Width > 0 ? net_.TapWidth : 0;
            w.Signed = net_.TapSigned;
        }
    }
}

WordNetwork WordBuilder::Build(const std::vector<Term>& terms) {
    const bool mixed = v_.InputSignInverted;
    net_.TapWidth = v_.InputWidth;
    net_.TapSigned = mixed;
    const int64_t lo = std::min(p_.InputMin, p_.InputMax);
    const int64_t hi = std::max(p_.InputMin, p_.InputMax);
    // Signed sample words where the range spans zero: the offset then vanishes. Other
    // ranges keep the bits that vary; their common high part goes into the constant.
    net_.TapOffset = mixed ? 0 : v_.InputOffset;
    net_.TapMin = mixed ? Int128{lo} : Int128{v_.InputLow};
    net_.TapMax = mixed ? Int128{hi} : Int128{v_.InputHigh};
    tapWords_.assign(static_cast<size_t>(v_.Taps), kNoWord);

    if (v_.Taps == 0 || v_.InputWidth == 0) {
        // No sample bit varies: the sum is its constant.
        net_.Root = ConstantWord(WordSumConstant(p_, net_));
        SizeWords();
        return std::move(net_);
    }
    // A term's value as a signed word: a coefficient term is its tap word, a shared
    // term the sum of its uses.
    std::vector<Pending> termWord(terms.size());
    for (int32_t d = 0; d < v_.Taps; ++d) termWord[static_cast<size_t>(d)] = {TapWord(d), 0, false};
    for (size_t index = static_cast<size_t>(v_.Taps); index < terms.size(); ++index) {
        const Term& t = terms[index];
        const int minPos = DigitGap(t.Digits.back());
        std::vector<Pending> ops;
        for (const TermUse& use : t.Uses) {
            const Term& user = terms[static_cast<size_t>(use.Term)];
            const OccurrencePlace place = OccurrencePosition(user, use.Mask);
            const bool negative = (!place.Negative) == t.Negated;
            Pending op = termWord[static_cast<size_t>(use.Term)];
            op.Shift += place.Position - minPos;
            op.Negative = op.Negative != negative;
            ops.push_back(op);
        }
        termWord[index] = Sum(ops);
        cancel_.Report(RunPhase::Network,
                       0.5 * static_cast<double>(index) / static_cast<double>(terms.size()));
    }
    // The output sum: every digit that no shared term took, and the constant.
    std::vector<Pending> ops;
    ForEachFinalDigit(terms, cancel_, [&](size_t index, int position, bool negative) {
        Pending op = termWord[index];
        op.Shift += position;
        op.Negative = op.Negative != negative;
        ops.push_back(op);
    });
    const Int128 constant = WordSumConstant(p_, net_);
    if (constant != 0) ops.push_back({ConstantWord(constant), 0, false});
    Pending root = Sum(ops, true);
    // A shifted or negative root becomes a word of its own.
    if (root.Negative)
        root = {NewAdder({kNoWord, 0, false}, root, true), 0, false};
    else if (root.Shift != 0)
        root = {NewAdder({kNoWord, 0, false}, root, false), 0, false};
    net_.Root = root.Word;
    const Word& r = net_.Words[static_cast<size_t>(net_.Root)];
    net_.Stages = r.Kind == WordKind::Adder ? r.Stage : 0;
    SizeWords();
    return std::move(net_);
}

} // namespace

__int128 WordSumConstant(const DesignParameters& p, const WordNetwork& net) {
    __int128 k = static_cast<__int128>(p.AddTerm) + p.DcTerm;
    if (p.RoundOutput && p.StripLsbs > 0 && p.StripLsbs - 1 < 64)
        k += static_cast<__int128>(1) << (p.StripLsbs - 1);
    return k + static_cast<__int128>(net.TapOffset) * p.DcGain;
}

std::vector<Term> WordNetworkTerms(const DesignParameters& params, const RunValues& values,
                                   CancelToken cancel) {
    if (values.InputWidth > 62) throw SynthesisError("the input range needs more than 62 bits");
    if (values.Taps == 0 || values.InputWidth == 0) return {};
    return RecodeAndShareTerms(params, values, cancel);
}

WordNetwork BuildWordNetwork(const DesignParameters& params, const RunValues& values, int columns,
                             const std::vector<Term>& terms, CancelToken cancel, int arrivalStep) {
    WordBuilder builder(params, values, columns, arrivalStep, cancel);
    return builder.Build(terms);
}

WordNetwork BuildWordNetwork(const DesignParameters& params, const RunValues& values, int columns,
                             CancelToken cancel, int arrivalStep) {
    return BuildWordNetwork(params, values, columns, WordNetworkTerms(params, values, cancel),
                            cancel, arrivalStep);
}

AdderShape ShapeOf(const WordNetwork& net, const Word& w) {
    AdderShape s;
    if (w.Kind != WordKind::Adder || w.Width == 0) return s;
    const auto width = [&](const WordOperand& o) {
        return o.Word == kNoWord ? 0 : net.Words[static_cast<size_t>(o.Word)].Width;
    };
    const bool haveA = width(w.A) > 0, haveB = width(w.B) > 0, haveC = width(w.C) > 0;
    const auto position = [&](const WordOperand& o) {
        return net.Words[static_cast<size_t>(o.Word)].Lsb + o.Shift;
    };
    if (!haveB && !haveC) {
        s.Pass = w.Width;
    } else if (haveA) {
        const int upper =
            std::min(haveB ? position(w.B) : INT_MAX, haveC ? position(w.C) : INT_MAX);
        s.Pass = std::clamp(upper - position(w.A), 0, w.Width);
    }
    s.Upper = w.Width - s.Pass;
    if (s.Upper <= 0) {
        s.ReadA = haveA;
    } else if (w.C.Word != kNoWord) {
        // A three-input adder stays one, whatever operands it has left.
        s.ReadA = haveA;
        s.ReadB = haveB;
        s.ReadC = haveC;
        s.Instance = true;
        s.Ternary = true;
    } else if (!haveA && !w.Subtract) {
        s.ReadB = true;
    } else {
        s.ReadA = haveA;
        s.ReadB = true;
        s.Instance = true;
    }
    return s;
}

std::vector<uint8_t> LiveWords(const WordNetwork& net) {
    std::vector<uint8_t> live(net.Words.size(), 0);
    if (net.Root == kNoWord) return live;
    live[static_cast<size_t>(net.Root)] = net.Words[static_cast<size_t>(net.Root)].Width > 0;
    for (size_t i = net.Words.size(); i-- > 0;) {
        const Word& w = net.Words[i];
        if (!live[i] || w.Kind != WordKind::Adder) continue;
        const AdderShape s = ShapeOf(net, w);
        if (s.ReadA) live[static_cast<size_t>(w.A.Word)] = 1;
        if (s.ReadB) live[static_cast<size_t>(w.B.Word)] = 1;
        if (s.ReadC) live[static_cast<size_t>(w.C.Word)] = 1;
    }
    return live;
}

std::vector<__int128> EvaluateWords(const WordNetwork& net, const std::vector<__int128>& taps) {
    std::vector<__int128> value(net.Words.size(), 0);
    for (size_t i = 0; i < net.Words.size(); ++i) {
        const Word& w = net.Words[i];
        switch (w.Kind) {
        case WordKind::Tap:
            value[i] = taps[static_cast<size_t>(w.Tap)];
            break;
        case WordKind::Constant:
            value[i] = w.Constant;
            break;
        case WordKind::Adder: {
            const auto term = [&](const WordOperand& o) -> __int128 {
                return o.Word == kNoWord
                           ? 0
                           : value[static_cast<size_t>(o.Word)] * (__int128{1} << o.Shift);
            };
            value[i] = w.Subtract ? term(w.A) - term(w.B) : term(w.A) + term(w.B);
            value[i] += w.SubtractC ? -term(w.C) : term(w.C);
            break;
        }
        }
    }
    return value;
}

} // namespace corvane
