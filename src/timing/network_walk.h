#pragma once
// Walks over the network that the timing phases and the writer share: the wire
// chains (a listed Wire, the rest of its term chain, and each one's copies) and the
// copies of every input bit.

#include <vector>

#include "synth/network.h"

namespace corvane {

struct NetworkIndex {
    // Every Wire that heads a copy chain: listed Wires in list order, each followed by
    // the rest of its term chain. Wires reachable from nothing listed come last.
    std::vector<NodeId> WireHeads;
    // Every copy of every input bit: per tap of InputChains, per bit, the node and its copies.
    std::vector<NodeId> InputCopies;
    // For every arena node of kind Wire: the head of its copy chain.
    std::vector<NodeId> HeadOf;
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
