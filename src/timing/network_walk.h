#pragma once
// Walks over the network that the timing phases and the writer share: the wire
// chains (a listed Wire, the rest of its term chain, and each one's copies) and the
// copies of every input bit.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "synth/network.h"

namespace corvane {

// The head of each Wire's copy chain, kept for the Wires alone (a few percent of the
// nodes): a bit per node marks the Wires, and a Wire's rank among them, from a count
// per 64 nodes, is its place in the table.
class WireHeadTable {
  public:
    // Marks the Wires of `net`, each without a head yet.
    void Reset(const Network& net);
    // `wire` must be a node of kind Wire.
    NodeId Of(NodeId wire) const { return heads_[Rank(static_cast<size_t>(wire))]; }
    NodeId& At(NodeId wire) { return heads_[Rank(static_cast<size_t>(wire))]; }
    void Set(NodeId wire, NodeId head) { At(wire) = head; }
    // Calls visit(wire) for every Wire, in arena order.
    template <class Visit> void ForEachWire(Visit&& visit) const {
        for (size_t w = 0; w < isWire_.size(); ++w)
            for (uint64_t bits = isWire_[w]; bits != 0; bits &= bits - 1)
                visit(static_cast<NodeId>(w * 64 + static_cast<size_t>(std::countr_zero(bits))));
    }

  private:
    size_t Rank(size_t i) const {
        const uint64_t below = isWire_[i >> 6] & ((uint64_t{1} << (i & 63)) - 1);
        return wiresBefore_[i >> 6] + static_cast<size_t>(std::popcount(below));
    }
    std::vector<uint64_t> isWire_;
    std::vector<uint32_t> wiresBefore_; // Wires in the words before each word
    std::vector<NodeId> heads_;
};

struct NetworkIndex {
    // Every Wire that heads a copy chain: listed Wires in list order, each followed by
    // the rest of its term chain. Wires reachable from nothing listed come last.
    std::vector<NodeId> WireHeads;
    // Every copy of every input bit: per tap of InputChains, per bit, the node and its copies.
    std::vector<NodeId> InputCopies;
    // For every arena node of kind Wire: the head of its copy chain.
    WireHeadTable HeadOf;
};

NetworkIndex IndexNetwork(const Network& net, CancelToken cancel = {});

// Follows a reference through Wire nodes to the first node of another kind (or the
// constant one).
inline BitRef ResolveWires(const Network& net, BitRef r) {
    while (!r.IsConstant() && net[r.Node].Kind == NodeKind::Wire) r = net[r.Node].In[0];
    return r;
}

// The level at which the signal behind a reference is produced: that of its first
// node that is not a Wire (a constant counts as level 0).
inline int64_t SourceLevel(const Network& net, BitRef r) {
    r = ResolveWires(net, r);
    return r.IsConstant() ? 0 : net[r.Node].Level;
}

inline bool IsCell(NodeKind k) {
    return k == NodeKind::Inverter || k == NodeKind::HalfAdder || k == NodeKind::FullAdder;
}

// The reduced output cell of column c, or nullptr when the column is empty (a 0 bit).
inline const BitRef* OutputCell(const Network& net, int c) {
    if (c < 0 || c >= kColumns || net.Output[static_cast<size_t>(c)].empty()) return nullptr;
    return &net.Output[static_cast<size_t>(c)].front();
}

} // namespace corvane
