/*
 * Builds the complete text of a self-checking Verilog testbench for an AXI4-Stream module from an
 * AxisTestbenchPlan. AxisTestbenchText first derives widths, input and beat counts, a tolerance
 * and a cycle limit from the plan. It then writes a header comment describing the run, the
 * declarations, the module instance and a xorshift32 function. Next come initial blocks that load
 * the stimulus and expected memories at time 22, and one main initial block. Each round of that
 * block sets random handshakes, checks the hold, ready and data rules, pulses the clock and
 * finally prints a verdict and exit status. Helpers from testbench_writer.h write the declaration,
 * value, comparison and ending parts.
 */
#include "verilog/axis_testbench_writer.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "verilog/module_text.h"
#include "verilog/testbench_writer.h"

namespace corvane {

namespace {

// Bit `index` of `name`, a vector of `width` bits or a scalar.
std::string Bit(const std::string& name, int width, int index) {
    // A one-bit signal has no range, so the name itself is the bit; for example, Bit("x", 8, 7)
    // gives "x[7]".
    return width == 1 ? name : name + "[" + Dec(index) + "]";
}

// Assignments per initial block that fills a memory: many small blocks rather than one
// very large one.
constexpr size_t kFillBlock = 256;

// The memories are filled after the reset, released at time 21 (a first delay of 1, two
// clocks of 10), and before the stream starts at 23: Verilator 5.006 can write a zero
// word past the end of a wide register when the reset loads it with a constant whose
// top word is zero, and that word may lie in a memory.
constexpr int kFilledAt = 22;

} // namespace

std::string AxisTestbenchText(const AxisTestbenchPlan& plan) {
    const std::string& m = plan.ModuleName;
    // Widths below 1 are raised to 1, so every range and literal written below has at least one
    // bit.
    const int ow = std::max(plan.OutputWidth, 1);
    const int iw = std::max(plan.InputWidth, 1);
    const std::string orange = RangeText(ow);
    const std::string irange = RangeText(iw);
    // With ow = 8, decoded values and the comparison helpers work in 11 bits.
    const int vw = ow + 3; // numbers with room for the difference of two of them
    // A decimation below 1 counts as 1, so the emitted "% n" and "n - 1" never see 0.
    const int64_t n = std::max<int64_t>(plan.Decimation, 1);
    const int64_t samples = static_cast<int64_t>(plan.Samples.size());
    const int64_t beats = static_cast<int64_t>(plan.Expected.size());
    // Inputs offered in all, within the testbench's 32-bit integers.
    const int64_t inputs =
        std::min<int64_t>(samples + plan.FlushInputs, std::numeric_limits<int32_t>::max());
    const bool exact = plan.ToleranceLsb == 0;
    // The cap of 2^(ow+1) always fits in the vw = ow + 3 bits of the compared values; the shift
    // itself stops at 62 to stay within int64. With ow = 8, a tolerance of 1000 becomes 512.
    const int64_t tolerance =
        std::min<int64_t>(plan.ToleranceLsb, int64_t{1} << std::min(ow + 1, 62));
    // A run that goes on long past what the random handshakes need (about four clocks
    // an input at the slowest) has lost beats: it ends there.
    constexpr int64_t kMaxInteger = std::numeric_limits<int32_t>::max();
    // Example: 1000 inputs with n = 4 give 64 * 1004 + 1000 = 65256 clocks. The cap keeps the
    // limit within a Verilog integer.
    const int64_t cycleLimit =
        std::min<int64_t>(kMaxInteger, 64 * (inputs + std::min(n, kMaxInteger)) + 1000);
    // A xorshift32 state of 0 stays 0 forever, so seed 0 becomes 1; the emitted code repeats this
    // guard for a TB_SEED overridden at run time.
    const uint32_t seed = plan.Seed == 0 ? 1 : plan.Seed;

    std::string text;
    TextEmitter t(&text, LineEndFor(plan.UnixLineEnds));
    t.Line("// Self-checking testbench of module " + m +
           " (AXI4-Stream), written by Corvane with the module.");
    t.Line("// Its stimulus and expected output beats are inside; run it with the module file:");
    TestbenchRunLines(t, m);
    // For n = 4 this reads "4*K+3", the last input sample of each output period.
    const std::string beatSample = n > 1 ? Dec(n) + "*K+" + Dec(n - 1) : std::string("K");
    t.Line("// Output beats and input samples are counted from 0: output beat K carries y[" +
           beatSample + "],");
    t.Line("// the filter result at input sample " + beatSample +
           ". Every wrong beat up to the tenth prints");
    t.Line("// \"FAIL: output K (input sample N): got G, expected E\" (or \"not held while");
    t.Line("// waiting\", \"not delivered\"); the last line is \"PASS: K outputs checked\" or");
    t.Line("// \"FAIL: M of K outputs wrong\", and the exit status is 0 after PASS, 1 after FAIL.");
    t.Line("// Input samples: " + Dec(samples) + "; output beats: " + Dec(beats) +
           (n > 1 ? ", one every " + Dec(n) + " input beats." : ", one per input beat."));
    // The flush note appears only when the plan adds inputs after the samples.
    if (plan.FlushInputs > 0) {
        t.Line("// After the samples, up to " + Dec(plan.FlushInputs) +
               " more inputs (the history sample) push the last results");
        t.Line("// out of the pipeline.");
    }
    t.Line("// Handshakes: s_axis_tvalid and m_axis_tready are random, in stretches of free");
    t.Line("// flow, random, slow source and slow sink, from a xorshift32 generator with seed");
    t.Line("// TB_SEED = " + Dec(seed) + " (another: iverilog -P" + m +
           "_tb.TB_SEED=7, verilator -GTB_SEED=7).");
    t.Line("// A beat waiting with m_axis_tready low must keep m_axis_tvalid high and");
    t.Line("// m_axis_tdata unchanged. s_axis_tready must be high in every clock but one whose");
    t.Line("// input would end an output period while a beat waits and m_axis_tready is low");
    t.Line("// (one input per clock under free flow): \"FAIL: input sample N held back (clock C):");
    t.Line(
        "// s_axis_tready low\" for the first ten, and \", H inputs held back\" in the last line.");
    // The tolerance line is written only when the check is not exact.
    if (!exact) TestbenchToleranceLine(t, tolerance, plan.Wraps, ow);
    t.Empty();
    t.Line("module " + m + "_tb;");
    t.Empty();
    // A parameter rather than a constant, so a simulator option can override the seed without
    // rewriting the file.
    t.Line("    parameter [31:0] TB_SEED = 32'd" + Dec(seed) + ";");
    t.Empty();

    auto decl = [&t](const std::string& kind, const std::string& range, const std::string& name) {
        TestbenchDeclaration(t, kind, range, name);
    };
    decl("reg", "", "tb_clk");
    decl("reg", "", "tb_reset_n");
    decl("reg", "", "tb_s_valid");
    decl("wire", "", "tb_s_ready");
    decl("reg", irange, "tb_s_data");
    decl("wire", "", "tb_m_valid");
    decl("reg", "", "tb_m_ready");
    decl("wire", orange, "tb_m_data");
    // Both memories get at least one entry, so an empty plan never declares a range such as
    // [0:-1].
    decl("reg", irange, "tb_samples [0:" + Dec(std::max<int64_t>(samples, 1) - 1) + "]");
    decl("reg", orange, "tb_expected [0:" + Dec(std::max<int64_t>(beats, 1) - 1) + "]");
    decl("reg", "[31:0]", "tb_rng");
    decl("reg", "[1:0]", "tb_mode");
    decl("reg", "", "tb_offer");
    decl("reg", "", "tb_in_beat");
    decl("reg", "", "tb_out_beat");
    decl("reg", "", "tb_waiting");
    decl("reg", orange, "tb_waiting_data");
    decl("reg", "", "tb_not_held");
    // An exact check passes tolerance 0 to the declaration helper.
    TestbenchComparisonDeclarations(t, exact ? 0 : tolerance, plan.Wraps, orange, vw);
    decl("reg", "", "tb_period_end");
    decl("integer", "", "tb_held_back");
    decl("integer", "", "tb_left");
    decl("integer", "", "tb_cycle");
    decl("integer", "", "tb_checked");
    decl("integer", "", "tb_wrong");
    t.Empty();

    // Only the reset and clock names come from the plan; the AXI4-Stream port names are fixed.
    t.Line("    " + m + " dut (");
    t.Line("        ." + plan.Reset + "(tb_reset_n),");
    t.Line("        ." + plan.Clock + "(tb_clk),");
    t.Line("        .s_axis_tvalid(tb_s_valid),");
    t.Line("        .s_axis_tready(tb_s_ready),");
    t.Line("        .s_axis_tdata(tb_s_data),");
    t.Line("        .m_axis_tvalid(tb_m_valid),");
    t.Line("        .m_axis_tready(tb_m_ready),");
    t.Line("        .m_axis_tdata(tb_m_data)");
    t.Line("    );");
    t.Empty();

    // The number an output pattern stands for, wide enough for differences.
    TestbenchValueFunction(t, vw, orange, Bit("bits", ow, ow - 1), plan.OutputCoding);
    t.Empty();
    // xorshift32: the same sequence in every simulator, unlike $random.
    t.Line("    function [31:0] tb_next;");
    t.Line("        input [31:0] s;");
    t.Line("        reg [31:0] x;");
    t.Line("        begin");
    // These are the 13, 17, 5 shifts of the standard xorshift32; a nonzero state never reaches 0.
    t.Line("            x = s ^ (s << 13);");
    t.Line("            x = x ^ (x >> 17);");
    t.Line("            tb_next = x ^ (x << 5);");
    t.Line("        end");
    t.Line("    endfunction");
    t.Empty();

    // The stimulus and the expected beats, in blocks of their own.
    t.Line("    // Stimulus and expected beats, stored after the reset (see the README).");
    // Each multiple of 256 opens a new initial block with the #22 delay, and each 256th value or
    // the last one closes it. For example, 600 values give blocks 0-255, 256-511 and 512-599,
    // while an empty vector writes nothing.
    auto fill = [&t](const std::string& memory, const std::vector<uint64_t>& values, int width) {
        const size_t count = values.size();
        for (size_t i = 0; i < count; ++i) {
            if (i % kFillBlock == 0) {
                t.Line("    initial begin");
                t.Line("        #" + Dec(kFilledAt) + ";");
            }
            t.Line("        " + memory + "[" + Dec(static_cast<int64_t>(i)) +
                   "] = " + HexLiteral(values[i], width) + ";");
            if ((i + 1) % kFillBlock == 0 || i + 1 == count) t.Line("    end");
        }
    };
    fill("tb_samples", plan.Samples, iw);
    fill("tb_expected", plan.Expected, ow);
    t.Empty();

    // tb_k is sliced to the index width for `beats` entries, so the memory index has the memory's
    // address width.
    const std::string beatIdx =
        "tb_k[" + Dec(MemoryIndexWidth(static_cast<size_t>(beats)) - 1) + ":0]";
    const std::string want = "tb_expected[" + beatIdx + "]";
    // This is the input sample number printed in failure lines; for example, with n = 4 and tb_k =
    // 2 it prints 11.
    const std::string sampleNo = "tb_k * " + Dec(n) + " + " + Dec(n - 1);
    // Counts a wrong beat and prints its line while fewer than ten were printed; the
    // display's arguments after the sample number are `args`, or go on a line of their
    // own, `argsLine`.
    auto wrong = [&](const std::string& in, const std::string& format, const std::string& args,
                     const std::string& argsLine = "") {
        // Every wrong beat is counted, but only the first ten are displayed.
        t.Line(in + "tb_wrong = tb_wrong + 1;");
        t.Line(in + "if (tb_wrong <= 10)");
        t.Line(in + "    $display(\"FAIL: output %0d (input sample %0d): " + format + "\",");
        if (argsLine.empty()) {
            t.Line(in + "             tb_k, " + sampleNo + args + ");");
        } else {
            t.Line(in + "             tb_k, " + sampleNo + args + ",");
            t.Line(argsLine + ");");
        }
    };

    t.Line("    initial begin");
    // Counters are set after a first delay (Verilator 5.006 folds counters set before
    // the first delay into constants when a loop with delays follows).
    t.Line("        #1;");
    t.Line("        tb_checked = 0;");
    t.Line("        tb_wrong = 0;");
    t.Line("        tb_n = 0;");
    t.Line("        tb_k = 0;");
    t.Line("        tb_left = 0;");
    t.Line("        tb_cycle = 0;");
    t.Line("        tb_rng = TB_SEED == 32'd0 ? 32'd1 : TB_SEED;");
    t.Line("        tb_mode = 2'd0;");
    t.Line("        tb_waiting = 1'b0;");
    t.Line("        tb_waiting_data = " + HexLiteral(0, ow) + ";");
    t.Line("        tb_not_held = 1'b0;");
    t.Line("        tb_held_back = 0;");
    t.Line("        tb_clk = 1'b0;");
    t.Line("        tb_s_valid = 1'b0;");
    t.Line("        tb_s_data = " + HexLiteral(0, iw) + ";");
    t.Line("        tb_m_ready = 1'b0;");
    t.Line("        // The asynchronous reset, held over two clock edges.");
    // After the #1, the two rising edges fall at 6 and 16, and the reset is released at 21.
    t.Line("        tb_reset_n = 1'b0;");
    t.Line("        #5 tb_clk = 1'b1;");
    t.Line("        #5 tb_clk = 1'b0;");
    t.Line("        #5 tb_clk = 1'b1;");
    t.Line("        #5 tb_clk = 1'b0;");
    t.Line("        tb_reset_n = 1'b1;");
    // The loop starts at 23, so the fill blocks at 22 run after the reset and before any input is
    // offered.
    t.Line("        #2; // the memories are filled in between");
    t.Line("        // One clock a round: the handshakes are set while the clock is low and");
    t.Line("        // read just before the rising edge.");
    // The loop ends when all beats have been taken or when the cycle limit is reached.
    t.Line("        while (tb_k < " + Dec(beats) + " && tb_cycle < " + Dec(cycleLimit) + ") begin");
    // Each stretch lasts 16 to 79 clocks (16 plus a 6-bit random value), and its mode comes from
    // the low two bits.
    t.Line("            if (tb_left == 0) begin");
    t.Line("                tb_rng = tb_next(tb_rng);");
    t.Line("                tb_mode = tb_rng[1:0];");
    t.Line("                tb_left = 16 + {26'd0, tb_rng[7:2]};");
    t.Line("            end");
    t.Line("            tb_left = tb_left - 1;");
    // A fresh random word is drawn every clock; the modes read only bits 31 to 28.
    t.Line("            tb_rng = tb_next(tb_rng);");
    t.Line("            case (tb_mode)");
    t.Line("            2'd0: begin // free flow");
    t.Line("                tb_offer = 1'b1;");
    t.Line("                tb_m_ready = 1'b1;");
    t.Line("            end");
    t.Line("            2'd1: begin");
    // In mode 1 each side is active half the time. In mode 2 the source offers a quarter of the
    // time and the sink is ready three quarters; mode 3 reverses these.
    t.Line("                tb_offer = tb_rng[31];");
    t.Line("                tb_m_ready = tb_rng[30];");
    t.Line("            end");
    t.Line("            2'd2: begin // slow source");
    t.Line("                tb_offer = &tb_rng[31:30];");
    t.Line("                tb_m_ready = |tb_rng[29:28];");
    t.Line("            end");
    t.Line("            default: begin // slow sink");
    t.Line("                tb_offer = |tb_rng[31:30];");
    t.Line("                tb_m_ready = &tb_rng[29:28];");
    t.Line("            end");
    t.Line("            endcase");
    t.Line("            // An offered input stays until it is taken.");
    // A new input is raised only when none is pending and fewer than `inputs` have been offered.
    // tb_s_valid stays high until the round after its handshake, so a valid input never drops
    // before it is taken.
    t.Line("            if (!tb_s_valid && tb_offer && tb_n < " + Dec(inputs) + ") begin");
    t.Line("                tb_s_valid = 1'b1;");
    // Inputs past the samples carry FlushBits; with no samples, every input carries FlushBits and
    // the sample memory is never read.
    if (samples > 0) {
        const std::string sample =
            "tb_samples[tb_n[" + Dec(MemoryIndexWidth(static_cast<size_t>(samples)) - 1) + ":0]]";
        t.Line("                tb_s_data = tb_n < " + Dec(samples) + " ? " + sample + " : " +
               HexLiteral(plan.FlushBits, iw) + ";");
    } else {
        t.Line("                tb_s_data = " + HexLiteral(plan.FlushBits, iw) + ";");
    }
    t.Line("            end");
    // Checks run after 4 time units, once the module's outputs have settled and 1 unit before the
    // rising edge.
    t.Line("            #4;");
    t.Line("            // A waiting beat that changes or goes is wrong, whatever comes later.");
    // tb_not_held keeps one waiting beat from being reported more than once; it is cleared when
    // the beat is taken or counted as undelivered.
    t.Line("            if (tb_waiting && !tb_not_held &&");
    t.Line("                (tb_m_valid !== 1'b1 || tb_m_data !== tb_waiting_data)) begin");
    t.Line("                tb_not_held = 1'b1;");
    wrong("                ", "not held while waiting", "");
    t.Line("            end");
    // The ready rule: the top takes an input in every clock but one that would end an
    // output period while a beat waits for a sink that is not ready; so with both sides
    // ready it takes one input per clock.
    const std::string periodEnd = plan.PeriodPhase % n > kMaxInteger
                                      ? std::string("1'b0")
                                      : "tb_n % " + Dec(n) + " == " + Dec(plan.PeriodPhase % n);
    t.Line(
        "            // The ready rule: an input is held back only where it would end an output");
    t.Line("            // period while a beat waits and the sink is not ready.");
    // Example: with n = 4 and PeriodPhase = 1, inputs 1, 5, 9 and so on end periods. A phase
    // beyond the integer range can never equal tb_n % n, so it becomes constant 0.
    t.Line("            tb_period_end = " + periodEnd + ";");
    // The !== also counts X or Z on s_axis_tready as a held-back input.
    t.Line("            if (tb_s_ready !== 1'b1 &&");
    t.Line("                !(tb_period_end && tb_m_valid === 1'b1 && tb_m_ready === 1'b0)) begin");
    t.Line("                tb_held_back = tb_held_back + 1;");
    t.Line("                if (tb_held_back <= 10)");
    t.Line("                    $display(\"FAIL: input sample %0d held back (clock %0d): "
           "s_axis_tready low\",");
    t.Line("                             tb_n, tb_cycle);");
    t.Line("            end");
    // The handshakes are sampled before the edge, and their effects on tb_n, tb_s_valid and tb_k
    // are applied after it.
    t.Line("            tb_in_beat = tb_s_valid && tb_s_ready === 1'b1;");
    t.Line("            tb_out_beat = tb_m_valid === 1'b1 && tb_m_ready;");
    t.Line("            if (tb_out_beat) begin");
    // This sets tb_wrong_now, which is read just below.
    TestbenchComparison(t, "                ", "tb_m_data", want, exact ? 0 : tolerance, plan.Wraps,
                        Bit("tb_wrapped", ow, ow - 1), vw);
    t.Line("                tb_checked = tb_checked + 1;");
    // A beat already reported as not held is not counted wrong a second time.
    t.Line("                if (tb_wrong_now && !tb_not_held) begin");
    wrong("                    ", "got %0d, expected %0d", "",
          "                             tb_value(tb_m_data), tb_value(" + want + ")");
    t.Line("                end");
    t.Line("                tb_not_held = 1'b0;");
    t.Line("            end");
    // These record the waiting state and data for the next round's hold check.
    t.Line("            tb_waiting = tb_m_valid === 1'b1 && !tb_m_ready;");
    t.Line("            tb_waiting_data = tb_m_data;");
    // The rising edge comes 5 units after the checks, and the clock falls 5 units later, giving a
    // 10-unit period.
    t.Line("            #1 tb_clk = 1'b1;");
    t.Line("            #5 tb_clk = 1'b0;");
    t.Line("            if (tb_in_beat) begin");
    t.Line("                tb_n = tb_n + 1;");
    // Dropping valid after an accepted input lets the next round offer the following sample.
    t.Line("                tb_s_valid = 1'b0;");
    t.Line("            end");
    t.Line("            if (tb_out_beat) tb_k = tb_k + 1;");
    t.Line("            tb_cycle = tb_cycle + 1;");
    t.Line("        end");
    t.Line("        // Beats that never came.");
    // If the cycle limit was reached, each missing beat is counted wrong unless it was already
    // reported as not held.
    t.Line("        while (tb_k < " + Dec(beats) + ") begin");
    t.Line("            tb_checked = tb_checked + 1;");
    t.Line("            if (!tb_not_held) begin");
    wrong("                ", "not delivered, expected %0d", ", tb_value(" + want + ")");
    t.Line("            end");
    t.Line("            tb_not_held = 1'b0;");
    t.Line("            tb_k = tb_k + 1;");
    t.Line("        end");
    t.Line("        if (tb_wrong == 0 && tb_held_back == 0)");
    t.Line("            $display(\"PASS: %0d outputs checked\", tb_checked);");
    t.Line("        else if (tb_held_back == 0)");
    t.Line("            $display(\"FAIL: %0d of %0d outputs wrong\", tb_wrong, tb_checked);");
    t.Line("        else");
    t.Line("            $display(\"FAIL: %0d of %0d outputs wrong, %0d inputs held back\",");
    t.Line("                     tb_wrong, tb_checked, tb_held_back);");
    // Held-back inputs make the exit status fail even when every beat's data was right.
    t.Line("        if (tb_held_back != 0) tb_wrong = tb_wrong + 1;");
    t.Line("`ifdef VERILATOR");
    t.Line("        // $finish would make Verilator print its own line after the verdict.");
    // Verilator exits through embedded C++; Icarus returns the status from $finish_and_return, and
    // other simulators end with $fatal on failure or $finish otherwise.
    t.Line("        if (tb_wrong != 0) $c(\"std::exit(1);\");");
    t.Line("`elsif __ICARUS__");
    t.Line("        $finish_and_return(tb_wrong != 0);");
    t.Line("`else");
    t.Line("        if (tb_wrong != 0) $fatal(1); else $finish;");
    TestbenchEnd(t);
    return text;
}

} // namespace corvane
