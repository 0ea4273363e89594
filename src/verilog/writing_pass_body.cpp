// The module body's head: the comments that describe the filter, the input sign
// inverter and the register statements that the internal wiring built.

#include <algorithm>
#include <cmath>
#include <string>

#include "params/number_format.h"
#include "synth/build_network.h"
#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

void ModuleWriter::Body() {
    Line(Banner("MODULE BODY"));
    Empty();
    if (InputPresent()) {
        WriteFilterComments(out_, p_, v_,
                            "    // Decimation factor 1:" + Dec(N_) + ", max " + Dec(p_.MaxLevels) +
                                " logic levels (pipelining rule)");
        if (layout_.SignInverter) {
            const std::string sign = inputPortWidth_ >= 2
                                         ? p_.InputName + "[" + Dec(v_.InputWidth - 1) + "]"
                                         : p_.InputName;
            Line("    assign in_sign_n    = ~" + sign + ";");
            Empty();
        }
        FifoStatements();
    }
    if (layout_.PipelineBits > 0) {
        Line("    // " + Dec(layout_.PipelineBits) + "-bit pipelining register" +
             (N_ != 1 ? " running at the output sampling rate" : ""));
        Empty();
        PipelineStatement();
        Empty();
    }
}

} // namespace corvane::writing
