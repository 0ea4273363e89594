// The output stage: the output columns as one assignment, and the saturation logic
// with its overflow flags when MSBs are stripped by saturation.

#include <string>

#include "verilog/module_text.h"
#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

SaturationFlags ModuleWriter::Flags() const {
    SaturationFlags f;
    f.Limit = static_cast<int64_t>(v_.OutputTop) - (p_.OutputMixedSign ? 1 : 0);
    f.Positive = p_.MaxBits > f.Limit && (p_.OutputMixedSign || !p_.OutputSigned);
    f.Negative = p_.MinBits > f.Limit && (p_.OutputMixedSign || p_.OutputSigned);
    // A one-bit output of mixed sign is its sign bit alone: no flag is read.
    f.Written = f.Limit - p_.StripLsbs >= 1;
    return f;
}

void ModuleWriter::OutputStage() {
    const bool saturate = p_.StripMsbs > 0 && p_.SaturateOutput;
    const int64_t stripLsbs = p_.StripLsbs;
    const int64_t internalTop = v_.InternalTop;
    const int64_t internalWidth = v_.InternalWidth;
    const SaturationFlags flags = Flags();
    const int64_t satLimit = flags.Limit;
    const int64_t magnitude = satLimit - stripLsbs;
    const bool posFlag = flags.Positive;
    const bool negFlag = flags.Negative;

    if (OutputRegister()) costs_.OutputRegister(outputWidth_);
    const bool convergent = ConvergentRounding(p_);
    // The AND is written only where the output LSB has a bit to clear.
    if (convergent) costs_.TieDetection(stripLsbs + (OutputCell(net_, stripLsbs) ? 1 : 0));

    if (Writing() && convergent) {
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

    if (Writing()) {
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
    // Only flags that are written are counted: a one-bit output of mixed sign is the
    // sign bit alone and has none.
    costs_.Saturation(flags, p_.MinBits, p_.MaxBits, stripLsbs);
    if (!Writing()) return;

    const std::string signBit = "unsaturated[" + Dec(internalWidth - 1) + "]";
    // A flag tests the columns from the saturation limit up to the range's bit length:
    // one bit, or a reduction over several; with a sign column the sign takes part.
    auto flagTest = [&](int64_t bits, const char* reduction, const char* withSign) {
        std::string test = bits > satLimit + 1 ? std::string("(") + reduction + "unsaturated[" +
                                                     Dec(bits - stripLsbs - 1) + ":" +
                                                     Dec(satLimit - stripLsbs) + "])"
                                               : "unsaturated[" + Dec(satLimit - stripLsbs) + "]";
        if (p_.OutputMixedSign) test += withSign + signBit;
        return test;
    };
    if (negFlag && flags.Written) {
        Line("    assign maxneg_out_n = " + flagTest(p_.MinBits, "&", " | ~") + ";");
        Empty();
    }
    if (posFlag && flags.Written) {
        Line("    assign maxpos_out   = " + flagTest(p_.MaxBits, "|", " & ~") + ";");
        Empty();
    }
    std::string z;
    const bool bracket =
        magnitude >= 1 && p_.OutputMixedSign && p_.MaxBits > satLimit && p_.MinBits > satLimit;
    auto replicated = [&](const char* flag) {
        return magnitude >= 2 ? "{" + Dec(magnitude) + "{" + flag + "}}" : std::string(flag);
    };
    if (p_.OutputMixedSign) z += magnitude >= 1 ? "{" + signBit + "," : signBit;
    if (magnitude >= 1 && posFlag) z += replicated("maxpos_out") + " | ";
    if (bracket) z += "(";
    if (magnitude >= 1 && negFlag) z += replicated("maxneg_out_n") + " & ";
    if (magnitude >= 1)
        z += magnitude >= 2 ? "unsaturated[" + Dec(magnitude - 1) + ":0]"
                            : std::string("unsaturated[0]");
    if (bracket) z += ")";
    if (magnitude >= 1 && p_.OutputMixedSign) z += "}";
    std::string buf = "    assign " + (OutputRegister() ? std::string("nxt_out") : p_.OutputName);
    PadLine(buf, 23);
    Line(buf + " = " + z + ";");
    Empty();
}

} // namespace corvane::writing
