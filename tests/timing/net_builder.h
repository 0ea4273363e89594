#pragma once
// Hand-built networks for the timing tests: nodes are made the way the network
// construction makes them (listed cells and wires, unlisted input bits and copies).

#include <map>

#include "synth/network.h"

namespace corvane::testing {

class NetBuilder {
  public:
    Network Net;

    // Bit `bit` of the input sample of delay `tap`; the first bit of a tap starts its chain.
    NodeId Input(int tap, int bit) {
        const NodeId id = Push(NodeKind::InputBit);
        Net[id].Number = tap;
        Net[id].Level = 0;
        Net[id].BitIndex = static_cast<uint8_t>(bit);
        auto it = last_.find(tap);
        if (it == last_.end()) {
            Net.InputChains.insert(Net.InputChains.begin(), id);
        } else {
            Net[it->second].NextBit = id;
        }
        last_[tap] = id;
        return id;
    }

    // A copy linked into the clone chain right after the original, not listed.
    NodeId Clone(NodeId of) {
        const BitNode copy = Net[of];
        const NodeId id = static_cast<NodeId>(Net.Nodes.size());
        Net.Nodes.push_back(copy);
        Net[id].UseMask = 0;
        Net[id].NextClone = Net[of].NextClone;
        Net[of].NextClone = id;
        return id;
    }

    NodeId Ha(BitRef a, BitRef b) { return Adder(NodeKind::HalfAdder, {a, b, BitRef{}}); }
    NodeId Fa(BitRef a, BitRef b, BitRef c) { return Adder(NodeKind::FullAdder, {a, b, c}); }

    NodeId Inverter(BitRef a) {
        const NodeId id = Listed(NodeKind::Inverter);
        Net[id].In[0] = a;
        return id;
    }
    NodeId Wire(BitRef a) {
        const NodeId id = Listed(NodeKind::Wire);
        Net[id].In[0] = a;
        return id;
    }

    void Output(int column, BitRef r) { Net.Output[static_cast<size_t>(column)] = {r}; }

    static BitRef S(NodeId n) { return BitRef{n, 0}; }
    static BitRef C(NodeId n) { return BitRef{n, 1}; }

  private:
    NodeId Push(NodeKind kind) {
        const NodeId id = static_cast<NodeId>(Net.Nodes.size());
        BitNode n;
        n.Kind = kind;
        Net.Nodes.push_back(n);
        return id;
    }
    NodeId Listed(NodeKind kind) {
        const NodeId id = Push(kind);
        Net.NodeList.push_back(id);
        return id;
    }
    NodeId Adder(NodeKind kind, std::array<BitRef, 3> in) {
        const NodeId id = Listed(kind);
        Net[id].In = in;
        Net[id].Number = ++Net.AdderCount;
        return id;
    }

    std::map<int, NodeId> last_;
};

} // namespace corvane::testing
