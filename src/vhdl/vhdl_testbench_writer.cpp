// The VHDL testbench walks the plan's runs in one process over constant tables of the
// samples and expected outputs, at the Verilog testbench's times (ns for its units).

#include "vhdl/vhdl_testbench_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "verilog/module_text.h"
#include "verilog/port_encoding.h"
#include "verilog/testbench_writer.h"

namespace corvane {

namespace {

// Writes MSB first; Bits(5, 4) gives "0101" in quotes. Bits from 64 up stay '0', since shifting a
// uint64_t by 64 or more is undefined.
std::string Bits(uint64_t v, int width) {
    std::string s(static_cast<size_t>(width), '0');
    for (int b = 0; b < width; ++b)
        if (b < 64 && ((v >> b) & 1u)) s[static_cast<size_t>(width - 1 - b)] = '1';
    return "\"" + s + "\"";
}

// A constant table "name : type(0 to n-1) := (...)", a few values a line.
void Table(TextEmitter& t, const std::string& name, const std::string& type,
           const std::vector<uint64_t>& values, int width) {
    // An empty list still yields one entry of 0. A one-element table uses "0 =>" because a single
    // parenthesised value is not an array aggregate in VHDL.
    const size_t n = std::max<size_t>(values.size(), 1);
    t.Line("    constant " + name + " : " + type + "(0 to " + Dec(static_cast<int64_t>(n - 1)) +
           ") := (");
    if (values.size() <= 1) {
        t.Line("        0 => " + Bits(values.empty() ? 0 : values[0], width));
    } else {
        std::string line = "        ";
        for (size_t i = 0; i < values.size(); ++i) {
            std::string item = Bits(values[i], width) + (i + 1 < values.size() ? "," : "");
            // Starts a new line before an item would take the line past 100 characters, unless the
            // line holds only its 8-space indent.
            if (line.size() > 8 && line.size() + 1 + item.size() > 100) {
                t.Line(line);
                line = "        ";
            }
            if (line.size() > 8) line += ' ';
            line += item;
        }
        t.Line(line);
    }
    t.Line("    );");
}

} // namespace

// Builds the self-checking testbench in one pass. First come the header comments, the library
// clauses and the constant tables. Then come two helper functions, the device under test, and one
// stimulus process that drives the clock itself, checks each output edge and reports PASS or FAIL.
std::string VhdlTestbenchText(const TestbenchPlan& plan) {
    const std::string& m = plan.ModuleName;
    // Widths are clamped to 1 so that "(0 downto 0)" stays a valid range. vw adds three bits for
    // sign extension and differences.
    const int ow = std::max(plan.OutputWidth, 1);
    const int iw = std::max(plan.InputWidth, 1);
    const int vw = ow + 3;
    const int64_t samples = static_cast<int64_t>(plan.Samples.size());
    const int64_t outputs = static_cast<int64_t>(plan.Expected.size());
    const bool exact = plan.ToleranceLsb == 0;
    // The cap 2^(ow+1) keeps to_signed(tolerance, vw) in range. With ow = 8, the cap is 512 and
    // 11-bit signed values reach 1023. The shift is held to 62 so it cannot overflow int64_t.
    const int64_t tolerance =
        std::min<int64_t>(plan.ToleranceLsb, int64_t{1} << std::min(ow + 1, 62));
    const bool reset = plan.HasInput && !plan.Reset.empty();
    std::vector<TestbenchPlan::Run> runs = plan.Runs;
    // Without runs or without an input, a single default run covers every sample.
    if (runs.empty() || !plan.HasInput) runs = {{0, plan.Decimation - 1, 0}};
    // Without a reset, the later runs could not start from a known state, so only the first is
    // kept.
    if (!reset) runs.resize(1); // only a reset can start another phase
    const int64_t resets = reset ? static_cast<int64_t>(runs.size()) : 0;

    std::string text;
    TextEmitter t(&text, LineEndFor(plan.UnixLineEnds));
    t.Line("-- Self-checking testbench of entity " + m + ", written by Corvane with the module.");
    t.Line("-- Its stimulus and expected outputs are inside; run it in GHDL with the module file:");
    t.Line("--   $ ghdl -a --std=08 " + m + ".vhd " + m + "_tb.vhd && ghdl -e --std=08 " + m +
           "_tb && ghdl -r --std=08 " + m + "_tb");
    t.Line(
        "-- Outputs and input samples are counted from 0. Every mismatch up to the tenth prints");
    t.Line("-- \"FAIL: output K (input sample N): got G, expected E\", or \"FAIL: output K changed "
           "while");
    t.Line("-- held (input sample N): ...\" when the output moves before the next output edge, or");
    t.Line("-- \"FAIL: output after reset (input sample N): ...\" when the port does not show the");
    t.Line("-- reset value from a reset until the first output edge; the testbench's last line is");
    t.Line(
        "-- \"PASS: K outputs checked\" (exit status 0) or \"FAIL: M of K outputs wrong\" (exit");
    t.Line("-- status 1, from std.env.finish; GHDL then adds a line of its own).");
    TestbenchPlanLines(t, "--", plan, samples, outputs, resets, tolerance, ow);
    t.Empty();
    t.Line("library ieee;");
    t.Line("use ieee.std_logic_1164.all;");
    t.Line("use ieee.numeric_std.all;");
    t.Line("use std.textio.all;");
    t.Line("use std.env.all;");
    t.Empty();
    t.Line("entity " + m + "_tb is");
    t.Line("end entity " + m + "_tb;");
    t.Empty();
    t.Line("architecture sim of " + m + "_tb is");
    t.Line("    subtype tb_word is std_logic_vector(" + Dec(ow - 1) + " downto 0);");
    t.Line("    subtype tb_sample is std_logic_vector(" + Dec(iw - 1) + " downto 0);");
    t.Line("    type tb_words is array (natural range <>) of tb_word;");
    t.Line("    type tb_samples is array (natural range <>) of tb_sample;");
    t.Line("    type tb_run is record");
    t.Line("        first_sample, end_sample, phase, first_output : integer;");
    t.Line("    end record;");
    t.Line("    type tb_runs is array (natural range <>) of tb_run;");
    t.Empty();
    if (plan.HasInput) {
        t.Line("    -- Run r: samples first_sample to end_sample - 1; output edges where the");
        t.Line("    -- accepted sample's phase (0 at the run's start) is `phase`.");
        t.Line("    constant runs : tb_runs(0 to " + Dec(static_cast<int64_t>(runs.size()) - 1) +
               ") := (");
        for (size_t r = 0; r < runs.size(); ++r) {
            // A run ends where the next one starts; the last run ends at the final sample.
            const int64_t end = r + 1 < runs.size() ? runs[r + 1].Start : samples;
            // A one-run table needs named association ("0 =>"), by the same aggregate rule as in
            // Table.
            t.Line(std::string("        ") + (runs.size() == 1 ? "0 => " : "") + "(" +
                   Dec(runs[r].Start) + ", " + Dec(end) + ", " + Dec(runs[r].Phase) + ", " +
                   Dec(runs[r].FirstOutput) + ")" + (r + 1 < runs.size() ? "," : ""));
        }
        t.Line("    );");
        Table(t, "samples", "tb_samples", plan.Samples, iw);
    }
    Table(t, "expected", "tb_words", plan.Expected, ow);
    t.Line("    constant reset_bits : tb_word := " + Bits(plan.ResetBits, ow) + ";");
    t.Empty();
    t.Line("    signal tb_out : tb_word;");
    if (plan.HasInput) {
        t.Line("    signal tb_clk : std_logic := '0';");
        if (!plan.Reset.empty()) t.Line("    signal tb_reset_n : std_logic := '1';");
        if (!plan.CeIn.empty()) t.Line("    signal tb_ce_in : std_logic := '1';");
        if (!plan.CeOut.empty()) t.Line("    signal tb_ce_out : std_logic := '1';");
        // The input holds all ones until the first sample is driven.
        t.Line("    signal tb_in : tb_sample := (others => '1');");
    }
    t.Empty();
    // The number an output pattern stands for, and its text ("x" for unknown bits).
    t.Line("    function tb_value(bits : tb_word) return signed is");
    t.Line("        variable v : signed(" + Dec(vw - 1) + " downto 0);");
    t.Line("    begin");
    t.Line("        v(" + Dec(ow - 1) + " downto 0) := signed(bits);");
    // Sign-extends with the top output bit for coding 1, fills with ones for coding 2 and with
    // zeros otherwise. tb_value and tb_image both read the pattern this way.
    const std::string top = plan.OutputCoding == 1   ? "bits(" + Dec(ow - 1) + ")"
                            : plan.OutputCoding == 2 ? "'1'"
                                                     : "'0'";
    t.Line("        v(" + Dec(vw - 1) + " downto " + Dec(ow) + ") := (others => " + top + ");");
    t.Line("        return v;");
    t.Line("    end function tb_value;");
    t.Empty();
    // tb_image returns "x" when any bit is not '0' or '1'. Otherwise it writes the decimal digits
    // right to left into a 24-character buffer, with '-' in front of negative values.
    t.Line("    function tb_image(bits : tb_word) return string is");
    t.Line("        variable v : signed(" + Dec(vw - 1) + " downto 0);");
    t.Line("        variable m : unsigned(" + Dec(vw - 1) + " downto 0);");
    t.Line("        variable s : string(1 to 24);");
    t.Line("        variable p : natural := 24;");
    t.Line("    begin");
    t.Line("        for b in bits'range loop");
    t.Line("            if bits(b) /= '0' and bits(b) /= '1' then");
    t.Line("                return \"x\";");
    t.Line("            end if;");
    t.Line("        end loop;");
    t.Line("        v := tb_value(bits);");
    t.Line("        if v < 0 then");
    t.Line("            m := unsigned(-v);");
    t.Line("        else");
    t.Line("            m := unsigned(v);");
    t.Line("        end if;");
    t.Line("        loop");
    t.Line("            s(p) := character'val(character'pos('0') + to_integer(m mod 10));");
    t.Line("            m := m / 10;");
    t.Line("            exit when m = 0;");
    t.Line("            p := p - 1;");
    t.Line("        end loop;");
    t.Line("        if v < 0 then");
    t.Line("            p := p - 1;");
    t.Line("            s(p) := '-';");
    t.Line("        end if;");
    t.Line("        return s(p to 24);");
    t.Line("    end function tb_image;");
    t.Empty();
    t.Line("begin");
    t.Empty();
    std::vector<std::string> conns;
    // Ports of width below 2 are std_logic in the entity (TypeText), while the testbench signals
    // are always vectors, so only element 0 is connected.
    auto scalar = [](const std::string& name, int width) {
        return width < 2 ? name + "(0)" : name;
    };
    if (plan.HasInput) {
        if (!plan.Reset.empty()) conns.push_back(plan.Reset + " => tb_reset_n");
        conns.push_back(plan.Clock + " => tb_clk");
        if (!plan.CeIn.empty()) conns.push_back(plan.CeIn + " => tb_ce_in");
        if (!plan.CeOut.empty()) conns.push_back(plan.CeOut + " => tb_ce_out");
        conns.push_back(plan.Input + " => " + scalar("tb_in", plan.InputWidth));
    }
    conns.push_back(plan.Output + " => " + scalar("tb_out", plan.OutputWidth));
    t.Line("    dut : entity work." + m + " port map (");
    for (size_t i = 0; i < conns.size(); ++i)
        t.Line("        " + conns[i] + (i + 1 < conns.size() ? "," : ""));
    t.Line("    );");
    t.Empty();
    t.Line("    stimulus : process");
    // k counts output edges across all runs and is never reset. j indexes `expected`, n is the
    // sample index, and phase is the sample's position within a decimation period.
    t.Line("        variable checked, wrong, lines, k, j, n, phase : integer := 0;");
    t.Line("        variable shown : tb_word := (others => '0');");
    t.Line("        variable holding, bad, after_reset, edge, wrong_now : boolean := false;");
    if (!exact) {
        t.Line("        variable diff : signed(" + Dec(vw - 1) + " downto 0);");
        t.Line("        constant bound : signed(" + Dec(vw - 1) + " downto 0) := to_signed(" +
               Dec(tolerance) + ", " + Dec(vw) + ");");
    }
    t.Empty();
    t.Line("        procedure say(s : string) is");
    t.Line("            variable l : line;");
    t.Line("        begin");
    t.Line("            write(l, s);");
    t.Line("            writeline(output, l);");
    t.Line("        end procedure say;");
    t.Empty();
    t.Line("        -- A held output (or the reset value) that moved.");
    t.Line("        procedure hold is");
    t.Line("        begin");
    // A held output must keep its exact bits. Only in the reset window may a tolerant testbench
    // accept a value within the bound. With Wraps, the difference is taken modulo 2^ow and then
    // sign-extended: with ow = 4, 0000 minus 1111 is +1.
    if (exact) {
        t.Line("            wrong_now := tb_out /= shown;");
    } else {
        // Internal stripping may move the output at rest, as any output, by up to the
        // tolerance; a held output must not move at all.
        if (plan.Wraps)
            t.Line("            diff := resize(signed(std_logic_vector(unsigned(tb_out) - "
                   "unsigned(shown))), " +
                   Dec(vw) + ");");
        else
            t.Line("            diff := tb_value(tb_out) - tb_value(shown);");
        t.Line("            wrong_now := tb_out /= shown;");
        t.Line("            if after_reset then");
        t.Line("                wrong_now := tb_image(tb_out) = \"x\" or diff > bound or "
               "diff < -bound;");
        t.Line("            end if;");
    }
    // `bad` makes each held value count as wrong at most once, however often it moves.
    t.Line("            if holding and not bad and wrong_now then");
    t.Line("                wrong := wrong + 1;");
    t.Line("                bad := true;");
    t.Line("                lines := lines + 1;");
    t.Line("                if lines <= 10 and after_reset then");
    t.Line("                    say(\"FAIL: output after reset (input sample \" & "
           "integer'image(n) &");
    t.Line("                        \"): got \" & tb_image(tb_out) & \", expected \" & "
           "tb_image(shown));");
    t.Line("                elsif lines <= 10 then");
    t.Line("                    say(\"FAIL: output \" & integer'image(k - 1) & \" changed while "
           "held (input sample \" &");
    t.Line("                        integer'image(n) & \"): got \" & tb_image(tb_out) & \", "
           "expected \" &");
    t.Line("                        tb_image(shown));");
    t.Line("                end if;");
    t.Line("            end if;");
    t.Line("        end procedure hold;");
    t.Empty();
    t.Line("        -- The output against expected output j, counted as output k.");
    t.Line("        procedure check is");
    t.Line("        begin");
    if (exact) {
        t.Line("            wrong_now := tb_out /= expected(j);");
    } else {
        if (plan.Wraps)
            t.Line("            diff := resize(signed(std_logic_vector(unsigned(tb_out) - "
                   "unsigned(expected(j)))), " +
                   Dec(vw) + ");");
        else
            t.Line("            diff := tb_value(tb_out) - tb_value(expected(j));");
        t.Line(
            "            wrong_now := tb_image(tb_out) = \"x\" or diff > bound or diff < -bound;");
    }
    // `checked` also counts one reset check per run. The PASS line reports that total.
    t.Line("            checked := checked + 1;");
    t.Line("            if wrong_now then");
    t.Line("                wrong := wrong + 1;");
    t.Line("                lines := lines + 1;");
    t.Line("                if lines <= 10 then");
    t.Line("                    say(\"FAIL: output \" & integer'image(k) & \" (input sample \" & "
           "integer'image(n) &");
    t.Line("                        \"): got \" & tb_image(tb_out) & \", expected \" & "
           "tb_image(expected(j)));");
    t.Line("                end if;");
    t.Line("            end if;");
    t.Line("        end procedure check;");
    t.Line("    begin");
    t.Line("        wait for 1 ns;");
    // With no input, the output is checked once, against expected(0).
    if (!plan.HasInput) {
        t.Line("        j := 0;");
        t.Line("        check;");
    } else {
        t.Line("        for r in runs'range loop");
        if (!plan.CeIn.empty()) t.Line("            tb_ce_in <= '1';");
        if (!plan.CeOut.empty()) t.Line("            tb_ce_out <= '1';");
        // The reset stays low over two full 10 ns clock periods.
        if (reset) {
            t.Line("            -- The asynchronous reset, held over two clock edges with the "
                   "enables high;");
            t.Line("            -- until the first output edge the port must show the reset "
                   "value.");
            t.Line("            tb_reset_n <= '0';");
            for (int e = 0; e < 2; ++e) {
                t.Line("            wait for 5 ns;");
                t.Line("            tb_clk <= '1';");
                t.Line("            wait for 5 ns;");
                t.Line("            tb_clk <= '0';");
            }
            t.Line("            tb_reset_n <= '1';");
        }
        t.Line("            phase := 0;");
        // Until the run's first output edge, each call to hold compares the port with reset_bits.
        // after_reset selects the reset message.
        if (reset) {
            t.Line("            n := runs(r).first_sample;");
            t.Line("            holding := true;");
            t.Line("            bad := false;");
            t.Line("            after_reset := true;");
            t.Line("            shown := reset_bits;");
            t.Line("            checked := checked + 1;");
            t.Line("            hold;");
        }
        t.Line("            n := runs(r).first_sample;");
        t.Line("            while n < runs(r).end_sample loop");
        const std::string sample = "samples(n)";
        // Gives n mod 3 idle cycles, e.g. n = 5 gives two. The input carries the inverted sample
        // with the enables low, so any change of the output in that time shows up through hold.
        if (!plan.CeIn.empty()) {
            t.Line("                -- Idle cycles with another value on the input: 0, 1 or 2 "
                   "before each sample.");
            t.Line("                for idle in 1 to n mod 3 loop");
            t.Line("                    tb_in <= not " + sample + ";");
            t.Line("                    tb_ce_in <= '0';");
            if (!plan.CeOut.empty()) t.Line("                    tb_ce_out <= '0';");
            t.Line("                    wait for 4 ns;");
            t.Line("                    hold;");
            t.Line("                    wait for 1 ns;");
            t.Line("                    tb_clk <= '1';");
            t.Line("                    wait for 1 ns;");
            t.Line("                    hold;");
            t.Line("                    wait for 4 ns;");
            t.Line("                    tb_clk <= '0';");
            t.Line("                end loop;");
            t.Line("                tb_ce_in <= '1';");
        }
        t.Line("                tb_in <= " + sample + ";");
        // phase restarts at 0 in each run. With decimation 4 and run phase 3, the edges fall on
        // the run's samples 3, 7, 11 and so on.
        t.Line("                edge := phase = runs(r).phase;");
        if (!plan.CeOut.empty()) {
            t.Line("                if edge then");
            t.Line("                    tb_ce_out <= '1';");
            t.Line("                else");
            t.Line("                    tb_ce_out <= '0';");
            t.Line("                end if;");
        }
        // Each cycle lasts 10 ns: the input is set up 5 ns before the rising edge, and the output
        // is read 1 ns after it.
        t.Line("                wait for 4 ns;");
        t.Line("                hold;");
        t.Line("                wait for 1 ns;");
        t.Line("                tb_clk <= '1';");
        t.Line("                wait for 1 ns;");
        t.Line("                if edge then");
        // Output k is compared with expected(k). Outputs before CheckFrom are neither checked nor
        // held. Edges beyond the table are only captured. `shown` keeps the value that hold then
        // watches until the next edge.
        t.Line("                    j := k;");
        t.Line("                    holding := k >= " + Dec(plan.CheckFrom) + ";");
        t.Line("                    bad := false;");
        t.Line("                    after_reset := false;");
        t.Line("                    shown := tb_out;");
        t.Line("                    if holding and j < expected'length then");
        t.Line("                        check;");
        t.Line("                        bad := wrong_now;");
        t.Line("                    end if;");
        t.Line("                    k := k + 1;");
        t.Line("                else");
        t.Line("                    hold;");
        t.Line("                end if;");
        t.Line("                wait for 4 ns;");
        t.Line("                tb_clk <= '0';");
        // phase wraps after Decimation - 1, so an edge recurs once per decimation period.
        t.Line("                if phase = " + Dec(plan.Decimation - 1) + " then");
        t.Line("                    phase := 0;");
        t.Line("                else");
        t.Line("                    phase := phase + 1;");
        t.Line("                end if;");
        t.Line("                n := n + 1;");
        t.Line("            end loop;");
        t.Line("        end loop;");
    }
    // finish(1) comes from std.env (VHDL-2008) and runs only on failure. On PASS, the final wait
    // leaves the process suspended with the clock no longer driven.
    t.Line("        if wrong = 0 then");
    t.Line("            say(\"PASS: \" & integer'image(checked) & \" outputs checked\");");
    t.Line("        else");
    t.Line("            say(\"FAIL: \" & integer'image(wrong) & \" of \" & integer'image(checked) "
           "& \" outputs wrong\");");
    t.Line("            finish(1);");
    t.Line("        end if;");
    t.Line("        wait;");
    t.Line("    end process stimulus;");
    t.Empty();
    t.Line("end architecture sim;");
    return text;
}

} // namespace corvane
