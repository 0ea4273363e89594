#pragma once
// Terms of a run: coefficient terms (index = tap delay), then shared terms.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "synth/network.h"

namespace corvane {

// One place where a shared term's pattern stands: the user term and the selected
// digits of it (bit 0 = its last character).
struct TermUse {
    int32_t Term = 0;
    uint64_t Mask = 0;
};

struct Term {
    std::string Digits;
    std::vector<TermUse> Uses; // shared term: the terms that use it, front first
    int32_t Index = 0;
    NodeId FirstBit = kNoNode;
    uint64_t SharedDigits = 0; // digits taken over by shared terms
    uint64_t ZeroColumns = 0;  // result columns known to be zero after the build
    int64_t Constant = 0;
    bool Negated = false;
    // The term's input as a weighted sum of transformed input samples: sparse
    // (tap, weight) pairs, so that memory follows the taps a term really covers.
    std::vector<std::pair<int32_t, int64_t>> TapWeights;
};

// Position and sign of the occurrence (term, mask): the digit position of the least
// significant selected digit, and its sign (inverted when the term is negated).
struct OccurrencePlace {
    int Position = 0;
    bool Negative = false;
};
OccurrencePlace OccurrencePosition(const Term& term, uint64_t mask);

} // namespace corvane
