#pragma once
// The bit-level network that the synthesis builds and the timing phases and the
// writer walk. Nodes live in one arena (creation order); references are indices.

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "synth/large_array.h"
#include "synth/run_progress.h"

namespace corvane {

enum class NodeKind : uint8_t {
    InputBit = 0,
    Wire = 1,
    Inverter = 2,
    HalfAdder = 3,
    FullAdder = 4
};

using NodeId = int32_t;
inline constexpr NodeId kNoNode = -1;

// One output of a node: Select 0 is the sum (or only output), 1 the carry.
// A reference to no node is the constant 1. Packed (5 bytes): three of them sit in
// every node, and the node arena is the bulk of a large run's memory.
struct __attribute__((packed)) BitRef {
    NodeId Node = kNoNode;
    uint8_t Select = 0;

    bool IsConstant() const { return Node == kNoNode; }
    bool operator==(const BitRef&) const = default;
};

// The node's Number field holds 32 bits. Adder numbers, term indices and tap delays stay
// below 2^31 (NodeId and the tap count bound them), but an input copy's fast position
// (its delay within an output period, below a decimation factor of up to 2^63) may not:
// such a value is kept in Network::Wide and the field holds kWideField.
inline constexpr int32_t kWideField = INT32_MIN;

// The level of a node whose level is not known (yet): every node but the InputBits on
// entry to the level computation, and a Wire that feeds no cell.
inline constexpr int32_t kLevelUnknown = -1;
// The deepest level a node can hold. Levels grow with the logarithm of a heap's height
// and with the carry chains of at most 64 columns, once per nesting of shared terms
// (fewer digits at each step), so a real network stays thousands of levels below it;
// the level computation refuses a deeper one rather than let the field wrap.
inline constexpr int32_t kMaxLevel = (int32_t{1} << 23) - 1;

// The fields are ordered so that the record takes 32 bytes: a large run holds
// millions of them. What the later phases find out about a node's outputs (stage
// counts, register positions) lives in arrays of their own (timing/output_values.h).
struct BitNode {
    // Adders: serial number, renumbered in list order by the register layout (only those
    // with a used output). InputBit: tap delay; after the FIFO mapping, the fast position
    // (delay within an output period). Result wire of a shared term: the term's index.
    // Others: 0. Read and written through Network::NumberOf / SetNumber wherever it may
    // be wide (see kWideField).
    int32_t Number = 0;
    std::array<BitRef, 3> In{};
    // Chains of InputBit and Wire nodes: the bit number or result column (below 64).
    uint8_t BitIndex : 6 = 0;
    // Which outputs the kept output bits need (bit 0 the sum or only output, bit 1 the
    // carry): none until the use marking, which alone sets them.
    uint8_t UseMask : 2 = 0;
    // The next bit of the term and the next copy of this node.
    NodeId NextBit = kNoNode;
    NodeId NextClone = kNoNode;
    // Logic level: adder cells on the longest path from the input samples (kLevelUnknown
    // until computed; a Wire copy takes its consumer's). 24 bits (see kMaxLevel), which
    // leaves the kind a byte of the same word.
    int32_t Level : 24 = kLevelUnknown;
    NodeKind Kind : 8 = NodeKind::Wire;

    bool IsAdder() const { return Kind == NodeKind::HalfAdder || Kind == NodeKind::FullAdder; }
    bool Used(int select) const { return ((UseMask >> select) & 1u) != 0; }
    void MarkUsed(int select) { UseMask = static_cast<uint8_t>(UseMask | (1u << select)); }
    bool AnyUsed() const { return Used(0) || Used(1); }
    bool BothUsed() const { return Used(0) && Used(1); }
    int OperandCount() const {
        switch (Kind) {
        case NodeKind::Wire:
        case NodeKind::Inverter:
            return 1;
        case NodeKind::HalfAdder:
            return 2;
        case NodeKind::FullAdder:
            return 3;
        default:
            return 0;
        }
    }
};

static_assert(sizeof(BitNode) == 32, "the node record grew");

inline constexpr int kColumns = 64;

struct Network {
    LargeArray<BitNode> Nodes;       // every node (listed, clones, chain members), creation order
    std::vector<NodeId> NodeList;    // the nodes made by the node constructor, creation order
    std::vector<NodeId> InputChains; // first InputBit of each tap that has bits, newest first
    // The reduced heap of the filter output: column c holds bit c (empty = 0,
    // a constant reference = 1). Columns below InternalTop hold at most one cell.
    std::array<std::vector<BitRef>, kColumns> Output;
    int64_t AdderCount = 0;

    // The values of Number fields that hold kWideField, by node.
    std::unordered_map<uint64_t, int64_t> Wide;

    BitNode& operator[](NodeId id) { return Nodes[static_cast<size_t>(id)]; }
    const BitNode& operator[](NodeId id) const { return Nodes[static_cast<size_t>(id)]; }

    int64_t NumberOf(NodeId id) const {
        const int32_t field = (*this)[id].Number;
        if (field == kWideField) [[unlikely]]
            return WideValue(WideKey(id));
        return field;
    }
    void SetNumber(NodeId id, int64_t value) { Store((*this)[id].Number, WideKey(id), value); }

  private:
    static uint64_t WideKey(NodeId id) { return static_cast<uint64_t>(static_cast<uint32_t>(id)); }
    void Store(int32_t& field, uint64_t key, int64_t value) {
        if (value > INT32_MIN && value <= INT32_MAX) [[likely]]
            field = static_cast<int32_t>(value);
        else
            StoreWide(field, key, value);
    }
    [[gnu::cold, gnu::noinline]] int64_t WideValue(uint64_t key) const { return Wide.at(key); }
    [[gnu::cold, gnu::noinline]] void StoreWide(int32_t& field, uint64_t key, int64_t value) {
        field = kWideField;
        Wide[key] = value;
    }
};

// Run-wide values computed by the set-up and used by the later phases.
struct RunValues {
    int32_t Taps = 0;
    int32_t FirstTap = 0;
    int32_t TermCount = 0;
    uint8_t InputWidth = 0;
    bool InputSignInverted = false;
    int64_t InputLow = 0;
    int64_t InputHigh = 0;
    int64_t InputOffset = 0;
    int64_t RoundingConstant = 0;
    int64_t TotalConstant = 0;
    uint8_t OutputTop = 0;
    uint8_t InternalTop = 0;
    uint8_t InternalWidth = 0;
    bool RegisteredSaturation = false;
    uint8_t InternalStrip = 0;
    // What internal stripping adds to the total constant to centre its error, and the
    // largest error that can remain (in full-precision units, either sign).
    int64_t InternalStripCentre = 0;
    int64_t InternalStripError = 0;
    // Width and common high part of the final output range (what the reduced
    // columns hold below the width, and what the columns above it carry).
    uint8_t OutputRangeWidth = 0;
    int64_t OutputCommon = 0;
};

// An internal limit or range error: the run ends without completing.
class SynthesisError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A run stopped from outside (the window closing).
class RunCancelled : public std::runtime_error {
  public:
    RunCancelled() : std::runtime_error("run cancelled") {}
};

// Cooperative cancellation: phases call Check() between units of work, and Report()
// where they know how far they are.
struct CancelToken {
    const std::atomic<bool>* Flag = nullptr;
    ProgressMeter* Progress = nullptr;
    void Check() const {
        if (Flag && Flag->load(std::memory_order_relaxed)) throw RunCancelled();
    }
    // For long loops: checks at every 65,536th step.
    void Poll(uint64_t step) const {
        if ((step & 0xFFFF) == 0) Check();
    }
    void Report(RunPhase phase, double fraction) const {
        Check();
        if (Progress) Progress->Report(phase, fraction);
    }
};

} // namespace corvane
