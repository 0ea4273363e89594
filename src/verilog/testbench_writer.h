#pragma once
// The self-checking testbench of a generated module: plain Verilog-2005 with its
// stimulus and expected outputs inside, so it runs from any folder in Icarus Verilog
// and in Verilator, and the same vectors as hex files for a designer's own flow.

#include <cstdint>
#include <string>
#include <vector>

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
    int64_t OutputPhase = 0;        // accepted sample n gets ce_out when n mod Decimation == phase
    std::vector<uint64_t> Samples;  // input port bits per sample
    std::vector<uint64_t> Expected; // output port bits per output
    int64_t CheckFrom = 0;          // first output compared
    int64_t ToleranceLsb = 0;       // 0: exact
    bool Wraps = false;             // a tolerance applies modulo 2^OutputWidth
    bool UnixLineEnds = true;
};

std::string TestbenchText(const TestbenchPlan& plan);

// One value a line, as many hex digits as `width` bits need.
std::string HexLines(const std::vector<uint64_t>& values, int width, bool unixLineEnds);

} // namespace corvane
