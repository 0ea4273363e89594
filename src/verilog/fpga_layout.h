#pragma once
// The register layout of the FPGA target's module: the pass after the word pipeline
// that fixes every register (the delay line as far as each bit is read, the chains
// behind the adders, the output register) with its bits, the value it loads and its
// reset value, the adder instances, and the output's bits when the output register
// holds adder bits only. The cost count and the writer read it and change nothing.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "synth/word_network.h"
#include "timing/word_pipeline.h"
#include "verilog/fpga_cost.h"

namespace corvane {

// A register: bits Lo..Hi of a signal, the value it loads and its reset value.
struct FpgaRegister {
    std::string Name;
    int Lo = 0, Hi = -1;
    std::string Next;
    uint64_t Reset = 0;
    int Width() const { return Hi - Lo + 1; }
};

// One output bit: a signal and its bit, or a constant ("1'b0", "1'b1") with bit -1.
using FpgaBit = std::pair<std::string, int>;

struct FpgaLayout {
    // The delay-line registers clocked at the input rate, and those at the output rate
    // (delay line and adder chains), in declaration order.
    std::vector<FpgaRegister> InputRate, OutputRate;
    // The output register (`out`, or `pipeline` when split): none, or one, clocked at the
    // output rate after the others.
    std::vector<FpgaRegister> Output;
    // The output register holds adder bits only (WordPipeline::SplitOutput): each output
    // bit's source, and the distinct adder bits that `pipeline` holds.
    bool Split = false;
    std::vector<FpgaBit> OutputBits;
    std::vector<FpgaBit> SplitSources;
    std::vector<AdderInstance> Adders; // every adder instance
    int64_t RegisterBits = 0;          // every flip-flop
    // Register bits that load an adder's or the output logic's bit which nothing else
    // reads: on iCE40 each shares a logic cell with the LUT that makes the bit.
    int64_t LutFedRegisterBits = 0;
    FpgaOutputLogic OutputLogic; // saturation and convergent rounding
};

// Lays out the module of a run whose output has bits (CheckFpgaModule). `outputReset`:
// the output port's bits after an all-zero input history.
FpgaLayout LayOutFpgaRegisters(const DesignParameters& params, const RunValues& values,
                               const WordNetwork& net, const WordPipeline& pipeline,
                               uint64_t outputReset);

// Adds the module's cells to `counters`: every flip-flop, and the adder bits as full
// adders (a three-input adder bit as two).
void CountFpgaCells(const DesignParameters& params, const FpgaLayout& layout,
                    CostCounters& counters);

// The names the layout and the writer share.
// Bits lo..hi of `name`: one index or a range.
std::string BitSelect(const std::string& name, int64_t lo, int64_t hi);
// The delay-line register that holds the sample of `tap` as the adders of `stage` read it.
std::string FpgaTapName(const WordPipeline& pipe, int64_t decimation, int32_t tap, int64_t stage);

} // namespace corvane
