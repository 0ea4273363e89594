#pragma once
// The texts of an equivalence proof: a behavioural reference module with the generated
// module's ports (plain products and sums on signed words, then the rounding, the
// saturation and the output register), the proof environment around both, and a Yosys
// Tcl script that proves the module equal to the reference for every input sequence
// after a reset, or finds no difference up to a stated depth.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct EquivalencePlan {
    std::string ModuleName;
    std::string ModuleFile; // the module's file name, as the script reads it
    // Port names as the module declares them; CeIn empty when absent, CeOut empty
    // without decimation.
    std::string Reset;
    std::string Clock;
    std::string CeIn;
    std::string CeOut;
    std::string Input;
    std::string Output;
    bool HasInput = true; // false: the module has only its constant output port
    int InputWidth = 0;
    // How the input port's bits read: 0 unsigned, 1 two's complement, 2 the bits less
    // 2^width (every sample negative).
    int InputCoding = 0;
    __int128 InputLow = 0;
    __int128 InputHigh = 0;
    __int128 History = 0; // the sample the past before a reset stands for
    std::vector<int64_t> Coefficients;
    int64_t Latency = 0;    // the port shows y[n - Latency] after the edge that takes x[n]
    int64_t Decimation = 1; // output edges every Decimation accepted samples
    __int128 Offset = 0;    // additive term, DC term and rounding constant
    int64_t StripLsbs = 0;
    bool Convergent = false; // a tie goes to the even value
    bool Saturate = false;   // clamp to Lowest..Highest (MSBs stripped and saturated)
    __int128 Lowest = 0;
    __int128 Highest = 0;
    int OutputWidth = 1;
    uint64_t ResetBits = 0; // the port after a reset; the constant without an input
    bool Fpga = false;      // the adder submodules are flattened first
    bool Xc7 = false;       // the primitives come from Yosys's simulation models
    int64_t Depth = 24;     // clock cycles of the bounded check after a reset
    bool UnixLineEnds = true;
};

// The samples back that the reference keeps: the largest Latency + i over the non-zero
// coefficients c[i] (0 at least).
int64_t ReferenceHistoryDepth(const EquivalencePlan& plan);

// Module <ModuleName>_ref, and the environments <ModuleName>_proof_gold and
// <ModuleName>_proof_gate (the reference and the module, each with the same enable
// sequence and in-range samples) with <ModuleName>_proof_pair, which keeps both.
std::string ReferenceText(const EquivalencePlan& plan, const std::string& referenceFile);

// The Yosys Tcl script (run with `yosys -c`): its last line is "PROVED", "BOUNDED n" or
// "FAILED", with exit status 0, 2 or 1.
std::string ProofScriptText(const EquivalencePlan& plan, const std::string& referenceFile);

} // namespace corvane
