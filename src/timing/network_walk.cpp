#include "timing/network_walk.h"

namespace corvane {

void WireHeadTable::Reset(const Network& net) {
    const size_t count = net.Nodes.size();
    isWire_.assign((count + 63) / 64, 0);
    wiresBefore_.assign(isWire_.size(), 0);
    for (size_t i = 0; i < count; ++i)
        if (net.Nodes[i].Kind == NodeKind::Wire) isWire_[i >> 6] |= uint64_t{1} << (i & 63);
    size_t wires = 0;
    for (size_t w = 0; w < isWire_.size(); ++w) {
        wiresBefore_[w] = static_cast<uint32_t>(wires);
        wires += static_cast<size_t>(std::popcount(isWire_[w]));
    }
    heads_.assign(wires, kNoNode);
}

NetworkIndex IndexNetwork(const Network& net, CancelToken cancel) {
    NetworkIndex idx;
    const size_t count = net.Nodes.size();
    idx.HeadOf.Reset(net);

    auto addHead = [&](NodeId g) {
        if (idx.HeadOf.Of(g) != kNoNode) return;
        idx.WireHeads.push_back(g);
        for (NodeId c = g; c != kNoNode; c = net[c].NextClone) {
            if (net[c].Kind != NodeKind::Wire) continue;
            NodeId& head = idx.HeadOf.At(c);
            if (head == kNoNode) head = g;
        }
    };

    uint64_t steps = 0;
    for (NodeId id : net.NodeList) {
        cancel.Poll(++steps);
        if (net[id].Kind != NodeKind::Wire) continue;
        for (NodeId g = id; g != kNoNode; g = net[g].NextBit) {
            if (net[g].Kind != NodeKind::Wire) break;
            addHead(g);
        }
    }
    // Defensive: a Wire that no listed chain reaches still gets a chain of its own.
    idx.HeadOf.ForEachWire([&](NodeId w) {
        cancel.Poll(++steps);
        if (idx.HeadOf.Of(w) == kNoNode) addHead(w);
    });

    std::vector<uint8_t> seen(count, 0);
    for (NodeId first : net.InputChains) {
        cancel.Poll(++steps);
        for (NodeId b = first; b != kNoNode; b = net[b].NextBit) {
            for (NodeId c = b; c != kNoNode; c = net[c].NextClone) {
                if (seen[static_cast<size_t>(c)]) continue;
                seen[static_cast<size_t>(c)] = 1;
                if (net[c].Kind == NodeKind::InputBit) idx.InputCopies.push_back(c);
            }
        }
    }
    // Copies of input bits made for inverters hang in the same clone chains; anything
    // else of kind InputBit (not expected) is still a copy the FIFOs must serve.
    for (size_t i = 0; i < count; ++i) {
        cancel.Poll(i);
        if (net.Nodes[i].Kind == NodeKind::InputBit && !seen[i])
            idx.InputCopies.push_back(static_cast<NodeId>(i));
    }
    return idx;
}

} // namespace corvane
