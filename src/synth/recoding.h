#pragma once
// Minimum-weight signed-digit recoding of 64-bit coefficients.
//
// A digit string holds one character per nonzero digit, most significant first.
// Bit 6 of a character marks a negative digit; bits 0..5 are the gap: the zero
// positions below the digit down to the next nonzero one (for the last character,
// its own position).

#include <cstdint>
#include <string>

namespace corvane {

inline constexpr uint8_t kNegativeDigit = 0x40;
inline constexpr uint8_t kGapMask = 0x3F;

inline bool DigitNegative(char ch) {
    return (static_cast<uint8_t>(ch) & kNegativeDigit) != 0;
}
inline int DigitGap(char ch) {
    return static_cast<uint8_t>(ch) & kGapMask;
}

std::string RecodeCoefficient(int64_t coefficient);

// Value of a digit string modulo 2^64.
uint64_t DigitStringValue(const std::string& digits);

// Digit position of the character that stands `fromEnd` characters before the
// last one (0 = the last character).
int DigitPositionFromEnd(const std::string& digits, int fromEnd);

} // namespace corvane
