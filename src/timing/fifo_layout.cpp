#include "timing/fifo_layout.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

void Check32(int64_t value, const char* what) {
    if (value > kMax32) throw SynthesisError(std::string("the ") + what + " exceeds 2^31 - 1 bits");
}

// The bases of both FIFOs' bits, from the per-bit fast maxima and the sorted pairs.
void PlacePairs(FifoLayout& layout, int inputWidth) {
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
}

} // namespace

FifoLayout LayOutFifos(const Network& net, const NetworkIndex& idx, RegisterPositions& positions,
                       int inputWidth, CancelToken cancel) {
    uint64_t steps = 0;
    FifoLayout layout;
    layout.FastMax.assign(static_cast<size_t>(inputWidth), -1);
    layout.FastBase.assign(static_cast<size_t>(inputWidth), 0);

    // The table is sparse over (bit, fast position): only pairs that a copy reads exist.
    int64_t used = 0;
    int64_t fastEnd = 0;  // one past the largest fast position
    bool outside = false; // a fast position no table could index
    for (NodeId id : idx.InputCopies) {
        cancel.Poll(++steps);
        const BitNode& n = net[id];
        if (!n.Used(0)) continue;
        const int64_t b = n.BitIndex;
        if (b >= inputWidth)
            throw SynthesisError("internal error: input bit beyond the input width");
        const int64_t fast = net.NumberOf(id);
        layout.FastMax[static_cast<size_t>(b)] =
            std::max(layout.FastMax[static_cast<size_t>(b)], fast);
        if (b == inputWidth - 1) layout.TopBitUsed = true;
        if (fast < 0 || fast >= kMax32)
            outside = true;
        else
            fastEnd = std::max(fastEnd, fast + 1);
        ++used;
    }
    // Fast positions lie below the decimation factor: when bits times positions is not
    // much more than the copies, a dense table orders the pairs and finds each copy's
    // base in linear time; otherwise sort the pairs.
    const bool dense =
        !outside && inputWidth > 0 && fastEnd <= (std::max<int64_t>(used, 4096) * 4) / inputWidth;
    if (dense) {
        const auto span = static_cast<size_t>(fastEnd);
        std::vector<int64_t> table(static_cast<size_t>(inputWidth) * span, -1);
        // Dense only when every fast position is below 2^31 - 1: none is wide here.
        auto cell = [&](const BitNode& n) -> int64_t& {
            return table[static_cast<size_t>(n.BitIndex) * span + static_cast<size_t>(n.Number)];
        };
        for (NodeId id : idx.InputCopies) {
            cancel.Poll(++steps);
            const BitNode& n = net[id];
            if (!n.Used(0)) continue;
            int64_t& stage = cell(n);
            stage = std::max(stage, positions.PendingCount({id, 0}));
        }
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i] < 0) continue;
            layout.Pairs.push_back(
                {static_cast<int64_t>(i / span), static_cast<int64_t>(i % span), table[i], 0});
        }
        PlacePairs(layout, inputWidth);
        for (const auto& p : layout.Pairs)
            table[static_cast<size_t>(p.Bit) * span + static_cast<size_t>(p.Fast)] = p.Base;
        for (NodeId id : idx.InputCopies) {
            cancel.Poll(++steps);
            const BitNode& n = net[id];
            if (!n.Used(0)) continue;
            // slow stage -> bit in fifo / slowfifo
            positions.Place({id, 0}, cell(n) + positions.PendingCount({id, 0}));
        }
        return layout;
    }

    layout.Pairs.reserve(static_cast<size_t>(used));
    for (NodeId id : idx.InputCopies) {
        cancel.Poll(++steps);
        const BitNode& n = net[id];
        if (n.Used(0))
            layout.Pairs.push_back(
                {n.BitIndex, net.NumberOf(id), positions.PendingCount({id, 0}), 0});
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
    PlacePairs(layout, inputWidth);

    for (NodeId id : idx.InputCopies) {
        cancel.Poll(++steps);
        const BitNode& n = net[id];
        if (!n.Used(0)) continue;
        const FifoLayout::Pair key{n.BitIndex, net.NumberOf(id), 0, 0};
        auto it = std::lower_bound(layout.Pairs.begin(), layout.Pairs.end(), key,
                                   [](const auto& x, const auto& y) {
                                       return x.Bit != y.Bit ? x.Bit < y.Bit : x.Fast < y.Fast;
                                   });
        // slow stage -> bit in fifo / slowfifo
        positions.Place({id, 0}, it->Base + positions.PendingCount({id, 0}));
    }
    return layout;
}

} // namespace corvane
