/*
 * Writes the Verilog text of the FPGA target's module from a finished FpgaLayout. Run writes the
 * head and ports, then declarations, the adder instances, the output assignments and the clocked
 * block. After endmodule it appends the two-input and three-input adder modules, each only when an
 * instance of its kind exists. Register and adder-output names come from the layout and from
 * BitSelect and FpgaTapName, so the text names what the planner counted. Text turns pipeline
 * segments into expressions, reading each adder word through the register of the stage that reads
 * it. CheckFpgaModule checks the parameters and reports whether the output has any bits.
 */
#include "verilog/fpga_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "params/signal_names.h"
#include "timing/word_pipeline.h"
#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"

namespace corvane {

namespace {

using Int128 = __int128;

// E.g. Literal(4, 5) gives "4'd5".
std::string Literal(int count, uint64_t bits) {
    return Dec(count) + "'d" + std::to_string(bits);
}

// Writes one module into the caller's string. inputPortWidth_ and outputWidth_ are set at the
// start of Run, before any section reads them.
class FpgaWriter {
  public:
    FpgaWriter(const DesignParameters& p, const RunValues& v, const WordNetwork& net,
               const WordPipeline& pipe, const FpgaLayout& layout, std::string& text,
               CancelToken cancel)
        : p_(p), v_(v), net_(net), pipe_(pipe), layout_(layout),
          out_(&text, LineEndFor(p.UnixLineEnds)), cancel_(cancel) {}

    void Run();

  private:
    bool InputPresent() const { return v_.Taps > 0 && v_.InputWidth > 0; }
    bool OutputRegister() const { return p_.RegisteredOutput && InputPresent(); }
    // The output register holds adder output bits only (see WordPipeline::SplitOutput).
    bool Split() const { return layout_.Split; }
    // E.g. with the Axis interface the adders are "<module>_core_add", the three-input one
    // "<module>_core_add3".
    std::string AdderModule() const {
        return ModuleNameOf(p_) + (p_.Interface == ModuleInterface::Axis ? "_core" : "") + "_add";
    }
    const Word& W(WordId id) const { return net_.Words[static_cast<size_t>(id)]; }
    std::string TapName(int32_t tap, int64_t stage) const {
        return FpgaTapName(pipe_, p_.Decimation, tap, stage);
    }
    // The concatenation of `bits`, read by logic of register stage `stage`.
    std::string Text(const Segments& bits, int64_t stage) const;
    void Declarations();
    void Adders();
    void Output();
    void Clocked();
    void AdderModuleText();
    void TernaryModuleText();

    const DesignParameters& p_;
    const RunValues& v_;
    const WordNetwork& net_;
    const WordPipeline& pipe_;
    const FpgaLayout& layout_;
    TextEmitter out_;
    CancelToken cancel_;
    int inputPortWidth_ = 0;
    int64_t outputWidth_ = 0;
};

// `parts` (most significant first) as one expression: a concatenation unless one.
std::string Concatenation(const std::vector<std::string>& parts) {
    // One part needs no braces.
    if (parts.size() == 1) return parts[0];
    std::string t = "{";
    for (size_t i = 0; i < parts.size(); ++i) t += (i ? "," : "") + parts[i];
    return t + "}";
}

// `bits` (least significant first) as a concatenation, runs of one name written as a
// range, most significant first.
std::string RunsText(const std::vector<FpgaBit>& bits) {
    // Walks from the top bit down and, for each run, moves j down while the name is the same and
    // the bits are consecutive. Constant bits (bit -1) are grouped into one binary literal built
    // from the last character of "1'b0"/"1'b1". E.g. [a[2], a[3], 0, 1] gives "{2'b10,a[3:2]}".
    std::vector<std::string> parts;
    for (size_t i = bits.size(); i-- > 0;) {
        const auto& [name, bit] = bits[i];
        size_t j = i; // the run from bits[j] up to bits[i]
        while (j > 0 && bit >= 0 && bits[j - 1].first == name &&
               bits[j - 1].second == bits[j].second - 1)
            --j;
        if (bit < 0) {
            // Constant bits: one binary literal for the run.
            while (j > 0 && bits[j - 1].second < 0) --j;
            std::string literal = Dec(static_cast<int64_t>(i - j + 1)) + "'b";
            for (size_t k = i + 1; k-- > j;) literal += bits[k].first.back();
            parts.push_back(literal);
        } else
            parts.push_back(BitSelect(name, bits[j].second, bit));
        // The loop's i-- then starts the next run just below bits[j].
        i = j;
    }
    return Concatenation(parts);
}

// Segments arrive least significant first and are emitted reversed. Zero and constant segments
// become decimal literals, delay-line bits the register that stage reads, and an adder word read
// `delay` stages after its own one s<i>_r<delay>. E.g. word 7 of stage 1 read at stage 3 is s7_r2.
std::string FpgaWriter::Text(const Segments& bits, int64_t stage) const {
    std::vector<std::string> parts; // most significant first
    for (auto it = bits.rbegin(); it != bits.rend(); ++it) {
        const WordSegment& s = *it;
        std::string name;
        switch (s.Source) {
        case WordSegment::Kind::Zero:
            parts.push_back(Literal(s.Count, 0));
            continue;
        case WordSegment::Kind::Constant:
            parts.push_back(Literal(s.Count, s.Bits));
            continue;
        case WordSegment::Kind::Tap:
            name = TapName(s.Index, stage);
            break;
        case WordSegment::Kind::Sum: {
            const int64_t delay = stage - W(s.Index).Stage;
            name = "s" + Dec(s.Index) + (delay > 0 ? "_r" + Dec(delay) : "");
            break;
        }
        }
        // A replicated segment repeats its one bit Lo, e.g. {3{s2[9]}}.
        if (s.Replicate) {
            parts.push_back("{" + Dec(s.Count) + "{" + name + "[" + Dec(s.Lo) + "]}}");
        } else {
            parts.push_back(BitSelect(name, s.Lo, s.Lo + s.Count - 1));
        }
    }
    // No segments gives an empty expression, not "{}".
    if (parts.empty()) return "";
    return Concatenation(parts);
}

// Declares the internal signals in the order registers, adder outputs, saturation and rounding
// wires, then the output register.
void FpgaWriter::Declarations() {
    out_.Line(Banner("INTERNAL WIRING"));
    out_.Empty();
    const auto decl = [&](const char* kind, int lo, int hi, const std::string& name) {
        std::string buf = std::string("    ") + kind + "    [" + Dec(hi) + ":" + Dec(lo) + "]";
        PadLine(buf, 24);
        out_.Line(buf + name + ";");
    };
    // A register or an adder's output keeps every bit that some reader needs; a reader
    // may need only some of them, which lint tools would name bit by bit.
    const std::vector<uint8_t>& live = pipe_.Live();
    // The same filter as Adders and AdderInstances, so each instance gets exactly one s<i> wire of
    // Upper bits.
    std::vector<size_t> sums;
    for (size_t i = 0; i < net_.Words.size(); ++i)
        if (live[i] && ShapeOf(net_, net_.Words[i]).Instance) sums.push_back(i);
    if (!layout_.InputRate.empty() || !layout_.OutputRate.empty() || !sums.empty()) {
        out_.Line("    // verilator lint_off UNUSEDSIGNAL");
        for (const FpgaRegister& r : layout_.InputRate) decl("reg ", r.Lo, r.Hi, r.Name);
        for (const FpgaRegister& r : layout_.OutputRate) decl("reg ", r.Lo, r.Hi, r.Name);
        for (size_t i : sums)
            decl("wire", 0, ShapeOf(net_, net_.Words[i]).Upper - 1,
                 "s" + Dec(static_cast<int64_t>(i)));
        out_.Line("    // verilator lint_on UNUSEDSIGNAL");
        out_.Empty();
    }
    // Only the flags OutputSaturationFlags reports written get wires.
    if (p_.StripMsbs > 0 && p_.SaturateOutput) {
        out_.Line(PortDeclaration("wire    ", v_.InternalWidth, "unsaturated"));
        const writing::SaturationFlags flags = OutputSaturationFlags(p_, v_);
        if (flags.Negative && flags.Written) out_.Line("    wire                maxneg_out_n;");
        if (flags.Positive && flags.Written) out_.Line("    wire                maxpos_out;");
        out_.Empty();
    }
    if (ConvergentRounding(p_)) {
        out_.Line("    wire                lsb_tie;");
        out_.Empty();
    }
    if (Split()) {
        if (!layout_.SplitSources.empty()) {
            const int n = static_cast<int>(layout_.SplitSources.size());
            decl("wire", 0, n - 1, "nxt_pipeline");
            decl("reg ", 0, n - 1, "pipeline");
            out_.Empty();
        }
    } else if (OutputRegister()) {
        out_.Line(PortDeclaration("wire    ", outputWidth_, "nxt_out"));
        // The reg declaration of the output is written here only when port declarations are not in
        // the port list.
        if (!p_.PortDeclsInList)
            out_.Line(PortDeclaration("reg     ", outputWidth_, p_.OutputName));
        out_.Empty();
    }
}

// One kept instance per live adder written as an instance, in word order, so the text has the
// instances layout_.Adders counts. W is the adder's Upper width. Each operand is sliced from Lsb +
// Pass up to Upper and read at the word's own stage.
void FpgaWriter::Adders() {
    const std::string module = AdderModule();
    const std::vector<uint8_t>& live = pipe_.Live();
    if (layout_.Adders.empty()) return;
    out_.Line("    // Word-level adders, each a kept instance on a carry chain of its own");
    out_.Empty();
    for (size_t i = 0; i < net_.Words.size(); ++i) {
        // Lets a cancellation stop a long run of instances.
        cancel_.Poll(i);
        const Word& w = net_.Words[i];
        const AdderShape shape = ShapeOf(net_, w);
        if (!live[i] || !shape.Instance) continue;
        const int from = w.Lsb + shape.Pass;
        const std::string flags = shape.Ternary
                                      ? std::string(".SB(") + (w.Subtract ? "1" : "0") + "), .SC(" +
                                            (w.SubtractC ? "1" : "0") + ")"
                                      : std::string(".SUB(") + (w.Subtract ? "1" : "0") + ")";
        out_.Line("    " + module + (shape.Ternary ? "3" : "") + " #(.W(" + Dec(shape.Upper) +
                  "), " + flags + ") a" + Dec(static_cast<int64_t>(i)) + " (");
        out_.Line("        .a(" + Text(pipe_.Slice(w.A, from, shape.Upper), w.Stage) + "),");
        out_.Line("        .b(" + Text(pipe_.Slice(w.B, from, shape.Upper), w.Stage) + "),");
        if (shape.Ternary)
            out_.Line("        .c(" + Text(pipe_.Slice(w.C, from, shape.Upper), w.Stage) + "),");
        out_.Line("        .s(s" + Dec(static_cast<int64_t>(i)) + "));");
    }
    out_.Empty();
}

// Writes the sum to the output. A split output assigns nxt_pipeline from the distinct adder bits
// and the port from its per-bit sources. Otherwise the sum goes to `unsaturated`, `nxt_out` or the
// port, in that order of preference, and saturation logic follows when enabled.
void FpgaWriter::Output() {
    const bool saturate = p_.StripMsbs > 0 && p_.SaturateOutput;
    const bool convergent = ConvergentRounding(p_);
    const WordOperand root{net_.Root, 0, 0};
    const int strip = static_cast<int>(p_.StripLsbs);
    const int width = static_cast<int>(v_.InternalWidth);
    if (convergent) {
        out_.Line("    // Convergent rounding: a tie of the stripped LSBs rounds to even");
        out_.Empty();
        // lsb_tie is the NOR of stripped bits 0..strip-1: high when they are all zero.
        out_.Line("    assign lsb_tie      = ~|" + Text(pipe_.Slice(root, 0, strip), net_.Stages) +
                  ";");
        out_.Empty();
    }
    out_.Line("    // Final output of the FIR filter");
    out_.Empty();
    if (Split()) {
        // Registered: the adder bits in the output register, sample bits one output
        // period older from the delay line.
        if (!layout_.SplitSources.empty()) {
            std::string buf = "    assign nxt_pipeline";
            PadLine(buf, 23);
            out_.Line(buf + " = " + RunsText(layout_.SplitSources) + ";");
        }
        std::string buf = "    assign " + p_.OutputName;
        PadLine(buf, 23);
        out_.Line(buf + " = " + RunsText(layout_.OutputBits) + ";");
        out_.Empty();
        return;
    }
    std::string head = "    assign " + (saturate                        ? std::string("unsaturated")
                                        : OutputRegister() && !saturate ? std::string("nxt_out")
                                                                        : p_.OutputName);
    PadLine(head, 23);
    std::string value = Text(pipe_.Slice(root, strip, width), net_.Stages);
    // The mask keeps every bit but bit 0, which a tie clears; e.g. width 4 gives
    // {{3{1'b1}},~lsb_tie}.
    if (convergent)
        value =
            "(" + value + " & " +
            (width >= 2 ? "{{" + Dec(width - 1) + "{1'b1}},~lsb_tie}" : std::string("~lsb_tie")) +
            ")";
    out_.Line(head + " = " + value + ";");
    out_.Empty();
    if (saturate) WriteSaturation(out_, p_, v_, OutputRegister());
}

// One always block for every register. Its reset branch, written only when there is a reset name,
// is asynchronous and active low, and loads each register's Reset literal.
void FpgaWriter::Clocked() {
    // The output register is loaded after the others at the output rate.
    std::vector<FpgaRegister> outputRate = layout_.OutputRate;
    outputRate.insert(outputRate.end(), layout_.Output.begin(), layout_.Output.end());
    const std::vector<FpgaRegister>& inputRate = layout_.InputRate;
    // Without input nothing is clocked, so no block is written.
    if (!InputPresent() || (inputRate.empty() && outputRate.empty())) return;
    const std::string& clk = p_.ClockName;
    const std::string& rst = p_.ResetName;
    const auto assign = [&](const std::string& indent, const FpgaRegister& r,
                            const std::string& value) {
        std::string buf = indent + r.Name;
        PadLine(buf, indent.size() + 16);
        out_.Line(buf + "<= " + value + ";");
    };
    out_.Line("    // Synchronous elements in " + clk + " clock domain");
    out_.Empty();
    if (!rst.empty()) {
        out_.Line("    always @(posedge " + clk + " or negedge " + rst + ")");
        out_.Line("    if (!" + rst + ") begin");
        for (const FpgaRegister& r : inputRate) assign("        ", r, Literal(r.Width(), r.Reset));
        for (const FpgaRegister& r : outputRate) assign("        ", r, Literal(r.Width(), r.Reset));
        out_.Line("    end else begin");
    } else {
        out_.Line("    always @(posedge " + clk + ") begin");
    }
    const auto group = [&](const std::vector<FpgaRegister>& regs, const std::string& enable) {
        if (regs.empty()) return;
        std::string indent = "        ";
        if (!enable.empty()) {
            out_.Line("        if (" + enable + ") begin");
            indent += "    ";
        }
        for (const FpgaRegister& r : regs) assign(indent, r, r.Next);
        if (!enable.empty()) out_.Line("        end");
    };
    // With decimation 1 Plan makes no input-rate registers and everything loads under the input
    // clock enable; decimated, the input-rate group loads under it and the output-rate group under
    // the output clock enable. An empty enable name writes the assignments without an if.
    if (p_.Decimation == 1) {
        group(outputRate, p_.CeInName);
    } else {
        group(inputRate, p_.CeInName);
        group(outputRate, p_.CeOutName);
    }
    out_.Line("    end");
    out_.Empty();
}

// keep_hierarchy keeps each instance a module of its own, so synthesis gives it its own carry
// chain.
void FpgaWriter::AdderModuleText() {
    out_.Empty();
    out_.Line("// Two-input adder (SUB 0) or subtractor (SUB 1) of the filter above: one instance");
    out_.Line("// per adder, kept apart so that synthesis gives each a carry chain of its own");
    out_.Line("// instead of merging the sums into one multi-operand adder.");
    out_.Line("// verilator lint_off DECLFILENAME");
    out_.Line("(* keep_hierarchy *)");
    out_.Line("module " + AdderModule() + " #(");
    out_.Line("    parameter W = 1,");
    out_.Line("    parameter SUB = 0");
    out_.Line("    ) (");
    out_.Line("    input  wire [W-1:0] a,");
    out_.Line("    input  wire [W-1:0] b,");
    out_.Line("    output wire [W-1:0] s");
    out_.Line("    );");
    out_.Empty();
    out_.Line("    assign s = SUB != 0 ? a - b : a + b;");
    out_.Empty();
    out_.Line("endmodule");
    out_.Line("// verilator lint_on DECLFILENAME");
}

// The LUT6_2 contents of a three-input adder bit: inputs I0 a, I1 b, I2 c, I3 the
// previous bit's majority, I4 0, I5 1. O5 (INIT bits 0..31) is the majority of a, b and c,
// O6 (bits 32..63) the sum of the three and the previous majority, the propagate term of
// the chain. A subtrahend is inverted here.
uint64_t TernaryLutInit(bool subB, bool subC) {
    // I4 is tied to 0, so only entries 0..15 of each half are set. E.g. with no subtrahend, idx 3
    // (a 1, b 1, c 0, m 0) sets bit 3 (majority) and clears bit 35 (parity 0); with subB, b
    // becomes 0, so bit 3 stays clear and bit 35 is set.
    uint64_t init = 0;
    for (unsigned idx = 0; idx < 16; ++idx) {
        const unsigned a = idx & 1u, b = ((idx >> 1) & 1u) ^ (subB ? 1u : 0u),
                       c = ((idx >> 2) & 1u) ^ (subC ? 1u : 0u), m = (idx >> 3) & 1u;
        if (a + b + c >= 2) init |= uint64_t{1} << idx;
        if (((a ^ b ^ c ^ m) & 1u) != 0) init |= uint64_t{1} << (32 + idx);
    }
    return init;
}

// Sixteen hex digits, most significant first, zero-padded; e.g. 0x1f gives "64'h000000000000001f".
std::string Hex64(uint64_t v) {
    static const char* digits = "0123456789abcdef";
    std::string t = "64'h";
    for (int k = 15; k >= 0; --k) t += digits[(v >> (4 * k)) & 0xfu];
    return t;
}

// INIT is picked among four constants computed here for every SB/SC pair. N4 = ceil(W / 4) CARRY4
// blocks; e.g. W 6 gives N4 2, and bits 6 and 7 are padding with a zero propagate and majority.
// The first block's CYINIT brings in one subtrahend's +1, m[0] the second when both subtract.
void FpgaWriter::TernaryModuleText() {
    const std::string m = AdderModule() + "3";
    out_.Empty();
    out_.Line(
        "// Three-input adder of the filter above: s = a + b + c, b subtracted with SB 1 and c");
    out_.Line("// with SC 1, modulo 2^W. For synthesis one LUT6_2 per bit (O5 the majority of the");
    out_.Line(
        "// three input bits, passed to the next bit; O6 their sum with the previous majority)");
    out_.Line("// on a CARRY4 chain; a subtrahend is inverted in the LUT, its +1 comes in as the");
    out_.Line("// carry-in or, for the second one, as the majority entering bit 0. Elsewhere");
    out_.Line("// (simulation without the vendor library) the same sum, written behaviourally.");
    out_.Line("// verilator lint_off DECLFILENAME");
    out_.Line("(* keep_hierarchy *)");
    out_.Line("module " + m + " #(");
    out_.Line("    parameter W = 1,");
    out_.Line("    parameter SB = 0,");
    out_.Line("    parameter SC = 0");
    out_.Line("    ) (");
    out_.Line("    input  wire [W-1:0] a,");
    out_.Line("    input  wire [W-1:0] b,");
    out_.Line("    input  wire [W-1:0] c,");
    out_.Line("    output wire [W-1:0] s");
    out_.Line("    );");
    out_.Empty();
    out_.Line("`ifdef SYNTHESIS");
    out_.Line("    localparam [63:0] INIT = SB != 0 ? (SC != 0 ? " +
              Hex64(TernaryLutInit(true, true)) + " : " + Hex64(TernaryLutInit(true, false)) + ")");
    out_.Line("                                     : (SC != 0 ? " +
              Hex64(TernaryLutInit(false, true)) + " : " + Hex64(TernaryLutInit(false, false)) +
              ");");
    out_.Line("    localparam N4 = (W + 3) / 4;");
    out_.Line("    wire [4*N4-1:0] x, co, o;");
    out_.Line("    wire [4*N4:0]   m;");
    out_.Line("    assign m[0] = SB != 0 && SC != 0;");
    out_.Line("    genvar i;");
    out_.Line("    generate");
    out_.Line("        for (i = 0; i < 4 * N4; i = i + 1) begin : bits");
    out_.Line("            if (i < W) begin : used");
    out_.Line("                LUT6_2 #(.INIT(INIT)) lut (.I0(a[i]), .I1(b[i]), .I2(c[i]), "
              ".I3(m[i]), .I4(1'b0),");
    out_.Line("                    .I5(1'b1), .O5(m[i + 1]), .O6(x[i]));");
    out_.Line("            end else begin : pad");
    out_.Line("                assign x[i] = 1'b0;");
    out_.Line("                assign m[i + 1] = 1'b0;");
    out_.Line("            end");
    out_.Line("        end");
    out_.Line("        for (i = 0; i < N4; i = i + 1) begin : chain");
    out_.Line("            if (i == 0) begin : first");
    out_.Line("                CARRY4 c4 (.CI(1'b0), .CYINIT(SB != 0 || SC != 0), .DI(m[3:0]), "
              ".S(x[3:0]),");
    out_.Line("                    .O(o[3:0]), .CO(co[3:0]));");
    out_.Line("            end else begin : next");
    out_.Line(
        "                CARRY4 c4 (.CI(co[4 * i - 1]), .CYINIT(1'b0), .DI(m[4 * i + 3:4 * i]),");
    out_.Line("                    .S(x[4 * i + 3:4 * i]), .O(o[4 * i + 3:4 * i]), "
              ".CO(co[4 * i + 3:4 * i]));");
    out_.Line("            end");
    out_.Line("        end");
    out_.Line("    endgenerate");
    out_.Line("    assign s = o[W-1:0];");
    out_.Line("`else");
    // The simulation branch: a two-step sum, modulo 2^W like the LUT chain.
    out_.Line("    wire [W-1:0] ab = SB != 0 ? a - b : a + b;");
    out_.Line("    assign s = SC != 0 ? ab - c : ab + c;");
    out_.Line("`endif");
    out_.Empty();
    out_.Line("endmodule");
    out_.Line("// verilator lint_on DECLFILENAME");
}

void FpgaWriter::Run() {
    inputPortWidth_ = InputPortWidth(p_.InputMin, p_.InputMax);
    outputWidth_ = static_cast<int64_t>(v_.OutputTop) - p_.StripLsbs;
    cancel_.Report(RunPhase::Writing, 0.0);
    // When WriteModuleHead returns false, nothing after the head is written.
    if (!WriteModuleHead(out_, p_, v_.OutputTop != 0)) return;
    // The port section declares the output as registered only for an unsplit output register; a
    // split output is assigned from `pipeline`.
    WritePortSection(out_, p_, InputPresent(), OutputRegister() && !Split(), inputPortWidth_,
                     outputWidth_);
    Declarations();
    out_.Line(Banner("MODULE BODY"));
    out_.Empty();
    if (InputPresent()) {
        WriteFilterComments(out_, p_, v_,
                            "    // Decimation factor 1:" + Dec(p_.Decimation) + ", max " +
                                Dec(p_.MaxAdderDepth) +
                                " adders between registers (0: none inside the sum)");
    }
    Adders();
    Output();
    Clocked();
    out_.Line(Banner("END OF THIS MODULE"));
    out_.Empty();
    out_.Line("endmodule");
    size_t ternary = 0;
    for (const AdderInstance& a : layout_.Adders) ternary += a.Ternary ? 1 : 0;
    // The adder modules follow the filter's endmodule, each written only when an instance of its
    // kind exists.
    if (layout_.Adders.size() > ternary) AdderModuleText();
    if (ternary > 0) TernaryModuleText();
}

} // namespace

// With forText false only the structural checks run. Returns false when the output has no bits;
// throws when stripping leaves none or the internal width exceeds kColumns. Clock and input names
// are required only when there is input, and the output clock enable only when decimating. Each
// user-given name is also checked against the names the module uses inside.
bool CheckFpgaModule(const DesignParameters& params, const RunValues& values, bool forText) {
    if (params.Decimation <= 0) throw SynthesisError("the decimation factor must be above 0");
    if (values.OutputTop == 0) return false;
    if (static_cast<int64_t>(values.OutputTop) - params.StripLsbs < 1)
        throw SynthesisError("No bits left after stripping!");
    if (values.InternalTop > kColumns)
        throw SynthesisError("the output is wider than 64 bits (" + Dec(values.InternalTop) + ")");
    if (!forText) return true;
    if (values.Taps > 0 && values.InputWidth > 0) {
        if (params.ClockName.empty()) throw SynthesisError("The clock name is empty");
        if (params.InputName.empty()) throw SynthesisError("The input name is empty");
        if (params.Decimation > 1 && params.CeOutName.empty())
            throw SynthesisError("The output clock enable name is empty; decimation 1:" +
                                 Dec(params.Decimation) + " needs one");
    }
    if (params.OutputName.empty()) throw SynthesisError("The output name is empty");
    const std::pair<const char*, const std::string*> names[] = {
        {"clock", &params.ClockName},
        {"input", &params.InputName},
        {"output", &params.OutputName},
        {"reset", &params.ResetName},
        {"input clock enable", &params.CeInName},
        {"output clock enable", &params.CeOutName}};
    for (const auto& [what, name] : names)
        if (IsFpgaInternalName(*name))
            throw SynthesisError(std::string("The ") + what + " name '" + *name +
                                 "' is used inside the module of the FPGA target");
    return true;
}

void WriteFpgaModule(const DesignParameters& params, const RunValues& values,
                     const WordNetwork& net, const WordPipeline& pipeline, const FpgaLayout& layout,
                     std::string& text, CancelToken cancel) {
    // One writer per call; it appends to `text` through its emitter.
    FpgaWriter writer(params, values, net, pipeline, layout, text, cancel);
    writer.Run();
}

} // namespace corvane
