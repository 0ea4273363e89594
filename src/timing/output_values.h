#pragma once
// The values the timing phases and the register layout find out about each node output,
// in arrays beside the node arena, each owned by the phase that writes it:
//   StageCounts        stage placement and output alignment: how many pipelining stages
//                      a used output passes (0: none); the FIFO mapping turns an input
//                      copy's count into its slow FIFO stage;
//   RegisterPositions  register layout: the register bit that holds a used output (a bit
//                      of `fifo` / `slowfifo` for an input copy, of `pipeline` for any
//                      other signal), or kCombinational.
// The layout takes the counts' storage over and replaces each count by its position, so
// that the two never take memory at once: a large run holds millions of outputs.

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "synth/large_array.h"
#include "synth/network.h"

namespace corvane {

// A value per node output in 32 bits; the rare value beyond them (a stage count or a
// slow stage only while a large decimation splits a delay, a bit of a `pipeline`
// register of 2^31 bits or more) is kept in a side table.
class OutputValues {
  public:
    OutputValues() = default;
    OutputValues(size_t nodes, int32_t value) : values_(nodes, {value, value}) {}

    int64_t Get(BitRef r) const {
        const int32_t field = Field(r);
        if (field == kWide) [[unlikely]]
            return WideValue(Key(r));
        return field;
    }
    void Set(BitRef r, int64_t value) {
        int32_t& field = values_[static_cast<size_t>(r.Node)][r.Select];
        if (value > INT32_MIN && value <= INT32_MAX) [[likely]]
            field = static_cast<int32_t>(value);
        else
            StoreWide(field, Key(r), value);
    }
    // The 32-bit field of a value known to stay narrow (a stage count).
    int32_t& Narrow(BitRef r) { return values_[static_cast<size_t>(r.Node)][r.Select]; }
    int32_t Field(BitRef r) const { return values_[static_cast<size_t>(r.Node)][r.Select]; }
    size_t Nodes() const { return values_.size(); }

  private:
    static constexpr int32_t kWide = kWideField;
    static uint64_t Key(BitRef r) {
        return static_cast<uint64_t>(static_cast<uint32_t>(r.Node)) << 1 | r.Select;
    }
    [[gnu::cold, gnu::noinline]] int64_t WideValue(uint64_t key) const { return wide_.at(key); }
    [[gnu::cold, gnu::noinline]] void StoreWide(int32_t& field, uint64_t key, int64_t value) {
        field = kWide;
        wide_[key] = value;
    }

    LargeArray<std::array<int32_t, 2>> values_;
    std::unordered_map<uint64_t, int64_t> wide_;
};

// Stages passed per used output (see above); 0 for every output until counted.
class StageCounts {
  public:
    StageCounts() = default;
    explicit StageCounts(size_t nodes) : values_(nodes, 0) {}

    int64_t Of(BitRef r) const { return values_.Get(r); }
    void Set(BitRef r, int64_t count) { values_.Set(r, count); }
    // A count below kMaxLevel: the field itself (stage placement and alignment).
    int32_t& Narrow(BitRef r) { return values_.Narrow(r); }
    int32_t Field(BitRef r) const { return values_.Field(r); }
    bool Empty() const { return values_.Nodes() == 0; }

  private:
    friend class RegisterPositions;
    OutputValues values_;
};

// The register bit of each used output (see above).
class RegisterPositions {
  public:
    // A used output that no register holds: it is taken combinationally.
    static constexpr int64_t kCombinational = -2;

    RegisterPositions() = default;
    // Takes over the counts' storage: each output holds its count until the layout
    // replaces it by its position (PendingCount, then Place, once per output).
    explicit RegisterPositions(StageCounts&& counts) : values_(std::move(counts.values_)) {}

    int64_t Of(BitRef r) const { return values_.Get(r); }
    bool Registered(BitRef r) const { return Of(r) >= 0; }

    int64_t PendingCount(BitRef r) const { return values_.Get(r); }
    // A count known to stay narrow: its field.
    int32_t PendingField(BitRef r) const { return values_.Field(r); }
    void Place(BitRef r, int64_t position) { values_.Set(r, position); }

  private:
    OutputValues values_;
};

} // namespace corvane
