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

// The decimal text is the value: a product that is a tie in decimal is a tie, whatever the
// binary doubles nearest to its factors make of it.
TEST(Quantize, DecimalTiesAreExact) {
    // Peak, every pair of two-digit fractions 0.0a, 0.bb (a <= b): the first coefficient is
    // a * limit / b rounded half away from zero, in integers: floor((2 a limit + b) / 2b).
    int ties = 0;
    for (int bits : {4, 5, 8}) {
        const int64_t limit = (int64_t{1} << (bits - 1)) - 1;
        for (int b = 1; b < 100; ++b) {
            for (int a = 1; a <= b; ++a) {
                const std::string text = (a < 10 ? "0.0" : "0.") + std::to_string(a) + "," +
                                         (b < 10 ? "0.0" : "0.") + std::to_string(b);
                const RealListResult list = ParseRealList(text);
                ASSERT_TRUE(list.Ok) << text;
                const Quantization q = QuantizeDecimals(list, bits, ScaleMode::Peak);
                ASSERT_TRUE(q.Ok) << q.Error;
                ties += (2 * a * limit) % (2 * b) == b;
                ASSERT_EQ(q.Coefficients,
                          (std::vector<int64_t>{(2 * a * limit + b) / (2 * b), limit}))
                    << text << " with " << bits << " bits";
            }
        }
    }
    EXPECT_GT(ties, 100); // the table holds ties, not only clear cases

    // Dc: 0.01, 0.01, 0.04 at K = 3 are 4/3, 4/3, 16/3 -> 1, 1, 5 (sum 7); the unit left
    // goes to the largest error, three equal ones: the earliest tap. 0.01, 0.01, 0.10:
    // 2/3, 2/3, 20/3 -> 1, 1, 7 (sum 9); the unit too many is taken from the earliest.
    // 0.3, 0.5 with 3 bits at K = 2: 1.5 and 2.5 -> 2, 3 (sum 5): the earlier gives one.
    const struct {
        const char* Text;
        int Bits;
        std::vector<int64_t> Expected;
    } dc[] = {
        {"0.01, 0.01, 0.04", 4, {2, 1, 5}},
        {"0.01, 0.01, 0.10", 4, {0, 1, 7}},
        {"0.3, 0.5", 3, {1, 3}},
        {"3e-1; +50E-2", 3, {1, 3}}, // the same values written otherwise
    };
    for (const auto& c : dc) {
        const Quantization q = QuantizeDecimals(ParseRealList(c.Text), c.Bits, ScaleMode::Dc);
        ASSERT_TRUE(q.Ok) << q.Error;
        EXPECT_EQ(q.Coefficients, c.Expected) << c.Text;
    }
    // Negative halves go away from zero too; the report's factor is the double nearest the
    // exact one: 7 / 0.14 = 50.
    const Quantization negative =
        QuantizeDecimals(ParseRealList("-0.03,14e-2"), 4, ScaleMode::Peak);
    EXPECT_EQ(negative.Coefficients, (std::vector<int64_t>{-2, 7}));
    EXPECT_EQ(negative.Scale, 50.0);
}

} // namespace
} // namespace corvane
