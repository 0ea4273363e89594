/*
 * Checks that DecimalText writes 128-bit integers, signed and unsigned, as plain decimal: zero,
 * small values, both signed extremes and values just beyond the 64-bit range.
 */
#include "params/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvane {
namespace {

// All ones unsigned, shifted right once, clears the top bit, giving 2^127 - 1 as a signed value.
constexpr __int128 kMax128 = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);

TEST(DecimalText, SignedEndsAndSmallValues) {
    EXPECT_EQ(DecimalText(__int128{0}), "0");
    EXPECT_EQ(DecimalText(__int128{7}), "7");
    EXPECT_EQ(DecimalText(__int128{-1}), "-1");
    EXPECT_EQ(DecimalText(__int128{-100}), "-100");
    // 2^127 - 1 and -2^127: the least value has no positive counterpart.
    EXPECT_EQ(DecimalText(kMax128), "170141183460469231731687303715884105727");
    // Written as -kMax128 - 1 because 2^127 itself cannot be held in a signed 128-bit value.
    EXPECT_EQ(DecimalText(-kMax128 - 1), "-170141183460469231731687303715884105728");
    // Just past the 64-bit range, either side (the latency messages).
    EXPECT_EQ(DecimalText(static_cast<__int128>(INT64_MAX) + 1), "9223372036854775808");
    EXPECT_EQ(DecimalText(static_cast<__int128>(INT64_MIN) - 1), "-9223372036854775809");
}

TEST(DecimalText, Unsigned) {
    EXPECT_EQ(DecimalText(static_cast<unsigned __int128>(0)), "0");
    // 2^64 is one more than the largest 64-bit unsigned value.
    EXPECT_EQ(DecimalText(static_cast<unsigned __int128>(1) << 64), "18446744073709551616");
    EXPECT_EQ(DecimalText(~static_cast<unsigned __int128>(0)),
              "340282366920938463463374607431768211455");
}

} // namespace
} // namespace corvane
