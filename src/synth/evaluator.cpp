#include "synth/evaluator.h"

namespace corvane {

uint64_t EvaluateNodes(const Network& net, const RunValues& values,
                       std::span<const int64_t> history, std::vector<uint8_t>& outputs,
                       CancelToken cancel) {
    outputs.assign(net.Nodes.size() * 2, 0);
    auto value = [&](BitRef r) -> unsigned {
        return r.IsConstant() ? 1u : outputs[static_cast<size_t>(r.Node) * 2 + r.Select];
    };
    // Operands are always made before the nodes that use them, so creation order
    // is a valid evaluation order.
    for (size_t id = 0; id < net.Nodes.size(); ++id) {
        cancel.Poll(id);
        const BitNode& n = net.Nodes[id];
        unsigned sum = 0, carry = 0;
        switch (n.Kind) {
        case NodeKind::InputBit: {
            // Read directly (this loop is hot): a position in the output period is never
            // wide, as the FIFO layout refuses one of 2^31 bits or more.
            const int64_t sample = history[static_cast<size_t>(n.Number)];
            const uint64_t transformed =
                static_cast<uint64_t>(sample) - static_cast<uint64_t>(values.InputOffset);
            sum = static_cast<unsigned>((transformed >> n.BitIndex) & 1u);
            break;
        }
        case NodeKind::Wire:
            sum = value(n.In[0]);
            break;
        case NodeKind::Inverter:
            sum = value(n.In[0]) ^ 1u;
            break;
        case NodeKind::HalfAdder:
        case NodeKind::FullAdder: {
            unsigned total = value(n.In[0]) + value(n.In[1]);
            if (n.Kind == NodeKind::FullAdder) total += value(n.In[2]);
            sum = total & 1u;
            carry = total >> 1;
            break;
        }
        }
        outputs[id * 2] = static_cast<uint8_t>(sum);
        outputs[id * 2 + 1] = static_cast<uint8_t>(carry);
    }
    uint64_t result = 0;
    for (int c = 0; c < kColumns; ++c) {
        const auto& column = net.Output[static_cast<size_t>(c)];
        if (column.empty()) continue;
        if (value(column.front()) != 0) result |= uint64_t{1} << c;
    }
    return result;
}

uint64_t EvaluateOutput(const Network& net, const RunValues& values,
                        std::span<const int64_t> history) {
    std::vector<uint8_t> outputs;
    return EvaluateNodes(net, values, history, outputs);
}

} // namespace corvane
