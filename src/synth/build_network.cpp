/*
 * Builds the filter's bit-level network. Nodes are input bits, wires, inverters and half and full
 * adders, made by reducing bit heaps, which are arrays of 64 columns of BitRefs. A constant BitRef
 * counts as a 1 bit and is kept at the front of its column. Build reserves the node arena, then
 * BuildSharedTerms turns each shared term's heap into a chain of wires, then BuildOutput places
 * the final digits and reduces everything to at most one bit per column. Alongside the heaps,
 * current_/currentConstant_ and negWeights_/negConstant_ record the exact sums the heaps hold, so
 * ValueRange can bound them. Sums are kept as uint64_t and so wrap modulo 2^64, as the columns do.
 */
#include "synth/build_network.h"

#include <algorithm>
#include <new>
#include <string>

#include "params/bit_count.h"
#include "synth/network_builder.h"
#include "synth/sharing.h"

namespace corvane {

namespace network_build {

// Ids are arena indices, so a node always gets a larger id than the operands it is given
// afterwards. Numbered nodes (the adders) get AdderCount numbers starting at 1.
NodeId NetworkBuilder::NewNode(NodeKind kind, bool numbered) {
    BitNode node;
    node.Kind = kind;
    if (numbered) node.Number = static_cast<int32_t>(++net_.AdderCount);
    const auto id = static_cast<NodeId>(net_.Nodes.size());
    net_.Nodes.push_back(node);
    net_.NodeList.push_back(id);
    return id;
}

// The node goes into the arena but not into NodeList; it is reached only through chains or clone
// links.
NodeId NetworkBuilder::NewUnlisted(const BitNode& node) {
    const auto id = static_cast<NodeId>(net_.Nodes.size());
    net_.Nodes.push_back(node);
    return id;
}

// Puts the copy into the clone chain just behind the original. Cloning A twice gives A -> second
// copy -> first copy.
NodeId NetworkBuilder::CloneNode(NodeId node) {
    BitNode copy = N(node);
    copy.UseMask = 0;
    const NodeId id = NewUnlisted(copy); // copy keeps the node's NextClone
    N(node).NextClone = id;
    return id;
}

// A constant, or the first non-wire node, ends the walk.
BitRef NetworkBuilder::ResolveWires(BitRef ref) const {
    while (!ref.IsConstant() && net_[ref.Node].Kind == NodeKind::Wire) ref = net_[ref.Node].In[0];
    return ref;
}

// Input bits are keyed by tap number and bit index, so separate copies of the same sample bit
// compare equal. Other nodes are keyed by node id and output select.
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
    } else {
        key.Number = source.Node;
        key.Bit = source.Select;
    }
    return key;
}

// Looks through wires and one inverter, so that x and NOT x get the same key with opposite
// `inverted`.
SourceKey NetworkBuilder::MergeKey(BitRef ref, bool& inverted) const {
    BitRef source = ResolveWires(ref);
    inverted = false;
    if (!source.IsConstant() && net_[source.Node].Kind == NodeKind::Inverter) {
        inverted = true;
        source = ResolveWires(net_[source.Node].In[0]);
    }
    return KeyOf(source);
}

// If column c already holds the same source with the same polarity, x + x = 2x: the old bit is
// removed and the new one moves up to column c + 1. The loop repeats there and may climb several
// columns.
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
        // At column 63, the sum 2x lies at or above 2^64, where columns wrap.
        if (c >= 63) return; // the doubled bit leaves the heap
        ++c;                 // x + x: the bit moves up one column
    }
}

// Places NOT ref in column c and, when `addOne` is set, a copy of ref in column c + 1.
// ReduceColumn uses this for 1 + r = NOT r + 2r, and ReduceNegHeap uses it for -r = NOT r - 1.
void NetworkBuilder::InvertInto(bool addOne, Heap& heap, BitRef ref, int c) {
    if (ref.IsConstant()) {
        if (c < 63) heap[static_cast<size_t>(c) + 1].push_front(BitRef{});
        return;
    }
    const BitRef y = ResolveWires(ref);
    NodeId place = kNoNode;
    // NOT NOT x is x, so a copy of the inverter's input goes in its place.
    if (!y.IsConstant() && N(y.Node).Kind == NodeKind::Inverter) {
        place = CloneNode(N(y.Node).In[0].Node);
    } else {
        // inverters_ keeps one inverter per source key. Later uses get clones of the wire after it
        // rather than new inverters.
        const SourceKey key = KeyOf(y);
        auto found = inverters_.find(key);
        if (found != inverters_.end()) {
            // ref becomes the inverter's input wire, so the c + 1 copy below clones that wire.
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
            // Builds the chain wire -> inverter -> wire; the last wire is what gets cloned.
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

// Adds a term, scaled by 2^shift, to bitHeap_ or to negHeap_ when `negative`. A tap contributes
// one input sample with InputWidth bits. A shared term contributes its stored tap weights,
// constant and up to 64 columns.
void NetworkBuilder::AddTermBits(Term& term, int shift, bool negative) {
    if (shift < 0 || shift > 63) throw SynthesisError("shift outside 0..63");
    int r;
    if (term.Index < v_.Taps) {
        uint64_t w = uint64_t{1} << shift;
        // A negative weight is recorded positive in negWeights_, since negHeap_ is subtracted
        // later, and negated in current_, which tracks the final sum.
        if (negative) {
            negWeights_.Add(term.Index, static_cast<int64_t>(w));
            w = 0 - w;
        }
        current_.Add(term.Index, static_cast<int64_t>(w));
        r = v_.InputWidth;
    } else {
        // The shift is done in uint64_t, so the scaled constant wraps modulo 2^64 instead of
        // overflowing.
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

    // A set bit in ZeroColumns skips that column without using a chain node, so the chain holds
    // only the non-zero columns.
    uint64_t z = term.ZeroColumns;
    NodeId cur = term.FirstBit;
    NodeId prevChain = kNoNode; // last node of the term's own chain that was walked
    int col = shift;
    while (r > 0 && col < 64) {
        if ((z & 1u) == 0) {
            BitRef bit;
            // When the chain runs out, new input bits are made; the first one is bit 0, since r
            // starts at InputWidth.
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
            // While the output is built, bits below InternalStrip are left out of the heap. They
            // are still made or walked, so the chain stays complete.
            if (sharingPhase_ || col >= v_.InternalStrip) {
                Append((negative ? negHeap_ : bitHeap_)[static_cast<size_t>(col)], bit);
            }
        }
        ++col;
        --r;
        z >>= 1;
    }
}

// Starts an empty sum: both heaps, their weights and constants, and the zero-column mask.
void NetworkBuilder::ResetHeaps() {
    negConstant_ = 0;
    currentConstant_ = 0;
    currentZeroColumns_ = 0;
    current_.Clear();
    negWeights_.Clear();
    for (auto& column : bitHeap_) column.clear();
    for (auto& column : negHeap_) column.clear();
}

// Returns the range of sum(weights * input) - k over InputLow..InputHigh, widened by the slacks.
// Common holds the high bits shared by every value in the range, and Width counts the bits below
// them.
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
    // When the range spans zero, it is sized in two's complement around t. For min = -5 and max =
    // 3, t = 4, giving BitCount(9).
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
    // The 62-bit limit leaves headroom in the 64 columns.
    if (range.Width >= 63) {
        throw SynthesisError("an output or intermediate range needs " +
                             std::to_string(range.Width) + " bits; at most 62 are supported");
    }
    return range;
}

// Reduces column c to at most one bit; sums stay in c and carries go to c + 1. Bits are taken from
// the front and sums are pushed to the back.
void NetworkBuilder::ReduceColumn(Heap& heap, int c) {
    Column& column = heap[static_cast<size_t>(c)];
    while (column.size() > 1) {
        // Needs a second bit, which the loop condition guarantees.
        if (column.front().IsConstant()) {
            column.pop_front();
            const BitRef r = column.front();
            column.pop_front();
            InvertInto(true, heap, r, c); // 1 + r = NOT r + 2r
            continue;
        }
        // An odd count takes a full adder and an even count a half adder. So 4 bits become 3, then
        // 1, and each column uses at most one half adder.
        const bool full = (column.size() % 2) == 1;
        const int n = full ? 3 : 2;
        const NodeId adder = NewNode(full ? NodeKind::FullAdder : NodeKind::HalfAdder, true);
        cancel_.Poll(static_cast<uint64_t>(adder));
        for (int i = n - 1; i >= 0; --i) {
            N(adder).In[static_cast<size_t>(i)] = column.front();
            column.pop_front();
        }
        column.push_back(BitRef{adder, 0});
        // Carries out of column 63 are dropped (modulo 2^64).
        if (c < 63) heap[static_cast<size_t>(c) + 1].push_back(BitRef{adder, 1});
    }
}

// `lowSlack`: how far below its exact range the heap's sum can lie because bits were
// dropped by internal stripping.
void NetworkBuilder::ReduceNegHeap(Int128 lowSlack) {
    // Common's bits never become inverted bits, so its subtraction goes straight into the
    // constant.
    const Range range = ValueRange(negWeights_, negConstant_, lowSlack);
    currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) -
                                            static_cast<uint64_t>(range.Common));
    for (int c = 0; c < range.Width; ++c) {
        ReduceColumn(negHeap_, c);
        Column& column = negHeap_[static_cast<size_t>(c)];
        // An empty column adds nothing. A single bit r is subtracted as NOT r - 1 at weight 2^c.
        if (column.size() == 1) {
            InvertInto(false, bitHeap_, column.front(), c);
            currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) -
                                                    (uint64_t{1} << c)); // -r = NOT r - 1
        }
    }
    for (auto& column : negHeap_) column.clear();
}

// Afterwards every column below Width holds at most one bit.
void NetworkBuilder::ReduceHeap(Int128 lowSlack, Int128 highSlack) {
    const Range range = ValueRange(current_, currentConstant_, lowSlack, highSlack);
    currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) +
                                            static_cast<uint64_t>(range.Common));
    for (int c = 0; c < range.Width; ++c) {
        ReduceColumn(bitHeap_, c);
        // Empty columns are marked zero, so uses of this sum skip them.
        if (bitHeap_[static_cast<size_t>(c)].empty()) currentZeroColumns_ |= uint64_t{1} << c;
    }
    // Columns from Width up hold only the shared Common part, which is carried in the constant.
    for (int c = range.Width; c < 64; ++c) currentZeroColumns_ |= uint64_t{1} << c;
    v_.OutputRangeWidth = static_cast<uint8_t>(range.Width);
    v_.OutputCommon = range.Common;
}

// Shared terms start at index Taps. Each is built as the signed, shifted sum of its Uses entries.
void NetworkBuilder::BuildSharedTerms() {
    sharingPhase_ = true;
    for (size_t index = static_cast<size_t>(v_.Taps); index < terms_.size(); ++index) {
        ReportBuilt(index - static_cast<size_t>(v_.Taps));
        Term& p = terms_[index];
        ResetHeaps();
        // Positions are taken relative to the gap of the term's last digit, so its lowest bit sits
        // in column 0.
        const int minPos = DigitGap(p.Digits.back());
        for (const TermUse& use : p.Uses) {
            Term& user = terms_[static_cast<size_t>(use.Term)];
            const OccurrencePlace place = OccurrencePosition(user, use.Mask);
            // An entry is negative when exactly one of its occurrence sign and p.Negated is set.
            const bool negative = (!place.Negative) == p.Negated;
            AddTermBits(user, place.Position - minPos, negative);
        }
        p.Uses.clear();
        p.Uses.shrink_to_fit();
        ReduceNegHeap();
        ReduceHeap();
        // These let later AddTermBits calls account for this term exactly.
        p.TapWeights = current_.Sparse();
        p.Constant = currentConstant_;
        p.ZeroColumns = currentZeroColumns_;
        NodeId previous = kNoNode;
        // One wire per non-zero column; ReduceHeap left each such column exactly one bit. Only the
        // first wire goes into NodeList, and the rest hang on NextBit.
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

// Builds the final heap: every final digit, minus the stripped low bits, plus the total constant.
// After reduction, Output holds one bit per column.
void NetworkBuilder::BuildOutput() {
    sharingPhase_ = false;
    // Chooses the strip and its centring constant first, since AddTermBits and DropRange depend on
    // them.
    LimitInternalStrip();
    v_.TotalConstant = static_cast<int64_t>(static_cast<uint64_t>(v_.TotalConstant) +
                                            static_cast<uint64_t>(v_.InternalStripCentre));
    ResetHeaps();
    Int128 droppedLow = 0, droppedHigh = 0;
    // The slack that the dropped bits add is passed to ValueRange, so the widths still cover every
    // reachable sum.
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
    // Pushes a constant for each set bit of the total. A negative total has bit 63 set, so the
    // loop runs through all 64 columns.
    for (int c = 0; c < 64 && (total >> c) != 0; ++c) {
        if (((total >> c) & 1u) != 0) bitHeap_[static_cast<size_t>(c)].push_front(BitRef{});
    }
    // Keeps the heap equal to the recorded weights minus currentConstant_ now that the constant's
    // bits are in it.
    currentConstant_ = static_cast<int64_t>(static_cast<uint64_t>(currentConstant_) -
                                            static_cast<uint64_t>(v_.TotalConstant));
    ReduceHeap(droppedLow, droppedHigh);

    // Columns from the range width up hold the high part that every output value
    // shares: give each one the constant bit of that part.
    const int width = v_.OutputRangeWidth;
    const auto common = static_cast<uint64_t>(v_.OutputCommon);
    // Every column gets an Output entry, so EvaluateNodes reads all 64.
    for (int c = 0; c < 64; ++c) {
        Column& column = bitHeap_[static_cast<size_t>(c)];
        if (c >= width) {
            column.clear();
            if (((common >> c) & 1u) != 0) column.push_back(BitRef{});
        }
        net_.Output[static_cast<size_t>(c)].assign(column.begin(), column.end());
    }
}

// The reservation assumes one copy and one adder per input bit of each tap digit, plus a margin.
// For example, 10 digits and InputWidth 16 give 10 * 17 * 2 + 256 = 596 nodes.
Network NetworkBuilder::Build() {
    terms_ = RecodeAndShareTerms(p_, v_, cancel_);
    // Every placed digit brings about one copy and one adder per input bit; reserving
    // that much up front avoids moves of the whole arena, and the last move, at its
    // largest, would hold the old and the new arena at once. The reservation is address
    // space only (its pages are touched as nodes are made), so the estimate is taken as it
    // is; where the system refuses that much, a smaller one does.
    size_t digits = 0;
    for (int32_t d = 0; d < v_.Taps; ++d) digits += terms_[static_cast<size_t>(d)].Digits.size();
    const size_t estimate = digits * (v_.InputWidth + 1) * 2 + 256;
    try {
        net_.Nodes.reserve(estimate);
    } catch (const std::bad_alloc&) {
        // Falls back to at most 2^26 nodes.
        net_.Nodes.reserve(std::min<size_t>(estimate, size_t{1} << 26));
    }
    v_.TermCount = static_cast<int32_t>(terms_.size());
    BuildSharedTerms();
    BuildOutput();
    // InputChains was filled oldest-first; this turns it newest-first.
    std::reverse(net_.InputChains.begin(), net_.InputChains.end());
    terms_.clear();
    return std::move(net_);
}

} // namespace network_build

// Rejects wide inputs before any work is done.
Network BuildNetwork(const DesignParameters& params, RunValues& values, CancelToken cancel) {
    if (values.InputWidth > 62) throw SynthesisError("the input range needs more than 62 bits");
    network_build::NetworkBuilder builder(params, values, cancel);
    return builder.Build();
}

} // namespace corvane
