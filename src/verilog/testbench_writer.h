#pragma once
// The self-checking testbench of a generated module: plain Verilog-2005 with its
// stimulus and expected outputs inside, so it runs from any folder in Icarus Verilog
// and in Verilator, and the same vectors as hex files for a designer's own flow.

#include <cstdint>
#include <string>
#include <vector>

#include "verilog/text_emitter.h"

namespace corvane {

struct TestbenchPlan {
    std::string ModuleName;
    // Port names as the module declares them; Reset and CeIn empty when absent,
    // CeOut empty without decimation.
    std::string Reset;
    std::string Clock;
    std::string CeIn;
    std::string CeOut;
    std::string Input;
    std::string Output;
    bool HasInput = true; // false: the module has only its (constant) output port
    int InputWidth = 0;
    int OutputWidth = 1;
    // How the output bits read as a number: 0 unsigned, 1 two's complement, 2 the bits
    // less 2^width (an output that is never positive).
    int OutputCoding = 0;
    int64_t Decimation = 1;
    // Stretches of the samples, each after a reset of its own when there is a reset port
    // (the first from the start): accepted sample Start + s gets ce_out when
    // s mod Decimation == Phase; its outputs are Expected[FirstOutput] on. Empty: one
    // run from the start at phase Decimation - 1.
    struct Run {
        int64_t Start = 0;
        int64_t Phase = 0;
        int64_t FirstOutput = 0;
    };
    std::vector<Run> Runs;
    std::vector<uint64_t> Samples;  // input port bits per sample
    std::vector<uint64_t> Expected; // output port bits per output
    int64_t CheckFrom = 0;          // first output compared
    // The port bits a reset leaves until the first output edge (compared with a reset).
    uint64_t ResetBits = 0;
    // The module instantiates Xilinx primitives for synthesis: the header says how to
    // simulate them with Yosys's cell models.
    bool Xc7Primitives = false;
    int64_t ToleranceLsb = 0; // 0: exact
    bool Wraps = false;       // a tolerance applies modulo 2^OutputWidth
    bool UnixLineEnds = true;
};

std::string TestbenchText(const TestbenchPlan& plan);

// One value a line, as many hex digits as `width` bits need.
std::string HexLines(const std::vector<uint64_t>& values, int width, bool unixLineEnds);

// Pieces that the clock-enable and the AXI4-Stream testbench write alike.

// "w'h..." with as many hex digits as `width` bits need (w at least 1).
std::string HexLiteral(uint64_t v, int width);
// Bits of an index into a memory of `count` words.
int MemoryIndexWidth(size_t count);
// The two comment lines that run module `m` with its testbench in Icarus and Verilator.
void TestbenchRunLines(TextEmitter& t, const std::string& m);
// The comment line on the deviation internal stripping allows, for an output of `ow` bits;
// `comment` starts each comment line ("//" in Verilog, "--" in VHDL).
void TestbenchToleranceLine(TextEmitter& t, int64_t tolerance, bool wraps, int ow,
                            const std::string& comment = "//");
// The comment lines on what the clock-enable testbench drives and compares: samples,
// outputs, runs, held outputs, the output's coding and the tolerance, in either language.
void TestbenchPlanLines(TextEmitter& t, const std::string& comment, const TestbenchPlan& plan,
                        int64_t samples, int64_t outputs, int64_t resets, int64_t tolerance,
                        int ow);
// "    kind range name;", the range at column 16 and the name at column 28.
void TestbenchDeclaration(TextEmitter& t, const std::string& kind, const std::string& range,
                          const std::string& name);
// The registers of the comparison (tb_wrapped and tb_diff with a tolerance, tb_wrong_now)
// and the counters tb_n and tb_k; `range` is the output's declared range.
void TestbenchComparisonDeclarations(TextEmitter& t, int64_t tolerance, bool wraps,
                                     const std::string& range, int vw);
// The function tb_value, the number an output pattern stands for, `vw` bits wide: `range`
// is the declared range of its input `bits` (may be empty), `signBit` the top bit of it.
void TestbenchValueFunction(TextEmitter& t, int vw, const std::string& range,
                            const std::string& signBit, int outputCoding);
// The statements at indent `in` that set tb_wrong_now when `out` differs from `want` by
// more than `tolerance` (0: any difference); `wrappedSign` is the top bit of tb_wrapped.
void TestbenchComparison(TextEmitter& t, const std::string& in, const std::string& out,
                         const std::string& want, int64_t tolerance, bool wraps,
                         const std::string& wrappedSign, int vw);
// The closing display of "PASS: ..." or "FAIL: ...".
void TestbenchVerdictDisplay(TextEmitter& t);
// The end of the simulator choice, of the initial block and of the module.
void TestbenchEnd(TextEmitter& t);

} // namespace corvane
