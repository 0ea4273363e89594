#pragma once
// The self-checking testbench of an AXI4-Stream top module: a source and a sink with
// random handshakes (a seeded generator inside, the same run in every simulator) that
// compare every output beat with its expected value and check that a waiting beat
// holds. Plain Verilog-2005, its stimulus inside, for Icarus Verilog and Verilator.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct AxisTestbenchPlan {
    std::string ModuleName;
    std::string Reset; // the top module's reset and clock port names
    std::string Clock;
    int InputWidth = 1;  // bits of s_axis_tdata
    int OutputWidth = 1; // bits of m_axis_tdata
    // How the output bits read as a number: 0 unsigned, 1 two's complement, 2 the bits
    // less 2^width (an output that is never positive).
    int OutputCoding = 0;
    int64_t Decimation = 1;
    // Inputs after the samples that push the last results out of the pipeline (the
    // positive part of the module's latency); they carry FlushBits.
    int64_t FlushInputs = 0;
    uint64_t FlushBits = 0;
    // The inputs n (counted from the reset) with n mod Decimation == PeriodPhase end an
    // output period: only those may wait for a sink that is not ready.
    int64_t PeriodPhase = 0;
    std::vector<uint64_t> Samples;  // s_axis_tdata per input beat
    std::vector<uint64_t> Expected; // m_axis_tdata per output beat: beat k is y[N(k+1) - 1]
    int64_t ToleranceLsb = 0;       // 0: exact
    bool Wraps = false;             // a tolerance applies modulo 2^OutputWidth
    uint32_t Seed = 2463534242u;    // the handshake generator's default seed (not 0)
    bool UnixLineEnds = true;
};

std::string AxisTestbenchText(const AxisTestbenchPlan& plan);

} // namespace corvane
