#pragma once
// The asic module's second emitter: the same bit-level network, register layout and
// reset values as the Verilog writer (verilog/writing_pass.h), written as one VHDL-93
// design unit. It computes nothing the run reports and names every signal as the
// Verilog text does, with VHDL's "(i)" for "[i]".

#include <string>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "timing/asic_layout.h"
#include "verilog/asic_reset_values.h"
#include "verilog/text_emitter.h"

namespace corvane {

// Appends the whole VHDL module to `text` or, with a `sink`, hands it on in blocks of
// whole lines (see WriteAsicModule). Throws RunCancelled when the token is set;
// whatever the sink throws.
void WriteAsicVhdl(const DesignParameters& params, const RunValues& values, const Network& net,
                   const AsicLayout& layout, const ResetConstants& reset, std::string& text,
                   CancelToken cancel = {}, TextSink sink = {});

} // namespace corvane
