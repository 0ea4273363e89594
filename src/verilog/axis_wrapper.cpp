#include "verilog/axis_wrapper.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "params/bit_count.h"
#include "params/rest_sample.h"
#include "synth/network.h"
#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"
#include "verilog/text_emitter.h"

namespace corvane {

namespace {

// Latency and decimation both reach the int64 limits; their sums are taken in 128 bits.
using Wide = __int128;

Wide FloorDiv(Wide a, Wide b) {
    const Wide q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Every name the top module declares besides the design's reset and clock.
constexpr std::array<std::string_view, 19> kWrapperNames{
    "s_axis_tvalid", "s_axis_tready", "s_axis_tdata", "m_axis_tvalid", "m_axis_tready",
    "m_axis_tdata",  "in_beat",       "out_beat",     "period_end",    "out_step",
    "new_beat",      "phase",         "nxt_phase",    "skip",          "nxt_skip",
    "beats",         "nxt_beats",     "in_delay",     "core"};

// `base`, or `base` with the first number appended that makes it differ from `taken`.
std::string FreeName(const std::string& base, const std::vector<std::string>& taken) {
    std::string name = base;
    for (int i = 1; std::find(taken.begin(), taken.end(), name) != taken.end(); ++i)
        name = base + "_" + std::to_string(i);
    return name;
}

// A constant of w bits: "w'dv".
std::string Constant(int64_t width, uint64_t value) {
    return Dec(width) + "'d" + std::to_string(value);
}

// Bits hi..lo of `name`, a vector of `width` bits.
std::string Slice(const std::string& name, int64_t width, int64_t hi, int64_t lo) {
    if (hi == width - 1 && lo == 0) return name;
    return name + "[" + (hi == lo ? Dec(hi) : Dec(hi) + ":" + Dec(lo)) + "]";
}

// "~x" for one bit, "~|x" for a vector: true when every bit is 0.
std::string AllZero(const std::string& name, int64_t width) {
    return (width == 1 ? "~" : "~|") + name;
}

// "x" for one bit, "|x" for a vector: true when some bit is 1.
std::string AnyOne(const std::string& name, int64_t width) {
    return (width == 1 ? "" : "|") + name;
}

class Wrapper {
  public:
    Wrapper(const DesignParameters& params, const DesignParameters& core, const AxisCore& shape,
            CostCounters& counters, std::string* text)
        : p_(params), core_(core), shape_(shape), counters_(counters),
          out_(text, LineEndFor(params.UnixLineEnds)), N_(params.Decimation),
          inWidth_(std::max(shape.InputPortWidth, 1)),
          delay_(shape.HasInput ? AxisInputDelay(N_, shape.Latency) : 0),
          schedule_(AxisScheduleFor(N_, shape.HasInput ? shape.Latency + delay_ : 0)) {
        // The input delay leaves at most one beat of the reset state: one beat flag.
        if (schedule_.EarlyBeats > 1)
            throw std::logic_error("the AXI4-Stream wrapper would hold several beats");
        phaseBits_ = N_ > 1 ? BitCount(N_ - 1) : 0;
        skipBits_ = BitCount(schedule_.SkipEdges);
        step_ = N_ > 1 ? "out_step" : "in_beat";
        newBeat_ = skipBits_ > 0 ? "new_beat" : step_;
    }

    int64_t Latency() const { return shape_.Latency + delay_; }

    void Run() {
        Count();
        if (!out_.Writing()) return;
        Header();
        Ports();
        Wiring();
        Body();
        Clocked();
        Line(Banner("END OF THIS MODULE"));
        Empty();
        Line("endmodule");
    }

  private:
    void Line(std::string_view s) { out_.Line(s); }
    void Empty() { out_.Empty(); }
    // "    assign name = expression;" with "=" in column 25 while the name fits.
    void Assign(const std::string& name, const std::string& expression) {
        std::string buf = "    assign " + name;
        PadLine(buf, 23);
        Line(buf + " = " + expression + ";");
    }
    // A declaration with the name at column 24.
    void Declare(const char* kind, int64_t width, const std::string& name) {
        std::string buf = kind;
        if (width >= 2) buf += "    [" + Dec(width - 1) + ":0]";
        PadLine(buf, 24);
        Line(buf + name + ";");
    }
    // A register statement in the clocked process, "<=" in column 25 while the name fits.
    void Load(const std::string& indent, const std::string& name, const std::string& value) {
        std::string buf = indent + name;
        PadLine(buf, 23);
        Line(buf + " <= " + value + ";");
    }

    // Cells that work with every input beat, N times per output sample.
    void AtInputRate(CellKind kind, int64_t count) { counters_.AddAtInputRate(kind, count, N_); }
    // Cells that work once per output sample.
    void AtOutputRate(CellKind kind, int64_t count) { counters_.Add(kind, count, count); }
    // The history sample's bits on the input port: what the delay line holds at reset.
    uint64_t HistoryBits() const {
        const uint64_t bits = static_cast<uint64_t>(RestSample(p_));
        return inWidth_ >= 64 ? bits : bits & ((uint64_t{1} << inWidth_) - 1);
    }

    void Count();
    void Header();
    void Ports();
    void Wiring();
    void Body();
    void Clocked();

    const DesignParameters& p_;
    const DesignParameters& core_;
    const AxisCore& shape_;
    CostCounters& counters_;
    TextEmitter out_;
    int64_t N_;
    int64_t inWidth_;
    int64_t delay_; // input beats of the delay line in front of the core
    AxisSchedule schedule_;
    int64_t phaseBits_ = 0;
    int64_t skipBits_ = 0;
    std::string step_;    // the input beat that ends an output period
    std::string newBeat_; // the output-rate edge that makes an output beat
};

// The wrapper's gates, counted as the module text writes them: a 2-input AND or OR is
// one half of a half adder, a w-bit decrementer is w - 1 half adders and an inverter,
// loading a constant into a w-bit counter is w gates, and every register bit is a
// flip-flop. What changes with every input beat has the input rate (N evaluations per
// output sample), the output-beat bookkeeping the output rate.
void Wrapper::Count() {
    AtInputRate(kHalfAdderHalf, 1);  // in_beat
    AtOutputRate(kHalfAdderHalf, 1); // out_beat
    if (phaseBits_ > 0) {
        const int64_t w = phaseBits_;
        AtInputRate(kHalfAdderHalf, w - 1); // period_end: zero test
        AtInputRate(kInverter, 1);
        AtInputRate(kHalfAdderHalf, 1);               // out_step
        AtInputRate(kHalfAdderHalf, 2 * (w - 1) + w); // nxt_phase
        AtInputRate(kInverter, 1);
        AtInputRate(kFlipFlop, w);
    }
    if (skipBits_ > 0) {
        const int64_t w = skipBits_;
        AtOutputRate(kHalfAdderHalf, w - 1); // zero test
        AtOutputRate(kInverter, 1);
        AtOutputRate(kHalfAdderHalf, 2);           // new_beat, skip enable
        AtOutputRate(kHalfAdderHalf, 2 * (w - 1)); // nxt_skip
        AtOutputRate(kInverter, 1);
        AtOutputRate(kFlipFlop, w);
    }
    // "~beats | m_axis_tready", with "~period_end | " in front where N > 1 ("~period_end"
    // is the OR inside period_end's zero test).
    AtInputRate(kHalfAdderHalf, phaseBits_ > 0 ? 2 : 1); // s_axis_tready
    AtInputRate(kInverter, 1);
    AtOutputRate(kHalfAdderHalf, 2); // nxt_beats
    AtOutputRate(kInverter, 1);
    AtOutputRate(kFlipFlop, 1);
    AtInputRate(kFlipFlop, delay_ * inWidth_); // the input delay line
}

void Wrapper::Header() {
    Line("module " + ModuleNameOf(p_) + "(");
    Empty();
    Line(Banner("PORT LIST"));
    Empty();
}

void Wrapper::Ports() {
    const bool inList = p_.PortDeclsInList;
    const bool last = true;
    auto port = [&](const char* direction, int64_t width, const std::string& name, bool end) {
        Line(PortListEntry(inList, direction, width, name) + (end ? "" : ","));
    };

    Line("    // Asynchronous reset, low active");
    port(" input wire ", 1, p_.ResetName, !last);
    Empty();
    Line("    // Rising edge triggered clock");
    port(" input wire ", 1, p_.ClockName, !last);
    Empty();
    Line("    // AXI4-Stream input: " + PortDescription(InputEncoding(p_.InputMin, p_.InputMax),
                                                        inWidth_, "input", "s_axis_tdata"));
    port(" input wire ", 1, "s_axis_tvalid", !last);
    port(" output wire ", 1, "s_axis_tready", !last);
    // With a constant output the filter reads no sample: the data port stays unread.
    const bool unread = !shape_.HasInput;
    if (unread && inList) Line("    // verilator lint_off UNUSEDSIGNAL");
    port(" input wire ", inWidth_, "s_axis_tdata", !last);
    if (unread && inList) Line("    // verilator lint_on UNUSEDSIGNAL");
    Empty();
    Line("    // AXI4-Stream output: " +
         PortDescription(OutputEncoding(p_), shape_.OutputWidth, "output", "m_axis_tdata") +
         (N_ > 1 ? ", one per " + Dec(N_) + " input beats" : ""));
    port(" output wire ", 1, "m_axis_tvalid", !last);
    port(" input wire ", 1, "m_axis_tready", !last);
    port(" output wire ", shape_.OutputWidth, "m_axis_tdata", last);
    Line("    );");
    Empty();

    if (inList) return;
    Line(Banner("PORT DECLARATIONS"));
    Empty();
    auto declare = [&](const char* direction, int64_t width, const std::string& name) {
        Line(PortDeclaration(direction, width, name));
    };
    declare("input   ", 1, p_.ResetName);
    declare("input   ", 1, p_.ClockName);
    Empty();
    declare("input   ", 1, "s_axis_tvalid");
    declare("output  ", 1, "s_axis_tready");
    if (unread) Line("    // verilator lint_off UNUSEDSIGNAL");
    declare("input   ", inWidth_, "s_axis_tdata");
    if (unread) Line("    // verilator lint_on UNUSEDSIGNAL");
    Empty();
    declare("output  ", 1, "m_axis_tvalid");
    declare("input   ", 1, "m_axis_tready");
    declare("output  ", shape_.OutputWidth, "m_axis_tdata");
    Empty();
}

void Wrapper::Wiring() {
    Line(Banner("INTERNAL WIRING"));
    Empty();
    Declare("    wire", 1, "in_beat");
    Declare("    wire", 1, "out_beat");
    if (phaseBits_ > 0) {
        Declare("    wire", 1, "period_end");
        Declare("    wire", 1, "out_step");
    }
    if (skipBits_ > 0) Declare("    wire", 1, "new_beat");
    Empty();
    auto reg = [&](int64_t width, const std::string& name) {
        Declare("    wire", width, "nxt_" + name);
        Declare("    reg ", width, name);
        Empty();
    };
    if (phaseBits_ > 0) reg(phaseBits_, "phase");
    if (skipBits_ > 0) reg(skipBits_, "skip");
    reg(1, "beats");
    if (delay_ > 0) {
        Declare("    reg ", delay_ * inWidth_, "in_delay");
        Empty();
    }
}

void Wrapper::Body() {
    Line(Banner("MODULE BODY"));
    Empty();
    const int64_t L = shape_.Latency;
    Line("    // Output beat j carries y[" + (N_ > 1 ? Dec(N_) + "*j+" + Dec(N_ - 1) : "j") +
         "], counted from a zero history at reset.");
    Line("    // The filter advances with accepted input beats; its latency is " + Dec(L) +
         " input sample" + (L == 1 || L == -1 ? "" : "s") + ".");
    Empty();
    Assign("in_beat", "s_axis_tvalid & s_axis_tready");
    Assign("out_beat", "m_axis_tvalid & m_axis_tready");
    Empty();
    if (phaseBits_ > 0) {
        Line("    // Input beats left in the output period, less one: the beat that finds");
        Line("    // 0 ends the period and moves the filter's output-rate registers.");
        Empty();
        Assign("period_end", AllZero("phase", phaseBits_));
        Assign("out_step", "in_beat & period_end");
        Assign("nxt_phase", "period_end ? " + Constant(phaseBits_, N_ - 1) + " : phase - " +
                                Constant(phaseBits_, 1));
        Empty();
    }
    if (skipBits_ > 0) {
        Line("    // Output periods that end before y[" + Dec(N_ - 1) +
             "] is out of the filter's pipeline");
        Line("    // make no output beat.");
        Empty();
        Assign("new_beat", step_ + " & " + AllZero("skip", skipBits_));
        Assign("nxt_skip", "skip - " + Constant(skipBits_, 1));
        Empty();
    }
    Line("    // Output beats held for the taker: the filter's output holds its value until");
    Line("    // the next output period ends, so that end waits while a beat is still there.");
    Empty();
    const std::string free = "~beats | m_axis_tready";
    Assign("s_axis_tready", phaseBits_ > 0 ? "~period_end | " + free : free);
    Assign("m_axis_tvalid", "beats");
    Assign("nxt_beats", newBeat_ + " | beats & ~out_beat");
    Empty();

    if (delay_ > 0) {
        const std::string beats = Dec(delay_) + (delay_ == 1 ? " beat" : " beats");
        const std::string samples =
            delay_ == 1 ? "the history sample" : Dec(delay_) + " history samples";
        Line("    // The input delay line: the filter takes each input " + beats + " late, after");
        Line("    // " + samples + ". Its leading zero taps would otherwise show results more");
        Line("    // than one output period ahead of the stream, which the one held output beat");
        Line("    // cannot cover without stalling the input.");
        Empty();
    }
    Line("    // The filter");
    Empty();
    Line("    " + ModuleNameOf(p_) + "_core core (");
    std::vector<std::pair<std::string, std::string>> connections;
    if (shape_.HasInput) {
        connections.emplace_back(core_.ResetName, p_.ResetName);
        connections.emplace_back(core_.ClockName, p_.ClockName);
        connections.emplace_back(core_.CeInName, "in_beat");
        if (N_ > 1) connections.emplace_back(core_.CeOutName, "out_step");
        const int64_t bits = delay_ * inWidth_;
        connections.emplace_back(core_.InputName,
                                 delay_ > 0 ? Slice("in_delay", bits, bits - 1, bits - inWidth_)
                                            : "s_axis_tdata");
    }
    connections.emplace_back(core_.OutputName, "m_axis_tdata");
    for (size_t i = 0; i < connections.size(); ++i) {
        std::string buf = "        ." + connections[i].first;
        PadLine(buf, 24);
        Line(buf + "(" + connections[i].second + ")" + (i + 1 < connections.size() ? "," : ""));
    }
    Line("    );");
    Empty();
}

void Wrapper::Clocked() {
    const std::string& clk = p_.ClockName;
    const std::string& rst = p_.ResetName;
    const bool grouped = phaseBits_ > 0 || skipBits_ > 0 || delay_ > 0;
    const int64_t delayBits = delay_ * inWidth_;
    Line("    // Synchronous elements in " + clk + " clock domain");
    Empty();
    Line("    always @(posedge " + clk + " or negedge " + rst + ")");
    Line("    if (!" + rst + ")" + (grouped ? " begin" : ""));
    if (phaseBits_ > 0)
        Load("        ", "phase", Constant(phaseBits_, static_cast<uint64_t>(schedule_.Phase)));
    if (skipBits_ > 0)
        Load("        ", "skip", Constant(skipBits_, static_cast<uint64_t>(schedule_.SkipEdges)));
    Load("        ", "beats", Constant(1, static_cast<uint64_t>(schedule_.EarlyBeats)));
    if (delay_ > 0) {
        const std::string history = Constant(inWidth_, HistoryBits());
        Load("        ", "in_delay",
             delay_ == 1 ? history : "{" + Dec(delay_) + "{" + history + "}}");
    }
    Line(std::string("    ") + (grouped ? "end else begin" : "else"));
    if (phaseBits_ > 0) {
        Line("        if (in_beat)");
        Load("            ", "phase", "nxt_phase");
    }
    if (skipBits_ > 0) {
        Line("        if (" + step_ + " & " + AnyOne("skip", skipBits_) + ")");
        Load("            ", "skip", "nxt_skip");
    }
    Load("        ", "beats", "nxt_beats");
    if (delay_ > 0) {
        Line("        if (in_beat)");
        Load("            ", "in_delay",
             delay_ == 1 ? std::string("s_axis_tdata")
                         : "{" + Slice("in_delay", delayBits, delayBits - inWidth_ - 1, 0) +
                               ", s_axis_tdata}");
    }
    if (grouped) Line("    end");
    Empty();
}

} // namespace

int64_t AxisInputDelay(int64_t decimation, int64_t latency) {
    // One beat of the reset state at most: the edge that shows beat 1 takes an input
    // at 0 or later, N(2) - 1 + latency + delay >= 0.
    const Wide n = std::max<int64_t>(decimation, 1);
    return static_cast<int64_t>(std::max<Wide>(0, 1 - 2 * n - latency));
}

AxisSchedule AxisScheduleFor(int64_t decimation, int64_t latency) {
    // Beat j needs the edge after input N(j+1) - 1 + latency; edge k takes input
    // Phase + kN and shows beat k + EarlyBeats - SkipEdges.
    const Wide n = std::max<int64_t>(decimation, 1);
    AxisSchedule s;
    const Wide first = n - 1 + latency; // input whose edge shows beat 0
    s.Phase = static_cast<int64_t>(first - n * FloorDiv(first, n));
    const Wide shift = -FloorDiv(first, n); // beat index of the edge at input Phase
    if (shift > 0)
        s.EarlyBeats = static_cast<int64_t>(shift);
    else
        s.SkipEdges = static_cast<int64_t>(-shift);
    return s;
}

DesignParameters AxisCoreParameters(const DesignParameters& params) {
    DesignParameters core = params;
    std::vector<std::string> taken{params.ClockName, params.ResetName, params.InputName,
                                   params.OutputName, params.CeOutName};
    if (core.CeInName.empty()) core.CeInName = FreeName("ce_in", taken);
    taken.push_back(core.CeInName);
    if (params.Decimation > 1 && core.CeOutName.empty()) core.CeOutName = FreeName("ce_out", taken);
    return core;
}

void CheckAxisNames(const DesignParameters& params) {
    if (params.ResetName.empty())
        throw SynthesisError("The AXI4-Stream interface needs a reset name");
    if (params.ClockName.empty())
        throw SynthesisError("The AXI4-Stream interface needs a clock name");
    for (const auto& [name, what] :
         {std::pair{&params.ResetName, "reset"}, std::pair{&params.ClockName, "clock"}}) {
        if (std::find(kWrapperNames.begin(), kWrapperNames.end(), *name) != kWrapperNames.end())
            throw SynthesisError(std::string("The ") + what + " name '" + *name +
                                 "' is a signal of the AXI4-Stream wrapper");
    }
}

int64_t AxisWrapper(const DesignParameters& params, const DesignParameters& core,
                    const AxisCore& shape, CostCounters& counters, std::string* text) {
    Wrapper wrapper(params, core, shape, counters, text);
    wrapper.Run();
    return wrapper.Latency();
}

std::string AxisFileText(const std::string& top, const std::string& core, bool unixLineEnds) {
    const std::string eol(LineEndFor(unixLineEnds));
    std::string text = top + eol + "// verilator lint_off DECLFILENAME" + eol + core;
    if (!core.empty() && core.back() != '\n') text += eol;
    return text + "// verilator lint_on DECLFILENAME" + eol;
}

} // namespace corvane
