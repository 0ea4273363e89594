/*
 * Builds a self-checking Verilog testbench as text from a TestbenchPlan, and writes sample vectors
 * as hex lines. TestbenchText drives the whole job. It sizes the value width and the runs, then
 * writes, in order, the header comments, the declarations, the instance, the tb_value function and
 * one initial block. That block resets the module, loads each run's samples and expected outputs,
 * clocks them through and checks the output. The free helpers each write one piece into the shared
 * TextEmitter, so the order of calls is the order of the text. TestbenchEnd closes the `ifdef that
 * TestbenchText opens just before it.
 */
#include "verilog/testbench_writer.h"

#include <algorithm>

#include "verilog/module_text.h"
#include "verilog/port_encoding.h"

namespace corvane {

namespace {

// Rounds width up to whole nibbles, never below one: width 0 gives 1, width 9 gives 3.
int HexDigits(int width) {
    return std::max(1, (width + 3) / 4);
}

// Fills the digits from the right, four bits at a time, so bits of v above the digit count are
// dropped: v = 0x1ab at width 8 yields "ab".
std::string Hex(uint64_t v, int width) {
    static const char* digits = "0123456789abcdef";
    std::string s(static_cast<size_t>(HexDigits(width)), '0');
    // The post-decrement test lets the unsigned index stop after writing position 0 without
    // wrapping below zero.
    for (size_t i = s.size(); i-- > 0; v >>= 4) s[i] = digits[v & 15];
    return s;
}

} // namespace

// The size prefix is clamped to at least 1 so a zero width still forms a legal literal: v = 5 at
// width 12 gives "12'h005".
std::string HexLiteral(uint64_t v, int width) {
    return Dec(std::max(width, 1)) + "'h" + Hex(v, width);
}

// Finds the smallest w of at least 1 with 2^w >= count, stopping at 62 so the shift stays in
// range: count 1 gives 1, 5 gives 3, 8 gives 3.
int MemoryIndexWidth(size_t count) {
    int w = 1;
    while (w < 62 && (size_t{1} << w) < count) ++w;
    return w;
}

void TestbenchRunLines(TextEmitter& t, const std::string& m) {
    t.Line("//   $ iverilog -g2005 -o sim " + m + "_tb.v " + m + ".v && vvp sim");
    t.Line("//   $ verilator --binary --top-module " + m + "_tb " + m + "_tb.v " + m +
           ".v && obj_dir/V" + m + "_tb");
}

// The modulo clause is written only when the tolerance wraps, as it then applies to the difference
// taken in ow bits.
void TestbenchToleranceLine(TextEmitter& t, int64_t tolerance, bool wraps, int ow,
                            const std::string& comment) {
    t.Line(comment + " Internal stripping: an output may differ from the exact result by up to " +
           Dec(tolerance) + " LSB" + (wraps ? ", modulo 2^" + Dec(ow) : "") + ".");
}

void TestbenchPlanLines(TextEmitter& t, const std::string& comment, const TestbenchPlan& plan,
                        int64_t samples, int64_t outputs, int64_t resets, int64_t tolerance,
                        int ow) {
    const std::string& c = comment;
    // Without an input there are no samples, runs or held outputs to describe, so only the
    // constant-output line is written.
    if (plan.HasInput) {
        t.Line(c + " Input samples: " + Dec(samples) + "; outputs: " + Dec(outputs) +
               (plan.Decimation > 1 ? ", one every " + Dec(plan.Decimation) + " accepted samples"
                                    : ", one per accepted sample") +
               "; compared from output " + Dec(plan.CheckFrom) + ".");
        // resets is 0 without a reset port and equals the run count otherwise, so the run lines
        // appear only when a reset splits the samples into two or more phases.
        if (resets > 1)
            t.Line(c + " A reset starts each of its " + Dec(resets) +
                   " runs below, each with its own output phase;");
        if (resets > 1) t.Line(c + " K counts the reset value after each reset as an output.");
        t.Line(c + " Each compared output must hold, unchanged, until the next output edge.");
    } else {
        t.Line(c + " The module has no input: its output is a constant.");
    }
    if (plan.OutputCoding == 2)
        t.Line(c + " The module's " + PortDescription(PortEncoding::Negative, ow, "output") +
               "; G and E are the value.");
    // Uses the tolerance as capped by the caller, not plan.ToleranceLsb, so the header states the
    // bound the comparison actually applies.
    if (plan.ToleranceLsb != 0) TestbenchToleranceLine(t, tolerance, plan.Wraps, ow, c);
}

// PadLine brings the kind to column 16 and the range to column 28; an empty range leaves only
// spaces, so every name starts in the same column.
void TestbenchDeclaration(TextEmitter& t, const std::string& kind, const std::string& range,
                          const std::string& name) {
    std::string line = "    " + kind;
    PadLine(line, 16);
    line += range;
    PadLine(line, 28);
    t.Line(line + name + ";");
}

void TestbenchComparisonDeclarations(TextEmitter& t, int64_t tolerance, bool wraps,
                                     const std::string& range, int vw) {
    // With tolerance 0 the comparison uses a plain !== and needs neither register; tb_wrapped is
    // needed only when the difference is taken modulo 2^ow.
    if (tolerance != 0) {
        if (wraps) TestbenchDeclaration(t, "reg", range, "tb_wrapped");
        TestbenchDeclaration(t, "reg signed", "[" + Dec(vw - 1) + ":0]", "tb_diff");
    }
    TestbenchDeclaration(t, "reg", "", "tb_wrong_now");
    TestbenchDeclaration(t, "integer", "", "tb_n");
    TestbenchDeclaration(t, "integer", "", "tb_k");
}

// Widens the output by three bits: coding 1 repeats the sign bit, coding 2 prefixes ones so the
// value is the bits less 2^width, and any other coding prefixes zeros. For example, ow 8, coding
// 2, bits 8'hff gives 11 bits of all ones, that is -1.
void TestbenchValueFunction(TextEmitter& t, int vw, const std::string& range,
                            const std::string& signBit, int outputCoding) {
    t.Line("    function signed [" + Dec(vw - 1) + ":0] tb_value;");
    t.Line("        input " + range + (range.empty() ? "" : " ") + "bits;");
    switch (outputCoding) {
    case 1:
        t.Line("        tb_value = {{3{" + signBit + "}}, bits};");
        break;
    case 2:
        t.Line("        tb_value = {3'b111, bits};");
        break;
    default:
        t.Line("        tb_value = {3'b000, bits};");
    }
    t.Line("    endfunction");
}

void TestbenchComparison(TextEmitter& t, const std::string& in, const std::string& out,
                         const std::string& want, int64_t tolerance, bool wraps,
                         const std::string& wrappedSign, int vw) {
    // The exact test uses !== so that X or Z bits on the output count as a mismatch too.
    if (tolerance == 0) {
        t.Line(in + "tb_wrong_now = " + out + " !== " + want + ";");
        return;
    }
    // Wrapping: the subtraction is done in the output width, so it is taken modulo 2^ow, and is
    // then sign-extended. For example, ow 8, out 8'h01, want 8'hff gives tb_wrapped 8'h02, a
    // difference of 2.
    if (wraps) {
        t.Line(in + "tb_wrapped = " + out + " - " + want + ";");
        t.Line(in + "tb_diff = {{3{" + wrappedSign + "}}, tb_wrapped};");
    } else {
        t.Line(in + "tb_diff = tb_value(" + out + ") - tb_value(" + want + ");");
    }
    // The bound is a signed literal of vw bits; the caller caps the tolerance at 2^(ow+1), which
    // fits below the 2^(ow+2) limit of vw = ow+3 signed bits.
    const std::string bound = Dec(vw) + "'sd" + Dec(tolerance);
    // A reduction XOR over any X or Z bit is X, which is neither 1'b0 nor 1'b1, so an unknown
    // output counts as wrong whatever its difference.
    t.Line(in + "tb_wrong_now = (^" + out + " !== 1'b0 && ^" + out + " !== 1'b1) ||");
    t.Line(in + "               tb_diff > " + bound + " || tb_diff < -" + bound + ";");
}

void TestbenchVerdictDisplay(TextEmitter& t) {
    t.Line("        if (tb_wrong == 0)");
    t.Line("            $display(\"PASS: %0d outputs checked\", tb_checked);");
    t.Line("        else");
    t.Line("            $display(\"FAIL: %0d of %0d outputs wrong\", tb_wrong, tb_checked);");
}

// The `endif closes the simulator choice that TestbenchText opens after the verdict, so this must
// follow its `else branch.
void TestbenchEnd(TextEmitter& t) {
    t.Line("`endif");
    t.Line("    end");
    t.Empty();
    t.Line("endmodule");
}

std::string HexLines(const std::vector<uint64_t>& values, int width, bool unixLineEnds) {
    std::string out;
    // Reserves the digits plus two characters for each value, which covers the CR LF line end.
    out.reserve(values.size() * static_cast<size_t>(HexDigits(width) + 2));
    for (uint64_t v : values) {
        out += Hex(v, width);
        out += LineEndFor(unixLineEnds);
    }
    return out;
}

namespace {

// "[w-1:0]" for every width, 1 included, so that a bit select works on each of them.
std::string Vector(int width) {
    // A width of 0 is treated as 1, so a bit select such as [0] stays valid.
    return "[" + Dec(std::max(width, 1) - 1) + ":0]";
}

} // namespace

std::string TestbenchText(const TestbenchPlan& plan) {
    const std::string& m = plan.ModuleName;
    const int ow = std::max(plan.OutputWidth, 1);
    const int iw = std::max(plan.InputWidth, 1);
    const std::string orange = Vector(ow);
    const std::string irange = Vector(iw);
    // Values are compared as numbers with room for the difference of two of them.
    const int vw = ow + 3;
    const int64_t samples = static_cast<int64_t>(plan.Samples.size());
    const int64_t outputs = static_cast<int64_t>(plan.Expected.size());
    const bool exact = plan.ToleranceLsb == 0;
    // Caps the tolerance at 2^(ow+1), with the shift limited to 62: ow 4 caps it at 32.
    const int64_t tolerance =
        std::min<int64_t>(plan.ToleranceLsb, int64_t{1} << std::min(ow + 1, 62));
    // A reset sequence is written only when the module has an input and a reset port.
    const bool reset = plan.HasInput && !plan.Reset.empty();
    std::vector<TestbenchPlan::Run> runs = plan.Runs;
    // No runs, or no input, means one run from sample 0 whose output edges fall at phase
    // Decimation-1: with Decimation 4 they fall at samples 3, 7, and so on.
    if (runs.empty() || !plan.HasInput) runs = {{0, plan.Decimation - 1, 0}};
    if (!reset) runs.resize(1); // only a reset can start another phase
    // Each run's samples and outputs: [start, end) of each.
    auto runEnd = [&](size_t r, bool ofOutputs) {
        if (r + 1 < runs.size()) return ofOutputs ? runs[r + 1].FirstOutput : runs[r + 1].Start;
        return ofOutputs ? outputs : samples;
    };
    // The memories are reused by every run, so they are sized to the largest run and hold at least
    // one word: 10 samples in runs starting at 0 and 6 give runSamples 6.
    int64_t runSamples = 1, runOutputs = 1;
    for (size_t r = 0; r < runs.size(); ++r) {
        runSamples = std::max(runSamples, runEnd(r, false) - runs[r].Start);
        runOutputs = std::max(runOutputs, runEnd(r, true) - runs[r].FirstOutput);
    }
    const int64_t resets = reset ? static_cast<int64_t>(runs.size()) : 0;

    std::string text;
    TextEmitter t(&text, LineEndFor(plan.UnixLineEnds));
    t.Line("// Self-checking testbench of module " + m + ", written by Corvane with the module.");
    t.Line("// Its stimulus and expected outputs are inside; run it with the module file:");
    TestbenchRunLines(t, m);
    if (plan.Xc7Primitives) {
        t.Line("// The module's Xilinx primitives (its `ifdef SYNTHESIS branch) simulate with "
               "Yosys's");
        t.Line(
            "// cell models, xilinx/cells_sim.v in Yosys's data folder (e.g. /usr/share/yosys):");
        t.Line("//   $ iverilog -g2005 -DSYNTHESIS -o sim " + m + "_tb.v " + m +
               ".v /usr/share/yosys/xilinx/cells_sim.v && vvp sim");
    }
    t.Line(
        "// Outputs and input samples are counted from 0. Every mismatch up to the tenth prints");
    t.Line("// \"FAIL: output K (input sample N): got G, expected E\", or \"FAIL: output K changed "
           "while");
    t.Line("// held (input sample N): ...\" when the output moves before the next output edge, or");
    t.Line("// \"FAIL: output after reset (input sample N): ...\" when the port does not show the");
    t.Line("// reset value from a reset until the first output edge; the last line is \"PASS: K");
    t.Line(
        "// outputs checked\" (exit status 0) or \"FAIL: M of K outputs wrong\" (exit status 1;");
    t.Line("// Icarus Verilog 11 or later, Verilator 5).");
    TestbenchPlanLines(t, "//", plan, samples, outputs, resets, tolerance, ow);
    t.Empty();
    t.Line("module " + m + "_tb;");
    t.Empty();

    auto decl = [&t](const std::string& kind, const std::string& range, const std::string& name) {
        TestbenchDeclaration(t, kind, range, name);
    };
    decl("wire", orange, "tb_out");
    if (plan.HasInput) {
        decl("reg", "", "tb_clk");
        if (!plan.Reset.empty()) decl("reg", "", "tb_reset_n");
        if (!plan.CeIn.empty()) decl("reg", "", "tb_ce_in");
        if (!plan.CeOut.empty()) decl("reg", "", "tb_ce_out");
        decl("reg", irange, "tb_in");
        // Indexed from 0 within a run, because each run reloads the memory before it clocks its
        // samples.
        decl("reg", irange, "tb_samples [0:" + Dec(runSamples - 1) + "]");
    }
    // With no input there is one expected word, the constant.
    decl("reg", orange, "tb_expected [0:" + Dec(plan.HasInput ? runOutputs - 1 : 0) + "]");
    if (plan.HasInput) {
        decl("reg", "", "tb_output_edge");
        decl("reg", orange, "tb_shown");
        decl("reg", "", "tb_holding");
        decl("reg", "", "tb_bad");
        decl("reg", "", "tb_after_reset");
    }
    // Passes 0 when exact so that tb_diff and tb_wrapped are declared exactly when the comparisons
    // written by check and hold use them.
    TestbenchComparisonDeclarations(t, exact ? 0 : tolerance, plan.Wraps, orange, vw);
    decl("integer", "", "tb_i");
    decl("integer", "", "tb_j");
    decl("integer", "", "tb_idle");
    decl("integer", "", "tb_phase");
    decl("integer", "", "tb_checked");
    decl("integer", "", "tb_wrong");
    decl("integer", "", "tb_lines");
    t.Empty();

    // Instance, connected by name.
    std::vector<std::string> conns;
    // Named connections; only the last one goes without a trailing comma.
    if (plan.HasInput) {
        if (!plan.Reset.empty()) conns.push_back("." + plan.Reset + "(tb_reset_n)");
        conns.push_back("." + plan.Clock + "(tb_clk)");
        if (!plan.CeIn.empty()) conns.push_back("." + plan.CeIn + "(tb_ce_in)");
        if (!plan.CeOut.empty()) conns.push_back("." + plan.CeOut + "(tb_ce_out)");
        conns.push_back("." + plan.Input + "(tb_in)");
    }
    conns.push_back("." + plan.Output + "(tb_out)");
    t.Line("    " + m + " dut (");
    for (size_t i = 0; i < conns.size(); ++i)
        t.Line("        " + conns[i] + (i + 1 < conns.size() ? "," : ""));
    t.Line("    );");
    t.Empty();

    // The number an output pattern stands for, wide enough for differences.
    TestbenchValueFunction(t, vw, orange, "bits[" + Dec(ow - 1) + "]", plan.OutputCoding);
    t.Empty();

    // The comparison of the output with its expected value, written out where it is
    // needed: Verilator 5.006 loses counter updates made in a task that a task with
    // delays calls, so the stimulus uses no tasks.
    const std::string want =
        "tb_expected[tb_j[" + Dec(MemoryIndexWidth(static_cast<size_t>(runOutputs)) - 1) + ":0]]";
    // Every failure increments tb_lines, but only the first ten are printed, which keeps the
    // verdict line readable.
    auto report = [&](const std::string& in, const std::string& format, const std::string& args) {
        t.Line(in + "tb_lines = tb_lines + 1;");
        t.Line(in + "if (tb_lines <= 10)");
        t.Line(in + "    $display(\"" + format + "\",");
        t.Line(in + "             " + args + ");");
    };
    // Counts the output as checked and, on a mismatch, as wrong, then reports it with both values
    // shown through tb_value.
    auto check = [&](const std::string& in) {
        TestbenchComparison(t, in, "tb_out", want, exact ? 0 : tolerance, plan.Wraps,
                            "tb_wrapped[" + Dec(ow - 1) + "]", vw);
        t.Line(in + "tb_checked = tb_checked + 1;");
        t.Line(in + "if (tb_wrong_now) begin");
        t.Line(in + "    tb_wrong = tb_wrong + 1;");
        report(in + "    ", "FAIL: output %0d (input sample %0d): got %0d, expected %0d",
               "tb_k, tb_n, tb_value(tb_out), tb_value(" + want + ")");
        t.Line(in + "end");
    };
    // Between output edges the output must keep what the last output edge showed, and
    // from a reset until the first output edge the reset value: an output that changes
    // with other samples, idle cycles or the input port is wrong.
    auto hold = [&](const std::string& in) {
        std::string moved = "tb_out !== tb_shown";
        if (!exact) {
            // Internal stripping may move the output at rest, as any output, by up to the
            // tolerance; a held output must not move at all.
            TestbenchComparison(t, in, "tb_out", "tb_shown", tolerance, plan.Wraps,
                                "tb_wrapped[" + Dec(ow - 1) + "]", vw);
            // The tolerant result stands only while the reset value is held; after an output edge
            // a held output must match exactly, so the plain inequality replaces it.
            t.Line(in + "if (!tb_after_reset) tb_wrong_now = tb_out !== tb_shown;");
            moved = "tb_wrong_now";
        }
        // tb_bad limits each held stretch to one failure; an output edge or a new run clears it
        // again.
        t.Line(in + "if (tb_holding && !tb_bad && " + moved + ") begin");
        t.Line(in + "    tb_wrong = tb_wrong + 1;");
        t.Line(in + "    tb_bad = 1'b1;");
        t.Line(in + "    tb_lines = tb_lines + 1;");
        t.Line(in + "    if (tb_lines <= 10 && tb_after_reset)");
        t.Line(in + "        $display(\"FAIL: output after reset (input sample %0d): got %0d, "
                    "expected %0d\",");
        t.Line(in + "                 tb_n, tb_value(tb_out), tb_value(tb_shown));");
        t.Line(in + "    else if (tb_lines <= 10)");
        t.Line(in + "        $display(\"FAIL: output %0d changed while held (input sample %0d): "
                    "got %0d, expected %0d\",");
        // tb_k was already advanced at the output edge, so the held output is number tb_k - 1.
        t.Line(in + "                 tb_k - 1, tb_n, tb_value(tb_out), tb_value(tb_shown));");
        t.Line(in + "end");
    };
    // One clock cycle without an output edge: inputs set while the clock is low, the
    // output read 1 before and 1 after the rising edge.
    auto quietEdge = [&](const std::string& in) {
        t.Line(in + "#4;");
        hold(in);
        t.Line(in + "#1 tb_clk = 1'b1;");
        t.Line(in + "#1;");
        hold(in);
        t.Line(in + "#4 tb_clk = 1'b0;");
    };
    // A bare clock cycle with no checks, used while reset is held low.
    auto resetEdge = [&](const std::string& in) {
        t.Line(in + "#5 tb_clk = 1'b1;");
        t.Line(in + "#5 tb_clk = 1'b0;");
    };

    t.Line("    initial begin");
    // Verilator 5.006 folds counters set before the first delay of an initial block into
    // constants when a loop with delays follows; a delay first keeps them variables.
    t.Line("        #1;");
    t.Line("        tb_checked = 0;");
    t.Line("        tb_wrong = 0;");
    t.Line("        tb_lines = 0;");
    t.Line("        tb_k = 0;");
    t.Line("        tb_n = 0;");
    t.Line("        tb_j = 0;");
    if (plan.HasInput) {
        t.Line("        tb_clk = 1'b0;");
        // The input starts as all ones of iw bits, not as the first sample.
        t.Line("        tb_in = ~" + HexLiteral(0, iw) + ";");
        t.Line("        tb_holding = 1'b0;");
        t.Line("        tb_bad = 1'b0;");
        t.Line("        tb_after_reset = 1'b0;");
        t.Line("        tb_shown = " + HexLiteral(0, ow) + ";");
    }
    // With no input the constant is checked once: Expected[0], or 0 when Expected is empty.
    if (!plan.HasInput) {
        t.Line("        tb_expected[0] = " +
               HexLiteral(plan.Expected.empty() ? 0 : plan.Expected[0], ow) + ";");
        check("        ");
    }
    for (size_t r = 0; r < runs.size() && plan.HasInput; ++r) {
        const int64_t start = runs[r].Start, end = runEnd(r, false);
        const int64_t firstOutput = runs[r].FirstOutput, endOutput = runEnd(r, true);
        t.Line("        // Run " + Dec(static_cast<int64_t>(r)) + ": samples " + Dec(start) +
               " to " + Dec(end - 1) +
               (plan.Decimation > 1 ? ", output edges at sample " + Dec(start + runs[r].Phase) +
                                          " and every " + Dec(plan.Decimation) + " samples after"
                                    : "") +
               ".");
        // The enables are raised before the reset, so they are high during both reset edges.
        if (!plan.CeIn.empty()) t.Line("        tb_ce_in = 1'b1;");
        if (!plan.CeOut.empty()) t.Line("        tb_ce_out = 1'b1;");
        if (reset) {
            t.Line("        // The asynchronous reset, held over two clock edges with the enables "
                   "high;");
            t.Line("        // until the first output edge the port must show the reset value.");
            t.Line("        tb_reset_n = 1'b0;");
            resetEdge("        ");
            resetEdge("        ");
            t.Line("        tb_reset_n = 1'b1;");
        }
        // Filled after the reset: Verilator 5.006 (mended upstream in late 2023) writes a
        // zero word past the end of a wide register when it loads a wide constant whose
        // top word is zero, as a reset value can be, and the word it hits may lie in these
        // memories.
        t.Line("        // Stored after the reset: while a wide reset constant loads, Verilator "
               "5.006 can");
        t.Line("        // overwrite a word past the register, which may lie in these memories.");
        // Both memories are written with run-relative indices, matching tb_i and tb_j in the loop.
        for (int64_t i = start; i < end; ++i)
            t.Line("        tb_samples[" + Dec(i - start) +
                   "] = " + HexLiteral(plan.Samples[static_cast<size_t>(i)], iw) + ";");
        for (int64_t i = firstOutput; i < endOutput; ++i)
            t.Line("        tb_expected[" + Dec(i - firstOutput) +
                   "] = " + HexLiteral(plan.Expected[static_cast<size_t>(i)], ow) + ";");
        t.Line("        tb_phase = 0;");
        // After release, tb_shown takes the reset bits and holding starts, so every check up to
        // the first output edge compares the port with ResetBits; tb_checked counts this reset
        // check as one output.
        if (reset) {
            t.Line("        tb_n = " + Dec(start) + ";");
            t.Line("        tb_holding = 1'b1;");
            t.Line("        tb_bad = 1'b0;");
            t.Line("        tb_after_reset = 1'b1;");
            t.Line("        tb_shown = " + HexLiteral(plan.ResetBits, ow) + ";");
            t.Line("        tb_checked = tb_checked + 1;");
            hold("        ");
        }
        // tb_n counts samples across all runs, while tb_i is its offset within this run.
        t.Line("        for (tb_n = " + Dec(start) + "; tb_n < " + Dec(end) +
               "; tb_n = tb_n + 1) begin");
        t.Line("            tb_i = tb_n - " + Dec(start) + ";");
        const std::string sample = "tb_samples[tb_i[" +
                                   Dec(MemoryIndexWidth(static_cast<size_t>(runSamples)) - 1) +
                                   ":0]]";
        // tb_n % 3 gives each sample 0, 1 or 2 idle cycles: sample 4 gets one and sample 5 gets
        // two. During them ce_in is low and the input holds the inverted sample, so a module that
        // reads it anyway shows up.
        if (!plan.CeIn.empty()) {
            t.Line("            // Idle cycles with another value on the input: 0, 1 or 2 before "
                   "each sample.");
            t.Line(
                "            for (tb_idle = 0; tb_idle < tb_n % 3; tb_idle = tb_idle + 1) begin");
            t.Line("                tb_in = ~" + sample + ";");
            t.Line("                tb_ce_in = 1'b0;");
            if (!plan.CeOut.empty()) t.Line("                tb_ce_out = 1'b0;");
            quietEdge("                ");
            t.Line("            end");
            t.Line("            tb_ce_in = 1'b1;");
        }
        t.Line("            tb_in = " + sample + ";");
        // An output edge falls where the phase counter equals the run's Phase: with Decimation 3
        // and Phase 2, at samples start+2, start+5, and so on.
        t.Line("            tb_output_edge = tb_phase == " + Dec(runs[r].Phase) + ";");
        if (!plan.CeOut.empty()) t.Line("            tb_ce_out = tb_output_edge;");
        t.Line("            #4;");
        hold("            ");
        t.Line("            #1 tb_clk = 1'b1;");
        // One unit after the rising edge, an output edge sets tb_j relative to the run's first
        // output and compares only from CheckFrom on. The port value is kept in tb_shown, and a
        // failed compare sets tb_bad so that hold does not report the same wrong value again.
        t.Line("            #1 if (tb_output_edge) begin");
        t.Line("                tb_j = tb_k - " + Dec(firstOutput) + ";");
        t.Line("                tb_holding = tb_k >= " + Dec(plan.CheckFrom) + ";");
        t.Line("                tb_bad = 1'b0;");
        t.Line("                tb_after_reset = 1'b0;");
        t.Line("                tb_shown = tb_out;");
        t.Line("                if (tb_holding) begin");
        check("                    ");
        t.Line("                    tb_bad = tb_wrong_now;");
        t.Line("                end");
        t.Line("                tb_k = tb_k + 1;");
        t.Line("            end else begin");
        hold("                ");
        t.Line("            end");
        t.Line("            #4 tb_clk = 1'b0;");
        // The phase counts 0 to Decimation-1 and then wraps, so it stays in step with the output
        // edges.
        t.Line("            tb_phase = tb_phase == " + Dec(plan.Decimation - 1) +
               " ? 0 : tb_phase + 1;");
        t.Line("        end");
    }
    TestbenchVerdictDisplay(t);
    // The verdict stays the last line and sets the exit status: Verilator prints a line
    // of its own after $finish, $stop or $fatal, so it ends on its own when no event is
    // left, or exits with 1; Icarus has $finish_and_return.
    t.Line("`ifdef VERILATOR");
    // $c inserts C++ into the Verilator model, so a failure ends the process with exit status 1
    // after the verdict is printed.
    t.Line("        if (tb_wrong != 0) $c(\"std::exit(1);\");");
    t.Line("`elsif __ICARUS__");
    t.Line("        $finish_and_return(tb_wrong != 0);");
    t.Line("`else");
    // For any other simulator, $fatal(1) signals a failure; otherwise $finish ends the run.
    t.Line("        if (tb_wrong != 0) $fatal(1);");
    t.Line("        $finish;");
    TestbenchEnd(t);
    return text;
}

} // namespace corvane
