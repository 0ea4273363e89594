#pragma once
// The module of the FPGA target: the tap delay line, one instance of a small kept adder
// module per word-level adder, the registers between adder stages and the output stage.

#include <string>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "synth/word_network.h"
#include "timing/word_pipeline.h"
#include "verilog/fpga_layout.h"
#include "verilog/text_emitter.h"

namespace corvane {

// The checks of the module's shape, made before its registers are laid out: the
// decimation, the output's width and, for a text (`forText`), the names it needs and
// names that would clash with the module's own. Returns false when the module has no
// output bits (it is then an empty module, and nothing is laid out or counted). Throws
// SynthesisError.
bool CheckFpgaModule(const DesignParameters& params, const RunValues& values, bool forText);

// Appends the module to `text`: the emitter only, everything it writes comes from the
// network, its pipeline and the layout.
void WriteFpgaModule(const DesignParameters& params, const RunValues& values,
                     const WordNetwork& net, const WordPipeline& pipeline, const FpgaLayout& layout,
                     std::string& text, CancelToken cancel = {});

} // namespace corvane
