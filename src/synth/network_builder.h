#pragma once
// Inside the network build: the builder that fills the bit heaps from the terms and
// reduces them with half and full adders. Its jobs live in their own files:
//   build_network.cpp    nodes, heaps and their reduction, the shared terms, the output
//   internal_strip.cpp   how many low columns of the final heap internal stripping drops
// (the run's set-up and the recoding and sharing of the terms: run_setup.cpp).

#include <array>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "synth/tap_sort.h"
#include "synth/terms.h"

namespace corvane::network_build {

using Int128 = __int128;

struct Range {
    int Width = 0;
    int64_t Common = 0;
};

// Identity of a bit source for merging and inverter sharing: an input bit is
// identified by its tap and bit number (all copies are the same signal), any other
// source by node and output.
struct SourceKey {
    bool Input = false;
    int64_t Number = 0; // input bit: tap; else node id
    uint8_t Bit = 0;    // input bit: bit number; else select
    bool operator==(const SourceKey&) const = default;
};

struct SourceKeyHash {
    size_t operator()(const SourceKey& k) const {
        uint64_t h = static_cast<uint64_t>(k.Number) * 0x9E3779B97F4A7C15ull;
        h ^= (static_cast<uint64_t>(k.Bit) << 1) | (k.Input ? 1u : 0u);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// One weighted column of a heap.
using Column = std::deque<BitRef>;
using Heap = std::array<Column, kColumns>;

// Dense per-tap weights with a list of the taps touched, so that resetting and
// summing cost what a build really uses.
class TapWeightAccumulator {
  public:
    explicit TapWeightAccumulator(int32_t taps)
        : weights_(static_cast<size_t>(taps), 0), touched_(static_cast<size_t>(taps), 0) {}
    void Add(int32_t tap, int64_t w) {
        auto i = static_cast<size_t>(tap);
        if (!touched_[i]) {
            touched_[i] = 1;
            list_.push_back(tap);
        }
        weights_[i] =
            static_cast<int64_t>(static_cast<uint64_t>(weights_[i]) + static_cast<uint64_t>(w));
    }
    void Clear() {
        for (int32_t t : list_) {
            weights_[static_cast<size_t>(t)] = 0;
            touched_[static_cast<size_t>(t)] = 0;
        }
        list_.clear();
    }
    // Sum of the positive weights and of the magnitudes of the negative ones.
    void Sums(Int128& positive, Int128& negative) const {
        positive = 0;
        negative = 0;
        for (int32_t t : list_) {
            const int64_t w = weights_[static_cast<size_t>(t)];
            if (w > 0) positive += w;
            if (w < 0) negative -= static_cast<Int128>(w);
        }
    }
    // The taps of nonzero weight, ascending.
    std::vector<std::pair<int32_t, int64_t>> Sparse() const {
        std::vector<int32_t> taps;
        taps.reserve(list_.size());
        for (int32_t t : list_)
            if (weights_[static_cast<size_t>(t)] != 0) taps.push_back(t);
        SortTaps(taps, weights_.size());
        std::vector<std::pair<int32_t, int64_t>> out;
        out.reserve(taps.size());
        for (int32_t t : taps) out.push_back({t, weights_[static_cast<size_t>(t)]});
        return out;
    }

  private:
    std::vector<int64_t> weights_;
    std::vector<uint8_t> touched_;
    std::vector<int32_t> list_;
};

class NetworkBuilder {
  public:
    NetworkBuilder(const DesignParameters& params, RunValues& values, CancelToken cancel)
        : p_(params), v_(values), cancel_(cancel), current_(values.Taps), negWeights_(values.Taps) {
    }

    Network Build();

  private:
    // Nodes.
    NodeId NewNode(NodeKind kind, bool numbered);
    NodeId NewUnlisted(const BitNode& node);
    NodeId CloneNode(NodeId node);
    BitNode& N(NodeId id) { return net_[id]; }

    // Resolution and identity.
    BitRef ResolveWires(BitRef ref) const;
    SourceKey KeyOf(BitRef source) const;
    SourceKey MergeKey(BitRef ref, bool& inverted) const;

    // Heap operations.
    void Append(Column& column, BitRef ref) { column.push_back(ref); }
    void MergeInsert(int c, Heap& heap, NodeId node);
    void InvertInto(bool addOne, Heap& heap, BitRef ref, int c);
    void AddTermBits(Term& term, int shift, bool negative);
    void ResetHeaps();

    // Reduction.
    Range ValueRange(const TapWeightAccumulator& weights, int64_t k, Int128 lowSlack = 0,
                     Int128 highSlack = 0) const;
    void ReduceColumn(Heap& heap, int c);
    void ReduceNegHeap(Int128 lowSlack = 0);
    void ReduceHeap(Int128 lowSlack = 0, Int128 highSlack = 0);
    void BuildSharedTerms();
    void BuildOutput();
    void LimitInternalStrip();
    template <class Visit> void ForEachFinalDigit(Visit visit);
    // Progress of the builds: every shared term, then every term of the final heap.
    void ReportBuilt(size_t builds) {
        const size_t total = 2 * terms_.size() - static_cast<size_t>(v_.Taps);
        cancel_.Report(RunPhase::Network, static_cast<double>(builds) / static_cast<double>(total));
    }
    void DropRange(Int128& low, Int128& high, int strip);

    const DesignParameters& p_;
    RunValues& v_;
    CancelToken cancel_;
    Network net_;
    std::vector<Term> terms_;
    Heap bitHeap_{};
    Heap negHeap_{};
    // The term being built: its weights and constant live here while it is built.
    TapWeightAccumulator current_;
    int64_t currentConstant_ = 0;
    uint64_t currentZeroColumns_ = 0;
    TapWeightAccumulator negWeights_;
    int64_t negConstant_ = 0;
    bool sharingPhase_ = true;
    std::unordered_map<SourceKey, NodeId, SourceKeyHash> inverters_; // newest V per source
    // Bits that each column of the final heap receives from positive and negative digits.
    bool columnBitsCounted_ = false;
    std::array<Int128, kColumns> positiveBits_{};
    std::array<Int128, kColumns> negativeBits_{};
};

// Calls visit(term, position, negative) for every digit that the final heap places.
template <class Visit> void NetworkBuilder::ForEachFinalDigit(Visit visit) {
    corvane::ForEachFinalDigit(terms_, cancel_, [&](size_t index, int position, bool negative) {
        visit(terms_[index], position, negative);
    });
}

} // namespace corvane::network_build
