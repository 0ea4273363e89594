#include "verilog/fpga_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "params/bit_count.h"
#include "timing/word_pipeline.h"
#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"

namespace corvane {

namespace {

using Int128 = __int128;

std::string Literal(int count, uint64_t bits) {
    return Dec(count) + "'d" + std::to_string(bits);
}

// Whether `name` is one the module uses inside: tap<k>, fast<k>, slow<q>_<r>, s<k>,
// s<k>_r<d> (adder outputs and their registers) and a<k> (adder instances).
bool IsFpgaInternalName(const std::string& name) {
    const auto digits = [&](size_t& at) {
        const size_t start = at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
        return at > start;
    };
    for (const char* head : {"tap", "fast", "slow", "s", "a"}) {
        const std::string h = head;
        if (!name.starts_with(h)) continue;
        size_t at = h.size();
        if (!digits(at)) continue;
        if (at == name.size() && h != "slow") return true;
        const std::string second = h == "slow" ? "_" : h == "s" ? "_r" : "";
        if (second.empty() || name.compare(at, second.size(), second) != 0) continue;
        at += second.size();
        if (digits(at) && at == name.size()) return true;
    }
    return false;
}

// A register: bits Lo..Hi of a signal, the value it loads and its reset value.
struct Register {
    std::string Name;
    int Lo = 0, Hi = -1;
    std::string Next;
    uint64_t Reset = 0;
    int Width() const { return Hi - Lo + 1; }
};

class FpgaWriter {
  public:
    FpgaWriter(const DesignParameters& p, const RunValues& v, const WordNetwork& net,
               const WordPipeline& pipe, uint64_t outputReset, CostCounters& counters,
               std::string* text, CancelToken cancel)
        : p_(p), v_(v), net_(net), pipe_(pipe), outputReset_(outputReset), counters_(counters),
          out_(text, LineEndFor(p.UnixLineEnds)), cancel_(cancel) {}

    FpgaWriteResult Run();

  private:
    bool InputPresent() const { return v_.Taps > 0 && v_.InputWidth > 0; }
    bool OutputRegister() const { return p_.RegisteredOutput && InputPresent(); }
    // The output register holds adder output bits only (see WordPipeline::SplitOutput).
    bool Split() const { return OutputRegister() && pipe_.SplitOutput(); }
    void PlanSplitOutput();
    std::string AdderModule() const {
        return ModuleNameOf(p_) + (p_.Interface == ModuleInterface::Axis ? "_core" : "") + "_add";
    }
    const Word& W(WordId id) const { return net_.Words[static_cast<size_t>(id)]; }
    std::string TapName(int32_t tap, int64_t stage) const;
    // The bits of the input port lo..hi.
    std::string PortBits(int lo, int hi) const;
    // The concatenation of `bits`, read by logic of register stage `stage`.
    std::string Text(const Segments& bits, int64_t stage) const;
    void Plan();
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
    uint64_t outputReset_;
    CostCounters& counters_;
    TextEmitter out_;
    CancelToken cancel_;
    FpgaWriteResult result_;
    int inputPortWidth_ = 0;
    int64_t outputWidth_ = 0;
    std::vector<Register> inputRate_, outputRate_;
    // Split output: per output bit its source (a name and a bit, or a constant with bit -1),
    // and the bits of the output register with their reset values.
    std::vector<std::pair<std::string, int>> outputBits_;
    std::vector<std::pair<std::string, int>> splitSources_;
    uint64_t splitReset_ = 0;
};

// Bits lo..hi of `name`: one index or a range.
std::string BitSelect(const std::string& name, int64_t lo, int64_t hi) {
    return name + "[" + (lo == hi ? Dec(lo) : Dec(hi) + ":" + Dec(lo)) + "]";
}

// `parts` (most significant first) as one expression: a concatenation unless one.
std::string Concatenation(const std::vector<std::string>& parts) {
    if (parts.size() == 1) return parts[0];
    std::string t = "{";
    for (size_t i = 0; i < parts.size(); ++i) t += (i ? "," : "") + parts[i];
    return t + "}";
}

// `bits` (least significant first) as a concatenation, runs of one name written as a
// range, most significant first.
std::string RunsText(const std::vector<std::pair<std::string, int>>& bits) {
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
        i = j;
    }
    return Concatenation(parts);
}

std::string FpgaWriter::TapName(int32_t tap, int64_t stage) const {
    // The sample taken at an edge is held from that edge on, as the asic FIFO does.
    if (p_.Decimation == 1) return "tap" + Dec(pipe_.TapDelay(tap, stage) + 1);
    const WordPipeline::TapPlace at = pipe_.TapAt(tap, stage);
    return "slow" + Dec(at.Period) + "_" + Dec(at.Phase);
}

std::string FpgaWriter::PortBits(int lo, int hi) const {
    if (inputPortWidth_ == 1) return p_.InputName;
    return BitSelect(p_.InputName, lo, hi);
}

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
        if (s.Replicate) {
            parts.push_back("{" + Dec(s.Count) + "{" + name + "[" + Dec(s.Lo) + "]}}");
        } else {
            parts.push_back(BitSelect(name, s.Lo, s.Lo + s.Count - 1));
        }
    }
    if (parts.empty()) return "";
    return Concatenation(parts);
}

// The registers: the delay line as far as each bit is read, and behind each adder the
// chain of its output bits that later stages read.
void FpgaWriter::Plan() {
    const int64_t lo = std::min(p_.InputMin, p_.InputMax);
    const int64_t hi = std::max(p_.InputMin, p_.InputMax);
    const Int128 rest = Int128{std::clamp<int64_t>(0, lo, hi)} - net_.TapOffset;
    const std::vector<Int128> restValues =
        EvaluateWords(net_, std::vector<__int128>(static_cast<size_t>(v_.Taps), rest));
    const auto reg = [](std::string name, const BitRange& bits, std::string next, Int128 value) {
        return Register{std::move(name), bits.Lo, bits.Hi, std::move(next),
                        BitsOf(value, bits.Lo, bits.Hi - bits.Lo + 1)};
    };
    const auto slice = [](const std::string& name, const BitRange& bits) {
        return BitSelect(name, bits.Lo, bits.Hi);
    };
    if (p_.Decimation == 1) {
        for (size_t k = 0; k < pipe_.TapBits.size(); ++k) {
            const BitRange& b = pipe_.TapBits[k];
            if (b.Empty()) continue;
            const std::string from =
                k == 0 ? PortBits(b.Lo, b.Hi) : slice("tap" + Dec(static_cast<int64_t>(k)), b);
            outputRate_.push_back(reg("tap" + Dec(static_cast<int64_t>(k + 1)), b, from, rest));
        }
    } else {
        for (size_t r = 1; r < pipe_.FastBits.size(); ++r) {
            const BitRange& b = pipe_.FastBits[r];
            if (b.Empty()) continue;
            const std::string from =
                r == 1 ? PortBits(b.Lo, b.Hi) : slice("fast" + Dec(static_cast<int64_t>(r - 1)), b);
            inputRate_.push_back(reg("fast" + Dec(static_cast<int64_t>(r)), b, from, rest));
        }
        for (size_t r = 0; r < pipe_.SlowBits.size(); ++r) {
            const std::string phase = "_" + Dec(static_cast<int64_t>(r));
            for (size_t q = 0; q < pipe_.SlowBits[r].size(); ++q) {
                const BitRange& b = pipe_.SlowBits[r][q];
                if (b.Empty()) continue;
                const std::string from =
                    q > 0    ? slice("slow" + Dec(static_cast<int64_t>(q - 1)) + phase, b)
                    : r == 0 ? PortBits(b.Lo, b.Hi)
                             : slice("fast" + Dec(static_cast<int64_t>(r)), b);
                outputRate_.push_back(
                    reg("slow" + Dec(static_cast<int64_t>(q)) + phase, b, from, rest));
            }
        }
    }
    for (size_t i = 0; i < pipe_.SumBits.size(); ++i) {
        const Word& w = net_.Words[i];
        const std::string base = "s" + Dec(static_cast<int64_t>(i));
        // The adder's output: the word's bits above those that pass by it.
        const AdderShape shape = ShapeOf(net_, w);
        const Int128 value = restValues[i] >> (w.Lsb + shape.Pass);
        for (size_t k = 0; k < pipe_.SumBits[i].size(); ++k) {
            const BitRange& b = pipe_.SumBits[i][k];
            const std::string from =
                slice(k == 0 ? base : base + "_r" + Dec(static_cast<int64_t>(k)), b);
            outputRate_.push_back(
                reg(base + "_r" + Dec(static_cast<int64_t>(k + 1)), b, from, value));
        }
    }
}

void FpgaWriter::PlanSplitOutput() {
    const Segments bits = pipe_.Slice({net_.Root, 0, 0}, static_cast<int>(p_.StripLsbs),
                                      static_cast<int>(v_.InternalWidth));
    std::vector<std::pair<std::string, int>> registered;
    for (const WordSegment& s : bits) {
        for (int k = 0; k < s.Count; ++k) {
            const int bit = s.Replicate ? s.Lo : s.Lo + k;
            const size_t position = outputBits_.size();
            switch (s.Source) {
            case WordSegment::Kind::Zero:
                outputBits_.push_back({"1'b0", -1});
                break;
            case WordSegment::Kind::Constant:
                outputBits_.push_back({(s.Bits >> k) & 1u ? "1'b1" : "1'b0", -1});
                break;
            case WordSegment::Kind::Tap:
                outputBits_.push_back({TapName(s.Index, pipe_.Stages()), bit});
                break;
            case WordSegment::Kind::Sum: {
                const int64_t delay = net_.Stages - W(s.Index).Stage;
                const std::pair<std::string, int> source{
                    "s" + Dec(s.Index) + (delay > 0 ? "_r" + Dec(delay) : ""), bit};
                auto at = std::find(splitSources_.begin(), splitSources_.end(), source);
                if (at == splitSources_.end()) {
                    if ((outputReset_ >> position) & 1u)
                        splitReset_ |= uint64_t{1} << splitSources_.size();
                    splitSources_.push_back(source);
                    at = splitSources_.end() - 1;
                }
                outputBits_.push_back({"pipeline", static_cast<int>(at - splitSources_.begin())});
                break;
            }
            }
        }
    }
}

void FpgaWriter::Declarations() {
    if (!out_.Writing()) return;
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
    std::vector<size_t> sums;
    for (size_t i = 0; i < net_.Words.size(); ++i)
        if (live[i] && ShapeOf(net_, net_.Words[i]).Instance) sums.push_back(i);
    if (!inputRate_.empty() || !outputRate_.empty() || !sums.empty()) {
        out_.Line("    // verilator lint_off UNUSEDSIGNAL");
        for (const Register& r : inputRate_) decl("reg ", r.Lo, r.Hi, r.Name);
        for (const Register& r : outputRate_) decl("reg ", r.Lo, r.Hi, r.Name);
        for (size_t i : sums)
            decl("wire", 0, ShapeOf(net_, net_.Words[i]).Upper - 1,
                 "s" + Dec(static_cast<int64_t>(i)));
        out_.Line("    // verilator lint_on UNUSEDSIGNAL");
        out_.Empty();
    }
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
        if (!splitSources_.empty()) {
            const int n = static_cast<int>(splitSources_.size());
            decl("wire", 0, n - 1, "nxt_pipeline");
            decl("reg ", 0, n - 1, "pipeline");
            out_.Empty();
        }
    } else if (OutputRegister()) {
        out_.Line(PortDeclaration("wire    ", outputWidth_, "nxt_out"));
        if (!p_.PortDeclsInList)
            out_.Line(PortDeclaration("reg     ", outputWidth_, p_.OutputName));
        out_.Empty();
    }
}

void FpgaWriter::Adders() {
    const std::string module = AdderModule();
    const std::vector<uint8_t>& live = pipe_.Live();
    result_.Adders = AdderInstances(net_, live);
    if (!out_.Writing() || result_.Adders.empty()) return;
    out_.Line("    // Word-level adders, each a kept instance on a carry chain of its own");
    out_.Empty();
    for (size_t i = 0; i < net_.Words.size(); ++i) {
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

void FpgaWriter::Output() {
    const bool saturate = p_.StripMsbs > 0 && p_.SaturateOutput;
    const bool convergent = ConvergentRounding(p_);
    const WordOperand root{net_.Root, 0, 0};
    const int strip = static_cast<int>(p_.StripLsbs);
    const int width = static_cast<int>(v_.InternalWidth);
    if (!out_.Writing()) return;
    if (convergent) {
        out_.Line("    // Convergent rounding: a tie of the stripped LSBs rounds to even");
        out_.Empty();
        out_.Line("    assign lsb_tie      = ~|" + Text(pipe_.Slice(root, 0, strip), net_.Stages) +
                  ";");
        out_.Empty();
    }
    out_.Line("    // Final output of the FIR filter");
    out_.Empty();
    if (Split()) {
        // Registered: the adder bits in the output register, sample bits one output
        // period older from the delay line.
        if (!splitSources_.empty()) {
            std::string buf = "    assign nxt_pipeline";
            PadLine(buf, 23);
            out_.Line(buf + " = " + RunsText(splitSources_) + ";");
        }
        std::string buf = "    assign " + p_.OutputName;
        PadLine(buf, 23);
        out_.Line(buf + " = " + RunsText(outputBits_) + ";");
        out_.Empty();
        return;
    }
    std::string head = "    assign " + (saturate                        ? std::string("unsaturated")
                                        : OutputRegister() && !saturate ? std::string("nxt_out")
                                                                        : p_.OutputName);
    PadLine(head, 23);
    std::string value = Text(pipe_.Slice(root, strip, width), net_.Stages);
    if (convergent)
        value =
            "(" + value + " & " +
            (width >= 2 ? "{{" + Dec(width - 1) + "{1'b1}},~lsb_tie}" : std::string("~lsb_tie")) +
            ")";
    out_.Line(head + " = " + value + ";");
    out_.Empty();
    if (saturate) WriteSaturation(out_, p_, v_, OutputRegister());
}

void FpgaWriter::Clocked() {
    if (Split()) {
        if (!splitSources_.empty())
            outputRate_.push_back({"pipeline", 0, static_cast<int>(splitSources_.size()) - 1,
                                   "nxt_pipeline", splitReset_});
    } else if (OutputRegister()) {
        outputRate_.push_back(
            {p_.OutputName, 0, static_cast<int>(outputWidth_) - 1, "nxt_out", outputReset_});
    }
    for (const Register& r : inputRate_)
        counters_.AddAtInputRate(kFlipFlop, r.Width(), p_.Decimation);
    for (const Register& r : outputRate_) counters_.Add(kFlipFlop, r.Width(), r.Width());
    for (const Register& r : inputRate_) result_.RegisterBits += r.Width();
    for (const Register& r : outputRate_) result_.RegisterBits += r.Width();
    if (!out_.Writing()) return;
    if (!InputPresent() || (inputRate_.empty() && outputRate_.empty())) return;
    const std::string& clk = p_.ClockName;
    const std::string& rst = p_.ResetName;
    const auto assign = [&](const std::string& indent, const Register& r,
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
        for (const Register& r : inputRate_) assign("        ", r, Literal(r.Width(), r.Reset));
        for (const Register& r : outputRate_) assign("        ", r, Literal(r.Width(), r.Reset));
        out_.Line("    end else begin");
    } else {
        out_.Line("    always @(posedge " + clk + ") begin");
    }
    const auto group = [&](const std::vector<Register>& regs, const std::string& enable) {
        if (regs.empty()) return;
        std::string indent = "        ";
        if (!enable.empty()) {
            out_.Line("        if (" + enable + ") begin");
            indent += "    ";
        }
        for (const Register& r : regs) assign(indent, r, r.Next);
        if (!enable.empty()) out_.Line("        end");
    };
    if (p_.Decimation == 1) {
        group(outputRate_, p_.CeInName);
    } else {
        group(inputRate_, p_.CeInName);
        group(outputRate_, p_.CeOutName);
    }
    out_.Line("    end");
    out_.Empty();
}

void FpgaWriter::AdderModuleText() {
    if (!out_.Writing()) return;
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
    uint64_t init = 0;
    for (unsigned idx = 0; idx < 16; ++idx) {
        const unsigned a = idx & 1u, b = ((idx >> 1) & 1u) ^ (subB ? 1u : 0u),
                       c = ((idx >> 2) & 1u) ^ (subC ? 1u : 0u), m = (idx >> 3) & 1u;
        if (a + b + c >= 2) init |= uint64_t{1} << idx;
        if (((a ^ b ^ c ^ m) & 1u) != 0) init |= uint64_t{1} << (32 + idx);
    }
    return init;
}

std::string Hex64(uint64_t v) {
    static const char* digits = "0123456789abcdef";
    std::string t = "64'h";
    for (int k = 15; k >= 0; --k) t += digits[(v >> (4 * k)) & 0xfu];
    return t;
}

void FpgaWriter::TernaryModuleText() {
    if (!out_.Writing()) return;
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
    out_.Line("    wire [W-1:0] ab = SB != 0 ? a - b : a + b;");
    out_.Line("    assign s = SC != 0 ? ab - c : ab + c;");
    out_.Line("`endif");
    out_.Empty();
    out_.Line("endmodule");
    out_.Line("// verilator lint_on DECLFILENAME");
}

FpgaWriteResult FpgaWriter::Run() {
    if (p_.Decimation <= 0) throw SynthesisError("the decimation factor must be above 0");
    inputPortWidth_ = InputPortWidth(p_.InputMin, p_.InputMax);
    outputWidth_ = static_cast<int64_t>(v_.OutputTop) - p_.StripLsbs;
    cancel_.Report(out_.Writing() ? RunPhase::Writing : RunPhase::Counting, 0.0);
    if (!WriteModuleHead(out_, p_, v_.OutputTop != 0)) return result_;
    if (outputWidth_ < 1) throw SynthesisError("No bits left after stripping!");
    if (v_.InternalTop > kColumns)
        throw SynthesisError("the output is wider than 64 bits (" + Dec(v_.InternalTop) + ")");
    if (out_.Writing()) {
        if (v_.OutputTop != 0 && InputPresent()) {
            if (p_.ClockName.empty()) throw SynthesisError("The clock name is empty");
            if (p_.InputName.empty()) throw SynthesisError("The input name is empty");
            if (p_.Decimation > 1 && p_.CeOutName.empty())
                throw SynthesisError("The output clock enable name is empty; decimation 1:" +
                                     Dec(p_.Decimation) + " needs one");
        }
        if (p_.OutputName.empty()) throw SynthesisError("The output name is empty");
        const std::pair<const char*, const std::string*> names[] = {
            {"clock", &p_.ClockName},
            {"input", &p_.InputName},
            {"output", &p_.OutputName},
            {"reset", &p_.ResetName},
            {"input clock enable", &p_.CeInName},
            {"output clock enable", &p_.CeOutName}};
        for (const auto& [what, name] : names)
            if (IsFpgaInternalName(*name))
                throw SynthesisError(std::string("The ") + what + " name '" + *name +
                                     "' is used inside the module of the FPGA target");
        WritePortSection(out_, p_, InputPresent(), OutputRegister() && !Split(), inputPortWidth_,
                         outputWidth_);
    }
    if (InputPresent()) Plan();
    if (Split()) PlanSplitOutput();
    Declarations();
    if (out_.Writing()) {
        out_.Line(Banner("MODULE BODY"));
        out_.Empty();
        if (InputPresent()) {
            WriteFilterComments(out_, p_, v_,
                                "    // Decimation factor 1:" + Dec(p_.Decimation) + ", max " +
                                    Dec(p_.MaxAdderDepth) +
                                    " adders between registers (0: none inside the sum)");
        }
    }
    Adders();
    // A three-input adder bit does the work of two full adders.
    int64_t adderBits = 0;
    size_t ternary = 0;
    for (const AdderInstance& a : result_.Adders) {
        adderBits += a.Ternary ? 2 * int64_t{a.Width} : a.Width;
        ternary += a.Ternary ? 1 : 0;
    }
    counters_.Add(kFullAdder, adderBits, adderBits);
    Output();
    Clocked();
    if (out_.Writing()) {
        out_.Line(Banner("END OF THIS MODULE"));
        out_.Empty();
        out_.Line("endmodule");
        if (result_.Adders.size() > ternary) AdderModuleText();
        if (ternary > 0) TernaryModuleText();
    }
    return result_;
}

} // namespace

FpgaWriteResult WriteFpgaModule(const DesignParameters& params, const RunValues& values,
                                const WordNetwork& net, const WordPipeline& pipeline,
                                uint64_t outputReset, CostCounters& counters, std::string* text,
                                CancelToken cancel) {
    FpgaWriter writer(params, values, net, pipeline, outputReset, counters, text, cancel);
    return writer.Run();
}

} // namespace corvane
