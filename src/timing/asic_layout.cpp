#include "timing/asic_layout.h"

#include <algorithm>

#include "timing/timing.h"

namespace corvane {

namespace {

class RegisterLayout {
  public:
    RegisterLayout(Network& net, const NetworkIndex& idx, RegisterPositions& positions,
                   CancelToken cancel)
        : net_(net), idx_(idx), positions_(positions), cancel_(cancel) {}

    void NumberAdders() {
        int64_t number = 0;
        for (NodeId id : net_.NodeList) {
            Tick();
            BitNode& n = net_[id];
            if (n.IsAdder() && n.AnyUsed()) n.Number = static_cast<int32_t>(++number);
        }
    }

    // Returns the bits of `pipeline`; fills `chains` when given.
    int64_t AssignPipelinePositions(std::vector<PipelineChain>* chains);

  private:
    void Tick() { cancel_.Poll(++steps_); }
    template <class Visit> void ForEachRegisteredSignal(Visit&& visit);
    int64_t RegisteredLength(NodeId node, uint8_t select, bool isWire) const;

    Network& net_;
    const NetworkIndex& idx_;
    RegisterPositions& positions_;
    CancelToken cancel_;
    size_t steps_ = 0;
    std::vector<uint8_t> wireSeen_;
};

template <class Visit> void RegisterLayout::ForEachRegisteredSignal(Visit&& visit) {
    // The registered signals in statement order: list order, each listed Wire with the
    // rest of its term chain, adders with their sum and then their carry; then the
    // Wires that nothing listed reaches.
    wireSeen_.assign(net_.Nodes.size(), 0);
    auto wire = [&](NodeId g) {
        if (wireSeen_[static_cast<size_t>(g)]) return;
        wireSeen_[static_cast<size_t>(g)] = 1;
        visit(g, uint8_t{0}, true);
    };
    for (NodeId id : net_.NodeList) {
        Tick();
        const BitNode& n = net_[id];
        if (n.Kind == NodeKind::Wire) {
            for (NodeId g = id; g != kNoNode && net_[g].Kind == NodeKind::Wire; g = net_[g].NextBit)
                wire(g);
        } else if (n.Kind == NodeKind::Inverter) {
            visit(id, uint8_t{0}, false);
        } else if (n.IsAdder()) {
            visit(id, uint8_t{0}, false);
            if (n.Used(1)) visit(id, uint8_t{1}, false);
        }
    }
    for (NodeId g : idx_.WireHeads) wire(g);
}

// The stages a signal is registered over: the longest of its copies for a Wire.
int64_t RegisterLayout::RegisteredLength(NodeId node, uint8_t select, bool isWire) const {
    // Stage counts still (the positions come after): never wide.
    if (!isWire) return std::max<int64_t>(positions_.PendingField({node, select}), 0);
    int64_t len = 0;
    for (NodeId c = node; c != kNoNode; c = net_[c].NextClone)
        len = std::max<int64_t>(len, positions_.PendingField({c, 0}));
    return len;
}

int64_t RegisterLayout::AssignPipelinePositions(std::vector<PipelineChain>* chains) {
    // Two walks in the same order instead of a list of every signal: on a large filter
    // that list would outweigh the network. Each tag belongs to one signal, so a
    // length read in the second walk is the one the first walk summed.
    int64_t bits = 0;
    ForEachRegisteredSignal([&](NodeId node, uint8_t select, bool isWire) {
        if (__builtin_add_overflow(bits, RegisteredLength(node, select, isWire), &bits))
            throw SynthesisError("the pipelining register exceeds the 64-bit range");
    });
    int64_t p = bits;
    // A stage count becomes the bit of the last stage the signal needs; a used signal
    // that passes no stage is taken combinationally.
    auto retag = [&](BitRef r) {
        if (!net_[r.Node].Used(r.Select)) return;
        const int64_t count = positions_.PendingField(r);
        positions_.Place(r, count > 0 ? count + p - 1 : RegisterPositions::kCombinational);
    };
    ForEachRegisteredSignal([&](NodeId node, uint8_t select, bool isWire) {
        const int64_t length = RegisteredLength(node, select, isWire);
        p -= length;
        if (isWire) {
            for (NodeId c = node; c != kNoNode; c = net_[c].NextClone) retag({c, 0});
        } else {
            retag({node, select});
        }
        if (length >= 1 && chains) chains->push_back({node, select, isWire, length, p});
    });
    wireSeen_ = {};
    return bits;
}

} // namespace

AsicLayout LayOutAsicRegisters(Network& net, const NetworkIndex& idx, StageCounts&& counts,
                               const RunValues& values, int64_t decimation, bool forText,
                               CancelToken cancel) {
    AsicLayout layout;
    const bool inputPresent = values.Taps > 0 && values.InputWidth > 0;
    // The output alignment may have changed the stages of input bits that are
    // outputs themselves: map once more and drop any delay common to all.
    if (inputPresent) layout.CommonDelay = MapStagesToDelays(net, idx, counts, decimation, cancel);
    layout.Positions = RegisterPositions(std::move(counts));
    RegisterLayout registers(net, idx, layout.Positions, cancel);
    if (forText) registers.NumberAdders();
    if (inputPresent) {
        layout.Fifos = LayOutFifos(net, idx, layout.Positions, values.InputWidth, cancel);
        layout.SignInverter = values.InputSignInverted && layout.Fifos.TopBitUsed;
    }
    layout.PipelineBits = registers.AssignPipelinePositions(forText ? &layout.Chains : nullptr);
    if (!inputPresent && layout.PipelineBits > 0)
        throw SynthesisError("internal error: pipelining register without an input");
    return layout;
}

} // namespace corvane
