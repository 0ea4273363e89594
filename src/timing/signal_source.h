#pragma once
// Which signal of the module carries a network output: read through unregistered Wires
// and Inverters to a register bit (a FIFO bit for an InputBit, a `pipeline` bit for any
// other kind), an adder's sum wire, or the constant 1. Each module writer spells it in
// its own language.

#include <cstdint>

#include "synth/network.h"
#include "timing/asic_layout.h"
#include "timing/fifo_layout.h"

namespace corvane {

enum class SignalKind : uint8_t { Constant, Fifo, SlowFifo, Pipeline, Sum };

struct SignalSource {
    SignalKind Kind = SignalKind::Constant;
    bool Inverted = false;
    bool Indexed = false; // a bit of a vector: one-bit registers are declared without a range
    int32_t Number = 0;   // the adder's number, for a Sum
    int64_t Index = 0;
};

inline SignalSource FindSignalSource(const Network& net, const AsicLayout& layout,
                                     const FifoLayout& fifos, int64_t decimation, BitRef r,
                                     bool inverted) {
    SignalSource s;
    s.Inverted = inverted;
    if (r.IsConstant()) return s;
    // A used output at a position 0 or more is a register bit.
    const RegisterPositions& positions = layout.Positions;
    auto position = [&](BitRef x) -> int64_t {
        return net[x.Node].Used(x.Select) ? positions.Of(x) : RegisterPositions::kCombinational;
    };
    int64_t tag = position(r);
    while (tag < 0 &&
           (net[r.Node].Kind == NodeKind::Wire || net[r.Node].Kind == NodeKind::Inverter)) {
        if (net[r.Node].Kind == NodeKind::Inverter) s.Inverted = !s.Inverted;
        r = net[r.Node].In[0];
        if (r.IsConstant()) return s;
        tag = position(r);
    }
    const BitNode& n = net[r.Node];
    if (n.Kind == NodeKind::InputBit) {
        s.Kind = decimation > 1 ? SignalKind::SlowFifo : SignalKind::Fifo;
        s.Indexed = fifos.FifoBits > 1;
        s.Index = position({r.Node, 0});
    } else if (tag >= 0) {
        s.Kind = SignalKind::Pipeline;
        s.Indexed = layout.PipelineBits > 1;
        s.Index = tag;
    } else {
        s.Kind = SignalKind::Sum;
        s.Number = n.Number;
        s.Indexed = n.BothUsed();
        s.Index = r.Select;
    }
    return s;
}

// The register or wire name of `s` without its index.
inline const char* SignalBaseName(SignalKind kind) {
    switch (kind) {
    case SignalKind::Fifo:
        return "fifo";
    case SignalKind::SlowFifo:
        return "slowfifo";
    case SignalKind::Pipeline:
        return "pipeline";
    default:
        return "sum";
    }
}

} // namespace corvane
