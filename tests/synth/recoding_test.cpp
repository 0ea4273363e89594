/*
 * Checks RecodeCoefficient's digit strings three ways: fixed examples compared byte for byte
 * through a hex rendering, the alternating 64-bit pattern, and 20000 random values of every width
 * and sign. Each random string is decoded back to its value and its length is compared with a
 * non-adjacent-form weight computed independently. The last character of a string holds the least
 * significant digit; walking from there, each digit's DigitGap plus one steps to the next
 * position, and DigitNegative gives its sign.
 */
#include <gtest/gtest.h>

#include <random>

#include "synth/recoding.h"

using corvane::RecodeCoefficient;

namespace {

// Two upper-case hex digits per byte, separated by spaces, so that a failure shows the bytes
// readably.
std::string Hex(const std::string& digits) {
    std::string out;
    char buf[4];
    for (char ch : digits) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(ch));
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// Nonzero digits of the non-adjacent form of the 64-bit pattern read unsigned (a
// carry into position 64 counts as a digit): the minimum weight for that number.
int NafWeight(uint64_t x) {
    // 128 bits, so that the carry added at bit 63 reaches bit 64 instead of overflowing. Low bits
    // 11 take a -1 digit (add 1 and carry); 01 takes +1. Worked for 7 (111): add 1 to get 1000,
    // weight 1; then the bit at 3 gives weight 2, matching the two bytes expected for 7.
    int weight = 0;
    unsigned __int128 v = x;
    while (v != 0) {
        if (v & 1) {
            ++weight;
            const unsigned low = static_cast<unsigned>(v & 3);
            if (low == 3) {
                v += 1;
            } else {
                v -= 1;
            }
        }
        v >>= 1;
    }
    return weight;
}

} // namespace

TEST(Recoding, KnownDigitStrings) {
    const struct {
        int64_t coefficient;
        const char* digits;
    } cases[] = {
        {0, ""},
        {1, "00"},
        {3, "00 00"},
        {6, "00 01"},
        {7, "02 40"},
        {11, "00 01 40"},
        {13, "02 40 40"},
        {23, "00 02 40"},
        {45, "00 02 40 40"},
        {85, "01 01 01 00"},
        {96, "00 05"},
        {-1, "40"},
        {-3, "40 40"},
        {-13, "42 00 00"},
        {int64_t{1} << 40, "28"},
        {INT64_MIN, "3F"},
        {-(int64_t{1} << 5), "45"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(RecodeCoefficient(c.coefficient)), c.digits) << c.coefficient;
    }
}

// No two set bits of 0x5555... are adjacent, so each of its 32 set bits is one digit, all
// positive.
TEST(Recoding, AlternatingPatternGivesThirtyTwoPositiveDigits) {
    const std::string digits = RecodeCoefficient(0x5555555555555555);
    ASSERT_EQ(digits.size(), 32u);
    for (size_t i = 0; i + 1 < digits.size(); ++i) EXPECT_EQ(digits[i], 0x01);
    EXPECT_EQ(digits.back(), 0x00);
}

TEST(Recoding, ValueIsExactAndWeightMinimal) {
    std::mt19937_64 rng(7);
    std::vector<int64_t> values = {INT64_MAX, INT64_MIN, INT64_MIN + 1, -2, 0x7FFF, -0x8000};
    for (int i = 0; i < 20000; ++i) {
        // A random width from 1 to 64 bits, so short coefficients are tested as often as long
        // ones.
        const int bits = 1 + static_cast<int>(rng() % 64);
        uint64_t v = rng();
        if (bits < 64) v &= (uint64_t{1} << bits) - 1;
        // Negated as unsigned (0 - v), which avoids signed overflow when v is 2^63.
        values.push_back(static_cast<int64_t>(rng() & 1 ? v : 0 - v));
    }
    for (int64_t c : values) {
        const std::string digits = RecodeCoefficient(c);
        EXPECT_EQ(corvane::DigitStringValue(digits), static_cast<uint64_t>(c)) << c;
        int position = -1;
        __int128 exact = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            EXPECT_EQ(static_cast<unsigned char>(*it) & 0x80, 0);
            // Starting at -1 puts the first digit, with gap g, at position g.
            position += corvane::DigitGap(*it) + 1;
            const __int128 weight = static_cast<__int128>(1) << position;
            exact += corvane::DigitNegative(*it) ? -weight : weight;
        }
        EXPECT_LE(position, 63) << c;
        // A carry out of the top position is dropped (the value stays right modulo
        // 2^64); counting it, the weight equals the non-adjacent form's.
        const __int128 unsignedValue = static_cast<__int128>(static_cast<uint64_t>(c));
        // For -1 the string has one digit and decodes to -1, while the pattern read unsigned is
        // 2^64 - 1; one carry is dropped, and 1 + 1 matches NafWeight's 2.
        const int dropped = exact == unsignedValue ? 0 : 1;
        EXPECT_EQ(exact + (static_cast<__int128>(dropped) << 64), unsignedValue) << c;
        EXPECT_EQ(static_cast<int>(digits.size()) + dropped, NafWeight(static_cast<uint64_t>(c)))
            << c;
    }
}
