#include "params/output_width.h"

#include <gtest/gtest.h>

#include <string>

#include "params/control_model.h"

namespace corvane {
namespace {

using C = ControlId;
using Runs = std::vector<std::pair<int64_t, int64_t>>;

// The window's model with the texts typed and validated.
DesignParameters Validated(const std::string& coefficients, const std::string& min,
                           const std::string& max, bool rounding, const std::string& msbs) {
    ControlModel m;
    m[C::CoefInp].Text = coefficients;
    m[C::MinInp].Text = min;
    m[C::MaxInp].Text = max;
    m[C::AddInp].Text = "0";
    m[C::MulInp].Text = "0";
    m[C::LSBinp].Text = "0";
    m[C::MSBinp].Text = msbs;
    m[C::RoundCombo].ItemIndex = rounding ? 0 : 1;
    m.Validate();
    EXPECT_GT(m.Params.FullWidth, 0);
    return m.Params;
}

// The coefficient 1 on 0..255: hi = 255, 8 bits. Truncating L LSBs leaves 8 - L bits.
// Rounding adds 2^(L-1) first: hi = 255 + 2^(L-1) needs 9 bits for L = 1..9, so L LSBs
// leave 8, 8, 7, ..., 1 bits for L = 0..8 (worked by hand).
TEST(OutputWidth, RoundingWidensTheRangeItStrips) {
    const DesignParameters truncating = Validated("1", "0", "255", false, "0");
    const DesignParameters rounding = Validated("1", "0", "255", true, "0");
    for (int64_t w = 1; w <= 8; ++w) {
        EXPECT_EQ(StripForOutputWidth(truncating, w).StripLsbs, 8 - w) << w;
        EXPECT_EQ(StripForOutputWidth(rounding, w).StripLsbs, w == 8 ? 0 : 9 - w) << w;
    }
    for (const DesignParameters& p : {truncating, rounding}) {
        const OutputWidthChoice none = StripForOutputWidth(p, 9);
        EXPECT_FALSE(none.StripLsbs);
        EXPECT_EQ(none.Reachable, (Runs{{1, 8}}));
        EXPECT_FALSE(StripForOutputWidth(p, 0).StripLsbs);
    }
}

// MSBs stripped come off first: 2 of them leave 6 bits unstripped (rounding: L = 0 and
// 1 give 6, then 9 - 2 - L).
TEST(OutputWidth, AfterTheStrippedMsbs) {
    const DesignParameters p = Validated("1", "0", "255", true, "2");
    EXPECT_EQ(StripForOutputWidth(p, 6).StripLsbs, 0);
    EXPECT_EQ(StripForOutputWidth(p, 4).StripLsbs, 3);
    EXPECT_EQ(StripForOutputWidth(p, 7).Reachable, (Runs{{1, 6}}));
    // Signed: 1,4,6* on -128..127 sums 16 x -128..127 = -2048..2032, 12 bits truncated.
    const DesignParameters s = Validated("1,4,6*", "-128", "127", false, "3");
    EXPECT_EQ(StripForOutputWidth(s, 5).StripLsbs, 4);
    EXPECT_EQ(StripForOutputWidth(s, 10).Reachable, (Runs{{1, 9}}));
    // MSBs that take every bit leave no width at all.
    const DesignParameters all = Validated("1", "0", "255", false, "7");
    EXPECT_EQ(StripForOutputWidth(all, 1).StripLsbs, 0);
    const DesignParameters none = Validated("1", "0", "3", false, "2");
    EXPECT_TRUE(StripForOutputWidth(none, 1).Reachable.empty());
}

TEST(OutputWidth, ReachableText) {
    EXPECT_EQ(ReachableWidthsText({{1, 17}}), "1 to 17 bits");
    EXPECT_EQ(ReachableWidthsText({{1, 9}, {11, 17}}), "1 to 9 or 11 to 17 bits");
    EXPECT_EQ(ReachableWidthsText({{1, 1}}), "1 bit");
    EXPECT_EQ(ReachableWidthsText({}), "no width");
}

} // namespace
} // namespace corvane
