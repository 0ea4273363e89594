// The Verilog name of a network signal: the register bit that holds it, the sum wire of
// its adder, or a FIFO bit, read through unregistered Wires and Inverters.

#include <string>

#include "timing/signal_source.h"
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
    const SignalSource s = FindSignalSource(net_, layout_, fifos_, N_, r, inverted);
    if (s.Kind == SignalKind::Constant) {
        out += s.Inverted ? "1'b0" : "1'b1";
        return;
    }
    out += SignalBaseName(s.Kind);
    if (s.Kind == SignalKind::Sum) AppendDec(out, s.Number);
    if (s.Indexed) {
        out += s.Inverted ? '_' : '[';
        AppendDec(out, s.Index);
        if (!s.Inverted) out += ']';
    }
    if (s.Inverted) out += "_n";
}

template void ModuleWriter::AppendSignalName(std::string&, BitRef, bool) const;
template void ModuleWriter::AppendSignalName(LineText&, BitRef, bool) const;

} // namespace corvane::writing
