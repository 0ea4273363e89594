#pragma once
// The module of the FPGA target: the tap delay line, one instance of a small kept adder
// module per word-level adder, the registers between adder stages and the output stage.

#include <cstdint>
#include <string>
#include <vector>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "synth/word_network.h"
#include "verilog/text_emitter.h"

namespace corvane {

struct FpgaTiming {
    // Input samples from x[n] to the output showing y[n - Latency] (the leading zero
    // coefficients not yet counted), and the register stages of one output period each.
    int64_t Latency = 0;
    int64_t Stages = 0;
    bool AnyTapRead = false;
};

// Where each tap word is taken from the delay line follows from the stages of its readers:
// a word read nearer the output is taken older instead of being delayed in a register.
FpgaTiming FpgaModuleTiming(const DesignParameters& params, const WordNetwork& net);

struct FpgaWriteResult {
    int64_t AdderBits = 0;
    int64_t RegisterBits = 0; // every flip-flop: delay line, adder stages, output register
    int64_t DelayLineBits = 0;
    int64_t StageBits = 0;
    std::vector<int> AdderWidths; // the bits of every adder instance
};

// Writes (text set) or only counts (text null) the module. `outputReset`: the output
// port's bits after an all-zero input history, the output register's reset value.
FpgaWriteResult WriteFpgaModule(const DesignParameters& params, const RunValues& values,
                                const WordNetwork& net, const FpgaTiming& timing,
                                uint64_t outputReset, CostCounters& counters, std::string* text,
                                CancelToken cancel = {});

} // namespace corvane
