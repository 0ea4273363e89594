#pragma once
// What each part of the asic module costs, in cells and activity (charged by the cost
// pass, asic_cost.h), and the adder functions and saturation flags the writer and the
// cost share.

#include <cstdint>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "timing/fifo_layout.h"

namespace corvane::writing {

// The function an adder cell is written with: both outputs, or only its sum (_S) or
// only its carry (_C) used.
enum AdderFunction : int { kHA = 0, kFA, kHA_S, kFA_S, kHA_C, kFA_C, kFunctionCount };

inline AdderFunction FunctionOf(const BitNode& n) {
    const bool fa = n.Kind == NodeKind::FullAdder;
    if (n.BothUsed()) return fa ? kFA : kHA;
    if (n.Used(0)) return fa ? kFA_S : kHA_S;
    return fa ? kFA_C : kHA_C;
}

// The overflow flags of a saturated output.
struct SaturationFlags {
    int64_t Limit = 0;     // columns from here up must agree with the sign
    bool Positive = false; // maxpos_out detects a positive overflow
    bool Negative = false; // maxneg_out_n detects a negative overflow
    bool Written = false;  // the flags are used: the output has magnitude bits
};

class ModuleCosts {
  public:
    ModuleCosts(CostCounters& counters, int64_t decimation) : counters_(counters), N_(decimation) {}

    // The FIFO registers: `fastfifo` is clocked at the input rate, N times per output.
    void Fifos(const FifoLayout& layout) {
        counters_.AddAtInputRate(kFlipFlop, layout.FastFifoBits, N_);
        counters_.Add(kFlipFlop, layout.FifoBits, layout.FifoBits);
    }
    // `in_sign_n`, at the input rate.
    void SignInverter() { counters_.AddAtInputRate(kInverter, 1, N_); }
    void PipelineRegister(int64_t bits) { counters_.Add(kFlipFlop, bits, bits); }
    // A listed, used Inverter or adder of the network.
    void Cell(const BitNode& n) {
        if (n.Kind == NodeKind::Inverter) {
            counters_.Add(kInverter, 1, 1);
            return;
        }
        switch (FunctionOf(n)) {
        case kHA_S:
        case kHA_C:
            counters_.Add(kHalfAdderHalf, 1, 1);
            break;
        case kFA_S:
        case kFA_C:
        case kHA:
            counters_.Add(kHalfAdderHalf, 2, 2);
            break;
        case kFA:
            counters_.Add(kFullAdder, 1, 1);
            break;
        default:
            break;
        }
    }
    // Convergent rounding: a NOR over the stripped columns and the AND that clears the
    // output LSB, half a half adder per column they read.
    void TieDetection(int64_t columns) { counters_.Add(kHalfAdderHalf, columns, columns); }
    // The separate output register after the saturation logic.
    void OutputRegister(int64_t width) { counters_.Add(kFlipFlop, width, width); }
    // The overflow detection: per flag that is written, half a half adder for each kept
    // column below the bit length of the range it detects.
    void Saturation(const SaturationFlags& flags, int64_t minBits, int64_t maxBits,
                    int64_t stripLsbs) {
        if (flags.Negative && flags.Written)
            counters_.Add(kHalfAdderHalf, minBits - stripLsbs, minBits - stripLsbs);
        if (flags.Positive && flags.Written)
            counters_.Add(kHalfAdderHalf, maxBits - stripLsbs, maxBits - stripLsbs);
    }

  private:
    CostCounters& counters_;
    int64_t N_;
};

} // namespace corvane::writing
