#include "verilog/asic_reset_values.h"

#include <algorithm>
#include <vector>

#include "params/rest_sample.h"
#include "synth/evaluator.h"
#include "verilog/module_sections.h"

namespace corvane {

// The value every register holds once all past input samples were the in-range value
// nearest 0: the reset then leaves the module as if it had only ever seen that value,
// so the first outputs after a reset are the filter's response to a zero history.
// Register bits hold delayed copies of one signal each, and with a constant history
// every copy equals the signal's value, which the network evaluator gives.
ResetConstants AsicResetValues(const DesignParameters& params, const RunValues& values,
                               const Network& net, const AsicLayout& layout, CancelToken cancel) {
    const FifoLayout& fifos = layout.Fifos;
    const int64_t outputWidth = static_cast<int64_t>(values.OutputTop) - params.StripLsbs;
    const int64_t rest = RestSample(params);
    int64_t delays = 1;
    // Positions in the output period, never wide (see EvaluateNodes).
    for (const BitNode& n : net.Nodes)
        if (n.Kind == NodeKind::InputBit) delays = std::max<int64_t>(delays, int64_t{n.Number} + 1);
    const std::vector<int64_t> history(static_cast<size_t>(delays), rest);
    std::vector<uint8_t> outputs;
    EvaluateNodes(net, values, history, outputs, cancel);
    const uint64_t transformed =
        static_cast<uint64_t>(rest) - static_cast<uint64_t>(values.InputOffset);
    auto inputBit = [&](int64_t b) { return static_cast<uint8_t>((transformed >> b) & 1u); };
    auto value = [&](BitRef r) -> uint8_t {
        return r.IsConstant() ? 1 : outputs[static_cast<size_t>(r.Node) * 2 + r.Select];
    };

    ResetConstants c;
    std::vector<uint8_t> bits(static_cast<size_t>(fifos.FastFifoBits), 0);
    int64_t p = fifos.FastFifoBits;
    for (int64_t b = values.InputWidth - 1; b >= 0; --b) {
        const int64_t t = fifos.FastMax[static_cast<size_t>(b)];
        if (t < 1) continue;
        p -= t;
        for (int64_t k = 0; k < t; ++k) bits[static_cast<size_t>(p + k)] = inputBit(b);
    }
    c.Fast = bits;

    bits.assign(static_cast<size_t>(fifos.FifoBits), 0);
    p = fifos.FifoBits;
    for (auto it = fifos.Pairs.rbegin(); it != fifos.Pairs.rend(); ++it) {
        p -= it->MaxStage + 1;
        for (int64_t k = 0; k <= it->MaxStage; ++k)
            bits[static_cast<size_t>(p + k)] = inputBit(it->Bit);
    }
    c.Fifo = bits;

    bits.assign(static_cast<size_t>(layout.PipelineBits), 0);
    for (const PipelineChain& s : layout.Chains) {
        const uint8_t v = value(BitRef{s.Node, s.IsWire ? uint8_t{0} : s.Select});
        for (int64_t k = 0; k < s.Length; ++k) bits[static_cast<size_t>(s.Position + k)] = v;
    }
    c.Pipeline = bits;

    // The output register takes the saturated value: the same flags as the output stage.
    if (values.RegisteredSaturation && values.Taps > 0 && values.InputWidth > 0) {
        const int64_t stripLsbs = params.StripLsbs;
        auto unsaturated = [&](int64_t k) -> uint8_t {
            const BitRef* cell = OutputCell(net, static_cast<int>(stripLsbs + k));
            return cell ? value(*cell) : 0;
        };
        // A tie clears the LSB, as the output stage does before the saturation.
        uint8_t tie = 1;
        if (ConvergentRounding(params))
            for (int64_t c = 0; c < stripLsbs; ++c) {
                const BitRef* cell = OutputCell(net, static_cast<int>(c));
                if (cell && value(*cell)) tie = 0;
            }
        const uint8_t lsbMask = ConvergentRounding(params) ? tie ^ 1u : 1u;
        const writing::SaturationFlags flags = OutputSaturationFlags(params, values);
        const int64_t magnitude = flags.Limit - stripLsbs;
        const uint8_t sign = unsaturated(values.InternalWidth - 1);
        auto test = [&](int64_t topBits, bool all) {
            uint8_t r = all ? 1 : 0;
            for (int64_t k = flags.Limit - stripLsbs;
                 k < std::max(topBits, flags.Limit + 1) - stripLsbs; ++k)
                r = all ? (r & unsaturated(k)) : (r | unsaturated(k));
            return r;
        };
        uint8_t maxnegN = 1, maxpos = 0;
        if (flags.Negative && flags.Written) {
            maxnegN = test(params.MinBits, true);
            if (params.OutputMixedSign) maxnegN |= sign ^ 1u;
        }
        if (flags.Positive && flags.Written) {
            maxpos = test(params.MaxBits, false);
            if (params.OutputMixedSign) maxpos &= sign ^ 1u;
        }
        bits.assign(static_cast<size_t>(outputWidth), 0);
        for (int64_t k = 0; k < magnitude; ++k)
            bits[static_cast<size_t>(k)] =
                maxpos | (maxnegN & unsaturated(k) & (k == 0 ? lsbMask : 1u));
        if (params.OutputMixedSign) bits[static_cast<size_t>(outputWidth - 1)] = sign;
        c.Out = bits;
    }
    return c;
}

} // namespace corvane
