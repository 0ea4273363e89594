#pragma once
// Terms of a run: coefficient terms (index = tap delay), then shared terms.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "synth/network.h"
#include "synth/recoding.h"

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

// Calls visit(index, position, negative) for every digit that the output sum takes:
// terms newest first, digits least significant first, those taken over by shared terms
// skipped. Both targets build the output sum in this order.
template <class Visit>
void ForEachFinalDigit(const std::vector<Term>& terms, const CancelToken& cancel, Visit visit) {
    for (size_t index = terms.size(); index-- > 0;) {
        cancel.Poll(index);
        const Term& t = terms[index];
        const int length = static_cast<int>(t.Digits.size());
        int position = -1;
        for (int k = 0; k < length; ++k) {
            const char ch = t.Digits[static_cast<size_t>(length - 1 - k)];
            position += DigitGap(ch) + 1;
            if (k < 64 && ((t.SharedDigits >> k) & 1u) != 0) continue;
            visit(index, position, (!DigitNegative(ch)) == t.Negated);
        }
    }
}

} // namespace corvane
