#pragma once
// The word-level network of the FPGA target: the shared terms and the output sum as
// trees of two-input adders and subtractors on whole words, each as wide as the exact
// range of the partial sum it produces (modulo 2^width of the kept output columns), so
// that synthesis maps every adder onto a carry chain.

#include <cstdint>
#include <utility>
#include <vector>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "synth/terms.h"

namespace corvane {

using WordId = int32_t;
inline constexpr WordId kNoWord = -1;

enum class WordKind : uint8_t { Tap, Constant, Adder };

// An operand of an adder: a word moved up by `Shift` bits and taken `Delay` register
// stages after it was produced (a tap word then comes older from the delay line).
struct WordOperand {
    WordId Word = kNoWord; // kNoWord: the operand is 0
    int Shift = 0;
    int64_t Delay = 0;
};

// One word. Its value V (an exact integer) is a sum of tap samples times weights plus a
// constant; the word holds (V >> Lsb) modulo 2^Width, sign-extended when Signed.
struct Word {
    WordKind Kind = WordKind::Tap;
    int32_t Tap = 0;       // Tap: the tap delay (counted from the first non-zero coefficient)
    __int128 Constant = 0; // Constant: V
    // Adder: V = A + B, or A - B with Subtract; a three-input adder (C set) adds C too,
    // or subtracts it with SubtractC. A holds the lower bits: those of the result below
    // the other operands' lowest bit are A's own and pass by the adder.
    WordOperand A, B, C;
    bool Subtract = false;
    bool SubtractC = false;
    int Lsb = 0;
    int Width = 0; // 0: the word adds nothing to the kept output columns
    bool Signed = false;
    // Register stage whose logic computes the word, and the adders before it in that
    // stage (tap words: any stage, depth 0).
    int64_t Stage = 0;
    int64_t Depth = 0;
    // Lowest output column the word reaches (its value counts from there up).
    int Reach = 0;
    // Exact range of V, for the width.
    __int128 Min = 0, Max = 0;
};

struct WordNetwork {
    std::vector<Word> Words; // operands before their users
    WordId Root = kNoWord;   // the output sum: V = sum of coefficient * sample + constant
    // Columns the output needs: bits 0..Columns-1 of the root's value are exact.
    int Columns = 0;
    // Register stages of the sum (the root's stage) and adders of its last stage.
    int64_t Stages = 0;
    // The tap words: value = port sample - TapOffset, stored in TapWidth bits, signed
    // when the input range spans zero.
    int TapWidth = 0;
    bool TapSigned = false;
    int64_t TapOffset = 0;
    __int128 TapMin = 0, TapMax = 0;
};

// Builds the word network from the recoded and shared terms of the run. With the xc7
// family the sums are trees of three-input adders (two-input where two operands remain). `columns`
// is the number of output columns that must be exact (the internal top). The operands of each sum
// are paired by arrival, then by their lowest bit; `arrivalStep` > 1 counts operands as arriving
// together within that many adders (unpipelined: adder depth; pipelined: stages times the adder
// depth plus the adders in the stage): a deeper tree of narrower adders, and pipelined more waiting
// words.
WordNetwork BuildWordNetwork(const DesignParameters& params, const RunValues& values, int columns,
                             CancelToken cancel = {}, int arrivalStep = 1);

// The recoded and shared terms the word network is built from (none when no sample bit
// varies). They do not depend on the tree's shape, so a run that builds several trees
// finds them once and hands them to each.
std::vector<Term> WordNetworkTerms(const DesignParameters& params, const RunValues& values,
                                   CancelToken cancel = {});
WordNetwork BuildWordNetwork(const DesignParameters& params, const RunValues& values, int columns,
                             const std::vector<Term>& terms, CancelToken cancel = {},
                             int arrivalStep = 1);

// How an adder word is written: the low bits of A that pass by it, the bits of the adder
// itself above them, and which operands the word reads (an operand of width 0 or beyond
// the word's width is not read, and an adder of nothing but a moved operand is a wire).
struct AdderShape {
    int Pass = 0;
    int Upper = 0;
    bool ReadA = false;
    bool ReadB = false;
    bool ReadC = false;
    bool Instance = false; // a kept adder instance (else the word is an operand's bits)
    bool Ternary = false;  // the instance is a three-input adder
};
AdderShape ShapeOf(const WordNetwork& net, const Word& w);

// Per word, whether the output reads it (through the operands each adder reads).
std::vector<uint8_t> LiveWords(const WordNetwork& net);

// The constant the output sum adds: the additive and DC terms, the rounding constant and
// the tap offset times the DC gain.
__int128 WordSumConstant(const DesignParameters& params, const WordNetwork& net);

// The value of every word, with each tap word read from `taps(delay)`; exact in 128 bits
// (for tests and the reset values). Words of width 0 are 0.
std::vector<__int128> EvaluateWords(const WordNetwork& net, const std::vector<__int128>& taps);

} // namespace corvane
