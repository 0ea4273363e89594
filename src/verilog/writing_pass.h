#pragma once
// The writing pass: walks the finished network in the order of the module text, makes
// the cell counts and the register bookkeeping on the way and, for Generate, produces
// the text of the Verilog module.

#include <cstdint>
#include <string>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "timing/network_walk.h"
#include "verilog/text_emitter.h"

namespace corvane {

struct WritingResult {
    __int128 CommonDelay = 0; // input samples dropped by the second FIFO mapping
    int64_t FastFifoBits = 0;
    int64_t FifoBits = 0;
    int64_t PipelineBits = 0;
};

// Runs every section. `text` null: Calculate (counts only); otherwise the whole module
// is appended to it or, with a `sink`, handed to that in blocks of whole lines through
// `text` (left empty). Throws SynthesisError for limits and for names that would make
// the module text broken; RunCancelled when the token is set; whatever the sink throws.
WritingResult WritingPass(const DesignParameters& params, RunValues& values, Network& net,
                          const NetworkIndex& idx, CostCounters& counters, std::string* text,
                          CancelToken cancel = {}, TextSink sink = {});

} // namespace corvane
