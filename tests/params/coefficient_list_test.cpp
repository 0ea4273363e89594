// The coefficient list notation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "params/coefficient_list.h"
#include "support/work_count.h"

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
        // Plain decimals as typed, a "-" before zeros dropped as for any integer; 18
        // digits and 19 alike.
        {"-007;-00;-0;+0", {-7, 0, 0, 0}, "-007,00,0,0"},
        {"999999999999999999,-1000000000000000000",
         {999999999999999999LL, -1000000000000000000LL},
         "999999999999999999,-1000000000000000000"},
    };
    for (const Case& c : cases) {
        CoefficientListResult r = ParseCoefficientText(c.Text);
        ASSERT_TRUE(r.Ok) << "\"" << c.Text << "\": " << r.Problem.What;
        EXPECT_EQ(r.Coefficients, c.Expected) << c.Text;
        EXPECT_EQ(r.Text, c.Normalised) << c.Text;
        // The normalised form is a fixed point: a pass may keep a list it parsed.
        CoefficientListResult again = ParseCoefficientText(c.Normalised);
        ASSERT_TRUE(again.Ok) << c.Normalised;
        EXPECT_EQ(again.Coefficients, c.Expected) << c.Normalised;
        EXPECT_EQ(again.Text, c.Normalised) << c.Normalised;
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
                             "1*2",
                             "12a",
                             "1,-,2",
                             "1;-5-"}) {
        CoefficientListResult r = ParseCoefficientText(text);
        EXPECT_FALSE(r.Ok) << "\"" << text << "\"";
        EXPECT_FALSE(r.Problem.What.empty()) << "\"" << text << "\"";
    }
}

TEST(CoefficientList, ReasonsNameTheFault) {
    EXPECT_EQ(ParseCoefficientText("1,,2").Problem.What, "coefficient 2 is empty");
    EXPECT_EQ(ParseCoefficientText("*1*").Problem.What, "\"*\" at both ends");
    EXPECT_EQ(ParseCoefficientText("1,x,3").Problem.What.rfind("coefficient 2: ", 0), 0u);
}

TEST(CoefficientList, SumsBeyond64BitsAreRefused) {
    const char* why = "sum of coefficients exceeds 64 bits";
    EXPECT_EQ(ParseCoefficientText("9223372036854775807,1").Problem.What, why);
    EXPECT_EQ(ParseCoefficientText("-9223372036854775807,-2").Problem.What, why);
    EXPECT_EQ(ParseCoefficientText("$4000000000000000*").Problem.What, ""); // 2^62, once
    EXPECT_EQ(ParseCoefficientText("$4000000000000000,*").Problem.What, why);
    // Opposite signs are summed apart, so a large positive and negative pair is fine.
    CoefficientListResult r = ParseCoefficientText("9223372036854775807,-9223372036854775807");
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.NegCoefSum + r.PosCoefSum, 0);
}

#if !defined(__SANITIZE_ADDRESS__) // Callgrind cannot run a sanitised program
TEST(CoefficientList, LongListsParseInLinearWork) {
    // Growth in instructions, the same on every run: four times the list takes four
    // times the work, while a parser that copies what it has built so far for every
    // number takes sixteen.
    auto work = [](int64_t count) {
        const test::CountedRun run =
            test::CountInstructions("parse-coefficients", count, "corvane::ParseCoefficientText(*");
        EXPECT_EQ(run.Output, "coefficients " + std::to_string(2 * count + 1) + "\n") << run.Log;
        return run.Instructions;
    };
    const uint64_t small = work(2500);
    const uint64_t large = work(10000);
    ASSERT_GT(small, 0u);
    EXPECT_LT(large, 5 * small) << small << " instructions for 2,500 numbers, " << large
                                << " for 10,000";
}
#endif

struct ColumnCase {
    const char* Text;
    const char* List;
};

TEST(ColumnToList, BreaksAndTabsBetweenNumbersSeparateThem) {
    const ColumnCase cases[] = {
        {"3\r\n0\n\t-25\n0,\n150\n\n256\n*\n", "3,0,-25,0,150,256*"},
        {"1\t2\t\t3", "1,2,3"},         // a spreadsheet row, an empty cell
        {"\n 10 \r\n -20\n", "10,-20"}, // spaces among the breaks, runs at the ends
        {"1,\t2;\n3", "1,2;3"},         // beside a separator: dropped
        {"*\n1\n2", "*1,2"},            // beside the symmetry mark
        {"1\n2 3", "1,2 3"},            // spaces alone split nothing
        {"0x1F\t$A", "0x1F,$A"},
        {"\r\n\t", ""},
        {"", ""},
    };
    for (const ColumnCase& c : cases) EXPECT_EQ(ColumnToList(c.Text), c.List) << c.Text;
}

TEST(ColumnToList, MovesAPositionAlong) {
    struct PositionCase {
        const char* Text;
        size_t Before, After;
    };
    const PositionCase cases[] = {
        {"1\r\n2", 3, 2},                 // behind the run: behind its ","
        {"1\r\n2", 2, 1},                 // inside the run: before it
        {"1\r\n2", 1, 1}, {"1  2", 2, 2}, // spaces are kept one for one
        {"ab\t\n", 4, 2},                 // the end stays the end
        {"\n\n7", 2, 0},  {"12\n3", 0, 0},
    };
    for (const PositionCase& c : cases) {
        size_t position = c.Before;
        ColumnToList(c.Text, &position);
        EXPECT_EQ(position, c.After) << c.Text << " at " << c.Before;
    }
}

} // namespace
