/*
 * Converts coefficients to and from the signed-digit strings of recoding.h. Recoding scans the
 * bits upward with a carry. The readers add each character's gap plus one to find its position.
 */
#include "synth/recoding.h"

#include <algorithm>

namespace corvane {

std::string RecodeCoefficient(int64_t coefficient) {
    uint64_t c = static_cast<uint64_t>(coefficient);
    unsigned carry = 0;
    int remaining = 64;
    unsigned run = 0;
    std::string reversed; // least significant digit first; reversed at the end
    // The scan stops after 64 positions even if a carry is pending, which drops only a multiple of
    // 2^64: -1 recodes to the single digit -1 at position 0.
    while ((carry != 0 || c != 0) && remaining != 0) {
        const unsigned b0 = c & 1u, b1 = (c >> 1) & 1u, b2 = (c >> 2) & 1u, b3 = (c >> 3) & 1u;
        // A bit equal to the carry gives a zero digit. Example: 7 (111) gives -1 at 0 with carry
        // 1, then two zeros, then +1 at 3, so 7 = 8 - 1.
        if (b0 == carry) {
            ++run;
        } else {
            // Prefer two adjacent digits over a wider non-adjacent form (3 = 2 + 1,
            // 13 = 16 - 2 - 1): same digit count, never a higher top digit.
            unsigned newCarry = b1;
            if (b2 != b1 && b3 != b1) newCarry = 1u - b1;
            const bool negative = newCarry == 1u;
            reversed.push_back(static_cast<char>(run | (negative ? kNegativeDigit : 0u)));
            run = 0;
            carry = newCarry;
        }
        c >>= 1;
        --remaining;
    }
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

uint64_t DigitStringValue(const std::string& digits) {
    uint64_t value = 0;
    int position = -1;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        position += DigitGap(*it) + 1;
        if (position > 63) break;
        const uint64_t weight = uint64_t{1} << position;
        value = DigitNegative(*it) ? value - weight : value + weight;
    }
    return value;
}

int DigitPositionFromEnd(const std::string& digits, int fromEnd) {
    int position = -1;
    const int length = static_cast<int>(digits.size());
    for (int k = 0; k <= fromEnd; ++k) position += DigitGap(digits[length - 1 - k]) + 1;
    return position;
}

} // namespace corvane
