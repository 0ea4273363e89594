#pragma once
// What a generated module must compute, worked out from the design parameters alone:
// the sum of coefficients times samples in 128-bit integers, the additive and DC
// terms, the rounding constant, the stripping of LSBs and MSBs and how the output port
// is read. It never looks at the bit-level network, so a testbench built from it checks
// the network rather than repeating it.

#include <cstdint>
#include <vector>

#include "params/design_parameters.h"

namespace corvane {

using Int128 = __int128;

// How the output port's bits are read: plain binary, two's complement, or, for an
// output that is never positive, the bits less 2^width (the constant sign bit is not
// part of the port).
enum class OutputCoding { Unsigned, TwosComplement, NegativeOnly };

class ReferenceModel {
  public:
    explicit ReferenceModel(const DesignParameters& params);

    int OutputWidth() const { return outputWidth_; }
    OutputCoding Coding() const { return coding_; }
    // Stripped MSBs that wrap: the port is then only defined modulo 2^width.
    bool Wraps() const { return stripMsbs_ > 0 && !saturate_; }
    // The module has clock and sample ports only when some sample bit varies and some
    // coefficient is non-zero.
    bool HasInputPort() const;
    const std::vector<int64_t>& Coefficients() const { return coefficients_; }
    int64_t InputLow() const { return inputLow_; }
    int64_t InputHigh() const { return inputHigh_; }
    // The sample that the past before the first one stands for after a reset: 0, or the
    // in-range value nearest to 0.
    int64_t HistorySample() const { return history_; }
    int64_t StrippedLsbs() const { return stripLsbs_; }
    // Round half to even (with stripped LSBs).
    bool Convergent() const { return convergent_; }

    // Σ c[i]·x[m-i] over every tap; samples before x[0] are the history sample. A sample
    // after the last one throws std::logic_error, or with `restAfterLast` stands for the
    // history sample too: a module with a negative latency shows outputs whose newest
    // taps cannot change them, so any in-range value gives the same output.
    Int128 FilterSum(const std::vector<int64_t>& samples, int64_t m,
                     bool restAfterLast = false) const;
    // The filter sum plus the additive term, the DC term and the rounding constant.
    Int128 FullPrecision(Int128 filterSum) const;
    // The value the port represents: the stripped LSBs dropped (floor; with convergent
    // rounding the nearest, a tie to even), then the stripped MSBs saturated or wrapped.
    Int128 PortValue(Int128 fullPrecision) const;
    Int128 Lowest() const;
    Int128 Highest() const;
    // The port's bit pattern for a represented value, and back.
    uint64_t Bits(Int128 value) const;
    Int128 ValueOf(uint64_t bits) const;

  private:
    std::vector<int64_t> coefficients_;
    int64_t offset_ = 0; // additive term, DC term and rounding constant
    int64_t stripLsbs_ = 0;
    int64_t stripMsbs_ = 0;
    bool saturate_ = false;
    bool convergent_ = false; // round half to even instead of half up
    int outputWidth_ = 0;
    OutputCoding coding_ = OutputCoding::Unsigned;
    int64_t inputLow_ = 0;
    int64_t inputHigh_ = 0;
    int64_t history_ = 0;
};

// The stimulus and the expected outputs of one module. Input sample n is taken at the
// n-th enabled clock edge; outputs are taken at the samples n with
// n mod Decimation == OutputPhase, where the port shows y[n - Latency].
struct ExpectedOutput {
    int64_t Sample = 0; // the input sample whose edge produced the output
    Int128 Value = 0;
    uint64_t Bits = 0;
};

// A stretch of the stimulus from a reset (the first: from the start): the port shows
// the reset value until the run's first output edge; its outputs come at its own
// samples s (counted from Start) with s mod Decimation == Phase, and show y[s - Latency]
// of a filter that has seen only the history sample before the run.
struct TestRun {
    int64_t Start = 0;       // its first sample in Samples
    int64_t Phase = 0;       // output phase
    int64_t FirstOutput = 0; // its first output in Outputs
};

struct TestVectors {
    std::vector<int64_t> Samples;
    std::vector<ExpectedOutput> Outputs;
    std::vector<TestRun> Runs; // at least the first
    int64_t Decimation = 1;
    int64_t OutputPhase = 0; // the first run's
    int64_t Latency = 0;
    // Outputs before this index are not compared: without a reset, the registers hold
    // unknown values until every tap has seen a real sample.
    int64_t CheckFrom = 0;
    // Largest allowed deviation in output LSBs (internal stripping); 0: exact.
    int64_t ToleranceLsb = 0;
};

// An impulse of the largest magnitude (once for each decimation phase, so every
// coefficient comes back), a step, windows that give the largest and the smallest
// sum, alternating extremes, the walking-one and walking-zero patterns of the input
// port with the range ends (laid out so that every tap meets each of them at an output),
// runs of extremes of every length up to the filter's, then random in-range samples,
// two in three of the outputs there steered to just below or just onto a step of the
// stripped LSBs (where an error in a low bit shows) or, with convergent rounding, onto
// the patterns of the stripped columns that a tie detector tells apart; `count` in all.
// Each part has a share, so a long filter or a large decimation still meets every part,
// and the work stays in proportion to `count` for every decimation. The same parameters
// always give the same samples.
std::vector<int64_t> MakeStimulus(const ReferenceModel& model, const DesignParameters& params,
                                  int64_t count, int64_t latency, int64_t outputPhase);

// The stimulus with its expected outputs, `count` samples in all. `hasReset`: outputs
// are compared from the first one after the reset; otherwise from the first whose taps
// all see real samples. The first run has its output edges at every N-th sample from
// sample N - 1. With `resetRuns` and a reset, further runs, each after a reset of its
// own, take up to half of the samples: one for each output phase 0..N-2 (decimation
// N > 1; 16 spread phases beyond N = 17) or one run of phase 0 (N = 1), each of random
// samples steered as above, until the reset state has left the filter.
TestVectors MakeTestVectors(const DesignParameters& params, int64_t latency, int64_t toleranceLsb,
                            int64_t count, bool hasReset, bool resetRuns = false);

// The port bits of y[N(i+1) - 1] for every i with N(i+1) <= the sample count: the
// filter's output for the samples up to that one taken as one stream after the history
// sample, as a designer's own model computes it (no latency).
std::vector<uint64_t> StreamOutputBits(const DesignParameters& params,
                                       const std::vector<int64_t>& samples);

// The port bits the reset leaves until the first output edge: the filter over a history
// of the history sample only.
uint64_t RestOutputBits(const ReferenceModel& model);

} // namespace corvane
