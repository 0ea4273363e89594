#include "verilog/writing_pass.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "params/number_format.h"
#include "synth/build_network.h"
#include "synth/evaluator.h"
#include "synth/large_array.h"
#include "timing/fifo_layout.h"
#include "timing/timing.h"
#include "verilog/module_text.h"

namespace corvane {

namespace {

std::string Dec(int64_t v) {
    return std::to_string(v);
}

// Appends v in decimal without a temporary string.
void AppendDec(std::string& out, int64_t v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
}

// A bound shown with four significant digits, rounded up so that it stays a bound.
double RoundUp4(double bound) {
    if (!(bound > 0.0)) return bound;
    const double unit = std::pow(10.0, std::floor(std::log10(bound)) - 3);
    double shown = std::ceil(bound / unit) * unit;
    if (shown < bound) shown += unit;
    return shown;
}

// One registered signal of the pipeline statement: the chain of `Length` bits that
// ends below bit `Position + Length` of `pipeline`.
struct PipelineChain {
    NodeId Node = kNoNode;
    uint8_t Select = 0;
    bool IsWire = false;
    int64_t Length = 0;
    int64_t Position = 0;
};

enum AdderFunction : int { kHA = 0, kFA, kHA_S, kFA_S, kHA_C, kFA_C, kFunctionCount };

class Pass {
  public:
    Pass(const DesignParameters& params, RunValues& values, Network& net, const NetworkIndex& idx,
         CostCounters& counters, std::string* text, CancelToken cancel)
        : p_(params), v_(values), net_(net), idx_(idx), counters_(counters), text_(text),
          cancel_(cancel), eol_(params.UnixLineEnds ? "\n" : "\r\n") {}

    WritingResult Run();

  private:
    // Text output; nothing is produced for Calculate.
    bool Writing() const { return text_ != nullptr; }
    void Line(std::string_view s) {
        if (!text_) return;
        text_->append(s);
        text_->append(eol_);
    }
    void Empty() { Line({}); }
    void Tick() { cancel_.Poll(++steps_); }

    void CheckNames();
    void RenumberAdders();
    bool Header();
    void Ports();
    void Wiring();
    template <class Visit> void ForEachRegisteredSignal(Visit&& visit);
    int64_t RegisteredLength(NodeId node, uint8_t select, bool isWire) const;
    void AssignPipelinePositions();
    std::string PipelineStatement();
    std::string FifoStatements();
    void Body();
    void Cells();
    void OutputStage();
    void Clocked();
    struct ResetConstants {
        std::vector<uint8_t> Fast, Fifo, Pipeline, Out;
    };
    std::string ResetStatement(std::string head, const std::vector<uint8_t>& bits) const;
    ResetConstants ZeroHistoryState() const;

    struct SaturationFlags {
        int64_t Limit = 0;     // columns from here up must agree with the sign
        bool Positive = false; // maxpos_out detects a positive overflow
        bool Negative = false; // maxneg_out_n detects a negative overflow
        bool Written = false;  // the flags are used: the output has magnitude bits
    };
    SaturationFlags Flags() const {
        SaturationFlags f;
        f.Limit = static_cast<int64_t>(v_.OutputTop) - (p_.OutputMixedSign ? 1 : 0);
        f.Positive = p_.MaxBits > f.Limit && (p_.OutputMixedSign || !p_.OutputSigned);
        f.Negative = p_.MinBits > f.Limit && (p_.OutputMixedSign || p_.OutputSigned);
        // A one-bit output of mixed sign is its sign bit alone: no flag is read.
        f.Written = f.Limit - p_.StripLsbs >= 1;
        return f;
    }
    std::string SymmetryWord() const;
    bool InputPresent() const { return v_.Taps > 0 && v_.InputWidth > 0; }
    // The separate output register after the saturation logic. Without an input the
    // module has no clock, and its constant output is assigned directly.
    bool OutputRegister() const { return v_.RegisteredSaturation && InputPresent(); }
    bool BothUsed(const BitNode& n) const { return n.Out[0] != -1 && n.Out[1] != -1; }
    std::string SignalName(BitRef r, bool inverted) const;
    void AppendSignalName(std::string& out, BitRef r, bool inverted) const;
    // The operands' nodes lie anywhere in the arena, and a name usually follows an
    // operand (a copy) to its source: fetch the operands of a line written a little
    // later, and the sources of one written sooner, whose operands are in the cache.
    static constexpr size_t kOperandsAhead = 32;
    static constexpr size_t kSourcesAhead = 16;
    void PrefetchAhead(const std::vector<NodeId>& list, size_t i) const {
        if (i + kOperandsAhead < list.size()) {
            const BitNode& n = net_[list[i + kOperandsAhead]];
            for (int k = 0; k < n.OperandCount(); ++k) {
                const BitRef r = n.In[static_cast<size_t>(k)];
                if (!r.IsConstant()) __builtin_prefetch(&net_[r.Node]);
            }
        }
        if (i + kSourcesAhead < list.size()) {
            const BitNode& n = net_[list[i + kSourcesAhead]];
            for (int k = 0; k < n.OperandCount(); ++k) {
                const BitRef r = n.In[static_cast<size_t>(k)];
                if (r.IsConstant()) continue;
                const BitNode& op = net_[r.Node];
                if (op.Kind == NodeKind::Wire && !op.In[0].IsConstant())
                    __builtin_prefetch(&net_[op.In[0].Node]);
            }
        }
    }
    std::string InputBitName(int64_t b) const;
    static AdderFunction FunctionOf(const BitNode& n);

    const DesignParameters& p_;
    RunValues& v_;
    Network& net_;
    const NetworkIndex& idx_;
    CostCounters& counters_;
    std::string* text_;
    CancelToken cancel_;
    std::string_view eol_;
    size_t steps_ = 0;

    int64_t N_ = 1;
    int inputPortWidth_ = 0;
    int64_t outputWidth_ = 0;
    FifoLayout layout_;
    std::vector<PipelineChain> chains_;
    std::vector<uint8_t> wireSeen_;
    int64_t pipelineBits_ = 0;
    std::string fifoAssignText_;
    std::string pipelineAssignText_;
    WritingResult result_;
};

WritingResult Pass::Run() {
    N_ = p_.Decimation;
    if (N_ <= 0) throw SynthesisError("the decimation factor must be above 0");
    inputPortWidth_ = InputPortWidth(p_.InputMin, p_.InputMax);
    outputWidth_ = static_cast<int64_t>(v_.OutputTop) - p_.StripLsbs;
    cancel_.Report(Writing() ? RunPhase::Writing : RunPhase::Counting, 0.0);
    if (Writing()) {
        CheckNames();
        RenumberAdders();
        // About one declaration and one assignment per listed node, some 100 bytes:
        // growing the text step by step would copy it over and over. What is reserved
        // and not written costs address space only.
        text_->reserve(text_->size() + 192 * net_.NodeList.size() + 65536);
        AdviseHugePages(text_->data(), text_->capacity());
    }
    if (!Header()) return result_;
    if (outputWidth_ < 1) throw SynthesisError("No bits left after stripping!");
    if (v_.InternalTop > kColumns)
        throw SynthesisError("the output is wider than 64 bits (" + Dec(v_.InternalTop) + ")");
    // The sections' shares of a large module's text, roughly.
    const RunPhase phase = Writing() ? RunPhase::Writing : RunPhase::Counting;
    Ports();
    cancel_.Report(phase, 0.05);
    Wiring();
    cancel_.Report(phase, 0.35);
    Body();
    cancel_.Report(phase, 0.45);
    Cells();
    cancel_.Report(phase, 0.85);
    OutputStage();
    Clocked();
    result_.FastFifoBits = layout_.FastFifoBits;
    result_.FifoBits = layout_.FifoBits;
    result_.PipelineBits = pipelineBits_;
    return result_;
}

// A name that the module text needs but that is empty would leave broken Verilog.
void Pass::CheckNames() {
    if (v_.OutputTop == 0) return;
    auto require = [](const std::string& name, const char* what) {
        if (name.empty()) throw SynthesisError(std::string("The ") + what + " name is empty");
    };
    require(p_.OutputName, "output");
    if (!InputPresent()) return;
    require(p_.ClockName, "clock");
    require(p_.InputName, "input");
    if (N_ > 1 && p_.CeOutName.empty())
        throw SynthesisError("The output clock enable name is empty; decimation 1:" + Dec(N_) +
                             " needs one");
}

void Pass::RenumberAdders() {
    int64_t number = 0;
    for (NodeId id : net_.NodeList) {
        Tick();
        BitNode& n = net_[id];
        if (n.IsAdder() && (n.Out[0] != -1 || n.Out[1] != -1)) n.Number = ++number;
    }
}

// ----------------------------------------------------------------------------- names

std::string Pass::InputBitName(int64_t b) const {
    if (v_.InputSignInverted && b == v_.InputWidth - 1) return "in_sign_n";
    // A single-bit port is named bare; a vector port (wider than the bits in use when
    // the range does not start at 0) is always indexed.
    if (inputPortWidth_ < 2) return p_.InputName;
    return p_.InputName + "[" + Dec(b) + "]";
}

std::string Pass::SignalName(BitRef r, bool inverted) const {
    std::string name;
    AppendSignalName(name, r, inverted);
    return name;
}

void Pass::AppendSignalName(std::string& out, BitRef r, bool inverted) const {
    auto constant = [&] { out += inverted ? "1'b0" : "1'b1"; };
    if (r.IsConstant()) return constant();
    int64_t tag = net_.Tag(r);
    while (tag < 0 &&
           (net_[r.Node].Kind == NodeKind::Wire || net_[r.Node].Kind == NodeKind::Inverter)) {
        if (net_[r.Node].Kind == NodeKind::Inverter) inverted = !inverted;
        r = net_[r.Node].In[0];
        if (r.IsConstant()) return constant();
        tag = net_.Tag(r);
    }
    const BitNode& n = net_[r.Node];
    bool indexed = false;
    int64_t index = 0;
    if (n.Kind == NodeKind::InputBit) {
        out += N_ > 1 ? "slowfifo" : "fifo";
        indexed = layout_.FifoBits > 1;
        index = n.Out[0];
    } else if (tag >= 0) {
        // A one-bit register is declared without a range, like a one-bit FIFO.
        out += "pipeline";
        indexed = pipelineBits_ > 1;
        index = tag;
    } else {
        out += "sum";
        AppendDec(out, n.Number);
        indexed = BothUsed(n);
        index = r.Select;
    }
    if (indexed) {
        out += inverted ? '_' : '[';
        AppendDec(out, index);
        if (!inverted) out += ']';
    }
    if (inverted) out += "_n";
}

// ---------------------------------------------------------------------- header, ports

bool Pass::Header() {
    // Behind the AXI4-Stream wrapper the filter is a module of its own.
    const std::string head =
        "module " + ModuleNameOf(p_) + (p_.Interface == ModuleInterface::Axis ? "_core" : "");
    if (v_.OutputTop == 0) {
        Line(head + ";");
        Line("endmodule");
        return false;
    }
    Line(head + "(");
    Empty();
    Line(Banner("PORT LIST"));
    Empty();
    return true;
}

void Pass::Ports() {
    if (!Writing()) return;
    const bool inList = p_.PortDeclsInList;
    auto control = [&](const std::string& name) {
        Line("    " + std::string(inList ? "input wire          " : "") + name + ",");
    };
    // With the declarations in the list, a registered output must be declared a reg
    // there: a net port cannot be redeclared as a register later.
    const bool outputIsReg = inList && OutputRegister();
    auto data = [&](const char* direction, int64_t width, const std::string& name, bool comma) {
        std::string buf = "   ";
        if (inList) {
            buf += direction;
            buf += RangeText(width);
            PadLine(buf, 23);
        }
        Line(buf + " " + name + (comma ? "," : ""));
    };

    if (InputPresent()) {
        if (!p_.ResetName.empty()) {
            Line("    // Asynchronous reset, low active");
            control(p_.ResetName);
            Empty();
        }
        Line("    // Rising edge triggered clock");
        control(p_.ClockName);
        if (!p_.CeInName.empty()) {
            Empty();
            Line(std::string("    // High active clock enable ") +
                 (N_ == 1 ? "for in- and output samples" : "at input sampling rate"));
            control(p_.CeInName);
        }
        if (N_ > 1) {
            Empty();
            Line("    // High active clock enable at output sampling rate (1:" + Dec(N_) + ")");
            control(p_.CeOutName);
        }
        Empty();
        const bool inputSigned = std::min(p_.InputMin, p_.InputMax) < 0;
        Line("    // " + Dec(inputPortWidth_) + "-bit " + (inputSigned ? "2's complement " : "un") +
             "signed FIR filter input");
        data(" input wire ", inputPortWidth_, p_.InputName, true);
        Empty();
    }
    Line("    // " + Dec(outputWidth_) + "-bit " + (p_.OutputSigned ? "2's complement " : "un") +
         "signed FIR filter output");
    data(outputIsReg ? " output reg " : " output wire ", outputWidth_, p_.OutputName, false);
    Line("    );");
    Empty();

    if (inList) return;
    Line(Banner("PORT DECLARATIONS"));
    Empty();
    if (InputPresent()) {
        const std::string control = "    input               ";
        if (!p_.ResetName.empty()) Line(control + p_.ResetName + ";");
        Line(control + p_.ClockName + ";");
        if (!p_.CeInName.empty()) Line(control + p_.CeInName + ";");
        if (N_ > 1) Line(control + p_.CeOutName + ";");
        Empty();
        std::string buf = "    input   " + RangeText(inputPortWidth_);
        PadLine(buf, 24);
        Line(buf + p_.InputName + ";");
    }
    std::string buf = "    output  " + RangeText(outputWidth_);
    PadLine(buf, 24);
    Line(buf + p_.OutputName + ";");
    Empty();
}

// --------------------------------------------------------------------- internal wiring

void Pass::Wiring() {
    if (InputPresent()) {
        // The output alignment may have changed the stages of input bits that are
        // outputs themselves: map once more and drop any delay common to all.
        result_.CommonDelay = MapStagesToDelays(net_, idx_, N_, cancel_);
        layout_ = LayOutFifos(net_, idx_, v_.InputWidth, cancel_);
        if (!layout_.TopBitUsed) v_.InputSignInverted = false;
        counters_.AddAtInputRate(kFlipFlop, layout_.FastFifoBits, N_);
        counters_.Add(kFlipFlop, layout_.FifoBits, layout_.FifoBits);
    }
    AssignPipelinePositions();
    if (!InputPresent() && pipelineBits_ > 0)
        throw SynthesisError("internal error: pipelining register without an input");

    if (InputPresent() && Writing()) {
        Line(Banner("INTERNAL WIRING"));
        Empty();
        if (v_.InputSignInverted) Line("    wire                in_sign_n;");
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
        if (layout_.FastFifoBits > 0) reg("fastfifo", layout_.FastFifoBits);
        if (layout_.FifoBits > 0) reg(N_ == 1 ? "fifo" : "slowfifo", layout_.FifoBits);
        if (pipelineBits_ > 0) reg("pipeline", pipelineBits_);

        pipelineAssignText_ = PipelineStatement();
        fifoAssignText_ = FifoStatements();

        bool any = false;
        // One declaration per cell, straight into the text.
        const std::vector<NodeId>& list = net_.NodeList;
        for (size_t i = 0; i < list.size(); ++i) {
            Tick();
            PrefetchAhead(list, i);
            const BitNode& n = net_[list[i]];
            if (n.Kind == NodeKind::Inverter && n.Out[0] != -1) {
                text_->append("    wire                ");
                AppendSignalName(*text_, n.In[0], true);
            } else if (n.IsAdder() && (n.Out[0] != -1 || n.Out[1] != -1)) {
                text_->append(BothUsed(n) ? "    wire    [1:0]       sum"
                                          : "    wire                sum");
                AppendDec(*text_, n.Number);
            } else {
                continue;
            }
            text_->push_back(';');
            text_->append(eol_);
            any = true;
        }
        if (any) Empty();
    }

    if (!Writing()) return;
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
    if (OutputRegister()) {
        std::string range = outputWidth_ >= 2 ? "    [" + Dec(outputWidth_ - 1) + ":0]" : "";
        PadLine(range, 16);
        Line("    wire" + range + "nxt_out;");
        // Declared in the port list already when the declarations stand there.
        if (!p_.PortDeclsInList) Line("    reg " + range + p_.OutputName + ";");
        Empty();
    }
}

template <class Visit> void Pass::ForEachRegisteredSignal(Visit&& visit) {
    // The registered signals in statement order: list order, each listed Wire with the
    // rest of its term chain, adders with their sum and then their carry; then the
    // Wires that nothing listed reaches.
    wireSeen_.assign(net_.Nodes.size(), 0);
    auto wire = [&](NodeId g) {
        if (wireSeen_[static_cast<size_t>(g)]) return;
        wireSeen_[static_cast<size_t>(g)] = 1;
        visit(g, uint8_t{0}, true);
    };
    for (NodeId id : net_.NodeList) {
        Tick();
        const BitNode& n = net_[id];
        if (n.Kind == NodeKind::Wire) {
            for (NodeId g = id; g != kNoNode && net_[g].Kind == NodeKind::Wire; g = net_[g].NextBit)
                wire(g);
        } else if (n.Kind == NodeKind::Inverter) {
            visit(id, uint8_t{0}, false);
        } else if (n.IsAdder()) {
            visit(id, uint8_t{0}, false);
            if (n.Out[1] != -1) visit(id, uint8_t{1}, false);
        }
    }
    for (NodeId g : idx_.WireHeads) wire(g);
}

// The stages a signal is registered over: the longest of its copies for a Wire.
int64_t Pass::RegisteredLength(NodeId node, uint8_t select, bool isWire) const {
    if (!isWire) return std::max<int64_t>(net_[node].Out[select], 0);
    int64_t len = 0;
    for (NodeId c = node; c != kNoNode; c = net_[c].NextClone) len = std::max(len, net_[c].Out[0]);
    return len;
}

void Pass::AssignPipelinePositions() {
    // Two walks in the same order instead of a list of every signal: on a large filter
    // that list would outweigh the network. Each tag belongs to one signal, so a
    // length read in the second walk is the one the first walk summed.
    pipelineBits_ = 0;
    ForEachRegisteredSignal([&](NodeId node, uint8_t select, bool isWire) {
        if (__builtin_add_overflow(pipelineBits_, RegisteredLength(node, select, isWire),
                                   &pipelineBits_))
            throw SynthesisError("the pipelining register exceeds the 64-bit range");
    });
    int64_t p = pipelineBits_;
    chains_.clear();
    auto retag = [&](int64_t& tag) {
        if (tag > 0)
            tag += p - 1;
        else if (tag == 0)
            tag = -2;
    };
    ForEachRegisteredSignal([&](NodeId node, uint8_t select, bool isWire) {
        const int64_t length = RegisteredLength(node, select, isWire);
        p -= length;
        if (isWire) {
            for (NodeId c = node; c != kNoNode; c = net_[c].NextClone) retag(net_[c].Out[0]);
        } else {
            retag(net_[node].Out[select]);
        }
        // Only the text needs the chains.
        if (length >= 1 && Writing()) chains_.push_back({node, select, isWire, length, p});
    });
    wireSeen_ = {};
}

std::string Pass::PipelineStatement() {
    if (pipelineBits_ <= 0) return {};
    const bool braces = pipelineBits_ > 1;
    ConcatText stmt("    assign nxt_pipeline = ", braces, eol_);
    std::string e, source; // reused: no allocation per element
    for (size_t i = 0; i < chains_.size(); ++i) {
        Tick();
        const PipelineChain& s = chains_[i];
        const int64_t top = s.Position + s.Length; // p before the chain was placed
        if (s.Length >= 2) {
            e.assign("pipeline[");
            AppendDec(e, top - 2);
            if (s.Length > 2) {
                e += ':';
                AppendDec(e, top - s.Length);
            }
            e += ']';
            const size_t charged = e.size();
            e += ',';
            stmt.Add(e, charged);
        }
        source.clear();
        if (s.IsWire) {
            AppendSignalName(source, net_[s.Node].In[0], false);
        } else {
            const BitNode& n = net_[s.Node];
            source += "sum";
            AppendDec(source, n.Number);
            if (BothUsed(n)) {
                source += '[';
                AppendDec(source, s.Select);
                source += ']';
            }
        }
        const size_t charged = source.size();
        source += i + 1 < chains_.size() ? "," : braces ? "};" : ";";
        stmt.Add(source, i + 1 < chains_.size() ? charged : source.size());
    }
    return stmt.Text();
}

std::string Pass::FifoStatements() {
    std::string out;
    auto finish = [&](std::vector<std::string>& elems, ConcatText& stmt, bool braces) {
        for (size_t i = 0; i < elems.size(); ++i) {
            std::string e = std::move(elems[i]);
            e += i + 1 < elems.size() ? "," : (braces ? "};" : ";");
            stmt.Add(e);
        }
        out += stmt.Text();
        out += eol_;
        out += eol_;
    };
    const int64_t width = v_.InputWidth;
    if (layout_.FastFifoBits > 0) {
        out +=
            "    // " + Dec(layout_.FastFifoBits) + "-bit FIFO running at the input sampling rate";
        out += eol_;
        out += eol_;
        const bool braces = layout_.FastFifoBits > 1;
        ConcatText stmt("    assign nxt_fastfifo = ", braces, eol_);
        std::vector<std::string> elems;
        int64_t p = layout_.FastFifoBits;
        for (int64_t b = width - 1; b >= 0; --b) {
            const int64_t t = layout_.FastMax[static_cast<size_t>(b)];
            if (t < 1) continue;
            p -= t;
            if (t == 2) elems.push_back("fastfifo[" + Dec(p) + "]");
            if (t > 2) elems.push_back("fastfifo[" + Dec(p + t - 2) + ":" + Dec(p) + "]");
            elems.push_back(InputBitName(b));
        }
        finish(elems, stmt, braces);
    }
    if (layout_.FifoBits > 0) {
        out += "    // " + Dec(layout_.FifoBits) + "-bit FIFO";
        if (N_ > 1) out += " running at the output sampling rate";
        out += eol_;
        out += eol_;
        const bool braces = layout_.FifoBits > 1;
        const std::string reg = N_ == 1 ? "fifo" : "slowfifo";
        ConcatText stmt(
            N_ == 1 ? "    assign nxt_fifo     = " : "    assign nxt_slowfifo = ", braces, eol_);
        std::vector<std::string> elems;
        int64_t p = layout_.FifoBits;
        for (auto it = layout_.Pairs.rbegin(); it != layout_.Pairs.rend(); ++it) {
            Tick();
            const int64_t t = it->MaxStage;
            p -= t + 1;
            if (t == 1) elems.push_back(reg + "[" + Dec(p) + "]");
            if (t > 1) elems.push_back(reg + "[" + Dec(p + t - 1) + ":" + Dec(p) + "]");
            if (it->Fast >= 1) {
                std::string e = "fastfifo";
                if (layout_.FastFifoBits > 1)
                    e += "[" + Dec(layout_.FastBase[static_cast<size_t>(it->Bit)] + it->Fast - 1) +
                         "]";
                elems.push_back(e);
            } else {
                elems.push_back(InputBitName(it->Bit));
            }
        }
        finish(elems, stmt, braces);
    }
    return out;
}

// ------------------------------------------------------------------------ module body

// " symmetric" when the listed coefficients read the same backwards, " antisymmetric"
// when backwards they are their own negation, nothing otherwise.
std::string Pass::SymmetryWord() const {
    bool symmetric = true, antisymmetric = true;
    const auto at = [&](int32_t t) {
        return p_.Coefficients[static_cast<size_t>(v_.FirstTap + t)];
    };
    for (int32_t i = 0, j = v_.Taps - 1; i <= j; ++i, --j) {
        symmetric = symmetric && at(i) == at(j);
        // Negated modulo 2^64, so that the most negative coefficient cannot overflow.
        antisymmetric =
            antisymmetric && static_cast<uint64_t>(at(i)) == 0 - static_cast<uint64_t>(at(j));
    }
    if (symmetric) return " symmetric";
    if (antisymmetric) return " antisymmetric";
    return "";
}

void Pass::Body() {
    Line(Banner("MODULE BODY"));
    Empty();
    if (InputPresent()) {
        if (v_.InputSignInverted) counters_.AddAtInputRate(kInverter, 1, N_);
        if (Writing()) {
            Line("    // " + Dec(v_.Taps) + "-tap" + SymmetryWord() +
                 " FIR filter with coefficients:");
            std::string line = "    // ";
            int64_t room = 113;
            for (int32_t t = 0; t < v_.Taps; ++t) {
                std::string item = Dec(p_.Coefficients[static_cast<size_t>(v_.FirstTap + t)]);
                if (t + 1 < v_.Taps) item += ",";
                if (static_cast<int64_t>(item.size()) > room) {
                    Line(line);
                    line = "    // ";
                    room = 113;
                }
                line += item;
                room -= static_cast<int64_t>(item.size());
            }
            Line(line);
            Empty();
            const int64_t lo = std::min(p_.InputMin, p_.InputMax);
            const int64_t hi = std::max(p_.InputMin, p_.InputMax);
            std::string range = "    // Input data range " + Dec(lo) + ".." + Dec(hi) +
                                ", additive term " + Dec(p_.AddTerm);
            if (p_.DcGainFactor != 0.0) {
                const int64_t sum = static_cast<int64_t>(static_cast<uint64_t>(p_.AddTerm) +
                                                         static_cast<uint64_t>(p_.DcTerm));
                range += "+DCgain(" + Dec(p_.DcGain) + ")*" + FormatGeneral(p_.DcGainFactor) + "=" +
                         Dec(sum);
            }
            Line(range);
            Line("    // Decimation factor 1:" + Dec(N_) + ", max " + Dec(p_.MaxLevels) +
                 " logic levels (pipelining rule)");
            if (p_.StripLsbs > 0 || p_.StripMsbs > 0) {
                std::string strip = "    // From the output ";
                if (p_.StripLsbs > 0) {
                    strip += "strip " + Dec(p_.StripLsbs) + " LSB" + (p_.StripLsbs > 1 ? "s" : "") +
                             " by " + (p_.RoundOutput ? "rounding" : "truncation");
                }
                if (p_.StripLsbs > 0 && p_.StripMsbs > 0) strip += " and ";
                if (p_.StripMsbs > 0) {
                    strip += "strip " + Dec(p_.StripMsbs) + " MSB" + (p_.StripMsbs > 1 ? "s" : "") +
                             " by " + (p_.SaturateOutput ? "saturation" : "overflow");
                }
                Line(strip);
            }
            if (p_.InternalStripRatio > 0.0) {
                const int64_t columns = v_.InternalStrip;
                Line("    // Internally strip when truncation error < 1 output LSB / " +
                     FormatGeneral(p_.InternalStripRatio) + " (" + Dec(columns) + " column" +
                     (columns == 1 ? "" : "s") + " stripped, error <= " +
                     FormatGeneral(RoundUp4(InternalStripErrorLsb(p_, v_))) + " LSB)");
            }
            if (p_.RegisteredOutput) Line("    // Registered output");
            Empty();
            Line("    // Automatically generated by Corvane from integer FIR coefficients");
            Empty();
            if (v_.InputSignInverted) {
                const std::string sign = inputPortWidth_ >= 2
                                             ? p_.InputName + "[" + Dec(v_.InputWidth - 1) + "]"
                                             : p_.InputName;
                Line("    assign in_sign_n    = ~" + sign + ";");
                Empty();
            }
            if (text_) text_->append(fifoAssignText_);
        }
    }
    counters_.Add(kFlipFlop, pipelineBits_, pipelineBits_);
    if (Writing() && pipelineBits_ > 0) {
        Line("    // " + Dec(pipelineBits_) + "-bit pipelining register" +
             (N_ != 1 ? " running at the output sampling rate" : ""));
        Empty();
        Line(pipelineAssignText_);
        Empty();
    }
}

// ------------------------------------------------------------------------- adder cells

AdderFunction Pass::FunctionOf(const BitNode& n) {
    const bool fa = n.Kind == NodeKind::FullAdder;
    if (n.Out[0] != -1 && n.Out[1] != -1) return fa ? kFA : kHA;
    if (n.Out[0] != -1) return fa ? kFA_S : kHA_S;
    return fa ? kFA_C : kHA_C;
}

void Pass::Cells() {
    std::array<bool, kFunctionCount> used{};
    if (Writing()) {
        for (NodeId id : net_.NodeList) {
            const BitNode& n = net_[id];
            if (n.IsAdder() && (n.Out[0] != -1 || n.Out[1] != -1)) used[FunctionOf(n)] = true;
        }
    }
    const bool inList = p_.PortDeclsInList;
    auto functions = [&] {
        Line("    // Combinatorial logic of the constant multiplications and adder tree");
        Empty();
        struct Definition {
            const char* Comment;
            const char* Head;
            int Inputs;
            std::vector<const char*> Body;
        };
        const std::array<Definition, kFunctionCount> defs{{
            {"    // Half-adder",
             "    function [1:0] HA",
             2,
             {"        HA              = {1'b0,a} + {1'b0,b};"}},
            // One addition of three operands: the form with a carry-in trick leaves a
            // bit of its temporary unused, which lint tools reject.
            {"    // Full-adder",
             "    function [1:0] FA",
             3,
             {"        FA              = {1'b0,a} + {1'b0,b} + {1'b0,c};"}},
            {"    // Half-adder, only sum output used",
             "    function [0:0] HA_S",
             2,
             {"        HA_S            = a ^ b;"}},
            {"    // Full-adder, only sum output used",
             "    function [0:0] FA_S",
             3,
             {"        FA_S            = a ^ b ^ c;"}},
            {"    // Half-adder, only carry output used",
             "    function [0:0] HA_C",
             2,
             {"        HA_C            = a & b;"}},
            {"    // Full-adder, only carry output used",
             "    function [0:0] FA_C",
             3,
             {"        FA_C            = (a & b) | ((a | b) & c);"}},
        }};
        for (int f = 0; f < kFunctionCount; ++f) {
            if (!used[static_cast<size_t>(f)]) continue;
            const Definition& d = defs[static_cast<size_t>(f)];
            Line(d.Comment);
            Line(std::string(d.Head) + (inList ? "(" : ";"));
            if (inList) {
                Line("    input a,");
                Line(d.Inputs == 2 ? "    input b);" : "    input b,");
                if (d.Inputs == 3) Line("    input c);");
            } else {
                Line("    input a;");
                Line("    input b;");
                if (d.Inputs == 3) Line("    input c;");
            }
            for (const char* body : d.Body) Line(body);
            Line("    endfunction");
            Empty();
        }
    };

    bool first = true;
    // Each cell's line goes straight into the text: "    assign <left>", padded to 24
    // characters, then "= <right>;".
    auto head = [&]() -> size_t {
        if (first) {
            functions();
            first = false;
        }
        const size_t start = text_->size();
        text_->append("    assign ");
        return start;
    };
    auto pad = [&](size_t start) {
        const size_t used = text_->size() - start;
        if (used < 24) text_->append(24 - used, ' ');
        text_->append("= ");
    };
    const std::vector<NodeId>& list = net_.NodeList;
    for (size_t i = 0; i < list.size(); ++i) {
        Tick();
        if (Writing()) PrefetchAhead(list, i);
        const BitNode& n = net_[list[i]];
        const bool isUsed = n.Out[0] != -1 || (n.IsAdder() && n.Out[1] != -1);
        if (!isUsed || n.Kind == NodeKind::InputBit || n.Kind == NodeKind::Wire) continue;
        if (n.Kind == NodeKind::Inverter) {
            counters_.Add(kInverter, 1, 1);
            if (!Writing()) continue;
            const size_t start = head();
            AppendSignalName(*text_, n.In[0], true);
            pad(start);
            text_->push_back('~');
            AppendSignalName(*text_, n.In[0], false);
        } else {
            const AdderFunction f = FunctionOf(n);
            switch (f) {
            case kHA_S:
            case kHA_C:
                counters_.Add(kHalfAdderHalf, 1, 1);
                break;
            case kFA_S:
            case kFA_C:
            case kHA:
                counters_.Add(kHalfAdderHalf, 2, 2);
                break;
            case kFA:
                counters_.Add(kFullAdder, 1, 1);
                break;
            default:
                break;
            }
            if (!Writing()) continue;
            static constexpr std::array<const char*, kFunctionCount> names{"HA",   "FA",   "HA_S",
                                                                           "FA_S", "HA_C", "FA_C"};
            const size_t start = head();
            text_->append("sum");
            AppendDec(*text_, n.Number);
            pad(start);
            text_->append(names[static_cast<size_t>(f)]);
            text_->push_back('(');
            for (int k = 0; k < n.OperandCount(); ++k) {
                if (k > 0) text_->push_back(',');
                AppendSignalName(*text_, n.In[static_cast<size_t>(k)], false);
            }
            text_->push_back(')');
        }
        text_->push_back(';');
        text_->append(eol_);
    }
    if (Writing() && !first) Empty();
}

// ------------------------------------------------------------------------ output stage

void Pass::OutputStage() {
    const bool saturate = p_.StripMsbs > 0 && p_.SaturateOutput;
    const int64_t stripLsbs = p_.StripLsbs;
    const int64_t internalTop = v_.InternalTop;
    const int64_t internalWidth = v_.InternalWidth;
    const SaturationFlags flags = Flags();
    const int64_t satLimit = flags.Limit;
    const int64_t magnitude = satLimit - stripLsbs;
    const bool posFlag = flags.Positive;
    const bool negFlag = flags.Negative;

    if (OutputRegister()) counters_.Add(kFlipFlop, outputWidth_, outputWidth_);

    if (Writing()) {
        Line("    // Final output of the FIR filter");
        Empty();
        std::string head = "    assign " + (saturate ? std::string("unsaturated") : p_.OutputName);
        PadLine(head, 23);
        head += " = ";
        const bool braces = internalWidth > 1;
        ConcatText stmt(head, braces, eol_);
        for (int64_t c = internalTop - 1; c >= stripLsbs; --c) {
            const BitRef* cell = OutputCell(net_, static_cast<int>(c));
            std::string item = !cell ? "1'b0" : SignalName(*cell, false);
            item += c > stripLsbs ? "," : (braces ? "};" : ";");
            stmt.Add(item);
        }
        Line(stmt.Text());
        Empty();
    }

    if (!saturate) return;
    // Only flags that are written are counted: a one-bit output of mixed sign is the
    // sign bit alone and has none.
    if (negFlag && flags.Written)
        counters_.Add(kHalfAdderHalf, p_.MinBits - stripLsbs, p_.MinBits - stripLsbs);
    if (posFlag && flags.Written)
        counters_.Add(kHalfAdderHalf, p_.MaxBits - stripLsbs, p_.MaxBits - stripLsbs);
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

// ------------------------------------------------------------- clocked process, end

// A register constant of `bits.size()` bits (bit i = bits[i]): decimal while it fits
// 64 bits, hexadecimal beyond, where a decimal text would cost quadratic time.
// The reset statement "head" + constant + ";" of a register (bit i of the constant is
// bits[i]). A value that fits 64 bits is one decimal number; a wider one is a
// concatenation of decimal slices of 64 bits (a decimal text of the whole would take
// quadratic time), wrapped after a slice before a line passes 120 characters.
std::string Pass::ResetStatement(std::string head, const std::vector<uint8_t>& bits) const {
    auto number = [&](size_t from, size_t to) {
        uint64_t value = 0;
        for (size_t i = std::min(to, from + 64); i-- > from;) value = (value << 1) | bits[i];
        return Dec(static_cast<int64_t>(to - from)) + "'d" + std::to_string(value);
    };
    size_t top = bits.size();
    while (top > 0 && bits[top - 1] == 0) --top;
    if (top <= 64) return head + number(0, bits.size()) + ";";
    head += '{';
    const std::string indent(head.size(), ' ');
    std::string text = std::move(head);
    size_t lineStart = 0;
    for (size_t to = bits.size(); to > 0;) {
        const size_t from = (to - 1) / 64 * 64;
        std::string piece = number(from, to) + (from == 0 ? "};" : ",");
        if (text.size() - lineStart + piece.size() > 120) {
            text += eol_;
            lineStart = text.size();
            text += indent;
        }
        text += piece;
        to = from;
    }
    return text;
}

// The value every register holds once all past input samples were the in-range value
// nearest 0: the reset then leaves the module as if it had only ever seen that value,
// so the first outputs after a reset are the filter's response to a zero history.
// Register bits hold delayed copies of one signal each, and with a constant history
// every copy equals the signal's value, which the network evaluator gives.
Pass::ResetConstants Pass::ZeroHistoryState() const {
    const int64_t lo = std::min(p_.InputMin, p_.InputMax);
    const int64_t hi = std::max(p_.InputMin, p_.InputMax);
    const int64_t rest = std::clamp<int64_t>(0, lo, hi);
    int64_t delays = 1;
    for (const BitNode& n : net_.Nodes)
        if (n.Kind == NodeKind::InputBit) delays = std::max(delays, n.Number + 1);
    const std::vector<int64_t> history(static_cast<size_t>(delays), rest);
    std::vector<uint8_t> outputs;
    EvaluateNodes(net_, v_, history, outputs, cancel_);
    const uint64_t transformed =
        static_cast<uint64_t>(rest) - static_cast<uint64_t>(v_.InputOffset);
    auto inputBit = [&](int64_t b) { return static_cast<uint8_t>((transformed >> b) & 1u); };
    auto value = [&](BitRef r) -> uint8_t {
        return r.IsConstant() ? 1 : outputs[static_cast<size_t>(r.Node) * 2 + r.Select];
    };

    ResetConstants c;
    std::vector<uint8_t> bits(static_cast<size_t>(layout_.FastFifoBits), 0);
    int64_t p = layout_.FastFifoBits;
    for (int64_t b = v_.InputWidth - 1; b >= 0; --b) {
        const int64_t t = layout_.FastMax[static_cast<size_t>(b)];
        if (t < 1) continue;
        p -= t;
        for (int64_t k = 0; k < t; ++k) bits[static_cast<size_t>(p + k)] = inputBit(b);
    }
    c.Fast = bits;

    bits.assign(static_cast<size_t>(layout_.FifoBits), 0);
    p = layout_.FifoBits;
    for (auto it = layout_.Pairs.rbegin(); it != layout_.Pairs.rend(); ++it) {
        p -= it->MaxStage + 1;
        for (int64_t k = 0; k <= it->MaxStage; ++k)
            bits[static_cast<size_t>(p + k)] = inputBit(it->Bit);
    }
    c.Fifo = bits;

    bits.assign(static_cast<size_t>(pipelineBits_), 0);
    for (const PipelineChain& s : chains_) {
        const uint8_t v = value(BitRef{s.Node, s.IsWire ? uint8_t{0} : s.Select});
        for (int64_t k = 0; k < s.Length; ++k) bits[static_cast<size_t>(s.Position + k)] = v;
    }
    c.Pipeline = bits;

    // The output register takes the saturated value: the same flags as the output stage.
    if (OutputRegister()) {
        const int64_t stripLsbs = p_.StripLsbs;
        auto unsaturated = [&](int64_t k) -> uint8_t {
            const BitRef* cell = OutputCell(net_, static_cast<int>(stripLsbs + k));
            return cell ? value(*cell) : 0;
        };
        const SaturationFlags flags = Flags();
        const int64_t magnitude = flags.Limit - stripLsbs;
        const uint8_t sign = unsaturated(v_.InternalWidth - 1);
        auto test = [&](int64_t topBits, bool all) {
            uint8_t r = all ? 1 : 0;
            for (int64_t k = flags.Limit - stripLsbs;
                 k < std::max(topBits, flags.Limit + 1) - stripLsbs; ++k)
                r = all ? (r & unsaturated(k)) : (r | unsaturated(k));
            return r;
        };
        uint8_t maxnegN = 1, maxpos = 0;
        if (flags.Negative && flags.Written) {
            maxnegN = test(p_.MinBits, true);
            if (p_.OutputMixedSign) maxnegN |= sign ^ 1u;
        }
        if (flags.Positive && flags.Written) {
            maxpos = test(p_.MaxBits, false);
            if (p_.OutputMixedSign) maxpos &= sign ^ 1u;
        }
        bits.assign(static_cast<size_t>(outputWidth_), 0);
        for (int64_t k = 0; k < magnitude; ++k)
            bits[static_cast<size_t>(k)] = maxpos | (maxnegN & unsaturated(k));
        if (p_.OutputMixedSign) bits[static_cast<size_t>(outputWidth_ - 1)] = sign;
        c.Out = bits;
    }
    return c;
}

void Pass::Clocked() {
    if (!Writing()) return;
    const bool havePipeline = pipelineBits_ > 0;
    const bool haveFast = layout_.FastFifoBits > 0;
    const bool haveFifo = layout_.FifoBits > 0;
    const bool outReg = OutputRegister();
    const bool grouped = havePipeline || haveFast || outReg;
    // Only registers that are declared get statements; no register, no process.
    if (InputPresent() && (haveFifo || havePipeline || outReg)) {
        const std::string& clk = p_.ClockName;
        const std::string& rst = p_.ResetName;
        Line("    // Synchronous elements in " + clk + " clock domain");
        Empty();
        std::string line = "    always @(posedge " + clk;
        if (!rst.empty()) {
            const ResetConstants reset = ZeroHistoryState();
            Line(line + " or negedge " + rst + ")");
            Line("    if (!" + rst + ")" + (grouped ? " begin" : ""));
            if (haveFast) Line(ResetStatement("        fastfifo        <= ", reset.Fast));
            if (haveFifo) {
                Line(ResetStatement(N_ == 1 ? "        fifo            <= "
                                            : "        slowfifo        <= ",
                                    reset.Fifo));
            }
            if (havePipeline) Line(ResetStatement("        pipeline        <= ", reset.Pipeline));
            if (outReg) {
                std::string buf = "        " + p_.OutputName;
                PadLine(buf, 23);
                Line(ResetStatement(buf + " <= ", reset.Out));
            }
            line = std::string("    ") + (grouped ? "end " : "") + "else";
        } else {
            line += ")";
        }
        if (N_ == 1 && !p_.CeInName.empty()) line += " if (" + p_.CeInName + ")";
        if (N_ != 1 && !haveFast) line += " if (" + p_.CeOutName + ")";
        if (grouped) line += " begin";
        Line(line);

        std::string prefix, filler = "    ";
        if (haveFast) {
            if (N_ > 1 && !p_.CeInName.empty()) {
                Line("        if (" + p_.CeInName + ")");
                prefix = "    ";
                filler.clear();
            }
            Line(prefix + "        fastfifo    " + filler + "<= nxt_fastfifo;");
        }
        prefix.clear();
        filler = "    ";
        if (haveFifo) {
            if (N_ == 1) {
                Line("        fifo            <= nxt_fifo;");
            } else {
                if (haveFast) {
                    prefix = "    ";
                    filler.clear();
                    Line("        if (" + p_.CeOutName + ")" +
                         (havePipeline || outReg ? " begin" : ""));
                }
                Line(prefix + "        slowfifo    " + filler + "<= nxt_slowfifo;");
            }
        }
        if (havePipeline) Line(prefix + "        pipeline    " + filler + "<= nxt_pipeline;");
        if (outReg) {
            std::string buf = prefix + "        " + p_.OutputName;
            PadLine(buf, 23);
            Line(buf + " <= nxt_out;");
        }
        if ((havePipeline || outReg) && haveFast && N_ > 1) Line("        end");
        if (grouped) Line("    end");
        Empty();
    }
    Line(Banner("END OF THIS MODULE"));
    Empty();
    Line("endmodule");
}

} // namespace

WritingResult WritingPass(const DesignParameters& params, RunValues& values, Network& net,
                          const NetworkIndex& idx, CostCounters& counters, std::string* text,
                          CancelToken cancel) {
    Pass pass(params, values, net, idx, counters, text, cancel);
    return pass.Run();
}

} // namespace corvane
