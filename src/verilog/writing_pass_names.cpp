// The Verilog name of a network signal: the register bit that holds it, the sum wire of
// its adder, or a FIFO bit, read through unregistered Wires and Inverters.

#include <string>

#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

std::string ModuleWriter::InputBitName(int64_t b) const {
    if (layout_.SignInverter && b == v_.InputWidth - 1) return "in_sign_n";
    // A single-bit port is named bare; a vector port (wider than the bits in use when
    // the range does not start at 0) is always indexed.
    if (inputPortWidth_ < 2) return p_.InputName;
    return p_.InputName + "[" + Dec(b) + "]";
}

std::string ModuleWriter::SignalName(BitRef r, bool inverted) const {
    std::string name;
    AppendSignalName(name, r, inverted);
    return name;
}

template <class Out> void ModuleWriter::AppendSignalName(Out& out, BitRef r, bool inverted) const {
    auto constant = [&] { out += inverted ? "1'b0" : "1'b1"; };
    if (r.IsConstant()) return constant();
    // A used output at a position 0 or more is a register bit: a FIFO bit for an
    // InputBit, a `pipeline` bit for any other kind.
    const RegisterPositions& positions = layout_.Positions;
    auto position = [&](BitRef x) -> int64_t {
        return net_[x.Node].Used(x.Select) ? positions.Of(x) : RegisterPositions::kCombinational;
    };
    int64_t tag = position(r);
    while (tag < 0 &&
           (net_[r.Node].Kind == NodeKind::Wire || net_[r.Node].Kind == NodeKind::Inverter)) {
        if (net_[r.Node].Kind == NodeKind::Inverter) inverted = !inverted;
        r = net_[r.Node].In[0];
        if (r.IsConstant()) return constant();
        tag = position(r);
    }
    const BitNode& n = net_[r.Node];
    bool indexed = false;
    int64_t index = 0;
    if (n.Kind == NodeKind::InputBit) {
        out += N_ > 1 ? "slowfifo" : "fifo";
        indexed = fifos_.FifoBits > 1;
        index = position({r.Node, 0});
    } else if (tag >= 0) {
        // A one-bit register is declared without a range, like a one-bit FIFO.
        out += "pipeline";
        indexed = layout_.PipelineBits > 1;
        index = tag;
    } else {
        out += "sum";
        AppendDec(out, n.Number);
        indexed = n.BothUsed();
        index = r.Select;
    }
    if (indexed) {
        out += inverted ? '_' : '[';
        AppendDec(out, index);
        if (!inverted) out += ']';
    }
    if (inverted) out += "_n";
}

template void ModuleWriter::AppendSignalName(std::string&, BitRef, bool) const;
template void ModuleWriter::AppendSignalName(LineText&, BitRef, bool) const;

} // namespace corvane::writing
