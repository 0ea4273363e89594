// The coefficient list notation.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "params/coefficient_list.h"

using namespace corvane;

namespace {

using Seq = std::vector<int64_t>;

struct Case {
    const char* Text;
    Seq Expected;
    const char* Normalised;
};

TEST(CoefficientList, AcceptedForms) {
    const Case cases[] = {
        {"3,0,-25,0,150,256*", {3, 0, -25, 0, 150, 256, 150, 0, -25, 0, 3}, "3,0,-25,0,150,256*"},
        {"1,2,3,*", {1, 2, 3, 3, 2, 1}, "1,2,3,*"},
        {"*,3,2,1", {1, 2, 3, 3, 2, 1}, "*,3,2,1"},
        {"1,2,3*", {1, 2, 3, 2, 1}, "1,2,3*"},
        {"*3,2,1", {1, 2, 3, 2, 1}, "*3,2,1"},
        {"5*", {5}, "5*"},
        {"*5", {5}, "*5"},
        {"5,*", {5, 5}, "5,*"},
        {"*,5", {5, 5}, "*,5"},
        {" 0x1f ; +7 ; -0 ", {31, 7, 0}, "0x1F,7,0"},
        {"$10,-$10", {16, -16}, "$10,-$10"},
        {"$ff", {255}, "$FF"},
        {"1 , 2 ,*", {1, 2, 2, 1}, "1,2,*"},
        {"1,2 , *", {1, 2, 2, 1}, "1,2,*"},
        {"* ; 1", {1, 1}, "*,1"},
        {"*  4;5", {5, 4, 5}, "*4,5"},
        {"007;x1f", {7, 31}, "007,X1F"},
        {"5", {5}, "5"},
        {"-9223372036854775807", {-9223372036854775807LL}, "-9223372036854775807"},
    };
    for (const Case& c : cases) {
        CoefficientListResult r = ParseCoefficientText(c.Text);
        ASSERT_TRUE(r.Ok) << "\"" << c.Text << "\": " << r.Reason;
        EXPECT_EQ(r.Coefficients, c.Expected) << c.Text;
        EXPECT_EQ(r.Text, c.Normalised) << c.Text;
    }
}

TEST(CoefficientList, SumsSplitBySignWhateverTheOrder) {
    CoefficientListResult r = ParseCoefficientText("7,-3,5,-11,2");
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.NegCoefSum, -14);
    EXPECT_EQ(r.PosCoefSum, 14);
    r = ParseCoefficientText("3,0,-25,0,150,256*");
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.NegCoefSum, -50);
    EXPECT_EQ(r.PosCoefSum, 562);
    EXPECT_EQ(r.NegCoefSum + r.PosCoefSum, 512);
}

TEST(CoefficientList, RejectedForms) {
    for (const char* text : {"",
                             "   ",
                             "*1*",
                             "**",
                             "*",
                             "*,",
                             ",*",
                             "* ,",
                             "1,,2",
                             ",1",
                             "1,",
                             "1;",
                             "1 2",
                             "--5",
                             "a",
                             "1,2,3**",
                             "9223372036854775808",
                             "$8000000000000000",
                             "1,2,,*",
                             "*,,1",
                             "1*2"}) {
        CoefficientListResult r = ParseCoefficientText(text);
        EXPECT_FALSE(r.Ok) << "\"" << text << "\"";
        EXPECT_FALSE(r.Reason.empty()) << "\"" << text << "\"";
    }
}

TEST(CoefficientList, ReasonsNameTheFault) {
    EXPECT_EQ(ParseCoefficientText("1,,2").Reason, "coefficient 2 is empty");
    EXPECT_EQ(ParseCoefficientText("*1*").Reason, "\"*\" at both ends");
    EXPECT_EQ(ParseCoefficientText("1,x,3").Reason.rfind("coefficient 2: ", 0), 0u);
}

TEST(CoefficientList, SumsBeyond64BitsAreRefused) {
    const char* why = "sum of coefficients exceeds 64 bits";
    EXPECT_EQ(ParseCoefficientText("9223372036854775807,1").Reason, why);
    EXPECT_EQ(ParseCoefficientText("-9223372036854775807,-2").Reason, why);
    EXPECT_EQ(ParseCoefficientText("$4000000000000000*").Reason, ""); // 2^62, once
    EXPECT_EQ(ParseCoefficientText("$4000000000000000,*").Reason, why);
    // Opposite signs are summed apart, so a large positive and negative pair is fine.
    CoefficientListResult r = ParseCoefficientText("9223372036854775807,-9223372036854775807");
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.NegCoefSum + r.PosCoefSum, 0);
}

TEST(CoefficientList, LongListsParseInLinearTime) {
    std::string text;
    const size_t n = 300000;
    for (size_t i = 0; i < n; ++i) text += (i % 2 ? "-0x1f ; " : " 7,");
    text += "1*";
    auto start = std::chrono::steady_clock::now();
    CoefficientListResult r = ParseCoefficientText(text);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(r.Coefficients.size(), 2 * (n + 1) - 1);
    EXPECT_LT(seconds, 2.0);
}

} // namespace
