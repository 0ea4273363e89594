// Real coefficient lists: the list text, and peak and dc quantisation against tables
// worked out by hand.

#include <gtest/gtest.h>

#include "engine/quantize.h"

namespace corvane {
namespace {

TEST(RealList, SeparatorsExponentsAndComments) {
    const RealListResult r =
        ParseRealList("# a windowed sinc\n-0.5e-1, 0.25;1E2\t+3.\n.5 # half\r\n  -7e+1 ,\n");
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Values, (std::vector<double>{-0.05, 0.25, 100, 3, 0.5, -70}));
}

TEST(RealList, RefusalsNameTheEntry) {
    struct Case {
        const char* Text;
        const char* Message;
    };
    const Case cases[] = {
        {"1, 2x, 3", "real coefficient 2 \"2x\" is not a decimal number"},
        {"1,inf", "real coefficient 2 \"inf\" is not a decimal number"},
        {"nan", "real coefficient 1 \"nan\" is not a decimal number"},
        {"0x10", "real coefficient 1 \"0x10\" is not a decimal number"},
        {"1e", "real coefficient 1 \"1e\" is not a decimal number"},
        {"1, 1e999", "real coefficient 2 \"1e999\" is out of the range of a double"},
        {"1,\x1b[2J", "real coefficient 2 \"\\x1b[2J\" is not a decimal number"},
        {"1, ,2", "empty entry after real coefficient 1: two separators with nothing between them"},
        {" # only a comment\n", "no real coefficients given"},
        {"", "no real coefficients given"},
    };
    for (const Case& c : cases) {
        const RealListResult r = ParseRealList(c.Text);
        EXPECT_FALSE(r.Ok) << c.Text;
        EXPECT_EQ(r.Error, c.Message) << c.Text;
    }
}

struct QuantCase {
    std::vector<double> Reals;
    int Bits;
    std::vector<int64_t> Expected;
    double Scale;
    int DcShift = 0;
};

constexpr int64_t kP40 = (int64_t{1} << 39) - 1; // 549755813887

TEST(Quantize, PeakRoundsHalvesAwayFromZero) {
    const QuantCase cases[] = {
        // s = 3 / 6 = 0.5: 1 * 0.5 and 3 * 0.5 are ties.
        {{6, 1}, 3, {3, 1}, 0.5},
        {{6, -1}, 3, {3, -1}, 0.5},
        {{-6, 3, 1, -3}, 3, {-3, 2, 1, -2}, 0.5},
        // Symmetric: 0.25 * 127 = 31.75.
        {{0.25, 1, 0.25}, 8, {32, 127, 32}, 127},
        // B = 2: only -1, 0 and 1.
        {{0.4, -1, 0.6}, 2, {0, -1, 1}, 1},
        // B = 40: 0.5 * (2^39 - 1) is a tie.
        {{1, 0.5}, 40, {kP40, 274877906944}, static_cast<double>(kP40)},
        {{1, -0.5}, 40, {kP40, -274877906944}, static_cast<double>(kP40)},
        // One tap: the largest magnitude.
        {{-0.1}, 5, {-15}, 150},
    };
    for (const QuantCase& c : cases) {
        const Quantization q = Quantize(c.Reals, c.Bits, ScaleMode::Peak);
        ASSERT_TRUE(q.Ok) << q.Error;
        EXPECT_EQ(q.Coefficients, c.Expected) << "bits " << c.Bits;
        EXPECT_DOUBLE_EQ(q.Scale, c.Scale);
    }
}

TEST(Quantize, DcSumsToThePowerOfTwo) {
    const QuantCase cases[] = {
        // t = r * 2^K / 4; K = 4 would make 8 > 7.
        {{1, 2, 1}, 4, {2, 4, 2}, 2, 3},
        // K = 3: t = 2.4, 2.4, 3.2 -> 2, 2, 3 (sum 7); the one left goes to the largest
        // error, a tie of the first two: the earlier tap.
        {{0.3, 0.3, 0.4}, 3, {3, 2, 3}, 8, 3},
        // Symmetric, odd length: t = 8/3 each -> 3, 3, 3 (sum 9); the centre gives one up.
        {{1, 1, 1}, 3, {3, 2, 3}, 8.0 / 3, 3},
        // Symmetric, even length: t = 16/6 each -> 3 x 6 (sum 18); the first pair gives two.
        {{1, 1, 1, 1, 1, 1}, 3, {2, 3, 3, 3, 3, 2}, 16.0 / 6, 4},
        // Negative taps: K = 2 would need 8 > 7.
        {{-1, 4, -1}, 4, {-1, 4, -1}, 1, 1},
        // One tap: the largest power of two within 15.
        {{0.7}, 5, {8}, 8 / 0.7, 3},
        // B = 40: 2^38 each.
        {{1, 1},
         40,
         {int64_t{1} << 38, int64_t{1} << 38},
         static_cast<double>(int64_t{1} << 38),
         39},
        // B = 2: 1, 1 sums to 2.
        {{0.5, 0.5}, 2, {1, 1}, 2, 1},
    };
    for (const QuantCase& c : cases) {
        const Quantization q = Quantize(c.Reals, c.Bits, ScaleMode::Dc);
        ASSERT_TRUE(q.Ok) << q.Error;
        EXPECT_EQ(q.Coefficients, c.Expected) << "bits " << c.Bits;
        EXPECT_DOUBLE_EQ(q.Scale, c.Scale);
        EXPECT_EQ(q.DcShift, c.DcShift);
    }
}

TEST(Quantize, RefusalsSayWhy) {
    struct Case {
        std::vector<double> Reals;
        int Bits;
        ScaleMode Mode;
        const char* Message;
    };
    const Case cases[] = {
        {{0, 0, 0}, 8, ScaleMode::Peak, "every real coefficient is 0: there is nothing to scale"},
        // 127 / 1e-310 is no double.
        {{1e-310, 0},
         8,
         ScaleMode::Peak,
         "the real coefficients are too small to scale: the largest magnitude is 1e-310"},
        {{1e-310},
         8,
         ScaleMode::Dc,
         "the real coefficients are too small to scale: they sum to 1e-310"},
        {{0}, 8, ScaleMode::Dc, "every real coefficient is 0: there is nothing to scale"},
        {{}, 8, ScaleMode::Peak, "no real coefficients given"},
        {{1}, 1, ScaleMode::Peak, "coefficient bits 1 out of range: 2 to 40"},
        {{1}, 41, ScaleMode::Dc, "coefficient bits 41 out of range: 2 to 40"},
        {{1, -1},
         8,
         ScaleMode::Dc,
         "the real coefficients sum to 0: a DC gain of 0 cannot be scaled to a power of two"},
        {{-1, -2},
         8,
         ScaleMode::Dc,
         "the real coefficients sum to -3: dc scaling needs a positive DC gain (a negative one "
         "would invert the filter)"},
        // Even K = 0 would need the target 4 > 1 ...
        {{1, -0.75},
         2,
         ScaleMode::Dc,
         "the real coefficients sum to 0.25, too little against their largest magnitude 1 for a "
         "DC gain of a power of two within 2 bits"},
        // ... or 2 > 1 (with -1 beside it for the sum 1).
        {{1, -0.5},
         2,
         ScaleMode::Dc,
         "the real coefficients sum to 0.5, too little against their largest magnitude 1 for a "
         "DC gain of a power of two within 2 bits"},
    };
    for (const Case& c : cases) {
        const Quantization q = Quantize(c.Reals, c.Bits, c.Mode);
        EXPECT_FALSE(q.Ok);
        EXPECT_EQ(q.Error, c.Message);
    }
}

} // namespace
} // namespace corvane
