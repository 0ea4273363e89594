#pragma once
// The asic module's emitter: walks the finished network and its register layout in the
// order of the module text and writes the Verilog module. It computes nothing that the
// run reports: the layout, the reset values and the cell counts come from the passes
// before it (timing/asic_layout.h, asic_reset_values.h, asic_cost.h).

#include <string>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "timing/asic_layout.h"
#include "verilog/asic_reset_values.h"
#include "verilog/text_emitter.h"

namespace corvane {

// The checks of the module's shape, made before its registers are laid out: the
// decimation, the names the text needs (`forText`) and the output's width. Returns
// false when the module has no output bits at all (it is then an empty module, and
// nothing is laid out or counted). Throws SynthesisError.
bool CheckAsicModule(const DesignParameters& params, const RunValues& values, bool forText);

// Appends the whole module to `text` or, with a `sink`, hands it to that in blocks of
// whole lines through `text` (left empty). `reset` holds the registers' reset values
// when the module has a reset and registers. Throws SynthesisError for names that would
// make the module text broken; RunCancelled when the token is set; whatever the sink
// throws.
void WriteAsicModule(const DesignParameters& params, const RunValues& values, const Network& net,
                     const AsicLayout& layout, const ResetConstants& reset, std::string& text,
                     CancelToken cancel = {}, TextSink sink = {});

} // namespace corvane
