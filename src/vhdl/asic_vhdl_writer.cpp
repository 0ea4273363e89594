// The asic module in VHDL: the sections of the Verilog writer in VHDL's order (the
// declarations and adder functions before "begin"), each signal named as there.

#include "vhdl/asic_vhdl_writer.h"

#include <array>
#include <string>
#include <vector>

#include "timing/network_walk.h"
#include "timing/signal_source.h"
#include "verilog/asic_cell_costs.h"
#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "vhdl/vhdl_sections.h"

namespace corvane {

namespace {

using vhdl::WriteEntity;
using writing::FunctionOf;
using writing::kFunctionCount;

// Writes the asic core as one VHDL entity with an rtl architecture. Run fixes the decimation,
// input port width and output width, then emits, in order, the declarations, the adder functions,
// "begin", the FIFO and pipeline assignments, one line per cell, the output stage and the clocked
// process, reporting progress between sections. Every signal name comes from AppendName, which
// traces a bit through FindSignalSource to the signal that drives it. Declarations fills used_
// with the adder functions the cells call and Functions reads it, so Declarations must run first.
// Tick polls the cancel token inside each walk over nodes, FIFO pairs or pipeline chains.
class VhdlWriter {
  public:
    // Only references are kept, so every argument must outlive the writer; fifos_ is bound to
    // layout.Fifos.
    VhdlWriter(const DesignParameters& params, const RunValues& values, const Network& net,
               const AsicLayout& layout, const ResetConstants& reset, std::string& text,
               TextSink sink, CancelToken cancel)
        : p_(params), v_(values), net_(net), layout_(layout), fifos_(layout.Fifos), reset_(reset),
          out_(&text, LineEndFor(params.UnixLineEnds), std::move(sink)), cancel_(cancel) {}

    void Run() {
        N_ = p_.Decimation;
        inputPortWidth_ = InputPortWidth(p_.InputMin, p_.InputMax);
        // The kept output width is OutputTop minus the stripped LSBs; for example, OutputTop 20
        // with StripLsbs 4 gives 16.
        outputWidth_ = static_cast<int64_t>(v_.OutputTop) - p_.StripLsbs;
        cancel_.Report(RunPhase::Writing, 0.0);
        // With the AXI-Stream interface this entity becomes the "_core" that AxisVhdlTop
        // instantiates.
        const std::string entity =
            ModuleNameOf(p_) + (p_.Interface == ModuleInterface::Axis ? "_core" : "");
        // When WriteEntity returns false no architecture is written, but Flush still runs.
        if (WriteEntity(out_, p_, entity, v_.OutputTop != 0, InputPresent(), inputPortWidth_,
                        outputWidth_)) {
            out_.Line("architecture rtl of " + entity + " is");
            out_.Empty();
            // Declarations must come before Functions because it is what marks in used_ which
            // function bodies are needed.
            Declarations();
            cancel_.Report(RunPhase::Writing, 0.35);
            Functions();
            out_.Line("begin");
            out_.Empty();
            Body();
            cancel_.Report(RunPhase::Writing, 0.45);
            Cells();
            cancel_.Report(RunPhase::Writing, 0.85);
            OutputStage();
            Clocked();
            out_.Line(vhdl::Banner("END OF THIS MODULE"));
            out_.Empty();
            out_.Line("end architecture rtl;");
        }
        out_.Flush();
    }

  private:
    void Line(const std::string& s) { out_.Line(s); }
    void Empty() { out_.Empty(); }
    void Tick() { cancel_.Poll(++steps_); }
    bool InputPresent() const { return v_.Taps > 0 && v_.InputWidth > 0; }
    // The output register, loaded from nxt_out in Clocked, exists only with registered saturation
    // and a present input.
    bool OutputRegister() const { return v_.RegisteredSaturation && InputPresent(); }
    bool Saturate() const { return p_.StripMsbs > 0 && p_.SaturateOutput; }

    std::string InputBitName(int64_t b) const {
        // The top input bit is read through in_sign_n when the layout inverts the sign. A port
        // narrower than 2 bits is a std_logic and takes no index.
        if (layout_.SignInverter && b == v_.InputWidth - 1) return "in_sign_n";
        if (inputPortWidth_ < 2) return p_.InputName;
        return p_.InputName + "(" + Dec(b) + ")";
    }

    // The name the Verilog writer gives the signal, with "(i)" for "[i]" and '0'/'1' for
    // constants: read through unregistered Wires and Inverters to a register bit, a FIFO
    // bit or an adder's sum.
    void AppendName(std::string& out, BitRef r, bool inverted) const {
        const SignalSource s = FindSignalSource(net_, layout_, fifos_, N_, r, inverted);
        if (s.Kind == SignalKind::Constant) {
            // A constant source reads '1', or '0' when the trace ends inverted.
            out += s.Inverted ? "'0'" : "'1'";
            return;
        }
        out += SignalBaseName(s.Kind);
        if (s.Kind == SignalKind::Sum) AppendDec(out, s.Number);
        // An inverted indexed source is its own declared signal, so index 3 gives "_3_n" after the
        // base name rather than "(3)_n".
        if (s.Indexed) {
            out += s.Inverted ? '_' : '(';
            AppendDec(out, s.Index);
            if (!s.Inverted) out += ')';
        }
        if (s.Inverted) out += "_n";
    }
    std::string Name(BitRef r, bool inverted) const {
        std::string s;
        AppendName(s, r, inverted);
        return s;
    }

    void Declarations();
    void Functions();
    void Body();
    void FifoStatements();
    void PipelineStatement();
    void Cells();
    void OutputStage();
    void Clocked();
    void Register(const std::string& name, int64_t width);

    const DesignParameters& p_;
    const RunValues& v_;
    const Network& net_;
    const AsicLayout& layout_;
    const FifoLayout& fifos_;
    const ResetConstants& reset_;
    TextEmitter out_;
    CancelToken cancel_;
    size_t steps_ = 0;
    int64_t N_ = 1;
    int inputPortWidth_ = 0;
    int64_t outputWidth_ = 0;
    // One flag per adder function, indexed by FunctionOf; set in Declarations and read in
    // Functions.
    std::array<bool, kFunctionCount> used_{};
};

void VhdlWriter::Declarations() {
    if (InputPresent()) {
        Line("    " + vhdl::Banner("INTERNAL WIRING"));
        Empty();
        if (layout_.SignInverter) Line(vhdl::SignalDeclaration("in_sign_n", 1));
        auto reg = [&](const std::string& name, int64_t width) {
            Line(vhdl::SignalDeclaration("nxt_" + name, width));
            Line(vhdl::SignalDeclaration(name, width));
            Empty();
        };
        if (fifos_.FastFifoBits > 0) reg("fastfifo", fifos_.FastFifoBits);
        // Without decimation the only FIFO is "fifo"; with decimation it runs at the output rate
        // and is named "slowfifo".
        if (fifos_.FifoBits > 0) reg(N_ == 1 ? "fifo" : "slowfifo", fifos_.FifoBits);
        if (layout_.PipelineBits > 0) reg("pipeline", layout_.PipelineBits);

        bool any = false;
        std::string name;
        // Declares one signal per used inverter output, named from its input, and one per used
        // adder. An adder is two bits wide when both outputs are used, with bit 1 the carry and
        // bit 0 the sum, as the functions return them.
        for (NodeId id : net_.NodeList) {
            Tick();
            const BitNode& n = net_[id];
            name.clear();
            int64_t width = 1;
            if (n.Kind == NodeKind::Inverter && n.Used(0)) {
                AppendName(name, n.In[0], true);
            } else if (n.IsAdder() && n.AnyUsed()) {
                // Marks the function this adder's cell line will call, so that Functions writes
                // its body.
                used_[FunctionOf(n)] = true;
                name = "sum";
                AppendDec(name, n.Number);
                width = n.BothUsed() ? 2 : 1;
            } else {
                continue;
            }
            Line(vhdl::SignalDeclaration(name, width));
            any = true;
        }
        if (any) Empty();
    }
    if (Saturate()) {
        // Always a vector: the saturation reads its bits by index.
        const int64_t internalWidth = v_.InternalWidth;
        std::string line = "    signal unsaturated";
        PadLine(line, 28);
        Line(line + " : std_logic_vector(" + Dec(internalWidth - 1) + " downto 0);");
        // The two flag signals are declared only when WriteSaturation also writes them, as the
        // Written flag tells.
        const writing::SaturationFlags flags = OutputSaturationFlags(p_, v_);
        if (flags.Negative && flags.Written) Line(vhdl::SignalDeclaration("maxneg_out_n", 1));
        if (flags.Positive && flags.Written) Line(vhdl::SignalDeclaration("maxpos_out", 1));
        Empty();
    }
    if (ConvergentRounding(p_)) {
        Line(vhdl::SignalDeclaration("lsb_tie", 1));
        Empty();
    }
    if (OutputRegister()) {
        Line(vhdl::SignalDeclaration("nxt_out", outputWidth_));
        Empty();
    }
}

void VhdlWriter::Functions() {
    struct Definition {
        const char* Comment;
        const char* Name;
        int Inputs;
        bool Both;
        const char* Sum;
        const char* Carry;
    };
    // Indexed by FunctionOf in the same order as kNames in Cells, so the two tables must change
    // together.
    static constexpr std::array<Definition, kFunctionCount> kDefs{{
        {"Half-adder", "HA", 2, true, "a xor b", "a and b"},
        {"Full-adder", "FA", 3, true, "a xor b xor c", "(a and b) or ((a or b) and c)"},
        {"Half-adder, only sum output used", "HA_S", 2, false, "a xor b", nullptr},
        {"Full-adder, only sum output used", "FA_S", 3, false, "a xor b xor c", nullptr},
        {"Half-adder, only carry output used", "HA_C", 2, false, nullptr, "a and b"},
        {"Full-adder, only carry output used", "FA_C", 3, false, nullptr,
         "(a and b) or ((a or b) and c)"},
    }};
    bool any = false;
    for (int f = 0; f < kFunctionCount; ++f) {
        if (!used_[static_cast<size_t>(f)]) continue;
        if (!any) {
            Line("    -- Combinatorial logic of the constant multiplications and adder tree");
            Empty();
            any = true;
        }
        const Definition& d = kDefs[static_cast<size_t>(f)];
        const std::string name = d.Name;
        const std::string params = d.Inputs == 2 ? "a, b" : "a, b, c";
        Line(std::string("    -- ") + d.Comment);
        // Both-output functions return a 2-bit vector with the carry in r(1) and the sum in r(0).
        // One-output functions return a single std_logic, which matches the 1-bit sumN declared
        // for them.
        if (d.Both) {
            Line("    function " + name + "(" + params +
                 " : std_logic) return std_logic_vector is");
            Line("        variable r : std_logic_vector(1 downto 0);");
            Line("    begin");
            Line(std::string("        r(1) := ") + d.Carry + ";");
            Line(std::string("        r(0) := ") + d.Sum + ";");
            Line("        return r;");
        } else {
            Line("    function " + name + "(" + params + " : std_logic) return std_logic is");
            Line("    begin");
            // Each one-output entry sets exactly one of Sum and Carry, and that one is returned.
            Line(std::string("        return ") + (d.Sum ? d.Sum : d.Carry) + ";");
        }
        Line("    end function " + name + ";");
        Empty();
    }
}

void VhdlWriter::Body() {
    Line(vhdl::Banner("MODULE BODY"));
    Empty();
    if (InputPresent()) {
        // WriteFilterComments writes its "//"-style lines to the inner emitter that CommentsAsVhdl
        // supplies.
        vhdl::CommentsAsVhdl(out_, [&](TextEmitter& inner) {
            WriteFilterComments(inner, p_, v_,
                                "    // Decimation factor 1:" + Dec(N_) + ", max " +
                                    Dec(p_.MaxLevels) + " logic levels (pipelining rule)");
        });
        if (layout_.SignInverter) {
            const std::string sign = inputPortWidth_ >= 2
                                         ? p_.InputName + "(" + Dec(v_.InputWidth - 1) + ")"
                                         : p_.InputName;
            // Elsewhere, InputBitName substitutes in_sign_n for the top input bit.
            Line("    in_sign_n    <= not " + sign + ";");
            Empty();
        }
        FifoStatements();
    }
    if (layout_.PipelineBits > 0) {
        Line("    -- " + Dec(layout_.PipelineBits) + "-bit pipelining register" +
             (N_ != 1 ? " running at the output sampling rate" : ""));
        Empty();
        PipelineStatement();
        Empty();
    }
}

void VhdlWriter::FifoStatements() {
    const int64_t width = v_.InputWidth;
    if (fifos_.FastFifoBits > 0) {
        Line("    -- " + Dec(fifos_.FastFifoBits) + "-bit FIFO running at the input sampling rate");
        Empty();
        vhdl::Concatenation stmt("    nxt_fastfifo <= ", out_.LineEnd(), &out_);
        // Segments are placed from the top down, each t bits wide, with input bits taken from MSB
        // to LSB. Stages 1 to t-1 shift up one place and the input bit enters at the bottom, p.
        // For example, t 3 with p 2 gives "fastfifo(3 downto 2) & in(1)", which fills bits 4 to 2.
        int64_t p = fifos_.FastFifoBits;
        for (int64_t b = width - 1; b >= 0; --b) {
            const int64_t t = fifos_.FastMax[static_cast<size_t>(b)];
            if (t < 1) continue;
            p -= t;
            if (t >= 2) stmt.Add(vhdl::SliceText("fastfifo", p + t - 2, p));
            stmt.Add(InputBitName(b));
        }
        Line(stmt.Finish());
        Empty();
    }
    if (fifos_.FifoBits > 0) {
        Line("    -- " + Dec(fifos_.FifoBits) + "-bit FIFO" +
             (N_ > 1 ? " running at the output sampling rate" : ""));
        Empty();
        const std::string reg = N_ == 1 ? "fifo" : "slowfifo";
        vhdl::Concatenation stmt(
            N_ == 1 ? "    nxt_fifo     <= " : "    nxt_slowfifo <= ", out_.LineEnd(), &out_);
        int64_t p = fifos_.FifoBits;
        // Each pair takes t+1 bits: its t older stages shift up and one source bit enters at the
        // bottom. For example, t 2 with p 4 gives "slowfifo(5 downto 4) & x", which fills bits 6
        // to 4. A pair with t 0 is just its source bit.
        for (auto it = fifos_.Pairs.rbegin(); it != fifos_.Pairs.rend(); ++it) {
            Tick();
            const int64_t t = it->MaxStage;
            p -= t + 1;
            if (t >= 1) stmt.Add(vhdl::SliceText(reg, p + t - 1, p));
            if (it->Fast >= 1) {
                std::string e = "fastfifo";
                // A one-bit fast FIFO is a std_logic and takes no index. Otherwise the pair reads
                // its bit's stage Fast, at FastBase plus Fast minus 1.
                if (fifos_.FastFifoBits > 1)
                    e += "(" + Dec(fifos_.FastBase[static_cast<size_t>(it->Bit)] + it->Fast - 1) +
                         ")";
                stmt.Add(e);
            } else {
                stmt.Add(InputBitName(it->Bit));
            }
        }
        Line(stmt.Finish());
        Empty();
    }
}

void VhdlWriter::PipelineStatement() {
    vhdl::Concatenation stmt("    nxt_pipeline <= ", out_.LineEnd(), &out_);
    std::string e;
    // A chain occupies Position up to Position+Length-1; the source enters at Position and the
    // rest shift up. For example, Position 3 with Length 3 gives "pipeline(4 downto 3) & src".
    for (const PipelineChain& s : layout_.Chains) {
        Tick();
        const int64_t top = s.Position + s.Length;
        if (s.Length >= 2) stmt.Add(vhdl::SliceText("pipeline", top - 2, top - s.Length));
        e.clear();
        if (s.IsWire) {
            AppendName(e, net_[s.Node].In[0], false);
        } else {
            const BitNode& n = net_[s.Node];
            e += "sum";
            AppendDec(e, n.Number);
            // A two-bit sum is split by Select: 1 is the carry, 0 the sum.
            if (n.BothUsed()) e += "(" + Dec(s.Select) + ")";
        }
        stmt.Add(e);
    }
    Line(stmt.Finish());
}

void VhdlWriter::Cells() {
    static constexpr std::array<const char*, kFunctionCount> kNames{"HA",   "FA",   "HA_S",
                                                                    "FA_S", "HA_C", "FA_C"};
    bool any = false;
    std::string line;
    for (NodeId id : net_.NodeList) {
        Tick();
        const BitNode& n = net_[id];
        // Bit 1 counts only for adders, since it is their carry output.
        const bool isUsed = n.Used(0) || (n.IsAdder() && n.Used(1));
        // Input bits and wires get no statement, because AppendName reads through them to their
        // source.
        if (!isUsed || n.Kind == NodeKind::InputBit || n.Kind == NodeKind::Wire) continue;
        line = "    ";
        if (n.Kind == NodeKind::Inverter) {
            AppendName(line, n.In[0], true);
            PadLine(line, 24);
            line += "<= not ";
            AppendName(line, n.In[0], false);
        } else {
            line += "sum";
            AppendDec(line, n.Number);
            PadLine(line, 24);
            line += "<= ";
            line += kNames[static_cast<size_t>(FunctionOf(n))];
            line += '(';
            // Operands are passed in node input order as a, b and c.
            for (int k = 0; k < n.OperandCount(); ++k) {
                if (k > 0) line += ", ";
                AppendName(line, n.In[static_cast<size_t>(k)], false);
            }
            line += ')';
        }
        line += ';';
        Line(line);
        any = true;
    }
    if (any) Empty();
}

void VhdlWriter::OutputStage() {
    const bool saturate = Saturate();
    const int64_t stripLsbs = p_.StripLsbs;
    const int64_t internalTop = v_.InternalTop;
    const bool convergent = ConvergentRounding(p_);
    if (convergent) {
        Line("    -- Convergent rounding: a tie of the stripped LSBs rounds to even");
        Empty();
        // lsb_tie is 1 exactly when every stripped LSB is 0. Cells with no output bit count as
        // '0'.
        std::string line = "    lsb_tie      <= not (";
        size_t lineStart = 0;
        for (int64_t c = stripLsbs - 1; c >= 0; --c) {
            const BitRef* cell = OutputCell(net_, static_cast<int>(c));
            const std::string item = !cell ? "'0'" : Name(*cell, false);
            if (c < stripLsbs - 1) {
                // The line breaks after "or" once the text since the last break would pass 120
                // characters.
                if (line.size() - lineStart + 4 + item.size() > 120) {
                    line += " or";
                    line += out_.LineEnd();
                    lineStart = line.size();
                    line.append(27, ' ');
                } else {
                    line += " or ";
                }
            }
            line += item;
        }
        Line(line + ");");
        Empty();
    }
    Line("    -- Final output of the FIR filter");
    Empty();
    // A one-bit "unsaturated" is still a vector; a one-bit output is a std_logic.
    std::string head = saturate ? std::string("unsaturated") : p_.OutputName;
    if (saturate && v_.InternalWidth < 2) head += "(0)";
    head = "    " + head;
    PadLine(head, 23);
    vhdl::Concatenation stmt(head + " <= ", out_.LineEnd());
    // The kept bits run from InternalTop-1 down to StripLsbs, with an absent cell written as '0'.
    for (int64_t c = internalTop - 1; c >= stripLsbs; --c) {
        const BitRef* cell = OutputCell(net_, static_cast<int>(c));
        std::string item = !cell ? "'0'" : Name(*cell, false);
        // On a tie the lowest kept bit is forced to 0; a constant cell there becomes just (not
        // lsb_tie).
        if (convergent && c == stripLsbs && cell)
            item = cell->IsConstant() ? "(not lsb_tie)" : "(" + item + " and not lsb_tie)";
        stmt.Add(item);
    }
    Line(stmt.Finish());
    Empty();
    // WriteSaturation drives the output from unsaturated, either directly or through nxt_out when
    // the output register exists.
    if (saturate) vhdl::WriteSaturation(out_, p_, v_, OutputRegister(), outputWidth_);
}

void VhdlWriter::Clocked() {
    const bool havePipeline = layout_.PipelineBits > 0;
    const bool haveFast = fifos_.FastFifoBits > 0;
    const bool haveFifo = fifos_.FifoBits > 0;
    const bool outReg = OutputRegister();
    // No process is written without an input or without any register to load.
    if (!InputPresent() || !(haveFifo || havePipeline || outReg)) return;
    const std::string& clk = p_.ClockName;
    const std::string& rst = p_.ResetName;
    const std::string eol(out_.LineEnd());
    Line("    -- Synchronous elements in " + clk + " clock domain");
    Empty();
    // With a reset name there is an asynchronous low-active reset branch; with an empty name only
    // the clock edge is used.
    Line("    process (" + clk + (rst.empty() ? "" : ", " + rst) + ")");
    Line("    begin");
    std::string indent = "        ";
    if (!rst.empty()) {
        Line(indent + "if " + rst + " = '0' then");
        // Each constant is as wide as its register.
        auto reset = [&](const std::string& name, const std::vector<uint8_t>& bits) {
            std::string head = indent + "    " + name;
            PadLine(head, 28);
            Line(vhdl::BitsLiteral(head + " <= ", bits, bits.size(), eol) + ";");
        };
        if (haveFast) reset("fastfifo", reset_.Fast);
        if (haveFifo) reset(N_ == 1 ? "fifo" : "slowfifo", reset_.Fifo);
        if (havePipeline) reset("pipeline", reset_.Pipeline);
        if (outReg) reset(p_.OutputName, reset_.Out);
        Line(indent + "elsif rising_edge(" + clk + ") then");
    } else {
        Line(indent + "if rising_edge(" + clk + ") then");
    }
    auto load = [&](const std::string& in, const std::string& name, const std::string& next) {
        std::string line = in + name;
        PadLine(line, in.size() + 16);
        Line(line + " <= " + next + ";");
    };
    // An empty clock-enable name loads the registers unconditionally at one indent level;
    // otherwise the loads sit inside "if ce = '1'".
    auto enabled = [&](const std::string& ce, auto body) {
        if (ce.empty()) return body(indent + "    ");
        Line(indent + "    if " + ce + " = '1' then");
        body(indent + "        ");
        Line(indent + "    end if;");
    };
    // At the input rate every register follows the input enable; with decimation the
    // input-rate FIFO does, and every other register follows the output enable.
    if (N_ == 1) {
        enabled(p_.CeInName, [&](const std::string& in) {
            if (haveFifo) load(in, "fifo", "nxt_fifo");
            if (havePipeline) load(in, "pipeline", "nxt_pipeline");
            if (outReg) load(in, p_.OutputName, "nxt_out");
        });
    } else {
        // Only the input-rate FIFO follows CeInName; each other register advances once per output
        // period.
        if (haveFast)
            enabled(p_.CeInName,
                    [&](const std::string& in) { load(in, "fastfifo", "nxt_fastfifo"); });
        enabled(p_.CeOutName, [&](const std::string& in) {
            if (haveFifo) load(in, "slowfifo", "nxt_slowfifo");
            if (havePipeline) load(in, "pipeline", "nxt_pipeline");
            if (outReg) load(in, p_.OutputName, "nxt_out");
        });
    }
    Line(indent + "end if;");
    Line("    end process;");
    Empty();
}

} // namespace

// Note the argument order: cancel comes before sink here, but after it in the constructor.
void WriteAsicVhdl(const DesignParameters& params, const RunValues& values, const Network& net,
                   const AsicLayout& layout, const ResetConstants& reset, std::string& text,
                   CancelToken cancel, TextSink sink) {
    VhdlWriter writer(params, values, net, layout, reset, text, std::move(sink), cancel);
    writer.Run();
}

} // namespace corvane
