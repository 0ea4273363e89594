/*
 * Builds the texts of an equivalence proof as strings through a TextEmitter. ReferenceText writes
 * the behavioural reference, then two environment modules and a portless pair top that
 * instantiates both. The gold environment wraps the reference and the gate environment wraps the
 * generated module. ProofScriptText writes the Yosys Tcl script that reads the module file and
 * that reference file, builds a miter of the gold and gate environments, and runs sat on it. The
 * module names the script uses (_proof_gold, _proof_gate, _proof_pair) must stay the same as those
 * ReferenceText writes. WordBits sizes every signed word of the reference, and
 * ReferenceHistoryDepth sets how many past samples it registers.
 */
#include "verilog/equivalence_writer.h"

#include <algorithm>
#include <stdexcept>

#include "params/bit_count.h"
#include "params/decimal_text.h"
#include "verilog/text_emitter.h"

namespace corvane {

namespace {

using Wide = __int128;

// Absolute value, used to bound sums by the sizes of their terms.
Wide Magnitude(Wide v) {
    return v < 0 ? -v : v;
}

// A signed constant of `w` bits: "w'sdN", or "-w'sdN" for a negative one.
std::string Signed(Wide v, int w) {
    // The minus sign goes in front of the sized literal, so the value is negated in w bits. For
    // example, Signed(-5, 8) gives "-8'sd5".
    return std::string(v < 0 ? "-" : "") + Dec(w) + "'sd" + DecimalText(Magnitude(v));
}

// For example, Unsigned(3, 4) gives "4'd3". The value is widened to Wide only to reuse
// DecimalText.
std::string Unsigned(uint64_t v, int w) {
    return Dec(w) + "'d" + DecimalText(static_cast<Wide>(v));
}

// A one-bit signal is declared without a range, and 8 bits give "[7:0]". Callers also append this
// range to a word to take its low bits.
std::string Range(int w) {
    return w >= 2 ? "[" + Dec(w - 1) + ":0]" : "";
}

// The bits of the signed words the reference computes in: room for the largest sum, the
// offset and a rounding step, for the port values and for the decoded samples.
int WordBits(const EquivalencePlan& p) {
    // The bound adds the magnitudes of Offset, Lowest, Highest and the largest sample, plus each
    // |c| times that sample. For example, input -128..127, coefficients {1,2,1}, Offset 2, Lowest
    // -128, Highest 127 and StripLsbs 2 give 2+128+127+128+512+4 = 901.
    const Wide sample = std::max(Magnitude(p.InputLow), Magnitude(p.InputHigh));
    Wide bound = Magnitude(p.Offset) + Magnitude(p.Lowest) + Magnitude(p.Highest) + sample;
    for (int64_t c : p.Coefficients) bound += Magnitude(c) * sample;
    // The shift is capped at 120 so that it stays inside the 128-bit type. The two spare bits give
    // the sign and a margin, and the width terms keep the word wider than either port.
    bound += static_cast<Wide>(1) << std::min<int64_t>(p.StripLsbs, 120);
    return std::max({BitCount(bound) + 2, p.InputWidth + 2, p.OutputWidth + 2});
}

// The input port's bits as a signed word of `w` bits.
std::string Decoded(const EquivalencePlan& p, const std::string& port, int w) {
    // Every case puts w - iw fill bits above the port, which needs w > iw; WordBits ensures this.
    // Coding 1 repeats the top bit, or the whole port when it is one bit wide. Coding 2 fills with
    // ones, so the bits read as their value less 2^iw. For example, iw 4, w 10 and coding 1 give
    // "{{6{x[3]}}, x}".
    const int iw = p.InputWidth;
    const std::string fill = Dec(w - iw);
    switch (p.InputCoding) {
    case 1:
        return "{{" + fill + "{" + port + (iw >= 2 ? "[" + Dec(iw - 1) + "]" : "") + "}}, " + port +
               "}";
    case 2:
        return "{{" + fill + "{1'b1}}, " + port + "}";
    default:
        return "{{" + fill + "{1'b0}}, " + port + "}";
    }
}

// Keeps the low `width` bits of the two's complement value. For example, a History of -1 on a
// 4-bit port becomes 15.
uint64_t PortBits(Wide v, int width) {
    const uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    return static_cast<uint64_t>(v) & mask;
}

// Bits of a counter running 0..n-1, and at least one, so n = 1 still gets a one-bit counter.
int PhaseBits(int64_t n) {
    return std::max(1, BitCount(static_cast<Wide>(n - 1)));
}

// Pads the kind to column 24 and the range to column 36 so declarations line up. A longer kind or
// range just pushes the name to the right.
void Declare(TextEmitter& t, const std::string& kind, const std::string& range,
             const std::string& name) {
    std::string line = "    " + kind;
    while (line.size() < 24) line += ' ';
    line += range;
    while (line.size() < 36) line += ' ';
    t.Line(line + name + ";");
}

// The port list of the module and the reference: names in the module's order.
std::vector<std::string> ModulePorts(const EquivalencePlan& p) {
    // Without an input the module has only its output port. Otherwise the enables appear only when
    // named.
    if (!p.HasInput) return {p.Output};
    std::vector<std::string> ports{p.Reset, p.Clock};
    if (!p.CeIn.empty()) ports.push_back(p.CeIn);
    if (!p.CeOut.empty()) ports.push_back(p.CeOut);
    ports.push_back(p.Input);
    ports.push_back(p.Output);
    return ports;
}

void Header(TextEmitter& t, const std::string& name, const std::vector<std::string>& ports) {
    t.Line("module " + name + " (");
    for (size_t i = 0; i < ports.size(); ++i)
        t.Line("    " + ports[i] + (i + 1 < ports.size() ? "," : ""));
    t.Line(");");
}

// Tap i with latency L reads ref_x(L+i), the sample L+i accepted samples back. For example,
// Latency 1 and coefficients {3,0,5} give 3*ref_x1 + 5*ref_x3 with depth 3; a zero tap writes no
// term.
void WriteReference(TextEmitter& t, const EquivalencePlan& p, int w, int64_t depth) {
    const std::string m = p.ModuleName + "_ref";
    t.Line("// The behavioural reference: y[n] = sum of c[i] * x[n - i], plus the additive and");
    t.Line("// DC terms and the rounding constant, with the LSBs stripped (" +
           std::string(p.StripLsbs == 0 ? "none"
                       : p.Convergent   ? "round half to even"
                                        : "floor") +
           ")" + (p.Saturate ? ", saturated" : "") + "; the port shows y[n - " + Dec(p.Latency) +
           "] after the edge that takes x[n].");
    Header(t, m, ModulePorts(p));
    const std::string word = "[" + Dec(w - 1) + ":0]";
    // Without an input the reference is a constant: the output is assigned ResetBits.
    if (!p.HasInput) {
        Declare(t, "output", Range(p.OutputWidth), p.Output);
        t.Line("    assign " + p.Output + " = " + Unsigned(p.ResetBits, p.OutputWidth) + ";");
        t.Line("endmodule");
        return;
    }
    Declare(t, "input", "", p.Reset);
    Declare(t, "input", "", p.Clock);
    if (!p.CeIn.empty()) Declare(t, "input", "", p.CeIn);
    if (!p.CeOut.empty()) Declare(t, "input", "", p.CeOut);
    Declare(t, "input", Range(p.InputWidth), p.Input);
    Declare(t, "output", Range(p.OutputWidth), p.Output);
    // The output port is declared a second time as a reg so that the always block can drive it.
    Declare(t, "reg", Range(p.OutputWidth), p.Output);
    t.Empty();
    t.Line(
        "    // ref_x0 is the sample at the input port, ref_xD the one D accepted samples back.");
    Declare(t, "wire signed", word, "ref_x0");
    for (int64_t d = 1; d <= depth; ++d) Declare(t, "reg signed", word, "ref_x" + Dec(d));
    for (const char* name : {"ref_full", "ref_rounded", "ref_value"})
        Declare(t, "wire signed", word, name);
    t.Line("    assign ref_x0 = " + Decoded(p, p.Input, w) + ";");
    std::string sum = "    assign ref_full = " + Signed(p.Offset, w);
    for (size_t i = 0; i < p.Coefficients.size(); ++i) {
        const int64_t c = p.Coefficients[i];
        if (c == 0) continue;
        const int64_t d = p.Latency + static_cast<int64_t>(i);
        // Each term line is written one step late so that the last one can end with ";" below.
        // With every coefficient zero, the sum is the offset alone.
        t.Line(sum);
        // With a negative latency the newest taps cannot change the output (their
        // columns are stripped): any in-range sample stands for the one not yet taken.
        sum =
            "        + " + Signed(c, w) + " * " + (d < 0 ? Signed(p.History, w) : "ref_x" + Dec(d));
    }
    t.Line(sum + ";");
    const std::string k = Dec(p.StripLsbs);
    if (p.StripLsbs == 0) {
        t.Line("    assign ref_rounded = ref_full;");
    } else if (!p.Convergent) {
        // Without convergence, the arithmetic shift floors toward minus infinity.
        t.Line("    assign ref_rounded = ref_full >>> " + k + ";");
    } else {
        // Without its rounding half the value lies between two steps; a tie goes to the
        // even one.
        const Wide halfStep = static_cast<Wide>(1) << (p.StripLsbs - 1);
        const std::string half = Signed(halfStep, w);
        for (const char* name : {"ref_exact", "ref_low", "ref_rest"})
            Declare(t, "wire signed", word, name);
        // Offset already holds the rounding half step, so subtracting it gives the exact sum. For
        // example, with StripLsbs 2 and half 2, an exact 6 gives low 1 and rest 2 == half; low is
        // odd, so the result rounds to 2. An exact 10 gives low 2 and rest 2; low is even, so it
        // stays at 2.
        t.Line("    assign ref_exact = ref_full - " + half + ";");
        t.Line("    assign ref_low = ref_exact >>> " + k + ";");
        t.Line("    assign ref_rest = ref_exact - (ref_low <<< " + k + ");");
        t.Line("    assign ref_rounded = ref_low + ((ref_rest > " + half + " || (ref_rest == " +
               half + " && ref_low[0])) ? " + Signed(1, w) + " : " + Signed(0, w) + ");");
    }
    // The rounded value is clamped to Lowest..Highest when Saturate is set.
    if (p.Saturate)
        t.Line("    assign ref_value = ref_rounded < " + Signed(p.Lowest, w) + " ? " +
               Signed(p.Lowest, w) + " : ref_rounded > " + Signed(p.Highest, w) + " ? " +
               Signed(p.Highest, w) + " : ref_rounded;");
    else
        t.Line("    assign ref_value = ref_rounded;");
    t.Empty();
    // The delay line advances only with CeIn. The output register loads on CeOut when present,
    // else on CeIn, and on every edge when both are absent.
    const std::string sampleIf = p.CeIn.empty() ? "" : "if (" + p.CeIn + ") ";
    const std::string outputIf = !p.CeOut.empty() ? "if (" + p.CeOut + ") " : sampleIf;
    // Asynchronous active-low reset: every tap takes History, so the past before a reset reads as
    // that sample, and the output takes ResetBits.
    t.Line("    always @(posedge " + p.Clock + " or negedge " + p.Reset + ")");
    t.Line("        if (!" + p.Reset + ") begin");
    for (int64_t d = 1; d <= depth; ++d)
        t.Line("            ref_x" + Dec(d) + " <= " + Signed(p.History, w) + ";");
    t.Line("            " + p.Output + " <= " + Unsigned(p.ResetBits, p.OutputWidth) + ";");
    t.Line("        end else begin");
    if (depth > 0) {
        t.Line("            " + sampleIf + "begin");
        for (int64_t d = depth; d >= 1; --d)
            t.Line("                ref_x" + Dec(d) + " <= ref_x" + Dec(d - 1) + ";");
        t.Line("            end");
    }
    // Appending the output range takes ref_value's low OutputWidth bits. For a one-bit output the
    // range is empty, and the assignment truncates instead.
    t.Line("            " + outputIf + p.Output + " <= ref_value" + Range(p.OutputWidth) + ";");
    t.Line("        end");
    t.Line("endmodule");
}

// The environment of one side: the same enables and samples reach the module and the
// reference alike. Samples outside the input range are replaced by the history sample
// (the module is defined on the range only); with decimation the output enable comes
// every Decimation accepted samples, at a phase chosen during the reset.
void WriteEnvironment(TextEmitter& t, const EquivalencePlan& p, int w, const std::string& side,
                      const std::string& inner) {
    // Both sides get the same port list, so the miter can pair the gold and gate ports by name.
    // proof_en and proof_phase0 stand in for the module's enables.
    const std::string m = p.ModuleName + "_proof_" + side;
    std::vector<std::string> ports;
    if (p.HasInput) {
        ports = {p.Reset, p.Clock};
        if (!p.CeIn.empty()) ports.push_back("proof_en");
        if (!p.CeOut.empty()) ports.push_back("proof_phase0");
        ports.push_back(p.Input);
    }
    ports.push_back(p.Output);
    Header(t, m, ports);
    const int pw = PhaseBits(p.Decimation);
    if (p.HasInput) {
        Declare(t, "input", "", p.Reset);
        Declare(t, "input", "", p.Clock);
        if (!p.CeIn.empty()) Declare(t, "input", "", "proof_en");
        if (!p.CeOut.empty()) Declare(t, "input", Range(pw), "proof_phase0");
        Declare(t, "input", Range(p.InputWidth), p.Input);
    }
    Declare(t, "output", Range(p.OutputWidth), p.Output);
    std::vector<std::string> conns;
    if (p.HasInput) {
        const std::string en = p.CeIn.empty() ? "1'b1" : "proof_en";
        Declare(t, "wire signed", "[" + Dec(w - 1) + ":0]", "proof_value");
        Declare(t, "wire", Range(p.InputWidth), "proof_in");
        t.Line("    assign proof_value = " + Decoded(p, p.Input, w) + ";");
        // An out-of-range sample is replaced by History's port bits before it reaches the inner
        // module, so both sides only ever see in-range samples.
        t.Line("    assign proof_in = proof_value < " + Signed(p.InputLow, w) +
               " || proof_value > " + Signed(p.InputHigh, w) + " ? " +
               Unsigned(PortBits(p.History, p.InputWidth), p.InputWidth) + " : " + p.Input + ";");
        conns = {"." + p.Reset + "(" + p.Reset + ")", "." + p.Clock + "(" + p.Clock + ")"};
        if (!p.CeIn.empty()) conns.push_back("." + p.CeIn + "(proof_en)");
        if (!p.CeOut.empty()) {
            Declare(t, "reg", Range(pw), "proof_phase");
            Declare(t, "wire", "", "proof_ce_out");
            // The phase counter loads proof_phase0 during the synchronous reset and then wraps
            // after Decimation - 1 on each accepted sample. The output enable fires on the
            // accepted sample seen at that last phase. For example, N 3 and phase0 1 fire on the
            // second accepted sample, then on every third.
            const std::string last = Unsigned(static_cast<uint64_t>(p.Decimation - 1), pw);
            t.Line("    always @(posedge " + p.Clock + ")");
            t.Line("        if (!" + p.Reset + ") proof_phase <= proof_phase0;");
            t.Line("        else if (" + en + ") proof_phase <= proof_phase == " + last + " ? " +
                   Unsigned(0, pw) + " : proof_phase + " + Unsigned(1, pw) + ";");
            t.Line("    assign proof_ce_out = " + en + " && proof_phase == " + last + ";");
            conns.push_back("." + p.CeOut + "(proof_ce_out)");
        }
        conns.push_back("." + p.Input + "(proof_in)");
    }
    conns.push_back("." + p.Output + "(" + p.Output + ")");
    // The inner instance is connected by port name, so the order of conns does not matter to it.
    t.Line("    " + inner + " proof_inner (");
    for (size_t i = 0; i < conns.size(); ++i)
        t.Line("        " + conns[i] + (i + 1 < conns.size() ? "," : ""));
    t.Line("    );");
    t.Line("endmodule");
}

} // namespace

// Starting at 0 keeps the depth non-negative when a negative latency makes every Latency + i below
// zero.
int64_t ReferenceHistoryDepth(const EquivalencePlan& plan) {
    int64_t depth = 0;
    for (size_t i = 0; i < plan.Coefficients.size(); ++i) {
        if (plan.Coefficients[i] == 0) continue;
        depth = std::max(depth, plan.Latency + static_cast<int64_t>(i));
    }
    return depth;
}

std::string ReferenceText(const EquivalencePlan& plan, const std::string& referenceFile) {
    // Without an input the reference keeps no samples, so the depth is 0.
    const int64_t depth = plan.HasInput ? ReferenceHistoryDepth(plan) : 0;
    const int w = WordBits(plan);
    std::string text;
    TextEmitter t(&text, LineEndFor(plan.UnixLineEnds));
    t.Line("// " + referenceFile + ": the behavioural reference of module " + plan.ModuleName +
           " and the proof");
    t.Line("// environment around both, written by Corvane from the design's definition (not "
           "from the");
    t.Line("// module's adders). The proof script reads this file with " + plan.ModuleFile + ".");
    t.Empty();
    WriteReference(t, plan, w, depth);
    t.Empty();
    WriteEnvironment(t, plan, w, "gold", plan.ModuleName + "_ref");
    t.Empty();
    WriteEnvironment(t, plan, w, "gate", plan.ModuleName);
    t.Empty();
    // One top that keeps both sides while the hierarchy drops the unused models.
    const std::string pair = plan.ModuleName + "_proof_pair";
    // The pair has no ports. It only keeps both environments under one top for the hierarchy
    // check.
    t.Line("module " + pair + ";");
    t.Line("    " + plan.ModuleName + "_proof_gold gold ();");
    t.Line("    " + plan.ModuleName + "_proof_gate gate ();");
    t.Line("endmodule");
    return text;
}

std::string ProofScriptText(const EquivalencePlan& plan, const std::string& referenceFile) {
    const std::string m = plan.ModuleName;
    const std::string depth = Dec(plan.Depth);
    const std::string miter = m + "_proof_miter";
    std::string text;
    TextEmitter t(&text, LineEndFor(plan.UnixLineEnds));
    t.Line("# Equivalence proof of module " + m + " against its behavioural reference " + m +
           "_ref,");
    t.Line("# written by Corvane with the module. Run it in the folder of " + plan.ModuleFile +
           " and " + referenceFile + ":");
    t.Line("#   $ yosys -q -c <this file>");
    if (plan.HasInput) {
        t.Line("# Both sides see the same reset, samples and enables" +
               std::string(plan.CeIn.empty() ? "" : " (" + plan.CeIn + " free)") +
               (plan.CeOut.empty() ? ""
                                   : ", " + plan.CeOut + " with every " + Dec(plan.Decimation) +
                                         "th accepted sample at any phase") +
               ";");
        t.Line("# samples outside " + DecimalText(plan.InputLow) + " .. " +
               DecimalText(plan.InputHigh) + " stand for " + DecimalText(plan.History) +
               ". From a reset in the first cycle,");
        t.Line("# the outputs are compared in every cycle (miter -equiv). Temporal induction "
               "(sat -tempinduct)");
        t.Line("# of up to " + depth +
               " cycles: its base cases check every sequence of that many cycles from the");
        t.Line("# reset; when its induction step closes, the proof covers every input sequence.");
    } else {
        t.Line("# The module has no input: its constant output is compared with the reference's.");
    }
    t.Line("# The last line is \"PROVED\" (exit status 0: equal for every input sequence after a "
           "reset),");
    t.Line("# \"BOUNDED " + depth + "\" (exit status 2: no difference in the first " + depth +
           " cycles; the induction did not");
    t.Line("# close) or \"FAILED\" (exit status 1, after the counterexample: inputs and outputs "
           "per cycle).");
    t.Empty();
    // Runs sat with its output teed into a temporary file and returns that log, so the script can
    // search it for the result markers.
    t.Line("proc proof_sat {args} {");
    t.Line("    set channel [file tempfile path]");
    t.Line("    close $channel");
    t.Line("    yosys tee -q -o $path sat {*}$args");
    t.Line("    set file [open $path]");
    t.Line("    set log [read $file]");
    t.Line("    close $file");
    t.Line("    file delete $path");
    t.Line("    return $log");
    t.Line("}");
    t.Line("proc proof_failed {log} {");
    // Only the base case's model is a counterexample; the failed induction steps before
    // it print models of states no reset reaches.
    t.Line("    set at [string first \"  Time Signal\" $log [string last \"model found\" $log]]");
    t.Line("    if {$at >= 0} { puts [string range $log $at end] }");
    t.Line("    puts \"FAILED\"");
    t.Line("    exit 1");
    t.Line("}");
    t.Empty();
    t.Line("yosys read_verilog -DSYNTHESIS " + plan.ModuleFile);
    if (plan.Xc7) t.Line("yosys read_verilog +/xilinx/cells_sim.v");
    t.Line("yosys read_verilog " + referenceFile);
    t.Line("yosys hierarchy -check -top " + m + "_proof_pair");
    t.Line("yosys proc");
    // Clearing keep_hierarchy lets the flattening in miter merge the adder submodules.
    if (plan.Fpga) t.Line("yosys setattr -mod -unset keep_hierarchy");
    // Turns the asynchronous resets into synchronous logic so that sat can model them.
    t.Line("yosys async2sync");
    t.Line("yosys opt_clean");
    // The miter compares the gold and gate outputs in every cycle. It asserts their equality and
    // makes the flattened design the new top.
    t.Line("yosys miter -equiv -flatten -make_assert -make_outputs " + m + "_proof_gold " + m +
           "_proof_gate " + miter);
    t.Line("yosys hierarchy -top " + miter);
    t.Line("yosys opt");
    t.Line("yosys wreduce");
    t.Line("yosys opt_clean");
    t.Empty();
    if (!plan.HasInput) {
        // Without an input there is no state to step through, so a single sat proves the asserts.
        t.Line("set log [proof_sat -prove-asserts -show-inputs -show-outputs " + miter + "]");
        t.Line("if {[string first \"FAIL!\" $log] >= 0} { proof_failed $log }");
        t.Line("puts \"PROVED\"");
        t.Line("exit 0");
        return text;
    }
    // One temporal induction: its base cases from the reset are the bounded check, so
    // when the induction does not close every length up to the depth was still checked.
    t.Line("set log [proof_sat -tempinduct -maxsteps " + depth + " -prove-asserts -set-at 1 in_" +
           plan.Reset + " 0 -show-inputs -show-outputs " + miter + "]");
    t.Line("if {[string first \"FAIL!\" $log] >= 0} { proof_failed $log }");
    // When neither FAIL! nor SUCCESS! appears, the induction stopped at the depth without closing:
    // the result is BOUNDED, with exit status 2.
    t.Line("if {[string first \"SUCCESS!\" $log] >= 0} {");
    t.Line("    puts \"PROVED\"");
    t.Line("    exit 0");
    t.Line("}");
    t.Line("puts \"BOUNDED " + depth + "\"");
    t.Line("exit 2");
    return text;
}

} // namespace corvane
