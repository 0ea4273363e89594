#include "timing/fifo_layout.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

void Check32(int64_t value, const char* what) {
    if (value > kMax32) throw SynthesisError(std::string("the ") + what + " exceeds 2^31 - 1 bits");
}

} // namespace

FifoLayout LayOutFifos(Network& net, const NetworkIndex& idx, int inputWidth) {
    FifoLayout layout;
    layout.FastMax.assign(static_cast<size_t>(inputWidth), -1);
    layout.FastBase.assign(static_cast<size_t>(inputWidth), 0);

    // The table is sparse over (bit, fast position): only pairs that a copy reads exist.
    for (NodeId id : idx.InputCopies) {
        const BitNode& n = net[id];
        if (n.Out[0] == -1) continue;
        const int64_t b = n.BitIndex;
        if (b >= inputWidth)
            throw SynthesisError("internal error: input bit beyond the input width");
        layout.FastMax[static_cast<size_t>(b)] =
            std::max(layout.FastMax[static_cast<size_t>(b)], n.Number);
        layout.Pairs.push_back({b, n.Number, n.Out[0], 0});
        if (b == inputWidth - 1) layout.TopBitUsed = true;
    }
    std::sort(layout.Pairs.begin(), layout.Pairs.end(), [](const auto& x, const auto& y) {
        return x.Bit != y.Bit ? x.Bit < y.Bit : x.Fast < y.Fast;
    });
    size_t out = 0;
    for (size_t i = 0; i < layout.Pairs.size(); ++i) {
        if (out > 0 && layout.Pairs[out - 1].Bit == layout.Pairs[i].Bit &&
            layout.Pairs[out - 1].Fast == layout.Pairs[i].Fast) {
            layout.Pairs[out - 1].MaxStage =
                std::max(layout.Pairs[out - 1].MaxStage, layout.Pairs[i].MaxStage);
        } else {
            layout.Pairs[out++] = layout.Pairs[i];
        }
    }
    layout.Pairs.resize(out);

    for (int b = 0; b < inputWidth; ++b) {
        layout.FastBase[static_cast<size_t>(b)] = layout.FastFifoBits;
        const int64_t t = layout.FastMax[static_cast<size_t>(b)];
        if (t > 0) layout.FastFifoBits += t;
        Check32(layout.FastFifoBits, "input-rate FIFO");
    }
    for (auto& p : layout.Pairs) {
        p.Base = layout.FifoBits;
        layout.FifoBits += p.MaxStage + 1;
        Check32(layout.FifoBits, "sample FIFO");
    }

    for (NodeId id : idx.InputCopies) {
        BitNode& n = net[id];
        if (n.Out[0] == -1) continue;
        const FifoLayout::Pair key{n.BitIndex, n.Number, 0, 0};
        auto it = std::lower_bound(layout.Pairs.begin(), layout.Pairs.end(), key,
                                   [](const auto& x, const auto& y) {
                                       return x.Bit != y.Bit ? x.Bit < y.Bit : x.Fast < y.Fast;
                                   });
        n.Out[0] = it->Base + n.Out[0];
    }
    return layout;
}

} // namespace corvane
