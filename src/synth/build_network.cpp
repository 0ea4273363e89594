#include "synth/build_network.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <string>
#include <unordered_map>

#include "params/bit_count.h"
#include "synth/recoding.h"
#include "synth/sharing.h"
#include "synth/tap_sort.h"
#include "synth/terms.h"

namespace corvane {

namespace {

using Int128 = __int128;

uint8_t CheckedWidth(int64_t value, const char* what) {
    if (value < 0 || value > 255) {
        throw SynthesisError(std::string(what) + " is " + std::to_string(value) +
                             ", outside 0..255");
    }
    return static_cast<uint8_t>(value);
}

struct Range {
    int Width = 0;
    int64_t Common = 0;
};

// Identity of a bit source for merging and inverter sharing: an input bit is
// identified by its tap and bit number (all copies are the same signal), any other
// source by node and output.
struct SourceKey {
    bool Input = false;
    int64_t Number = 0; // input bit: tap; else node id
    uint8_t Bit = 0;    // input bit: bit number; else select
    int64_t Out = -1;
    bool operator==(const SourceKey&) const = default;
};

struct SourceKeyHash {
    size_t operator()(const SourceKey& k) const {
        uint64_t h = static_cast<uint64_t>(k.Number) * 0x9E3779B97F4A7C15ull;
        h ^= (static_cast<uint64_t>(k.Bit) << 1) | (k.Input ? 1u : 0u);
        h ^= static_cast<uint64_t>(k.Out) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// One weighted column of a heap.
using Column = std::deque<BitRef>;
using Heap = std::array<Column, kColumns>;

// Dense per-tap weights with a list of the taps touched, so that resetting and
// summing cost what a build really uses.
class TapWeightAccumulator {
  public:
    explicit TapWeightAccumulator(int32_t taps)
        : weights_(static_cast<size_t>(taps), 0), touched_(static_cast<size_t>(taps), 0) {}
    void Add(int32_t tap, int64_t w) {
        auto i = static_cast<size_t>(tap);
        if (!touched_[i]) {
            touched_[i] = 1;
            list_.push_back(tap);
        }
        weights_[i] =
            static_cast<int64_t>(static_cast<uint64_t>(weights_[i]) + static_cast<uint64_t>(w));
    }
    void Clear() {
        for (int32_t t : list_) {
            weights_[static_cast<size_t>(t)] = 0;
            touched_[static_cast<size_t>(t)] = 0;
        }
        list_.clear();
    }
    // Sum of the positive weights and of the magnitudes of the negative ones.
    void Sums(Int128& positive, Int128& negative) const {
        positive = 0;
        negative = 0;
        for (int32_t t : list_) {
            const int64_t w = weights_[static_cast<size_t>(t)];
            if (w > 0) positive += w;
            if (w < 0) negative -= static_cast<Int128>(w);
        }
    }
    // The taps of nonzero weight, ascending.
    std::vector<std::pair<int32_t, int64_t>> Sparse() const {
        std::vector<int32_t> taps;
        taps.reserve(list_.size());
        for (int32_t t : list_)
            if (weights_[static_cast<size_t>(t)] != 0) taps.push_back(t);
        SortTaps(taps, weights_.size());
        std::vector<std::pair<int32_t, int64_t>> out;
        out.reserve(taps.size());
        for (int32_t t : taps) out.push_back({t, weights_[static_cast<size_t>(t)]});
        return out;
    }

  private:
    std::vector<int64_t> weights_;
    std::vector<uint8_t> touched_;
    std::vector<int32_t> list_;
};

class NetworkBuilder {
  public:
    NetworkBuilder(const DesignParameters& params, RunValues& values, CancelToken cancel)
        : p_(params), v_(values), cancel_(cancel), current_(values.Taps), negWeights_(values.Taps) {
    }

    Network Build();

  private:
    // Nodes.
    NodeId NewNode(NodeKind kind, bool numbered);
    NodeId NewUnlisted(const BitNode& node);
    NodeId CloneNode(NodeId node);
    BitNode& N(NodeId id) { return net_[id]; }

    // Resolution and identity.
    BitRef ResolveWires(BitRef ref) const;
    SourceKey KeyOf(BitRef source) const;
    SourceKey MergeKey(BitRef ref, bool& inverted) const;

    // Heap operations.
    void Append(Column& column, BitRef ref) { column.push_back(ref); }
    void MergeInsert(int c, Heap& heap, NodeId node);
    void InvertInto(bool addOne, Heap& heap, BitRef ref, int c);
    void AddTermBits(Term& term, int shift, bool negative);
    void ResetHeaps();

    // Reduction.
    Range ValueRange(const TapWeightAccumulator& weights, int64_t k, Int128 lowSlack = 0,
                     Int128 highSlack = 0) const;
    void ReduceColumn(Heap& heap, int c);
    void ReduceNegHeap(Int128 lowSlack = 0);
    void ReduceHeap(Int128 lowSlack = 0, Int128 highSlack = 0);
    void BuildSharedTerms();
    void BuildOutput();
    void LimitInternalStrip();
    template <class Visit> void ForEachFinalDigit(Visit visit);
    // Progress of the builds: every shared term, then every term of the final heap.
    void ReportBuilt(size_t builds) {
        const size_t total = 2 * terms_.size() - static_cast<size_t>(v_.Taps);
        cancel_.Report(RunPhase::Network, static_cast<double>(builds) / static_cast<double>(total));
    }
    void DropRange(Int128& low, Int128& high, int strip);

    const DesignParameters& p_;
    RunValues& v_;
    CancelToken cancel_;
    Network net_;
    std::vector<Term> terms_;
    Heap bitHeap_{};
    Heap negHeap_{};
    // The term being built: its weights and constant live here while it is built.
    TapWeightAccumulator current_;
    int64_t currentConstant_ = 0;
    uint64_t currentZeroColumns_ = 0;
    TapWeightAccumulator negWeights_;
    int64_t negConstant_ = 0;
    bool sharingPhase_ = true;
    std::unordered_map<SourceKey, NodeId, SourceKeyHash> inverters_; // newest V per source
    // Bits that each column of the final heap receives from positive and negative digits.
    bool columnBitsCounted_ = false;
    std::array<Int128, kColumns> positiveBits_{};
    std::array<Int128, kColumns> negativeBits_{};
};

NodeId NetworkBuilder::NewNode(NodeKind kind, bool numbered) {
    BitNode node;
    node.Kind = kind;
    if (numbered) node.Number = static_cast<int32_t>(++net_.AdderCount);
    const auto id = static_cast<NodeId>(net_.Nodes.size());
    net_.Nodes.push_back(node);
    net_.NodeList.push_back(id);
    return id;
}

NodeId NetworkBuilder::NewUnlisted(const BitNode& node) {
    const auto id = static_cast<NodeId>(net_.Nodes.size());
    net_.Nodes.push_back(node);
    return id;
}

NodeId NetworkBuilder::CloneNode(NodeId node) {
    BitNode copy = N(node);
    copy.Out = {kTagUnused, kTagUnused};
    const NodeId id = NewUnlisted(copy); // copy keeps the node's NextClone
    N(node).NextClone = id;
    return id;
}

BitRef NetworkBuilder::ResolveWires(BitRef ref) const {
    while (!ref.IsConstant() && net_[ref.Node].Kind == NodeKind::Wire) ref = net_[ref.Node].In[0];
    return ref;
}

SourceKey NetworkBuilder::KeyOf(BitRef source) const {
    SourceKey key;
    if (source.IsConstant()) {
        key.Number = -1;
        return key;
    }
    const BitNode& node = net_[source.Node];
    if (node.Kind == NodeKind::InputBit) {
        key.Input = true;
        key.Number = node.Number;
        key.Bit = node.BitIndex;
        key.Out = node.Out[0];
    } else {
        key.Number = source.Node;
        key.Bit = source.Select;
    }
    return key;
}

SourceKey NetworkBuilder::MergeKey(BitRef ref, bool& inverted) const {
    BitRef source = ResolveWires(ref);
    inverted = false;
    if (!source.IsConstant() && net_[source.Node].Kind == NodeKind::Inverter) {
        inverted = true;
        source = ResolveWires(net_[source.Node].In[0]);
    }
    return KeyOf(source);
}

void NetworkBuilder::MergeInsert(int c, Heap& heap, NodeId node) {
    for (;;) {
        bool inverted = false;
        const SourceKey x = MergeKey(BitRef{node, 0}, inverted);
        Column& column = heap[static_cast<size_t>(c)];
        size_t found = column.size();
        bool foundInverted = false;
        for (size_t i = 0; i < column.size(); ++i) {
            if (column[i].IsConstant()) continue;
            bool yInverted = false;
            if (MergeKey(column[i], yInverted) == x) {
                found = i;
                foundInverted = yInverted;
                break;
            }
        }
        if (found == column.size()) {
            size_t at = 0;
            while (at < column.size() && column[at].IsConstant()) ++at;
            column.insert(column.begin() + static_cast<std::ptrdiff_t>(at), BitRef{node, 0});
            return;
        }
        column.erase(column.begin() + static_cast<std::ptrdiff_t>(found));
        if (foundInverted != inverted) {
            column.push_front(BitRef{}); // x + NOT x = 1
            return;
        }
        if (c >= 63) return; // the doubled bit leaves the heap
        ++c;                 // x + x: the bit moves up one column
    }
}

void NetworkBuilder::InvertInto(bool addOne, Heap& heap, BitRef ref, int c) {
    if (ref.IsConstant()) {
        if (c < 63) heap[static_cast<size_t>(c) + 1].push_front(BitRef{});
        return;
    }
    const BitRef y = ResolveWires(ref);
    NodeId place = kNoNode;
    if (!y.IsConstant() && N(y.Node).Kind == NodeKind::Inverter) {
        place = CloneNode(N(y.Node).In[0].Node);
    } else {
        const SourceKey key = KeyOf(y);
        auto found = inverters_.find(key);
        if (found != inverters_.end()) {
            const NodeId inverter = N(found->second).In[0].Node;
            ref = N(inverter).In[0];
            place = CloneNode(found->second);
        } else {
            BitRef wireRef;
            if (N(ref.Node).IsAdder()) {
                const NodeId w = NewNode(NodeKind::Wire, false);
                N(w).In[0] = ref;
                wireRef = BitRef{w, 0};
                ref = wireRef; // an adder output cannot be copied; its wire can
            } else {
                wireRef = BitRef{CloneNode(ref.Node), 0};
            }
            const NodeId inv = NewNode(NodeKind::Inverter, false);
            N(inv).In[0] = wireRef;
            const NodeId v = NewNode(NodeKind::Wire, false);
            N(v).In[0] = BitRef{inv, 0};
            inverters_[key] = v;
            place = v;
        }
    }
    MergeInsert(c, heap, place);
    if (addOne && c < 63) MergeInsert(c + 1, heap, CloneNode(ref.Node));
}

void NetworkBuilder::AddTermBits(Term& term, int shift, bool negative) {
    if (shift < 0 || shift > 63) throw SynthesisError("shift outside 0..63");
    int r;
    if (term.Index < v_.Taps) {
        uint64_t w = uint64_t{1} << shift;
        if (negative) {
            negWeights_.Add(term.Index, static_cast<int64_t>(w));
            w = 0 - w;
        }
        current_.Add(term.Index, static_cast<int64_t>(w));
        r = v_.InputWidth;
    } else {
        const auto k = static_cast<int64_t>(static_cast<uint64_t>(term.Constant) << shift);
        if (negative) {
            negConstant_ = static_cast<int64_t>(static_cast<uint64_t>(negConstant_) +
                                                static_cast<uint64_t>(k));
            currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) -
                                                    static_cast<uint64_t>(k));
        } else {
            currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) +
                                                    static_cast<uint64_t>(k));
        }
        for (const auto& [tap, weight] : term.TapWeights) {
            uint64_t w = static_cast<uint64_t>(weight) << shift;
            if (negative) {
                negWeights_.Add(tap, static_cast<int64_t>(w));
                w = 0 - w;
            }
            current_.Add(tap, static_cast<int64_t>(w));
        }
        r = 64;
    }

    uint64_t z = term.ZeroColumns;
    NodeId cur = term.FirstBit;
    NodeId prevChain = kNoNode; // last node of the term's own chain that was walked
    int col = shift;
    while (r > 0 && col < 64) {
        if ((z & 1u) == 0) {
            BitRef bit;
            if (cur == kNoNode) {
                BitNode n;
                n.Kind = NodeKind::InputBit;
                n.Number = term.Index;
                n.Level = 0;
                n.BitIndex = static_cast<uint8_t>(v_.InputWidth - r);
                const NodeId id = NewUnlisted(n);
                if (term.FirstBit == kNoNode) {
                    term.FirstBit = id;
                    // Appended here and turned newest-first once at the end: inserting
                    // at the front would make a long filter quadratic.
                    net_.InputChains.push_back(id);
                } else {
                    // Extend the chain itself (not a copy of it), so that every bit of
                    // the tap stays reachable from its first bit.
                    N(prevChain).NextBit = id;
                }
                bit = BitRef{id, 0};
                prevChain = id;
                cur = kNoNode;
            } else if (N(cur).Kind == NodeKind::Wire && N(cur).In[0].IsConstant()) {
                bit = BitRef{};
                prevChain = cur;
                cur = N(cur).NextBit;
            } else {
                const NodeId next = N(cur).NextBit;
                bit = BitRef{CloneNode(cur), 0};
                prevChain = cur;
                cur = next;
            }
            if (sharingPhase_ || col >= v_.InternalStrip) {
                Append((negative ? negHeap_ : bitHeap_)[static_cast<size_t>(col)], bit);
            }
        }
        ++col;
        --r;
        z >>= 1;
    }
}

void NetworkBuilder::ResetHeaps() {
    negConstant_ = 0;
    currentConstant_ = 0;
    currentZeroColumns_ = 0;
    current_.Clear();
    negWeights_.Clear();
    for (auto& column : bitHeap_) column.clear();
    for (auto& column : negHeap_) column.clear();
}

Range NetworkBuilder::ValueRange(const TapWeightAccumulator& weights, int64_t k, Int128 lowSlack,
                                 Int128 highSlack) const {
    Int128 positive = 0, negative = 0;
    weights.Sums(positive, negative);
    const Int128 lo = v_.InputLow, hi = v_.InputHigh;
    const Int128 max = positive * hi - negative * lo - k + highSlack;
    const Int128 min = positive * lo - negative * hi - k - lowSlack;
    if (!FitsInt64(max) || !FitsInt64(min)) {
        throw SynthesisError("a sum of the filter leaves the signed 64-bit range");
    }
    Range range;
    if (min < 0 && max >= 0) {
        const Int128 t = std::max(-min - 1, max);
        range.Width = BitCount(2 * t + 1);
        range.Common = 0;
    } else {
        const auto mn = static_cast<int64_t>(min), mx = static_cast<int64_t>(max);
        range.Width = BitCount(static_cast<Int128>(static_cast<uint64_t>(mn ^ mx)));
        const uint64_t mask = range.Width >= 64 ? ~uint64_t{0} : (uint64_t{1} << range.Width) - 1;
        range.Common = static_cast<int64_t>(static_cast<uint64_t>(mx) & ~mask);
    }
    if (range.Width >= 63) {
        throw SynthesisError("an output or intermediate range needs " +
                             std::to_string(range.Width) + " bits; at most 62 are supported");
    }
    return range;
}

void NetworkBuilder::ReduceColumn(Heap& heap, int c) {
    Column& column = heap[static_cast<size_t>(c)];
    while (column.size() > 1) {
        if (column.front().IsConstant()) {
            column.pop_front();
            const BitRef r = column.front();
            column.pop_front();
            InvertInto(true, heap, r, c); // 1 + r = NOT r + 2r
            continue;
        }
        const bool full = (column.size() % 2) == 1;
        const int n = full ? 3 : 2;
        const NodeId adder = NewNode(full ? NodeKind::FullAdder : NodeKind::HalfAdder, true);
        cancel_.Poll(static_cast<uint64_t>(adder));
        for (int i = n - 1; i >= 0; --i) {
            N(adder).In[static_cast<size_t>(i)] = column.front();
            column.pop_front();
        }
        column.push_back(BitRef{adder, 0});
        if (c < 63) heap[static_cast<size_t>(c) + 1].push_back(BitRef{adder, 1});
    }
}

// `lowSlack`: how far below its exact range the heap's sum can lie because bits were
// dropped by internal stripping.
void NetworkBuilder::ReduceNegHeap(Int128 lowSlack) {
    const Range range = ValueRange(negWeights_, negConstant_, lowSlack);
    currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) -
                                            static_cast<uint64_t>(range.Common));
    for (int c = 0; c < range.Width; ++c) {
        ReduceColumn(negHeap_, c);
        Column& column = negHeap_[static_cast<size_t>(c)];
        if (column.size() == 1) {
            InvertInto(false, bitHeap_, column.front(), c);
            currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) -
                                                    (uint64_t{1} << c)); // -r = NOT r - 1
        }
    }
    for (auto& column : negHeap_) column.clear();
}

void NetworkBuilder::ReduceHeap(Int128 lowSlack, Int128 highSlack) {
    const Range range = ValueRange(current_, currentConstant_, lowSlack, highSlack);
    currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) +
                                            static_cast<uint64_t>(range.Common));
    for (int c = 0; c < range.Width; ++c) {
        ReduceColumn(bitHeap_, c);
        if (bitHeap_[static_cast<size_t>(c)].empty()) currentZeroColumns_ |= uint64_t{1} << c;
    }
    for (int c = range.Width; c < 64; ++c) currentZeroColumns_ |= uint64_t{1} << c;
    v_.OutputRangeWidth = static_cast<uint8_t>(range.Width);
    v_.OutputCommon = range.Common;
}

void NetworkBuilder::BuildSharedTerms() {
    sharingPhase_ = true;
    for (size_t index = static_cast<size_t>(v_.Taps); index < terms_.size(); ++index) {
        ReportBuilt(index - static_cast<size_t>(v_.Taps));
        Term& p = terms_[index];
        ResetHeaps();
        const int minPos = DigitGap(p.Digits.back());
        for (const TermUse& use : p.Uses) {
            Term& user = terms_[static_cast<size_t>(use.Term)];
            const OccurrencePlace place = OccurrencePosition(user, use.Mask);
            const bool negative = (!place.Negative) == p.Negated;
            AddTermBits(user, place.Position - minPos, negative);
        }
        p.Uses.clear();
        p.Uses.shrink_to_fit();
        ReduceNegHeap();
        ReduceHeap();
        p.TapWeights = current_.Sparse();
        p.Constant = currentConstant_;
        p.ZeroColumns = currentZeroColumns_;
        NodeId previous = kNoNode;
        for (int c = 0; c < 64; ++c) {
            if (((p.ZeroColumns >> c) & 1u) != 0) continue;
            BitNode wire;
            wire.Kind = NodeKind::Wire;
            wire.Number = p.Index;
            wire.In[0] = bitHeap_[static_cast<size_t>(c)].front();
            wire.BitIndex = static_cast<uint8_t>(c);
            NodeId id;
            if (previous == kNoNode) {
                id = NewNode(NodeKind::Wire, false);
                BitNode& listed = N(id);
                listed.Number = wire.Number;
                listed.In[0] = wire.In[0];
                listed.BitIndex = wire.BitIndex;
                p.FirstBit = id;
            } else {
                id = NewUnlisted(wire);
                N(previous).NextBit = id;
            }
            previous = id;
        }
        for (auto& column : bitHeap_) column.clear();
    }
}

// Calls visit(term, position, negative) for every digit that the final heap places.
template <class Visit> void NetworkBuilder::ForEachFinalDigit(Visit visit) {
    corvane::ForEachFinalDigit(terms_, cancel_, [&](size_t index, int position, bool negative) {
        visit(terms_[index], position, negative);
    });
}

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

void NetworkBuilder::BuildOutput() {
    sharingPhase_ = false;
    LimitInternalStrip();
    v_.TotalConstant = static_cast<int64_t>(static_cast<uint64_t>(v_.TotalConstant) +
                                            static_cast<uint64_t>(v_.InternalStripCentre));
    ResetHeaps();
    Int128 droppedLow = 0, droppedHigh = 0;
    DropRange(droppedLow, droppedHigh, v_.InternalStrip);
    const Term* previous = nullptr;
    size_t finalTerms = 0;
    ForEachFinalDigit([&](Term& t, int position, bool negative) {
        if (&t != previous) {
            ReportBuilt(terms_.size() - static_cast<size_t>(v_.Taps) + finalTerms++);
            previous = &t;
        }
        AddTermBits(t, position, negative);
    });
    ReduceNegHeap(droppedHigh); // dropped negative bits lower the subtracted sum
    v_.TotalConstant = static_cast<int64_t>(static_cast<uint64_t>(v_.TotalConstant) +
                                            static_cast<uint64_t>(currentConstant_));
    const auto total = static_cast<uint64_t>(v_.TotalConstant);
    for (int c = 0; c < 64 && (total >> c) != 0; ++c) {
        if (((total >> c) & 1u) != 0) bitHeap_[static_cast<size_t>(c)].push_front(BitRef{});
    }
    currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) -
                                            static_cast<uint64_t>(v_.TotalConstant));
    ReduceHeap(droppedLow, droppedHigh);

    // Columns from the range width up hold the high part that every output value
    // shares: give each one the constant bit of that part.
    const int width = v_.OutputRangeWidth;
    const auto common = static_cast<uint64_t>(v_.OutputCommon);
    for (int c = 0; c < 64; ++c) {
        Column& column = bitHeap_[static_cast<size_t>(c)];
        if (c >= width) {
            column.clear();
            if (((common >> c) & 1u) != 0) column.push_back(BitRef{});
        }
        net_.Output[static_cast<size_t>(c)].assign(column.begin(), column.end());
    }
}

Network NetworkBuilder::Build() {
    terms_ = RecodeAndShareTerms(p_, v_, cancel_);
    // Every placed digit brings about one copy and one adder per input bit; reserving
    // that much up front avoids repeated moves of the whole arena.
    size_t digits = 0;
    for (int32_t d = 0; d < v_.Taps; ++d) digits += terms_[static_cast<size_t>(d)].Digits.size();
    net_.Nodes.reserve(std::min<size_t>(digits * (v_.InputWidth + 1) * 2 + 256, size_t{1} << 26));
    v_.TermCount = static_cast<int32_t>(terms_.size());
    BuildSharedTerms();
    BuildOutput();
    std::reverse(net_.InputChains.begin(), net_.InputChains.end());
    terms_.clear();
    return std::move(net_);
}

} // namespace

std::vector<Term> RecodeAndShareTerms(const DesignParameters& params, const RunValues& values,
                                      CancelToken cancel) {
    std::vector<Term> terms;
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
        Int128 m = 1;
        while (!(lo + m >= 0 && m > hi)) m *= 2;
        if (m > (static_cast<Int128>(1) << 62)) {
            throw SynthesisError("the input range needs more than 63 bits");
        }
        lo = static_cast<int64_t>(lo + m);
        hi = static_cast<int64_t>(hi + m);
        offset = static_cast<int64_t>(-m);
    }
    const uint64_t diff = static_cast<uint64_t>(lo) ^ static_cast<uint64_t>(hi);
    v.InputWidth = static_cast<uint8_t>(64 - std::countl_zero(diff));
    const uint64_t mask = v.InputWidth >= 64 ? ~uint64_t{0} : (uint64_t{1} << v.InputWidth) - 1;
    const auto common = static_cast<int64_t>(static_cast<uint64_t>(lo) & ~mask);
    offset = wrapAdd(offset, common);
    v.InputOffset = offset;
    v.InputLow = static_cast<int64_t>(static_cast<uint64_t>(lo) - static_cast<uint64_t>(common));
    v.InputHigh = static_cast<int64_t>(static_cast<uint64_t>(hi) - static_cast<uint64_t>(common));
    v.TotalConstant =
        static_cast<int64_t>(static_cast<uint64_t>(v.TotalConstant) +
                             static_cast<uint64_t>(offset) * static_cast<uint64_t>(p.DcGain));
    if (v.InputWidth == 0) v.InputSignInverted = false;

    // Wrapped sums would build a network for another filter: refuse them.
    Int128 gain = 0;
    for (int64_t c : p.Coefficients) gain += c;
    if (!FitsInt64(gain) || static_cast<int64_t>(gain) != p.DcGain) {
        throw SynthesisError("the sum of the coefficients exceeds 64 bits");
    }
    const Int128 exactConstant = static_cast<Int128>(p.AddTerm) + p.DcTerm + v.RoundingConstant +
                                 static_cast<Int128>(offset) * p.DcGain;
    if (!FitsInt64(exactConstant)) {
        throw SynthesisError("the constant added to the filter sum exceeds 64 bits");
    }
    return v;
}

double InternalStripErrorLsb(const DesignParameters& params, const RunValues& values) {
    return std::ldexp(static_cast<double>(values.InternalStripError),
                      -static_cast<int>(params.StripLsbs));
}

Network BuildNetwork(const DesignParameters& params, RunValues& values, CancelToken cancel) {
    if (values.InputWidth > 62) throw SynthesisError("the input range needs more than 62 bits");
    NetworkBuilder builder(params, values, cancel);
    return builder.Build();
}

} // namespace corvane
