// The VHDL top reads its own outputs (the ready and valid it drives) through internal
// signals, as VHDL-93 reads no "out" port.

#include "vhdl/axis_vhdl_wrapper.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "params/bit_count.h"
#include "params/rest_sample.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"
#include "verilog/text_emitter.h"
#include "vhdl/vhdl_sections.h"

namespace corvane {

namespace {

// `value` as a bit string of `width` bits (repeated `times` times).
std::string BitString(int64_t width, uint64_t value, int64_t times = 1) {
    // Builds the AXI4-Stream top entity as VHDL text. It declares reset, clock and the two stream
    // ports, instantiates the "_core" entity, and keeps the handshake state in one process. A
    // phase counter ends each output period after N accepted input beats, and a skip counter drops
    // periods that end too early to carry a result. A one-bit "beats" register holds each output
    // beat until it is taken, stopping input at a period end while it is full. An optional delay
    // line feeds the core each input a fixed number of beats late, and AxisVhdlFileText places the
    // core text before this top.
    std::string bits;
    // Renders MSB first; bits at 64 and above read as '0'. For example, width 3, value 5 and times
    // 2 give "101101" in quotes.
    for (int64_t b = width - 1; b >= 0; --b) bits += b < 64 && ((value >> b) & 1u) ? '1' : '0';
    std::string all;
    for (int64_t t = 0; t < times; ++t) all += bits;
    return "\"" + all + "\"";
}

} // namespace

std::string AxisVhdlTop(const DesignParameters& p, const DesignParameters& core,
                        const AxisCore& shape) {
    const int64_t N = p.Decimation;
    // A core with no input port still gets a one-bit s_axis_tdata.
    const int64_t inWidth = std::max(shape.InputPortWidth, 1);
    const int64_t delay = shape.HasInput ? AxisInputDelay(N, shape.Latency) : 0;
    const AxisSchedule schedule = AxisScheduleFor(N, shape.HasInput ? shape.Latency + delay : 0);
    // Each counter is built only when its width is nonzero. The step is the pulse that ends an
    // output period, which is every accepted beat when N is 1.
    const int64_t phaseBits = N > 1 ? BitCount(N - 1) : 0;
    const int64_t skipBits = BitCount(schedule.SkipEdges);
    const std::string step = N > 1 ? "out_step" : "in_beat";
    // Without a skip counter every step makes a beat directly.
    const std::string newBeat = skipBits > 0 ? "new_beat" : step;
    const std::string name = ModuleNameOf(p);
    // The delay line holds delay samples side by side; for example, delay 3 with width 4 gives 12
    // bits.
    const int64_t delayBits = delay * inWidth;

    std::string text;
    TextEmitter out(&text, LineEndFor(p.UnixLineEnds));
    auto assign = [&](const std::string& target, const std::string& expression) {
        std::string line = "    " + target;
        PadLine(line, 23);
        out.Line(line + " <= " + expression + ";");
    };
    auto port = [&](const std::string& port, const char* mode, int64_t width, bool last) {
        std::string line = "        " + port;
        PadLine(line, 24);
        out.Line(line + " : " + mode + " " + vhdl::TypeText(width) + (last ? "" : ";"));
    };
    out.Line("library ieee;");
    out.Line("use ieee.std_logic_1164.all;");
    out.Line("use ieee.numeric_std.all;");
    out.Empty();
    out.Line("entity " + name + " is");
    out.Empty();
    out.Line("    " + vhdl::Banner("PORT LIST"));
    out.Empty();
    out.Line("    port (");
    out.Line("        -- Asynchronous reset, low active");
    port(p.ResetName, "in ", 1, false);
    out.Empty();
    out.Line("        -- Rising edge triggered clock");
    port(p.ClockName, "in ", 1, false);
    out.Empty();
    out.Line(
        "        -- AXI4-Stream input: " +
        PortDescription(InputEncoding(p.InputMin, p.InputMax), inWidth, "input", "s_axis_tdata"));
    port("s_axis_tvalid", "in ", 1, false);
    port("s_axis_tready", "out", 1, false);
    port("s_axis_tdata", "in ", inWidth, false);
    out.Empty();
    out.Line("        -- AXI4-Stream output: " +
             PortDescription(OutputEncoding(p), shape.OutputWidth, "output", "m_axis_tdata") +
             (N > 1 ? ", one per " + Dec(N) + " input beats" : ""));
    port("m_axis_tvalid", "out", 1, false);
    port("m_axis_tready", "in ", 1, false);
    port("m_axis_tdata", "out", shape.OutputWidth, true);
    out.Line("    );");
    out.Empty();
    out.Line("end entity " + name + ";");
    out.Empty();
    out.Line("architecture rtl of " + name + " is");
    out.Empty();
    out.Line("    " + vhdl::Banner("INTERNAL WIRING"));
    out.Empty();
    // These four 1-bit signals exist in every top, since both stream handshakes are always
    // present.
    for (const char* s : {"in_beat", "out_beat", "s_ready", "m_valid"})
        out.Line(vhdl::SignalDeclaration(s, 1));
    if (phaseBits > 0) {
        out.Line(vhdl::SignalDeclaration("period_end", 1));
        out.Line(vhdl::SignalDeclaration("out_step", 1));
    }
    if (skipBits > 0) out.Line(vhdl::SignalDeclaration("new_beat", 1));
    out.Empty();
    // Counters are unsigned so that "phase - 1" and "= 0" use numeric_std arithmetic.
    auto counter = [&](const std::string& reg, int64_t width) {
        for (const std::string& s : {"nxt_" + reg, reg}) {
            std::string line = "    signal " + s;
            PadLine(line, 28);
            out.Line(line + " : unsigned(" + Dec(width - 1) + " downto 0);");
        }
        out.Empty();
    };
    if (phaseBits > 0) counter("phase", phaseBits);
    if (skipBits > 0) counter("skip", skipBits);
    out.Line(vhdl::SignalDeclaration("nxt_beats", 1));
    out.Line(vhdl::SignalDeclaration("beats", 1));
    out.Empty();
    if (delay > 0) {
        // Always a vector: the core reads its top sample by index.
        std::string line = "    signal in_delay";
        PadLine(line, 28);
        out.Line(line + " : std_logic_vector(" + Dec(delayBits - 1) + " downto 0);");
        out.Empty();
    }
    out.Line("begin");
    out.Empty();
    out.Line(vhdl::Banner("MODULE BODY"));
    out.Empty();
    const int64_t L = shape.Latency;
    out.Line("    -- Output beat j carries y[" + (N > 1 ? Dec(N) + "*j+" + Dec(N - 1) : "j") +
             "], counted from a zero history at reset.");
    out.Line("    -- The filter advances with accepted input beats; its latency is " + Dec(L) +
             " input sample" + (L == 1 || L == -1 ? "" : "s") + ".");
    out.Empty();
    assign("in_beat", "s_axis_tvalid and s_ready");
    assign("out_beat", "m_valid and m_axis_tready");
    out.Empty();
    if (phaseBits > 0) {
        out.Line("    -- Input beats left in the output period, less one: the beat that finds");
        out.Line("    -- 0 ends the period and moves the filter's output-rate registers.");
        out.Empty();
        // The phase changes only on accepted beats. The beat that finds 0 reloads N-1, so with N 4
        // every later period spans 4 beats.
        assign("period_end", "'1' when phase = 0 else '0'");
        assign("out_step", "in_beat and period_end");
        assign("nxt_phase", BitString(phaseBits, static_cast<uint64_t>(N - 1)) +
                                " when period_end = '1' else phase - 1");
        out.Empty();
    }
    if (skipBits > 0) {
        out.Line("    -- Output periods that end before y[" + Dec(N - 1) +
                 "] is out of the filter's pipeline");
        out.Line("    -- make no output beat.");
        out.Empty();
        // Skip counts down once per step while nonzero and then stays at 0, from which every step
        // makes a beat.
        assign("new_beat", step + " when skip = 0 else '0'");
        assign("nxt_skip", "skip - 1");
        out.Empty();
    }
    out.Line("    -- Output beats held for the taker: the filter's output holds its value until");
    out.Line("    -- the next output period ends, so that end waits while a beat is still there.");
    out.Empty();
    const std::string free = "(not beats) or m_axis_tready";
    // Input is refused only at a period end while an untaken beat is held, because ending the
    // period would change the core's output under it.
    assign("s_ready", phaseBits > 0 ? "(not period_end) or " + free : free);
    assign("s_axis_tready", "s_ready");
    assign("m_valid", "beats");
    assign("m_axis_tvalid", "m_valid");
    // A new beat sets the flag; a taken beat clears it unless a new one arrives in the same cycle.
    assign("nxt_beats", newBeat + " or (beats and not out_beat)");
    out.Empty();
    if (delay > 0) {
        const std::string beats = Dec(delay) + (delay == 1 ? " beat" : " beats");
        const std::string samples =
            delay == 1 ? "the history sample" : Dec(delay) + " history samples";
        out.Line("    -- The input delay line: the filter takes each input " + beats +
                 " late, after");
        out.Line("    -- " + samples + ". Its leading zero taps would otherwise show results more");
        out.Line("    -- than one output period ahead of the stream, which the one held output "
                 "beat");
        out.Line("    -- cannot cover without stalling the input.");
        out.Empty();
    }
    out.Line("    -- The filter");
    out.Empty();
    out.Line("    core : entity work." + name + "_core port map (");
    std::vector<std::pair<std::string, std::string>> connections;
    // Without an input only the output port is mapped.
    if (shape.HasInput) {
        connections.emplace_back(core.ResetName, p.ResetName);
        connections.emplace_back(core.ClockName, p.ClockName);
        connections.emplace_back(core.CeInName, "in_beat");
        if (N > 1) connections.emplace_back(core.CeOutName, "out_step");
        // The core reads the top sample of the delay line, the oldest one held.
        connections.emplace_back(
            core.InputName, delay > 0
                                ? vhdl::SliceText("in_delay", delayBits - 1, delayBits - inWidth)
                                : std::string("s_axis_tdata"));
    }
    connections.emplace_back(core.OutputName, "m_axis_tdata");
    // Every mapping but the last ends with a comma.
    for (size_t i = 0; i < connections.size(); ++i) {
        std::string line = "        " + connections[i].first;
        PadLine(line, 24);
        out.Line(line + " => " + connections[i].second + (i + 1 < connections.size() ? "," : ""));
    }
    out.Line("    );");
    out.Empty();

    const std::string& clk = p.ClockName;
    const std::string& rst = p.ResetName;
    out.Line("    -- Synchronous elements in " + clk + " clock domain");
    out.Empty();
    // The reset name is used unconditionally here, so a top is written only with a nonempty one.
    out.Line("    process (" + clk + ", " + rst + ")");
    out.Line("    begin");
    out.Line("        if " + rst + " = '0' then");
    auto load = [&](const std::string& indent, const std::string& reg, const std::string& value) {
        std::string line = indent + reg;
        PadLine(line, 28);
        out.Line(line + " <= " + value + ";");
    };
    if (phaseBits > 0)
        load("            ", "phase", BitString(phaseBits, static_cast<uint64_t>(schedule.Phase)));
    if (skipBits > 0)
        load("            ", "skip",
             BitString(skipBits, static_cast<uint64_t>(schedule.SkipEdges)));
    // The beats register starts full when the schedule has early beats.
    load("            ", "beats", schedule.EarlyBeats > 0 ? "'1'" : "'0'");
    if (delay > 0) {
        // The history is the rest sample masked to the port width and repeated delay times; for
        // example, delay 2 with width 4 gives 8 bits.
        const uint64_t rest = static_cast<uint64_t>(RestSample(p));
        const uint64_t history = inWidth >= 64 ? rest : rest & ((uint64_t{1} << inWidth) - 1);
        load("            ", "in_delay", BitString(inWidth, history, delay));
    }
    out.Line("        elsif rising_edge(" + clk + ") then");
    if (phaseBits > 0) {
        out.Line("            if in_beat = '1' then");
        load("                ", "phase", "nxt_phase");
        out.Line("            end if;");
    }
    if (skipBits > 0) {
        out.Line("            if " + step + " = '1' and skip /= 0 then");
        load("                ", "skip", "nxt_skip");
        out.Line("            end if;");
    }
    load("            ", "beats", "nxt_beats");
    if (delay > 0) {
        out.Line("            if in_beat = '1' then");
        // The delay line is a vector even at width 1, while a 1-bit s_axis_tdata is a std_logic,
        // so only bit 0 is assigned.
        if (delay == 1)
            load("                ", inWidth < 2 ? "in_delay(0)" : "in_delay", "s_axis_tdata");
        else
            load("                ", "in_delay",
                 vhdl::SliceText("in_delay", delayBits - inWidth - 1, 0) + " & s_axis_tdata");
        out.Line("            end if;");
    }
    out.Line("        end if;");
    out.Line("    end process;");
    out.Empty();
    out.Line(vhdl::Banner("END OF THIS MODULE"));
    out.Empty();
    out.Line("end architecture rtl;");
    return text;
}

// The core text comes first, so the "_core" entity is analysed before the top that instantiates
// it.
std::string AxisVhdlFileText(const std::string& top, const std::string& core, bool unixLineEnds) {
    const std::string eol(LineEndFor(unixLineEnds));
    std::string text = core;
    // Guarantees a line end after the core text before the blank separator line; an empty core
    // gets only the separator.
    if (!text.empty() && text.back() != '\n') text += eol;
    return text + eol + top;
}

} // namespace corvane
