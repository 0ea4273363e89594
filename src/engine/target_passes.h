#pragma once
// The passes of one run, per target, in order; each reads what the earlier ones produced
// and hands on a result it does not change afterwards.
//
// asic:  set-up (SetUpRun) -> recode and share -> build the bit network -> index ->
//        timing (use and levels, stages, first FIFO mapping, output alignment) ->
//        shape checks -> register layout (second FIFO mapping, FIFO layout, pipeline
//        positions, adder numbers: AsicLayout) -> reset values -> cost -> latency ->
//        emit (Generate only)
// fpga:  set-up -> recode and share -> word networks at three operand steps, each with
//        its word pipeline, the cheapest kept -> shape and name checks -> register layout
//        (registers with their reset values, adder instances: FpgaLayout) -> cost and
//        FPGA estimate -> latency -> emit (Generate only)
//
// Calculate stops before the emitter: the counts and figures come from the layouts.

#include <string>

#include "engine/synthesis_run.h"
#include "params/design_parameters.h"
#include "synth/network.h"
#include "verilog/text_emitter.h"

namespace corvane {

// The asic target's passes after the set-up. `text` null: Calculate; otherwise the module
// is appended to it or, with a `sink`, handed to that in blocks. Fills the outcome's
// latency, stages and internal-strip figures; throws SynthesisError, RunCancelled or
// whatever the sink throws.
void AsicPasses(const DesignParameters& params, RunValues& values, CostCounters& counters,
                std::string* text, TextSink sink, const CancelToken& token, RunOutcome& outcome);

// The FPGA target's passes after the set-up: word-level adders over the shared terms.
// Exact sums: internal stripping leaves nothing out there. Fills the outcome's latency,
// stages and FPGA estimate.
void FpgaPasses(const DesignParameters& params, RunValues& values, CostCounters& counters,
                std::string* text, const CancelToken& token, RunOutcome& outcome);

} // namespace corvane
