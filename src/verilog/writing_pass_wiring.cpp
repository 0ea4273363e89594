// The internal wiring section: the declarations of the registers, their next values
// and every wire the cells and the output stage assign.

#include <string>
#include <vector>

#include "verilog/module_text.h"
#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

void ModuleWriter::Wiring() {
    // Registers and cell wires are declared only when there is an input; without one the module
    // has no clock.
    if (InputPresent()) {
        Line(Banner("INTERNAL WIRING"));
        Empty();
        if (layout_.SignInverter) Line("    wire                in_sign_n;");
        // Each register comes with its nxt_ wire. A one-bit register has no range, and padding to
        // 24 characters lines the names up.
        auto reg = [&](const std::string& name, int64_t width) {
            std::string range = width >= 2 ? "    [" + Dec(width - 1) + ":0]" : "";
            std::string buf = "    wire" + range;
            PadLine(buf, 24);
            Line(buf + "nxt_" + name + ";");
            buf = "    reg " + range;
            PadLine(buf, 24);
            Line(buf + name + ";");
            Empty();
        };
        if (fifos_.FastFifoBits > 0) reg("fastfifo", fifos_.FastFifoBits);
        // The name must match the one that FifoStatements and Clocked use for the same N_.
        if (fifos_.FifoBits > 0) reg(N_ == 1 ? "fifo" : "slowfifo", fifos_.FifoBits);
        if (layout_.PipelineBits > 0) reg("pipeline", layout_.PipelineBits);

        bool any = false;
        // One declaration per cell, straight into the text.
        const std::vector<NodeId>& list = net_.NodeList;
        for (size_t i = 0; i < list.size(); ++i) {
            Tick();
            PrefetchAhead(list, i);
            const BitNode& n = net_[list[i]];
            LineText line;
            // An inverter declares the inverted name of its input, the same name that Cells
            // assigns on its left side.
            if (n.Kind == NodeKind::Inverter && n.Used(0)) {
                line += "    wire                ";
                AppendSignalName(line, n.In[0], true);
            } else if (n.IsAdder() && n.AnyUsed()) {
                // The wire is two bits wide when both adder outputs are used, which is when
                // PipelineStatement selects one bit of it.
                line +=
                    n.BothUsed() ? "    wire    [1:0]       sum" : "    wire                sum";
                line.AppendNumber(n.Number);
            } else {
                continue;
            }
            line += ';';
            out_.Append(line.View());
            out_.EndLine();
            any = true;
        }
        if (any) Empty();
    }

    // This is the same condition as saturation in OutputStage, which then assigns unsaturated
    // instead of the output.
    if (p_.StripMsbs > 0 && p_.SaturateOutput) {
        const int64_t internalWidth = v_.InternalWidth;
        std::string buf = "    wire";
        if (internalWidth >= 2) buf += "    [" + Dec(internalWidth - 1) + ":0]";
        PadLine(buf, 24);
        Line(buf + "unsaturated;");
        const SaturationFlags flags = Flags();
        if (flags.Negative && flags.Written) Line("    wire                maxneg_out_n;");
        if (flags.Positive && flags.Written) Line("    wire                maxpos_out;");
        Empty();
    }
    // OutputStage assigns lsb_tie under the same condition.
    if (ConvergentRounding(p_)) {
        Line("    wire                lsb_tie;");
        Empty();
    }
    if (OutputRegister()) {
        std::string range = outputWidth_ >= 2 ? "    [" + Dec(outputWidth_ - 1) + ":0]" : "";
        // Padding the range to 16 after "    wire" puts nxt_out at column 24; with one bit the
        // range is 16 spaces.
        PadLine(range, 16);
        Line("    wire" + range + "nxt_out;");
        // Declared in the port list already when the declarations stand there.
        if (!p_.PortDeclsInList) Line("    reg " + range + p_.OutputName + ";");
        Empty();
    }
}

} // namespace corvane::writing
