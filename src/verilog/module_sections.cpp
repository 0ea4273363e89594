// Pieces of the module text that every target writes alike: the head, the port
// section, the comments that describe the filter and the saturation logic.

#include "verilog/module_sections.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "params/number_format.h"
#include "synth/build_network.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"

namespace corvane {

namespace {

// A bound shown with four significant digits, rounded up so that it stays a bound.
double RoundUp4(double bound) {
    // A bound that is zero, negative or NaN is returned unchanged, since the negated comparison is
    // also true for NaN and the logarithm below needs a positive value.
    if (!(bound > 0.0)) return bound;
    // The unit is one in the fourth significant digit. For 0.012345 the floor of log10 is -2, so
    // the unit is 1e-5 and ceil(1234.5) * 1e-5 gives 0.01235.
    const double unit = std::pow(10.0, std::floor(std::log10(bound)) - 3);
    double shown = std::ceil(bound / unit) * unit;
    // The product can round to just below the bound in floating point, so one more unit keeps the
    // shown value an upper bound.
    if (shown < bound) shown += unit;
    return shown;
}

} // namespace

bool WriteModuleHead(TextEmitter& out, const DesignParameters& p, bool hasOutput) {
    // Behind the AXI4-Stream wrapper the filter is a module of its own.
    const std::string head =
        "module " + ModuleNameOf(p) + (p.Interface == ModuleInterface::Axis ? "_core" : "");
    // Returning false tells the caller that the module is already complete, so no port section or
    // body may follow it.
    if (!hasOutput) {
        out.Line(head + ";");
        out.Line("endmodule");
        return false;
    }
    out.Line(head + "(");
    out.Empty();
    out.Line(Banner("PORT LIST"));
    out.Empty();
    return true;
}

std::string PortListEntry(bool inList, const char* direction, int64_t width,
                          const std::string& name) {
    // Without the declarations in the list, the entry is the three spaces and the separating space
    // before the name, which indents it by four like the control ports.
    std::string buf = "   ";
    if (inList) {
        buf += direction;
        // For example, " input wire " with width 8 gives "    input wire [7:0]" (20 characters),
        // padded to 23, so the name starts at column 24. PadLine never cuts, so a longer range
        // pushes the name to the right.
        buf += RangeText(width);
        PadLine(buf, 23);
    }
    return buf + " " + name;
}

std::string PortDeclaration(const char* direction, int64_t width, const std::string& name) {
    // "input   " and "output  " are both 8 characters, so "    input   [7:0]" is padded to 24 and
    // the name lines up with the 24-character control declarations in WritePortSection.
    std::string buf = std::string("    ") + direction + RangeText(width);
    PadLine(buf, 24);
    return buf + name + ";";
}

void WritePortSection(TextEmitter& out, const DesignParameters& p, bool inputPresent,
                      bool outputRegister, int inputPortWidth, int64_t outputWidth) {
    // The ports are listed in a fixed order: reset, clock, input-rate enable, output-rate enable,
    // input data, then output. The output always comes last, so it is the only entry without a
    // trailing comma before ");".
    const bool inList = p.PortDeclsInList;
    auto control = [&](const std::string& name) {
        // The 20-character prefix after four spaces puts control names at column 24, the same
        // column as the data names from PortListEntry.
        out.Line("    " + std::string(inList ? "input wire          " : "") + name + ",");
    };
    // With the declarations in the list, a registered output must be declared a reg
    // there: a net port cannot be redeclared as a register later.
    const bool outputIsReg = inList && outputRegister;
    auto data = [&](const char* direction, int64_t width, const std::string& name, bool comma) {
        out.Line(PortListEntry(inList, direction, width, name) + (comma ? "," : ""));
    };

    // Without an input, only the output port is listed and declared.
    if (inputPresent) {
        if (!p.ResetName.empty()) {
            out.Line("    // Asynchronous reset, low active");
            control(p.ResetName);
            out.Empty();
        }
        out.Line("    // Rising edge triggered clock");
        control(p.ClockName);
        if (!p.CeInName.empty()) {
            out.Empty();
            out.Line(std::string("    // High active clock enable ") +
                     (p.Decimation == 1 ? "for in- and output samples" : "at input sampling rate"));
            control(p.CeInName);
        }
        // The output-rate enable depends only on the decimation, not on whether an input-rate
        // enable is named.
        if (p.Decimation > 1) {
            out.Empty();
            out.Line("    // High active clock enable at output sampling rate (1:" +
                     Dec(p.Decimation) + ")");
            control(p.CeOutName);
        }
        out.Empty();
        out.Line("    // " +
                 PortDescription(InputEncoding(p.InputMin, p.InputMax), inputPortWidth, "input"));
        data(" input wire ", inputPortWidth, p.InputName, true);
        out.Empty();
    }
    out.Line("    // " + PortDescription(OutputEncoding(p), outputWidth, "output"));
    data(outputIsReg ? " output reg " : " output wire ", outputWidth, p.OutputName, false);
    out.Line("    );");
    out.Empty();

    // Everything was declared in the list, so the separate declaration section would redeclare the
    // ports.
    if (inList) return;
    out.Line(Banner("PORT DECLARATIONS"));
    out.Empty();
    if (inputPresent) {
        // This string shadows the lambda of the same name. It is 24 characters, so these names
        // align with PortDeclaration's.
        const std::string control = "    input               ";
        if (!p.ResetName.empty()) out.Line(control + p.ResetName + ";");
        out.Line(control + p.ClockName + ";");
        if (!p.CeInName.empty()) out.Line(control + p.CeInName + ";");
        if (p.Decimation > 1) out.Line(control + p.CeOutName + ";");
        out.Empty();
        out.Line(PortDeclaration("input   ", inputPortWidth, p.InputName));
    }
    out.Line(PortDeclaration("output  ", outputWidth, p.OutputName));
    out.Empty();
}

// " symmetric" when the listed coefficients read the same backwards, " antisymmetric"
// when backwards they are their own negation, nothing otherwise.
std::string SymmetryWord(const DesignParameters& p, const RunValues& v) {
    // Both words start true and each pair of taps, taken from the two ends inward, can only clear
    // them. With zero taps the loop is skipped and " symmetric" is returned. Because symmetry is
    // tested first, all-zero coefficients read as symmetric.
    bool symmetric = true, antisymmetric = true;
    // Indexes are offset by FirstTap, so only the run's v.Taps coefficients starting there are
    // compared.
    const auto at = [&](int32_t t) {
        return p.Coefficients[static_cast<size_t>(v.FirstTap) + static_cast<size_t>(t)];
    };
    // With an odd tap count, the middle tap is paired with itself. It keeps the filter
    // antisymmetric only when it equals its own negation modulo 2^64.
    for (int32_t i = 0, j = v.Taps - 1; i <= j; ++i, --j) {
        symmetric = symmetric && at(i) == at(j);
        // Negated modulo 2^64, so that the most negative coefficient cannot overflow.
        antisymmetric =
            antisymmetric && static_cast<uint64_t>(at(i)) == 0 - static_cast<uint64_t>(at(j));
    }
    if (symmetric) return " symmetric";
    if (antisymmetric) return " antisymmetric";
    return "";
}

void WriteFilterComments(TextEmitter& out, const DesignParameters& p, const RunValues& v,
                         const std::string& pipeliningLine) {
    out.Line("    // " + Dec(v.Taps) + "-tap" + SymmetryWord(p, v) +
             " FIR filter with coefficients:");
    std::string line = "    // ";
    // The "    // " prefix is 7 characters, so 113 characters of room keep each coefficient line
    // within 120. Items are separated by a comma with no space.
    int64_t room = 113;
    for (int32_t t = 0; t < v.Taps; ++t) {
        std::string item =
            Dec(p.Coefficients[static_cast<size_t>(v.FirstTap) + static_cast<size_t>(t)]);
        if (t + 1 < v.Taps) item += ",";
        // The room is checked before the item is appended, so a line is written out as soon as the
        // next coefficient would overflow it.
        if (static_cast<int64_t>(item.size()) > room) {
            out.Line(line);
            line = "    // ";
            room = 113;
        }
        line += item;
        room -= static_cast<int64_t>(item.size());
    }
    out.Line(line);
    out.Empty();
    // The range ends may be given in either order.
    const int64_t lo = std::min(p.InputMin, p.InputMax);
    const int64_t hi = std::max(p.InputMin, p.InputMax);
    std::string range =
        "    // Input data range " + Dec(lo) + ".." + Dec(hi) + ", additive term " + Dec(p.AddTerm);
    if (p.DcGainFactor != 0.0) {
        // The two terms are added as unsigned 64-bit values, so an overflowing sum wraps instead
        // of overflowing signed arithmetic.
        const int64_t sum = static_cast<int64_t>(static_cast<uint64_t>(p.AddTerm) +
                                                 static_cast<uint64_t>(p.DcTerm));
        range += "+DCgain(" + Dec(p.DcGain) + ")*" + FormatGeneral(p.DcGainFactor) + "=" + Dec(sum);
    }
    out.Line(range);
    out.Line(pipeliningLine);
    if (p.StripLsbs > 0 || p.StripMsbs > 0) {
        std::string strip = "    // From the output ";
        if (p.StripLsbs > 0) {
            strip += "strip " + Dec(p.StripLsbs) + " LSB" + (p.StripLsbs > 1 ? "s" : "") + " by " +
                     (ConvergentRounding(p) ? "convergent rounding"
                      : p.RoundOutput       ? "rounding"
                                            : "truncation");
        }
        if (p.StripLsbs > 0 && p.StripMsbs > 0) strip += " and ";
        if (p.StripMsbs > 0) {
            strip += "strip " + Dec(p.StripMsbs) + " MSB" + (p.StripMsbs > 1 ? "s" : "") + " by " +
                     (p.SaturateOutput ? "saturation" : "overflow");
        }
        out.Line(strip);
    }
    if (p.InternalStripRatio > 0.0) {
        const int64_t columns = v.InternalStrip;
        out.Line("    // Internally strip when truncation error < 1 output LSB / " +
                 FormatGeneral(p.InternalStripRatio) + " (" + Dec(columns) + " column" +
                 (columns == 1 ? "" : "s") + " stripped, error <= " +
                 FormatGeneral(RoundUp4(InternalStripErrorLsb(p, v))) + " LSB)");
    }
    if (p.RegisteredOutput) out.Line("    // Registered output");
    out.Empty();
    out.Line("    // Automatically generated by Corvane from integer FIR coefficients");
    out.Empty();
}

writing::SaturationFlags OutputSaturationFlags(const DesignParameters& p, const RunValues& v) {
    writing::SaturationFlags f;
    // A mixed-sign output spends one of its OutputTop columns on the sign, so the limit is one
    // lower. For example, OutputTop 8 with mixed sign gives a limit of 7.
    f.Limit = static_cast<int64_t>(v.OutputTop) - (p.OutputMixedSign ? 1 : 0);
    // A positive flag is needed only when the range's positive values need more bits than the
    // limit and the output can hold positive values. The negative flag is the mirror case.
    f.Positive = p.MaxBits > f.Limit && (p.OutputMixedSign || !p.OutputSigned);
    f.Negative = p.MinBits > f.Limit && (p.OutputMixedSign || p.OutputSigned);
    // A one-bit output of mixed sign is its sign bit alone: no flag is read.
    f.Written = f.Limit - p.StripLsbs >= 1;
    return f;
}

void WriteSaturation(TextEmitter& out, const DesignParameters& p, const RunValues& v,
                     bool outputRegister) {
    const int64_t stripLsbs = p.StripLsbs;
    const int64_t internalWidth = v.InternalWidth;
    const writing::SaturationFlags flags = OutputSaturationFlags(p, v);
    const int64_t satLimit = flags.Limit;
    // The magnitude is the number of non-sign output columns left after stripping LSBs; they are
    // unsaturated[magnitude-1:0].
    const int64_t magnitude = satLimit - stripLsbs;
    const bool posFlag = flags.Positive;
    const bool negFlag = flags.Negative;
    const std::string signBit = "unsaturated[" + Dec(internalWidth - 1) + "]";
    // A flag tests the columns from the saturation limit up to the range's bit length:
    // one bit, or a reduction over several; with a sign column the sign takes part.
    auto flagTest = [&](int64_t bits, const char* reduction, const char* withSign) {
        // For example, a limit of 7, 2 stripped LSBs and MaxBits 10 give "(|unsaturated[7:5])".
        // MaxBits 8 gives the single bit unsaturated[5].
        std::string test = bits > satLimit + 1 ? std::string("(") + reduction + "unsaturated[" +
                                                     Dec(bits - stripLsbs - 1) + ":" +
                                                     Dec(satLimit - stripLsbs) + "])"
                                               : "unsaturated[" + Dec(satLimit - stripLsbs) + "]";
        // maxpos_out is set only when the value is not negative. maxneg_out_n is low only when the
        // value is negative and its upper columns are not all ones, which is why it is active low.
        if (p.OutputMixedSign) test += withSign + signBit;
        return test;
    };
    if (negFlag && flags.Written) {
        out.Line("    assign maxneg_out_n = " + flagTest(p.MinBits, "&", " | ~") + ";");
        out.Empty();
    }
    if (posFlag && flags.Written) {
        out.Line("    assign maxpos_out   = " + flagTest(p.MaxBits, "|", " & ~") + ";");
        out.Empty();
    }
    std::string z;
    // The brackets are used only when both flags are present, and they group the negative term
    // inside the positive one.
    const bool bracket =
        magnitude >= 1 && p.OutputMixedSign && p.MaxBits > satLimit && p.MinBits > satLimit;
    auto replicated = [&](const char* flag) {
        return magnitude >= 2 ? "{" + Dec(magnitude) + "{" + flag + "}}" : std::string(flag);
    };
    // For a mixed sign with magnitude 3 and both flags, the expression is
    // "{unsaturated[w-1],{3{maxpos_out}} | ({3{maxneg_out_n}} & unsaturated[2:0])}". With
    // magnitude 0, only the sign bit is assigned.
    if (p.OutputMixedSign) z += magnitude >= 1 ? "{" + signBit + "," : signBit;
    if (magnitude >= 1 && posFlag) z += replicated("maxpos_out") + " | ";
    if (bracket) z += "(";
    if (magnitude >= 1 && negFlag) z += replicated("maxneg_out_n") + " & ";
    if (magnitude >= 1)
        z += magnitude >= 2 ? "unsaturated[" + Dec(magnitude - 1) + ":0]"
                            : std::string("unsaturated[0]");
    if (bracket) z += ")";
    if (magnitude >= 1 && p.OutputMixedSign) z += "}";
    // The assignment targets nxt_out when an output register follows, and is padded to 23 so the
    // "=" signs align.
    std::string buf = "    assign " + (outputRegister ? std::string("nxt_out") : p.OutputName);
    PadLine(buf, 23);
    out.Line(buf + " = " + z + ";");
    out.Empty();
}

} // namespace corvane
