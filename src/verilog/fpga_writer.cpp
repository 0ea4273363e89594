#include "verilog/fpga_writer.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"

namespace corvane {

namespace {

using Int128 = __int128;

// The bits of `v` from bit `from`, `count` of them (count <= 64), as an unsigned number.
uint64_t BitsOf(Int128 v, int from, int count) {
    const Int128 shifted = from >= 127 ? (v < 0 ? -1 : 0) : v >> from;
    const auto u = static_cast<uint64_t>(shifted);
    return count >= 64 ? u : u & ((uint64_t{1} << count) - 1);
}

std::string Literal(int count, uint64_t bits) {
    return Dec(count) + "'d" + std::to_string(bits);
}

// Registers of one kind, with their reset values.
struct Register {
    std::string Name;
    int Width = 0;
    std::string Next;
    uint64_t Reset = 0;
};

class FpgaWriter {
  public:
    FpgaWriter(const DesignParameters& p, const RunValues& v, const WordNetwork& net,
               const FpgaTiming& timing, uint64_t outputReset, CostCounters& counters,
               std::string* text, CancelToken cancel)
        : p_(p), v_(v), net_(net), timing_(timing), outputReset_(outputReset), counters_(counters),
          out_(text, LineEndFor(p.UnixLineEnds)), cancel_(cancel) {}

    FpgaWriteResult Run();

  private:
    bool InputPresent() const { return v_.Taps > 0 && v_.InputWidth > 0; }
    bool OutputRegister() const { return p_.RegisteredOutput && InputPresent(); }
    std::string AdderModule() const {
        return ModuleNameOf(p_) + (p_.Interface == ModuleInterface::Axis ? "_core" : "") + "_add";
    }
    const Word& W(WordId id) const { return net_.Words[static_cast<size_t>(id)]; }
    // The delay of a tap word read at `stage` (input samples).
    int64_t TapDelay(int32_t tap, int64_t stage) const {
        return tap + timing_.Latency - (timing_.Stages - stage) * p_.Decimation;
    }
    std::string TapName(int64_t delay) const;
    std::string OperandName(const WordOperand& o) const;
    // `count` bits of the operand's value from bit `from` of the frame it is added in.
    std::string Slice(const WordOperand& o, int from, int count) const;
    void Plan();
    void Declarations();
    void Adders();
    void Output();
    void Clocked();
    void AdderModuleText();

    const DesignParameters& p_;
    const RunValues& v_;
    const WordNetwork& net_;
    const FpgaTiming& timing_;
    uint64_t outputReset_;
    CostCounters& counters_;
    TextEmitter out_;
    CancelToken cancel_;
    FpgaWriteResult result_;
    int64_t instances_ = 0;
    int inputPortWidth_ = 0;
    int64_t outputWidth_ = 0;
    std::vector<__int128> restValues_;
    // Per word: the registers that delay it (stages).
    std::vector<int64_t> wordDelays_;
    int64_t maxTapDelay_ = -1;             // decimation 1: tap1..tapK
    std::map<int64_t, int64_t> slowDepth_; // decimation above 1: per phase r, the last q
    int64_t maxFast_ = 0;                  // fast1..fastR
    std::vector<Register> inputRate_, outputRate_;
};

std::string FpgaWriter::TapName(int64_t delay) const {
    const int64_t n = p_.Decimation;
    // The sample taken at an edge is held from that edge on, as the asic FIFO does.
    if (n == 1) return "tap" + Dec(delay + 1);
    return "slow" + Dec(delay / n) + "_" + Dec(delay % n);
}

std::string FpgaWriter::OperandName(const WordOperand& o) const {
    const Word& w = W(o.Word);
    if (w.Kind == WordKind::Tap) return TapName(TapDelay(w.Tap, o.Delay));
    const std::string base = "w" + Dec(o.Word);
    return o.Delay == 0 ? base : base + "_r" + Dec(o.Delay);
}

std::string FpgaWriter::Slice(const WordOperand& o, int from, int count) const {
    if (count <= 0) return "";
    if (o.Word == kNoWord || W(o.Word).Width == 0) return Literal(count, 0);
    const Word& w = W(o.Word);
    const int base = w.Lsb + o.Shift; // bit 0 of the stored word in this frame
    if (w.Kind == WordKind::Constant) return Literal(count, BitsOf(w.Constant, from, count));
    const std::string name = OperandName(o);
    std::vector<std::string> parts; // most significant first
    const int top = from + count;   // exclusive
    const int storedTop = base + w.Width;
    // Above the stored bits: the extension.
    if (top > storedTop) {
        const int ext = top - std::max(storedTop, from);
        if (w.Signed) {
            const std::string sign = w.Width == 1 && name.find('[') == std::string::npos &&
                                             (w.Kind != WordKind::Tap || net_.TapWidth == 1)
                                         ? name
                                         : name + "[" + Dec(w.Width - 1) + "]";
            const std::string signBit =
                w.Kind == WordKind::Tap && name.find('[') != std::string::npos
                    ? p_.InputName + "[" + Dec(net_.TapWidth - 1) + "]"
                    : sign;
            parts.push_back(ext == 1 ? signBit : "{" + Dec(ext) + "{" + signBit + "}}");
        } else {
            parts.push_back(Literal(ext, 0));
        }
    }
    // The stored bits within the slice.
    const int lo = std::max(from, base), hi = std::min(top, storedTop); // [lo, hi)
    if (hi > lo) {
        const int a = lo - base, b = hi - base - 1;
        const bool whole = a == 0 && b == w.Width - 1;
        if (whole) {
            parts.push_back(name);
        } else if (w.Kind == WordKind::Tap && name.find('[') != std::string::npos) {
            // The input port itself, wider than the tap word.
            parts.push_back(p_.InputName + "[" + (a == b ? Dec(a) : Dec(b) + ":" + Dec(a)) + "]");
        } else {
            parts.push_back(name + "[" + (a == b ? Dec(a) : Dec(b) + ":" + Dec(a)) + "]");
        }
    }
    // Below the stored bits: zeros.
    if (from < base) parts.push_back(Literal(std::min(base, top) - from, 0));
    if (parts.size() == 1) return parts[0];
    std::string s = "{";
    for (size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
    return s + "}";
}

// Which delays of the tap words are read, and which registers the words pass.
void FpgaWriter::Plan() {
    wordDelays_.assign(net_.Words.size(), 0);
    const auto read = [&](const WordOperand& o) {
        if (o.Word == kNoWord) return;
        const Word& w = W(o.Word);
        if (w.Width == 0) return;
        if (w.Kind == WordKind::Tap) {
            const int64_t e = TapDelay(w.Tap, o.Delay);
            if (p_.Decimation == 1) {
                maxTapDelay_ = std::max(maxTapDelay_, e);
            } else {
                const int64_t q = e / p_.Decimation, r = e % p_.Decimation;
                auto it = slowDepth_.find(r);
                if (it == slowDepth_.end() || it->second < q) slowDepth_[r] = q;
                maxFast_ = std::max(maxFast_, r);
            }
        } else if (w.Kind == WordKind::Adder) {
            int64_t& d = wordDelays_[static_cast<size_t>(o.Word)];
            d = std::max(d, o.Delay);
        }
    };
    for (const Word& w : net_.Words) {
        if (w.Kind != WordKind::Adder || w.Width == 0) continue;
        read(w.A);
        read(w.B);
    }
    read({net_.Root, 0, net_.Stages});

    // Reset values: every tap holds the sample nearest to 0.
    const int64_t lo = std::min(p_.InputMin, p_.InputMax);
    const int64_t hi = std::max(p_.InputMin, p_.InputMax);
    const Int128 rest = Int128{std::clamp<int64_t>(0, lo, hi)} - net_.TapOffset;
    restValues_ = EvaluateWords(net_, std::vector<__int128>(static_cast<size_t>(v_.Taps), rest));
    const uint64_t tapReset = BitsOf(rest, 0, net_.TapWidth);

    const std::string tapIn = inputPortWidth_ == net_.TapWidth
                                  ? p_.InputName
                                  : p_.InputName + "[" + Dec(net_.TapWidth - 1) + ":0]";
    if (p_.Decimation == 1) {
        for (int64_t e = 1; e <= maxTapDelay_ + 1; ++e)
            outputRate_.push_back(
                {"tap" + Dec(e), net_.TapWidth, e == 1 ? tapIn : "tap" + Dec(e - 1), tapReset});
    } else {
        for (int64_t r = 1; r <= maxFast_; ++r)
            inputRate_.push_back(
                {"fast" + Dec(r), net_.TapWidth, r == 1 ? tapIn : "fast" + Dec(r - 1), tapReset});
        for (const auto& [r, depth] : slowDepth_) {
            for (int64_t q = 0; q <= depth; ++q) {
                const std::string from = q > 0    ? "slow" + Dec(q - 1) + "_" + Dec(r)
                                         : r == 0 ? tapIn
                                                  : "fast" + Dec(r);
                outputRate_.push_back(
                    {"slow" + Dec(q) + "_" + Dec(r), net_.TapWidth, from, tapReset});
            }
        }
    }
    result_.DelayLineBits = 0;
    for (const Register& r : inputRate_) result_.DelayLineBits += r.Width;
    for (const Register& r : outputRate_) result_.DelayLineBits += r.Width;
    for (size_t i = 0; i < net_.Words.size(); ++i) {
        const Word& w = net_.Words[i];
        for (int64_t k = 1; k <= wordDelays_[i]; ++k) {
            const std::string base = "w" + Dec(static_cast<int64_t>(i));
            outputRate_.push_back({base + "_r" + Dec(k), w.Width,
                                   k == 1 ? base : base + "_r" + Dec(k - 1),
                                   BitsOf(restValues_[i] >> w.Lsb, 0, w.Width)});
            result_.StageBits += w.Width;
        }
    }
}

void FpgaWriter::Declarations() {
    if (!out_.Writing()) return;
    out_.Line(Banner("INTERNAL WIRING"));
    out_.Empty();
    const auto decl = [&](const char* kind, int width, const std::string& name) {
        std::string buf =
            std::string("    ") + kind + (width >= 2 ? "    [" + Dec(width - 1) + ":0]" : "");
        PadLine(buf, 24);
        out_.Line(buf + name + ";");
    };
    // Some bits of a word or a delayed sample may reach no output column: lint tools
    // would name each of them.
    out_.Line("    // verilator lint_off UNUSEDSIGNAL");
    for (const Register& r : inputRate_) decl("reg ", r.Width, r.Name);
    for (const Register& r : outputRate_) decl("reg ", r.Width, r.Name);
    for (size_t i = 0; i < net_.Words.size(); ++i) {
        const Word& w = net_.Words[i];
        if (w.Kind != WordKind::Adder || w.Width == 0) continue;
        decl("wire", w.Width, "w" + Dec(static_cast<int64_t>(i)));
    }
    out_.Line("    // verilator lint_on UNUSEDSIGNAL");
    out_.Empty();
    if (p_.StripMsbs > 0 && p_.SaturateOutput) {
        decl("wire", static_cast<int>(v_.InternalWidth), "unsaturated");
        const writing::SaturationFlags flags = OutputSaturationFlags(p_, v_);
        if (flags.Negative && flags.Written) out_.Line("    wire                maxneg_out_n;");
        if (flags.Positive && flags.Written) out_.Line("    wire                maxpos_out;");
        out_.Empty();
    }
    if (ConvergentRounding(p_)) {
        out_.Line("    wire                lsb_tie;");
        out_.Empty();
    }
    if (OutputRegister()) {
        decl("wire", static_cast<int>(outputWidth_), "nxt_out");
        if (!p_.PortDeclsInList) decl("reg ", static_cast<int>(outputWidth_), p_.OutputName);
        out_.Empty();
    }
}

void FpgaWriter::Adders() {
    const std::string module = AdderModule();
    bool any = false;
    for (size_t i = 0; i < net_.Words.size(); ++i) {
        cancel_.Poll(i);
        const Word& w = net_.Words[i];
        if (w.Kind != WordKind::Adder || w.Width == 0) continue;
        const std::string name = "w" + Dec(static_cast<int64_t>(i));
        const bool haveA = w.A.Word != kNoWord && W(w.A.Word).Width > 0;
        const bool haveB = w.B.Word != kNoWord && W(w.B.Word).Width > 0;
        int pass = 0;
        if (haveA && haveB)
            pass = std::max(0, W(w.B.Word).Lsb + w.B.Shift - W(w.A.Word).Lsb - w.A.Shift);
        if (!haveB) pass = w.Width;
        const int upper = w.Width - pass;
        if (!any && out_.Writing()) {
            out_.Line("    // Word-level adders, each a kept instance on a carry chain of its own");
            out_.Empty();
            any = true;
        }
        if (upper <= 0 || (!haveA && !w.Subtract)) {
            // Nothing to add: the word is its operand's bits.
            const WordOperand& src = upper <= 0 ? w.A : w.B;
            if (out_.Writing())
                out_.Line("    assign " + name + " = " + Slice(src, w.Lsb, w.Width) + ";");
            continue;
        }
        result_.AdderBits += upper;
        result_.AdderWidths.push_back(upper);
        ++instances_;
        if (!out_.Writing()) continue;
        const std::string sum = pass > 0 ? name + "_s" : name;
        if (pass > 0) {
            std::string buf =
                "    wire" + (upper >= 2 ? "    [" + Dec(upper - 1) + ":0]" : std::string());
            PadLine(buf, 24);
            out_.Line(buf + sum + ";");
        }
        out_.Line("    " + module + " #(.W(" + Dec(upper) + "), .SUB(" + (w.Subtract ? "1" : "0") +
                  ")) a" + Dec(static_cast<int64_t>(i)) + " (");
        out_.Line("        .a(" + Slice(w.A, w.Lsb + pass, upper) + "),");
        out_.Line("        .b(" + Slice(w.B, w.Lsb + pass, upper) + "),");
        out_.Line("        .s(" + sum + "));");
        if (pass > 0)
            out_.Line("    assign " + name + " = {" + sum + "," + Slice(w.A, w.Lsb, pass) + "};");
    }
    if (any && out_.Writing()) out_.Empty();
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
        out_.Line("    assign lsb_tie      = ~|" + Slice(root, 0, strip) + ";");
        out_.Empty();
    }
    out_.Line("    // Final output of the FIR filter");
    out_.Empty();
    std::string head = "    assign " + (saturate                        ? std::string("unsaturated")
                                        : OutputRegister() && !saturate ? std::string("nxt_out")
                                                                        : p_.OutputName);
    PadLine(head, 23);
    std::string value = Slice(root, strip, width);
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
    if (OutputRegister())
        outputRate_.push_back(
            {p_.OutputName, static_cast<int>(outputWidth_), "nxt_out", outputReset_});
    for (const Register& r : inputRate_)
        counters_.AddAtInputRate(kFlipFlop, r.Width, p_.Decimation);
    for (const Register& r : outputRate_) counters_.Add(kFlipFlop, r.Width, r.Width);
    for (const Register& r : inputRate_) result_.RegisterBits += r.Width;
    for (const Register& r : outputRate_) result_.RegisterBits += r.Width;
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
        for (const Register& r : inputRate_) assign("        ", r, Literal(r.Width, r.Reset));
        for (const Register& r : outputRate_) assign("        ", r, Literal(r.Width, r.Reset));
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
    out_.Line("// Two-input adder (SUB 0) or subtractor (SUB 1) of " + ModuleNameOf(p_) +
              ": one instance per adder, kept apart so that synthesis gives each a carry");
    out_.Line("// chain of its own instead of merging the sums into one multi-operand adder.");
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
        WritePortSection(out_, p_, InputPresent(), OutputRegister(), inputPortWidth_, outputWidth_);
    }
    if (InputPresent()) Plan();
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
    counters_.Add(kFullAdder, result_.AdderBits, result_.AdderBits);
    Output();
    if (OutputRegister()) {
        // counted with the registers
    }
    Clocked();
    if (out_.Writing()) {
        out_.Line(Banner("END OF THIS MODULE"));
        out_.Empty();
        out_.Line("endmodule");
        if (instances_ > 0) AdderModuleText();
    }
    return result_;
}

} // namespace

FpgaTiming FpgaModuleTiming(const DesignParameters& params, const WordNetwork& net) {
    FpgaTiming t;
    t.Stages = net.Stages + (params.RegisteredOutput ? 1 : 0);
    bool any = false;
    int64_t latency = 0;
    const auto read = [&](const WordOperand& o) {
        if (o.Word == kNoWord) return;
        const Word& w = net.Words[static_cast<size_t>(o.Word)];
        if (w.Width == 0 || w.Kind != WordKind::Tap) return;
        const int64_t need = (t.Stages - o.Delay) * params.Decimation - w.Tap;
        latency = any ? std::max(latency, need) : need;
        any = true;
    };
    for (const Word& w : net.Words) {
        if (w.Kind != WordKind::Adder || w.Width == 0) continue;
        read(w.A);
        read(w.B);
    }
    if (net.Root != kNoWord) read({net.Root, 0, net.Stages});
    t.AnyTapRead = any;
    t.Latency = any ? latency : 0;
    return t;
}

FpgaWriteResult WriteFpgaModule(const DesignParameters& params, const RunValues& values,
                                const WordNetwork& net, const FpgaTiming& timing,
                                uint64_t outputReset, CostCounters& counters, std::string* text,
                                CancelToken cancel) {
    FpgaWriter writer(params, values, net, timing, outputReset, counters, text, cancel);
    return writer.Run();
}

} // namespace corvane
