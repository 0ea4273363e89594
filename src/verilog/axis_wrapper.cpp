#include "verilog/axis_wrapper.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "params/bit_count.h"
#include "synth/network.h"
#include "verilog/module_text.h"

namespace corvane {

namespace {

std::string Dec(int64_t v) {
    return std::to_string(v);
}

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Every name the top module declares besides the design's reset and clock.
constexpr std::array<std::string_view, 18> kWrapperNames{
    "s_axis_tvalid", "s_axis_tready", "s_axis_tdata", "m_axis_tvalid", "m_axis_tready",
    "m_axis_tdata",  "in_beat",       "out_beat",     "period_end",    "out_step",
    "new_beat",      "phase",         "nxt_phase",    "skip",          "nxt_skip",
    "beats",         "nxt_beats",     "core"};

// `base`, or `base` with the first number appended that makes it differ from `taken`.
std::string FreeName(const std::string& base, const std::vector<std::string>& taken) {
    std::string name = base;
    for (int i = 1; std::find(taken.begin(), taken.end(), name) != taken.end(); ++i)
        name = base + "_" + std::to_string(i);
    return name;
}

// A constant of w bits: "w'dv".
std::string Constant(int64_t width, int64_t value) {
    return Dec(width) + "'d" + Dec(value);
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
        : p_(params), core_(core), shape_(shape), counters_(counters), text_(text),
          eol_(params.UnixLineEnds ? "\n" : "\r\n"), N_(params.Decimation),
          schedule_(AxisScheduleFor(params.Decimation, shape.Latency)) {
        phaseBits_ = N_ > 1 ? BitCount(N_ - 1) : 0;
        skipBits_ = BitCount(schedule_.SkipEdges);
        beatBits_ = BitCount(std::max<int64_t>(schedule_.EarlyBeats, 1));
        step_ = N_ > 1 ? "out_step" : "in_beat";
        newBeat_ = skipBits_ > 0 ? "new_beat" : step_;
    }

    void Run() {
        Count();
        if (!text_) return;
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
    void Line(std::string_view s) {
        text_->append(s);
        text_->append(eol_);
    }
    void Empty() { Line({}); }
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
    std::string* text_;
    std::string_view eol_;
    int64_t N_;
    AxisSchedule schedule_;
    int64_t phaseBits_ = 0;
    int64_t skipBits_ = 0;
    int64_t beatBits_ = 1;
    std::string step_;    // the input beat that ends an output period
    std::string newBeat_; // the output-rate edge that makes an output beat
};

// The wrapper's gates, counted as the module text writes them: a 2-input AND or OR is
// one half of a half adder, a w-bit decrementer is w - 1 half adders and an inverter,
// loading a constant into a w-bit counter is w gates, and every register bit is a
// flip-flop. What changes with every input beat has the input rate (N evaluations per
// output sample), the output-beat bookkeeping the output rate.
void Wrapper::Count() {
    const int64_t n = N_;
    counters_.AddAtInputRate(kHalfAdderHalf, 1, n); // in_beat
    counters_.Add(kHalfAdderHalf, 1, 1);            // out_beat
    if (phaseBits_ > 0) {
        const int64_t w = phaseBits_;
        counters_.AddAtInputRate(kHalfAdderHalf, w - 1, n); // period_end: zero test
        counters_.AddAtInputRate(kInverter, 1, n);
        counters_.AddAtInputRate(kHalfAdderHalf, 1, n);               // out_step
        counters_.AddAtInputRate(kHalfAdderHalf, 2 * (w - 1) + w, n); // nxt_phase
        counters_.AddAtInputRate(kInverter, 1, n);
        counters_.AddAtInputRate(kFlipFlop, w, n);
    }
    if (skipBits_ > 0) {
        const int64_t w = skipBits_;
        counters_.Add(kHalfAdderHalf, w - 1, w - 1); // zero test
        counters_.Add(kInverter, 1, 1);
        counters_.Add(kHalfAdderHalf, 2, 2);                     // new_beat, skip enable
        counters_.Add(kHalfAdderHalf, 2 * (w - 1), 2 * (w - 1)); // nxt_skip
        counters_.Add(kInverter, 1, 1);
        counters_.Add(kFlipFlop, w, w);
    }
    const int64_t w = beatBits_;
    // "~beats | m_axis_tready", or "~|beats | (beats == 1) & m_axis_tready" sharing the
    // OR of m_axis_tvalid; "~period_end" is the OR inside period_end's zero test.
    const int64_t readyGates = (phaseBits_ > 0 ? 1 : 0) + (w == 1 ? 1 : w + 1);
    const int64_t readyInverters = w;
    counters_.AddAtInputRate(kHalfAdderHalf, readyGates, n); // s_axis_tready
    counters_.AddAtInputRate(kInverter, readyInverters, n);
    if (w == 1) {
        counters_.Add(kHalfAdderHalf, 2, 2); // nxt_beats
        counters_.Add(kInverter, 1, 1);
    } else {
        counters_.Add(kHalfAdderHalf, w - 1, w - 1);                   // m_axis_tvalid
        counters_.Add(kHalfAdderHalf, 2 * (w - 1) + w + 1, 3 * w - 1); // nxt_beats, enable
        counters_.Add(kInverter, 1, 1);
    }
    counters_.Add(kFlipFlop, w, w);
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
        std::string buf = "   ";
        if (inList) {
            buf += direction;
            buf += RangeText(width);
            PadLine(buf, 23);
        }
        Line(buf + " " + name + (end ? "" : ","));
    };
    const bool inputSigned = std::min(p_.InputMin, p_.InputMax) < 0;
    const int64_t inWidth = std::max(shape_.InputPortWidth, 1);

    Line("    // Asynchronous reset, low active");
    port(" input wire ", 1, p_.ResetName, !last);
    Empty();
    Line("    // Rising edge triggered clock");
    port(" input wire ", 1, p_.ClockName, !last);
    Empty();
    Line("    // AXI4-Stream input: " + Dec(inWidth) + "-bit " +
         (inputSigned ? "2's complement " : "un") + "signed FIR filter input");
    port(" input wire ", 1, "s_axis_tvalid", !last);
    port(" output wire ", 1, "s_axis_tready", !last);
    port(" input wire ", inWidth, "s_axis_tdata", !last);
    Empty();
    Line("    // AXI4-Stream output: " + Dec(shape_.OutputWidth) + "-bit " +
         (p_.OutputSigned ? "2's complement " : "un") + "signed FIR filter output" +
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
        std::string buf = std::string("    ") + direction + RangeText(width);
        PadLine(buf, 24);
        Line(buf + name + ";");
    };
    declare("input   ", 1, p_.ResetName);
    declare("input   ", 1, p_.ClockName);
    Empty();
    declare("input   ", 1, "s_axis_tvalid");
    declare("output  ", 1, "s_axis_tready");
    declare("input   ", inWidth, "s_axis_tdata");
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
    reg(beatBits_, "beats");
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
    const std::string free =
        beatBits_ == 1 ? "~beats | m_axis_tready"
                       : "~|beats | (beats == " + Constant(beatBits_, 1) + ") & m_axis_tready";
    Assign("s_axis_tready", phaseBits_ > 0 ? "~period_end | " + free : free);
    Assign("m_axis_tvalid", AnyOne("beats", beatBits_));
    Assign("nxt_beats", beatBits_ == 1 ? newBeat_ + " | beats & ~out_beat"
                                       : newBeat_ + " ? " + Constant(beatBits_, 1) + " : beats - " +
                                             Constant(beatBits_, 1));
    Empty();

    Line("    // The filter");
    Empty();
    Line("    " + ModuleNameOf(p_) + "_core core (");
    std::vector<std::pair<std::string, std::string>> connections;
    if (shape_.HasInput) {
        connections.emplace_back(core_.ResetName, p_.ResetName);
        connections.emplace_back(core_.ClockName, p_.ClockName);
        connections.emplace_back(core_.CeInName, "in_beat");
        if (N_ > 1) connections.emplace_back(core_.CeOutName, "out_step");
        connections.emplace_back(core_.InputName, "s_axis_tdata");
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
    const bool grouped = phaseBits_ > 0 || skipBits_ > 0 || beatBits_ > 1;
    Line("    // Synchronous elements in " + clk + " clock domain");
    Empty();
    Line("    always @(posedge " + clk + " or negedge " + rst + ")");
    Line("    if (!" + rst + ")" + (grouped ? " begin" : ""));
    if (phaseBits_ > 0) Load("        ", "phase", Constant(phaseBits_, schedule_.Phase));
    if (skipBits_ > 0) Load("        ", "skip", Constant(skipBits_, schedule_.SkipEdges));
    Load("        ", "beats", Constant(beatBits_, std::max<int64_t>(schedule_.EarlyBeats, 0)));
    Line(std::string("    ") + (grouped ? "end else begin" : "else"));
    if (phaseBits_ > 0) {
        Line("        if (in_beat)");
        Load("            ", "phase", "nxt_phase");
    }
    if (skipBits_ > 0) {
        Line("        if (" + step_ + " & " + AnyOne("skip", skipBits_) + ")");
        Load("            ", "skip", "nxt_skip");
    }
    if (beatBits_ == 1) {
        Load("        ", "beats", "nxt_beats");
    } else {
        Line("        if (" + newBeat_ + " | out_beat)");
        Load("            ", "beats", "nxt_beats");
    }
    if (grouped) Line("    end");
    Empty();
}

} // namespace

AxisSchedule AxisScheduleFor(int64_t decimation, int64_t latency) {
    // Beat j needs the edge after input N(j+1) - 1 + latency; edge k takes input
    // Phase + kN and shows beat k + EarlyBeats - SkipEdges.
    const int64_t n = std::max<int64_t>(decimation, 1);
    AxisSchedule s;
    const int64_t first = n - 1 + latency; // input whose edge shows beat 0
    s.Phase = first - n * FloorDiv(first, n);
    const int64_t shift = -FloorDiv(first, n); // beat index of the edge at input Phase
    if (shift > 0)
        s.EarlyBeats = shift;
    else
        s.SkipEdges = -shift;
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

void AxisWrapper(const DesignParameters& params, const DesignParameters& core,
                 const AxisCore& shape, CostCounters& counters, std::string* text) {
    Wrapper(params, core, shape, counters, text).Run();
}

} // namespace corvane
