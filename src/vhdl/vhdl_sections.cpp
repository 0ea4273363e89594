/*
 * Writes the VHDL module's text pieces through the same helpers as the Verilog writers (Dec,
 * PadLine, Banner, PortDescription and the port encodings), so comments and port descriptions read
 * alike in both languages. WriteEntity emits the library clauses and the entity's ports.
 * Concatenation builds "&" joins wrapped at 120 columns. WriteSaturation turns the internal
 * `unsaturated` signal into the output bits and the overflow flags.
 */
#include "vhdl/vhdl_sections.h"

#include <string>

#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"

namespace corvane::vhdl {

// Width 1, and also 0 or below, give std_logic; width 8 gives "std_logic_vector(7 downto 0)".
std::string TypeText(int64_t width) {
    if (width < 2) return "std_logic";
    return "std_logic_vector(" + Dec(width - 1) + " downto 0)";
}

// ("x", 7, 0) gives "x(7 downto 0)"; ("x", 3, 3) gives "x(3)".
std::string SliceText(std::string_view name, int64_t hi, int64_t lo) {
    std::string s(name);
    s += '(';
    s += Dec(hi);
    if (hi != lo) s += " downto " + Dec(lo);
    s += ')';
    return s;
}

// Overwrites the first two characters, the Verilog banner's comment sign, so the banner keeps its
// width.
std::string Banner(std::string_view title) {
    std::string b = corvane::Banner(title);
    b.replace(0, 2, "--");
    return b;
}

std::string SignalDeclaration(std::string_view name, int64_t width) {
    std::string line = "    signal ";
    line += name;
    PadLine(line, 28);
    return line + " : " + TypeText(width) + ";";
}

// Ports go out as reset, clock, input enable, output enable, input, output. Without an input, only
// the output port is written.
bool WriteEntity(TextEmitter& out, const DesignParameters& p, const std::string& entity,
                 bool hasOutput, bool inputPresent, int inputPortWidth, int64_t outputWidth) {
    out.Line("library ieee;");
    out.Line("use ieee.std_logic_1164.all;");
    out.Line("use ieee.numeric_std.all;");
    out.Empty();
    if (!hasOutput) {
        out.Line("entity " + entity + " is");
        out.Line("end entity " + entity + ";");
        out.Empty();
        out.Line("architecture rtl of " + entity + " is");
        out.Line("begin");
        out.Line("end architecture rtl;");
        return false;
    }
    out.Line("entity " + entity + " is");
    out.Empty();
    out.Line("    " + Banner("PORT LIST"));
    out.Empty();
    out.Line("    port (");
    // The last port takes no ";" because VHDL puts ";" only between interface items, and a
    // trailing one is a syntax error.
    auto port = [&](const std::string& name, const char* mode, int64_t width, bool last) {
        std::string line = "        " + name;
        PadLine(line, 24);
        out.Line(line + " : " + mode + " " + TypeText(width) + (last ? "" : ";"));
    };
    if (inputPresent) {
        if (!p.ResetName.empty()) {
            out.Line("        -- Asynchronous reset, low active");
            port(p.ResetName, "in ", 1, false);
            out.Empty();
        }
        out.Line("        -- Rising edge triggered clock");
        port(p.ClockName, "in ", 1, false);
        if (!p.CeInName.empty()) {
            out.Empty();
            out.Line(std::string("        -- High active clock enable ") +
                     (p.Decimation == 1 ? "for in- and output samples" : "at input sampling rate"));
            port(p.CeInName, "in ", 1, false);
        }
        // This port is written on the decimation alone, without testing whether CeOutName is
        // empty.
        if (p.Decimation > 1) {
            out.Empty();
            out.Line("        -- High active clock enable at output sampling rate (1:" +
                     Dec(p.Decimation) + ")");
            port(p.CeOutName, "in ", 1, false);
        }
        out.Empty();
        out.Line("        -- " +
                 PortDescription(InputEncoding(p.InputMin, p.InputMax), inputPortWidth, "input"));
        port(p.InputName, "in ", inputPortWidth, false);
        out.Empty();
    }
    out.Line("        -- " + PortDescription(OutputEncoding(p), outputWidth, "output"));
    port(p.OutputName, "out", outputWidth, true);
    out.Line("    );");
    out.Empty();
    out.Line("end entity " + entity + ";");
    out.Empty();
    return true;
}

// Line width is measured from lineStart_. With an emitter, each full line is flushed and text_
// restarts, so lineStart_ stays 0; without one, lineStart_ marks where the current line begins.
// The 3 counts " & ". Example: a line of 110 characters plus a 10-character piece gives 123, more
// than 120, so the line wraps before the piece.
void Concatenation::Add(std::string_view piece) {
    if (first_) {
        text_ += piece;
        first_ = false;
        return;
    }
    if (text_.size() - lineStart_ + 3 + piece.size() > 120) {
        text_ += " &";
        if (out_) {
            out_->Line(text_);
            text_.assign(27, ' ');
        } else {
            text_ += lineEnd_;
            lineStart_ = text_.size();
            text_.append(27, ' ');
        }
    } else {
        text_ += " & ";
    }
    text_ += piece;
}

// magnitude is the number of output bits below the sign. For a flag test, satLimit 10, stripLsbs 2
// and bits 13 test columns 10 down to 8: "(unsaturated(10) and unsaturated(9) and
// unsaturated(8))". With a mixed sign, the sign bit is or-ed in (negative flag) or and-ed in
// inverted (positive flag).
void WriteSaturation(TextEmitter& out, const DesignParameters& p, const RunValues& v,
                     bool outputRegister, int64_t outputWidth) {
    const int64_t stripLsbs = p.StripLsbs;
    const int64_t internalWidth = v.InternalWidth;
    const writing::SaturationFlags flags = OutputSaturationFlags(p, v);
    const int64_t satLimit = flags.Limit;
    const int64_t magnitude = satLimit - stripLsbs;
    const std::string signBit = "unsaturated(" + Dec(internalWidth - 1) + ")";
    // A flag tests the columns from the saturation limit up to the range's bit length:
    // one bit, or all of several; with a sign column the sign takes part.
    auto flagTest = [&](int64_t bits, const char* op, const char* withSign) {
        std::string test;
        if (bits > satLimit + 1) {
            test = "(";
            for (int64_t c = bits - stripLsbs - 1; c >= satLimit - stripLsbs; --c) {
                test += "unsaturated(" + Dec(c) + ")";
                if (c > satLimit - stripLsbs) test += op;
            }
            test += ")";
        } else {
            test = "unsaturated(" + Dec(satLimit - stripLsbs) + ")";
        }
        if (p.OutputMixedSign) test += withSign + signBit + ")";
        return test;
    };
    if (flags.Negative && flags.Written) {
        out.Line("    maxneg_out_n <= " + flagTest(p.MinBits, " and ", " or (not ") + ";");
        out.Empty();
    }
    if (flags.Positive && flags.Written) {
        out.Line("    maxpos_out   <= " + flagTest(p.MaxBits, " or ", " and (not ") + ";");
        out.Empty();
    }
    // Each magnitude bit takes "maxpos_out or (maxneg_out_n and unsaturated(i))". A positive
    // overflow forces 1; the low-active negative flag forces 0.
    const std::string target = outputRegister ? std::string("nxt_out") : p.OutputName;
    auto bit = [&](int64_t i) { return outputWidth >= 2 ? target + "(" + Dec(i) + ")" : target; };
    for (int64_t i = 0; i < magnitude; ++i) {
        std::string e = "unsaturated(" + Dec(i) + ")";
        if (flags.Negative) e = "maxneg_out_n and " + e;
        if (flags.Positive) e = "maxpos_out or " + (flags.Negative ? "(" + e + ")" : e);
        std::string line = "    " + bit(i);
        PadLine(line, 23);
        out.Line(line + " <= " + e + ";");
    }
    if (p.OutputMixedSign) {
        std::string line = "    " + bit(magnitude >= 1 ? magnitude : 0);
        PadLine(line, 23);
        out.Line(line + " <= " + signBit + ";");
    }
    out.Empty();
}

} // namespace corvane::vhdl
