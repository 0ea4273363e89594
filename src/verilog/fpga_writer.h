#pragma once
// The module of the FPGA target: the tap delay line, one instance of a small kept adder
// module per word-level adder, the registers between adder stages and the output stage.

#include <cstdint>
#include <string>
#include <vector>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "synth/word_network.h"
#include "timing/word_pipeline.h"
#include "verilog/fpga_cost.h"
#include "verilog/text_emitter.h"

namespace corvane {

struct FpgaWriteResult {
    int64_t RegisterBits = 0;          // every flip-flop: delay line, adder chains, output register
    std::vector<AdderInstance> Adders; // every adder instance
};

// Writes (text set) or only counts (text null) the module. `outputReset`: the output
// port's bits after an all-zero input history, the output register's reset value.
FpgaWriteResult WriteFpgaModule(const DesignParameters& params, const RunValues& values,
                                const WordNetwork& net, const WordPipeline& pipeline,
                                uint64_t outputReset, CostCounters& counters, std::string* text,
                                CancelToken cancel = {});

} // namespace corvane
