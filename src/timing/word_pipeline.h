#pragma once
// Register placement of the FPGA target's word network. Every bit of a word comes from a
// tap sample, from the output of one adder instance, or is a constant; a word needed some
// register stages after it was made takes its sample bits older from the tap delay line
// and its adder bits from a register chain behind that adder, so that no signal is loaded
// into two register bits and no bit is held longer than its last reader needs it.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "params/design_parameters.h"
#include "synth/word_network.h"

namespace corvane {

// A run of bits of one word, least significant first.
struct WordSegment {
    enum class Kind : uint8_t { Zero, Constant, Tap, Sum };
    Kind Source = Kind::Zero;
    int32_t Index = 0;      // Tap: the tap; Sum: the adder word
    int Lo = 0;             // first bit of the source
    int Count = 0;          // bits of the run
    bool Replicate = false; // Count copies of bit Lo (a sign extension)
    uint64_t Bits = 0;      // Constant: the bits
};
using Segments = std::vector<WordSegment>;

// Bits lo..hi (inclusive) of a register; empty when hi < lo.
struct BitRange {
    int Lo = 0, Hi = -1;
    bool Empty() const { return Hi < Lo; }
    int Width() const { return Empty() ? 0 : Hi - Lo + 1; }
    void Cover(int lo, int hi) {
        if (Empty()) {
            Lo = lo;
            Hi = hi;
        } else {
            Lo = std::min(Lo, lo);
            Hi = std::max(Hi, hi);
        }
    }
};

class WordPipeline {
  public:
    WordPipeline(const DesignParameters& params, const WordNetwork& net);

    // The bits `from` .. from + count - 1 of an operand in the frame it is added in.
    Segments Slice(const WordOperand& o, int from, int count) const;
    const std::vector<uint8_t>& Live() const { return live_; }
    // The input samples from a tap read at `stage` back to the newest one (the tap delay
    // plus the latency less the register stages after the reader, in samples), at
    // decimation 1.
    int64_t TapDelay(int32_t tap, int64_t stage) const {
        return tap - tapBase_ + (stage - stageBase_);
    }
    // The same delay qN + r at decimation N, as the output periods q and the phase r (the
    // delay itself may exceed 64 bits).
    struct TapPlace {
        int64_t Period = 0;
        int64_t Phase = 0;
    };
    TapPlace TapAt(int32_t tap, int64_t stage) const;

    // Input samples from x[n] to the output showing y[n - Latency] (the trimmed leading
    // zero coefficients not counted), and the register stages of one output period each.
    __int128 Latency() const { return latency_; }
    int64_t Stages() const { return stages_; }
    bool AnyTapRead() const { return anyTapRead_; }
    // A registered output of plain bits (neither saturated nor convergent): its register
    // holds only adder output bits, each once; bits of a sample come from the delay line
    // one output period older and constant bits are wired, so that no register bit loads
    // what another one does.
    bool SplitOutput() const { return splitOutput_; }

    // The delay line. Decimation 1: register k (1..) holds the sample delayed k - 1 samples
    // past the newest, with the bits TapBits[k]. Decimation N: register (q, r) holds the
    // sample of delay qN + r (SlowBits[r][q]); FastBits[r] (1..N-1) the input-rate chain.
    std::vector<BitRange> TapBits;
    std::vector<std::vector<BitRange>> SlowBits;
    std::vector<BitRange> FastBits;
    // Per adder word: the bits of its output in register k of its chain (SumBits[u][k-1]).
    std::vector<std::vector<BitRange>> SumBits;

  private:
    template <class Visit> void ForEachRead(Visit visit) const;
    const Segments& WordBits(WordId id) const { return bits_[static_cast<size_t>(id)]; }

    const DesignParameters& p_;
    const WordNetwork& net_;
    int64_t decimation_ = 1;
    // The latency is stageBase_ periods of decimation_ samples less tapBase_ samples, the
    // base taken from the reads so that every read's delay is small numbers of each.
    int64_t stageBase_ = 0;
    int64_t tapBase_ = 0;
    __int128 latency_ = 0;
    int64_t stages_ = 0;
    bool anyTapRead_ = false;
    bool splitOutput_ = false;
    std::vector<uint8_t> live_;
    std::vector<Segments> bits_; // each word's stored bits, least significant first
};

} // namespace corvane
