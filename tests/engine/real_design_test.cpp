// The window's real-valued design: the list text quantised with its figures, which text
// counts as a real list, and the choices kept in the extras file beside the settings.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/design_choices.h"
#include "engine/real_design.h"

namespace corvane {
namespace {

// 0.25, 0.5, 0.25 by hand. Peak with 4 bits: the largest |c| is 7, so the scale is
// 7 / 0.5 = 14 and 0.25 * 14 = 3.5 rounds away from zero to 4. Dc with 4 bits: 2^3 = 8
// gives 2, 4, 2 exactly (2^4 would need 8 > 7), so the response is unchanged.
TEST(RealDesign, QuantisesTheTextWithItsFigures) {
    QuantizedDesign peak;
    std::string error;
    ASSERT_TRUE(QuantizeRealText("\xEF\xBB\xBF# from a tool\n0.25\n0.5 # centre\n0.25\n", 4,
                                 ScaleMode::Peak, peak, error))
        << error;
    EXPECT_EQ(peak.Quantized.Coefficients, (std::vector<int64_t>{4, 7, 4}));
    EXPECT_EQ(IntegerListText(peak.Quantized.Coefficients), "4,7,4");
    EXPECT_EQ(ScaleText(peak), "14 (peak: the largest |coefficient| is 2^3-1)");
    EXPECT_TRUE(std::isfinite(peak.ErrorDb));
    EXPECT_NE(ResponseErrorText(peak).find(" dB (largest deviation"), std::string::npos);

    QuantizedDesign dc;
    ASSERT_TRUE(QuantizeRealText("0.25 0.5 0.25", 4, ScaleMode::Dc, dc, error)) << error;
    EXPECT_EQ(dc.Quantized.Coefficients, (std::vector<int64_t>{2, 4, 2}));
    EXPECT_EQ(ScaleText(dc), "8 (dc: the coefficients sum to 2^3)");
    EXPECT_EQ(ResponseErrorText(dc), "none (the quantized response is the real one, scaled)");

    // The text's decimals are the values: 7 / 0.14 = 50 and 0.03 * 50 = 1.5 is a tie,
    // away from zero to 2 (in binary doubles the product fell below 1.5).
    QuantizedDesign tie;
    ASSERT_TRUE(QuantizeRealText("0.03,0.14", 4, ScaleMode::Peak, tie, error)) << error;
    EXPECT_EQ(IntegerListText(tie.Quantized.Coefficients), "2,7");
    EXPECT_EQ(ScaleText(tie), "50 (peak: the largest |coefficient| is 2^3-1)");

    // Saved, each entry is the shortest text of its double where that is the same decimal
    // (5e-1 is 0.5), else the text entered: a decimal no double holds keeps its value.
    QuantizedDesign saved;
    ASSERT_TRUE(
        QuantizeRealText("5e-1, +0.03, 0.1400000000000000000001", 8, ScaleMode::Peak, saved, error))
        << error;
    EXPECT_EQ(RealListText(saved), "0.5,0.03,0.1400000000000000000001");
    EXPECT_EQ(RealListText(saved.Reals), "0.5,0.03,0.14");

    QuantizedDesign refused;
    EXPECT_FALSE(QuantizeRealText("0.5, x", 8, ScaleMode::Peak, refused, error));
    EXPECT_EQ(error, "real coefficient 2 \"x\" is not a decimal number");
    EXPECT_TRUE(refused.Reals.empty());
}

TEST(RealDesign, RealListTextIsWhatTheIntegerNotationRefuses) {
    struct Case {
        const char* Text;
        bool Real;
    };
    const Case cases[] = {
        {"0.5,0.25", true},
        {"0.1\n-0.2\n0.1\n", true},
        {"1.5e-3 2", true},
        {"1.0\n2.0", true},
        {"1,2,3", false},
        {"10\r\n-20\r\n30\r\n", false},
        {"3,0,-25,0,150,256*", false},
        {"$1F,0x10", false},
        {"abc", false},
        {"", false},
        {"0.5,,0.5", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRealListText(c.Text), c.Real) << c.Text;
}

TEST(RealDesign, RealListTextReadsBackExactly) {
    const std::vector<double> reals{0.1, -2, 1e-20, 1.0 / 3};
    const std::string text = RealListText(reals);
    EXPECT_EQ(text.substr(0, 15), "0.1,-2,1e-20,0.");
    const RealListResult back = ParseRealList(text);
    ASSERT_TRUE(back.Ok) << back.Error;
    EXPECT_EQ(back.Values, reals);
}

TEST(DesignChoices, ExtrasRoundTripAndKeepOtherKeys) {
    DesignChoices chosen;
    chosen.Module = {ModuleInterface::Axis, true, 300};
    chosen.Real = RealDesignChoice{"# a comment\n0.25\n0.5\n0.25\n", 12, ScaleMode::Dc};
    SettingsExtras extras;
    extras.Set(kExtraModuleName, "lowpass"); // written by the command line; kept
    ChoicesToExtras(chosen, extras);
    EXPECT_EQ(extras.Text(),
              "# corvane: the choices the settings file beside this one does not hold "
              "(key=value, one a line)\n"
              "interface=axis\nmodule-name=lowpass\nreal-coefficients=0.25,0.5,0.25\n"
              "coefficient-bits=12\nscale=dc\ntest-samples=300\n");

    const DesignChoices back = ChoicesFromExtras(extras);
    EXPECT_EQ(back.Module.Interface, ModuleInterface::Axis);
    EXPECT_TRUE(back.Module.Testbench);
    EXPECT_EQ(back.Module.Samples, 300);
    ASSERT_TRUE(back.Real);
    EXPECT_EQ(back.Real->Reals, "0.25,0.5,0.25");
    EXPECT_EQ(back.Real->Bits, 12);
    EXPECT_EQ(back.Real->Mode, ScaleMode::Dc);

    // No testbench and no design: their keys go, the interface stays.
    ChoicesToExtras(DesignChoices{}, extras);
    EXPECT_EQ(extras.Text(),
              "# corvane: the choices the settings file beside this one does not hold "
              "(key=value, one a line)\n"
              "interface=enable\nmodule-name=lowpass\n");
}

TEST(DesignChoices, RefusedValuesFallBackToTheDefaults) {
    struct Case {
        const char* Text;
        DesignChoices Expected;
    };
    const Case cases[] = {
        {"interface=serial\ntest-samples=0\n", {}},
        {"test-samples=1000001\n", {}},
        {"test-samples=12x\n", {}},
        // A design whose bits are refused keeps the default bits.
        {"real-coefficients=0.5,1\ncoefficient-bits=99\nscale=mean\n",
         {{}, RealDesignChoice{"0.5,1", kDefaultCoefficientBits, ScaleMode::Peak}}},
        // A list that does not quantise (all zero) is no design.
        {"real-coefficients=0,0\ncoefficient-bits=8\n", {}},
    };
    for (const Case& c : cases) {
        SettingsExtras extras;
        std::string error;
        ASSERT_TRUE(extras.Parse(c.Text, error)) << error;
        const DesignChoices got = ChoicesFromExtras(extras);
        EXPECT_EQ(got.Module.Interface, c.Expected.Module.Interface) << c.Text;
        EXPECT_EQ(got.Module.Testbench, c.Expected.Module.Testbench) << c.Text;
        EXPECT_EQ(got.Module.Samples, c.Expected.Module.Samples) << c.Text;
        ASSERT_EQ(got.Real.has_value(), c.Expected.Real.has_value()) << c.Text;
        if (got.Real) {
            EXPECT_EQ(got.Real->Reals, c.Expected.Real->Reals);
            EXPECT_EQ(got.Real->Bits, c.Expected.Real->Bits);
            EXPECT_EQ(got.Real->Mode, c.Expected.Real->Mode);
        }
    }
}

} // namespace
} // namespace corvane
