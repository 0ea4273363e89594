// The registers' reset values: the state the module would be in had it only ever
// seen the in-range input nearest 0, and the reset statements that load it.

#include <algorithm>
#include <string>
#include <vector>

#include "synth/evaluator.h"
#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

// The reset statement "head" + constant + ";" of a register (bit i of the constant is
// bits[i]). A value that fits 64 bits is one decimal number; a wider one is a
// concatenation of decimal slices of 64 bits (a decimal text of the whole would take
// quadratic time), wrapped after a slice before a line passes 120 characters.
std::string ModuleWriter::ResetStatement(std::string head, const std::vector<uint8_t>& bits) const {
    auto number = [&](size_t from, size_t to) {
        uint64_t value = 0;
        for (size_t i = std::min(to, from + 64); i-- > from;) value = (value << 1) | bits[i];
        return Dec(static_cast<int64_t>(to - from)) + "'d" + std::to_string(value);
    };
    size_t top = bits.size();
    while (top > 0 && bits[top - 1] == 0) --top;
    if (top <= 64) return head + number(0, bits.size()) + ";";
    head += '{';
    const std::string indent(head.size(), ' ');
    std::string text = std::move(head);
    size_t lineStart = 0;
    for (size_t to = bits.size(); to > 0;) {
        const size_t from = (to - 1) / 64 * 64;
        std::string piece = number(from, to) + (from == 0 ? "};" : ",");
        if (text.size() - lineStart + piece.size() > 120) {
            text += out_.LineEnd();
            lineStart = text.size();
            text += indent;
        }
        text += piece;
        to = from;
    }
    return text;
}

// The value every register holds once all past input samples were the in-range value
// nearest 0: the reset then leaves the module as if it had only ever seen that value,
// so the first outputs after a reset are the filter's response to a zero history.
// Register bits hold delayed copies of one signal each, and with a constant history
// every copy equals the signal's value, which the network evaluator gives.
ResetConstants ModuleWriter::ZeroHistoryState() const {
    const int64_t lo = std::min(p_.InputMin, p_.InputMax);
    const int64_t hi = std::max(p_.InputMin, p_.InputMax);
    const int64_t rest = std::clamp<int64_t>(0, lo, hi);
    int64_t delays = 1;
    // Positions in the output period, never wide (see EvaluateNodes).
    for (const BitNode& n : net_.Nodes)
        if (n.Kind == NodeKind::InputBit) delays = std::max<int64_t>(delays, int64_t{n.Number} + 1);
    const std::vector<int64_t> history(static_cast<size_t>(delays), rest);
    std::vector<uint8_t> outputs;
    EvaluateNodes(net_, v_, history, outputs, cancel_);
    const uint64_t transformed =
        static_cast<uint64_t>(rest) - static_cast<uint64_t>(v_.InputOffset);
    auto inputBit = [&](int64_t b) { return static_cast<uint8_t>((transformed >> b) & 1u); };
    auto value = [&](BitRef r) -> uint8_t {
        return r.IsConstant() ? 1 : outputs[static_cast<size_t>(r.Node) * 2 + r.Select];
    };

    ResetConstants c;
    std::vector<uint8_t> bits(static_cast<size_t>(layout_.FastFifoBits), 0);
    int64_t p = layout_.FastFifoBits;
    for (int64_t b = v_.InputWidth - 1; b >= 0; --b) {
        const int64_t t = layout_.FastMax[static_cast<size_t>(b)];
        if (t < 1) continue;
        p -= t;
        for (int64_t k = 0; k < t; ++k) bits[static_cast<size_t>(p + k)] = inputBit(b);
    }
    c.Fast = bits;

    bits.assign(static_cast<size_t>(layout_.FifoBits), 0);
    p = layout_.FifoBits;
    for (auto it = layout_.Pairs.rbegin(); it != layout_.Pairs.rend(); ++it) {
        p -= it->MaxStage + 1;
        for (int64_t k = 0; k <= it->MaxStage; ++k)
            bits[static_cast<size_t>(p + k)] = inputBit(it->Bit);
    }
    c.Fifo = bits;

    bits.assign(static_cast<size_t>(pipelineBits_), 0);
    for (const PipelineChain& s : chains_) {
        const uint8_t v = value(BitRef{s.Node, s.IsWire ? uint8_t{0} : s.Select});
        for (int64_t k = 0; k < s.Length; ++k) bits[static_cast<size_t>(s.Position + k)] = v;
    }
    c.Pipeline = bits;

    // The output register takes the saturated value: the same flags as the output stage.
    if (OutputRegister()) {
        const int64_t stripLsbs = p_.StripLsbs;
        auto unsaturated = [&](int64_t k) -> uint8_t {
            const BitRef* cell = OutputCell(net_, static_cast<int>(stripLsbs + k));
            return cell ? value(*cell) : 0;
        };
        // A tie clears the LSB, as the output stage does before the saturation.
        uint8_t tie = 1;
        if (ConvergentRounding(p_))
            for (int64_t c = 0; c < stripLsbs; ++c) {
                const BitRef* cell = OutputCell(net_, static_cast<int>(c));
                if (cell && value(*cell)) tie = 0;
            }
        const uint8_t lsbMask = ConvergentRounding(p_) ? tie ^ 1u : 1u;
        const SaturationFlags flags = Flags();
        const int64_t magnitude = flags.Limit - stripLsbs;
        const uint8_t sign = unsaturated(v_.InternalWidth - 1);
        auto test = [&](int64_t topBits, bool all) {
            uint8_t r = all ? 1 : 0;
            for (int64_t k = flags.Limit - stripLsbs;
                 k < std::max(topBits, flags.Limit + 1) - stripLsbs; ++k)
                r = all ? (r & unsaturated(k)) : (r | unsaturated(k));
            return r;
        };
        uint8_t maxnegN = 1, maxpos = 0;
        if (flags.Negative && flags.Written) {
            maxnegN = test(p_.MinBits, true);
            if (p_.OutputMixedSign) maxnegN |= sign ^ 1u;
        }
        if (flags.Positive && flags.Written) {
            maxpos = test(p_.MaxBits, false);
            if (p_.OutputMixedSign) maxpos &= sign ^ 1u;
        }
        bits.assign(static_cast<size_t>(outputWidth_), 0);
        for (int64_t k = 0; k < magnitude; ++k)
            bits[static_cast<size_t>(k)] =
                maxpos | (maxnegN & unsaturated(k) & (k == 0 ? lsbMask : 1u));
        if (p_.OutputMixedSign) bits[static_cast<size_t>(outputWidth_ - 1)] = sign;
        c.Out = bits;
    }
    return c;
}

} // namespace corvane::writing
