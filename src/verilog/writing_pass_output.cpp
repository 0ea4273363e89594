// The output stage: the output columns as one assignment, and the saturation logic
// with its overflow flags when MSBs are stripped by saturation.

#include <string>

#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

SaturationFlags ModuleWriter::Flags() const {
    return OutputSaturationFlags(p_, v_);
}

void ModuleWriter::OutputStage() {
    const bool saturate = p_.StripMsbs > 0 && p_.SaturateOutput;
    const int64_t stripLsbs = p_.StripLsbs;
    const int64_t internalTop = v_.InternalTop;
    const int64_t internalWidth = v_.InternalWidth;

    const bool convergent = ConvergentRounding(p_);
    if (convergent) {
        // The rounding half is already in the sum, so a tie leaves the stripped columns
        // all zero; the result is then odd by one and its LSB is cleared.
        Line("    // Convergent rounding: a tie of the stripped LSBs rounds to even");
        Empty();
        std::string head = "    assign lsb_tie";
        PadLine(head, 23);
        head += " = ~|";
        ConcatText stmt(head, stripLsbs > 1, out_.LineEnd());
        stmt.Add("", 2); // the reduction operator
        for (int64_t c = stripLsbs - 1; c >= 0; --c) {
            const BitRef* cell = OutputCell(net_, static_cast<int>(c));
            std::string item = !cell ? "1'b0" : SignalName(*cell, false);
            item += c > 0 ? "," : (stripLsbs > 1 ? "};" : ";");
            stmt.Add(item);
        }
        Line(stmt.Text());
        Empty();
    }

    {
        Line("    // Final output of the FIR filter");
        Empty();
        std::string head = "    assign " + (saturate ? std::string("unsaturated") : p_.OutputName);
        PadLine(head, 23);
        head += " = ";
        const bool braces = internalWidth > 1;
        ConcatText stmt(head, braces, out_.LineEnd());
        for (int64_t c = internalTop - 1; c >= stripLsbs; --c) {
            const BitRef* cell = OutputCell(net_, static_cast<int>(c));
            std::string item = !cell ? "1'b0" : SignalName(*cell, false);
            if (convergent && c == stripLsbs && cell)
                item = cell->IsConstant() ? "~lsb_tie" : "(" + item + " & ~lsb_tie)";
            item += c > stripLsbs ? "," : (braces ? "};" : ";");
            stmt.Add(item);
        }
        Line(stmt.Text());
        Empty();
    }

    if (!saturate) return;
    WriteSaturation(out_, p_, v_, OutputRegister());
}

} // namespace corvane::writing
