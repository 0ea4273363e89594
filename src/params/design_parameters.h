#pragma once
// The validated inputs of a synthesis run, the values derived from them, and the
// cell counters that a run fills. One instance of each lives as long as the front end.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The ports of the generated top module: bare clock enables, or AXI4-Stream handshakes
// around the filter (which then becomes the module "<name>_core").
enum class ModuleInterface : uint8_t { Enable, Axis };

// What the sums are built from: half and full adder cells (Asic), or word-level adders
// that FPGA synthesis maps onto carry chains (Fpga).
enum class Target : uint8_t { Asic, Fpga };
// FPGA target: two-input adders anywhere (Generic), or three-input adders written as
// Xilinx 7-series LUT6_2 and CARRY4 primitives (Xc7).
enum class FpgaFamily : uint8_t { Generic, Xc7 };
// The language of the module text: Verilog-2005, or VHDL-93 (entity and architecture
// over ieee.std_logic_1164 and ieee.numeric_std). Both describe the same circuit.
enum class HdlLanguage : uint8_t { Verilog, Vhdl };

struct DesignParameters {
    bool RoundOutput = false; // stripped LSBs removed by rounding (true) or truncation
    // With RoundOutput: a tie (the stripped LSBs exactly one half) rounds to the even
    // neighbour instead of up. Kept apart from the settings file's rounding choice.
    bool ConvergentOutput = false;
    bool SaturateOutput = false; // stripped MSBs saturate (true) or overflow
    bool RegisteredOutput = false;
    bool OutputSigned = false;    // derived: OutputMin < 0
    bool OutputMixedSign = false; // derived: OutputMin < 0 <= OutputMax
    bool WriteModule = false;     // per run: Generate (true) or Calculate
    bool PortDeclsInList = false;
    bool UnixLineEnds = false;
    uint8_t FullWidth = 0; // derived: bits of the full-precision output
    uint8_t MaxBits = 0;   // derived: bit length of OutputMax
    uint8_t MinBits = 0;   // derived: bit length of -OutputMin - 1
    std::string OutputFile;
    std::string ModuleName; // empty: the output file's name up to its first '.'
    std::string ClockName;
    std::string InputName;
    std::string OutputName;
    std::string ResetName; // empty: no reset
    std::string CeInName;  // empty: no input clock enable
    std::string CeOutName; // used only when Decimation > 1
    ModuleInterface Interface = ModuleInterface::Enable;
    corvane::Target Target = corvane::Target::Asic;
    corvane::FpgaFamily FpgaFamily = corvane::FpgaFamily::Generic;
    HdlLanguage Language = HdlLanguage::Verilog;
    std::vector<int64_t> Coefficients;
    int64_t AddTerm = 0;
    int64_t InputMin = 0;
    int64_t InputMax = 0;
    int64_t Decimation = 0;
    int64_t MaxLevels = 0;     // asic: logic levels between pipelining registers
    int64_t MaxAdderDepth = 0; // fpga: adders between registers; 0: none inside the sum
    int64_t StripLsbs = 0;
    int64_t StripMsbs = 0;
    int64_t NegCoefSum = 0; // derived by the coefficient list parser
    int64_t PosCoefSum = 0;
    int64_t DcGain = 0;
    int64_t DcTerm = 0; // DcGain * DcGainFactor, rounded half to even
    double DcGainFactor = 0.0;
    double InternalStripRatio = 0.0;
    double AreaOverhead = 0.0;
    double PowerOverhead = 0.0;
    double InvArea = 0.0;
    double InvPower = 0.0;
    double HaArea = 0.0;
    double HaPower = 0.0;
    double FaArea = 0.0;
    double FaPower = 0.0;
    double FfArea = 0.0;
    double FfPower = 0.0;
};

// Cell kinds, the index into both counter arrays.
enum CellKind : int { kInverter = 0, kHalfAdderHalf = 1, kFullAdder = 2, kFlipFlop = 3 };

struct CostCounters {
    std::array<int64_t, 4> Cells{};          // InvCells, HaHalfCells, FaCells, FfCells
    std::array<int64_t, 4> RateCells{};      // the same, weighted by activity per output sample;
                                             // wraps at 64 bits like all engine arithmetic
    std::array<int64_t, 4> InputRateCells{}; // those of Cells that work at the input rate

    int64_t& InvCells() { return Cells[kInverter]; }
    int64_t& HaHalfCells() { return Cells[kHalfAdderHalf]; }
    int64_t& FaCells() { return Cells[kFullAdder]; }
    int64_t& FfCells() { return Cells[kFlipFlop]; }
    int64_t InvCells() const { return Cells[kInverter]; }
    int64_t HaHalfCells() const { return Cells[kHalfAdderHalf]; }
    int64_t FaCells() const { return Cells[kFullAdder]; }
    int64_t FfCells() const { return Cells[kFlipFlop]; }

    void Clear() {
        Cells.fill(0);
        RateCells.fill(0);
        InputRateCells.fill(0);
    }
    // Cells that work once per output sample (`rateCount` is then `count`), or any
    // other weighting the caller has worked out.
    void Add(CellKind kind, int64_t count, int64_t rateCount) {
        Cells[kind] = Wrap(uint64_t(Cells[kind]) + uint64_t(count));
        RateCells[kind] = Wrap(uint64_t(RateCells[kind]) + uint64_t(rateCount));
    }
    // Cells that work once per input sample, `decimation` times per output sample.
    void AddAtInputRate(CellKind kind, int64_t count, int64_t decimation) {
        Add(kind, count, Wrap(uint64_t(count) * uint64_t(decimation)));
        InputRateCells[kind] = Wrap(uint64_t(InputRateCells[kind]) + uint64_t(count));
    }
    // The rate count of `kind` without the 64-bit wrap: the output-rate part, which
    // always fits, plus the input-rate cells times the decimation of the run.
    __int128 ExactRateCells(CellKind kind, int64_t decimation) const {
        const uint64_t inputPart = uint64_t(InputRateCells[kind]) * uint64_t(decimation);
        const int64_t outputPart = Wrap(uint64_t(RateCells[kind]) - inputPart);
        return __int128(outputPart) + __int128(InputRateCells[kind]) * decimation;
    }

  private:
    static int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }
};

// Which action buttons the window offers.
enum RunStateValue : uint8_t {
    kRunStateChanged = 0,    // Calculate and Generate offered
    kRunStateCalculated = 1, // Generate offered
    kRunStateGenerated = 2,  // neither offered
};

// Round half to even is in force: convergent rounding with LSBs to strip.
inline bool ConvergentRounding(const DesignParameters& p) {
    return p.RoundOutput && p.ConvergentOutput && p.StripLsbs > 0;
}

} // namespace corvane
