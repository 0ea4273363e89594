#include <gtest/gtest.h>

#include <algorithm>

#include "support/work_count.h"
#include "synth/build_network.h"
#include "synth_fixture.h"

using namespace corvane;
using corvane::testing::FilterSpec;
using corvane::testing::MakeParameters;

namespace {

struct Built {
    DesignParameters params;
    RunValues values;
    Network net;
};

Built Build(const FilterSpec& spec) {
    Built b;
    b.params = MakeParameters(spec);
    b.values = SetUpRun(b.params);
    b.net = BuildNetwork(b.params, b.values);
    return b;
}

std::string KindSequence(const Network& net) {
    std::string s;
    for (NodeId id : net.NodeList) {
        switch (net[id].Kind) {
        case NodeKind::HalfAdder:
            s += 'H';
            break;
        case NodeKind::FullAdder:
            s += 'F';
            break;
        case NodeKind::Inverter:
            s += 'I';
            break;
        case NodeKind::Wire:
            s += 'W';
            break;
        case NodeKind::InputBit:
            s += 'B';
            break;
        }
    }
    return s;
}

int Count(const std::string& s, char c) {
    return static_cast<int>(std::count(s.begin(), s.end(), c));
}

} // namespace

TEST(RunSetUp, InputTransformations) {
    const struct {
        int64_t min, max;
        uint8_t width;
        bool inverted;
        int64_t offset, low, high;
    } cases[] = {
        {-128, 127, 8, true, -128, 0, 255}, {-100, 100, 8, true, -128, 28, 228},
        {100, 103, 2, false, 100, 0, 3},    {-5, -2, 3, false, -8, 3, 6},
        {7, 7, 0, false, 7, 0, 0},          {255, 0, 8, false, 0, 0, 255},
    };
    for (const auto& c : cases) {
        FilterSpec spec{{1}};
        spec.InputMin = c.min;
        spec.InputMax = c.max;
        const RunValues v = SetUpRun(MakeParameters(spec));
        EXPECT_EQ(v.InputWidth, c.width) << c.min << ".." << c.max;
        EXPECT_EQ(v.InputSignInverted, c.inverted) << c.min << ".." << c.max;
        EXPECT_EQ(v.InputOffset, c.offset) << c.min << ".." << c.max;
        EXPECT_EQ(v.InputLow, c.low) << c.min << ".." << c.max;
        EXPECT_EQ(v.InputHigh, c.high) << c.min << ".." << c.max;
    }
}

TEST(RunSetUp, InternalStripAndTrimming) {
    // The set-up allows every stripped LSB; the build lowers it to what its bound allows.
    for (const auto& [ratio, expected] :
         std::vector<std::pair<double, int>>{{1, 6}, {2, 6}, {3, 6}, {0.5, 6}, {0, 0}}) {
        FilterSpec spec{{0, 0, 1, 0, 2, 0}};
        spec.StripLsbs = 6;
        spec.InputMax = 65535;
        spec.InternalStripRatio = ratio;
        const RunValues v = SetUpRun(MakeParameters(spec));
        EXPECT_EQ(v.InternalStrip, expected) << ratio;
        EXPECT_EQ(v.FirstTap, 2);
        EXPECT_EQ(v.Taps, 3);
    }
    const RunValues zero = SetUpRun(MakeParameters(FilterSpec{{0, 0}}));
    EXPECT_EQ(zero.Taps, 0);
}

// Internal stripping takes the most columns whose centred worst-case error stays below
// 2^StripLsbs / ratio. Worked by hand: coefficient 1 on 0..255 drops input bits
// 0..s-1, at most 2^s - 1, centred by 2^(s-1), so the worst case is 2^(s-1). For 1, -1
// both heaps drop up to 2^s - 1, the centres cancel, and the worst case is 2^s - 1.
TEST(NetworkStructure, InternalStripKeepsItsErrorBound) {
    struct Case {
        std::vector<int64_t> coefficients;
        int64_t stripLsbs;
        double ratio;
        int strip;
        int64_t centre;
        int64_t error;
    };
    const Case cases[] = {
        {{1}, 6, 1.0, 6, 32, 32},    // 32 < 64
        {{1}, 6, 2.0, 5, 16, 16},    // 32 is not below 32
        {{1}, 6, 3.0, 5, 16, 16},    // 16 < 21.3
        {{1}, 6, 0.5, 6, 32, 32},    // never more than the stripped LSBs
        {{1}, 6, 8.0, 3, 4, 4},      // 4 < 8
        {{1}, 6, 100.0, 0, 0, 0},    // even one column (error 1) is too much
        {{1}, 6, 0.0, 0, 0, 0},      // ratio 0: exact
        {{1, -1}, 4, 1.0, 4, 0, 15}, // 15 < 16
        {{1, -1}, 4, 2.0, 3, 0, 7},  // 15 is not below 8; 7 is
        {{2, -1}, 4, 2.0, 3, -1, 7}, // drops up to 2 + 4 and 1 + 2 + 4: centre 3 - 4, worst 6 + 1
    };
    for (const Case& c : cases) {
        FilterSpec spec{c.coefficients};
        spec.StripLsbs = c.stripLsbs;
        spec.InternalStripRatio = c.ratio;
        const Built b = Build(spec);
        const std::string what =
            std::to_string(c.coefficients.size()) + " taps, ratio " + std::to_string(c.ratio);
        EXPECT_EQ(b.values.InternalStrip, c.strip) << what;
        EXPECT_EQ(b.values.InternalStripCentre, c.centre) << what;
        EXPECT_EQ(b.values.InternalStripError, c.error) << what;
        EXPECT_DOUBLE_EQ(InternalStripErrorLsb(b.params, b.values),
                         static_cast<double>(c.error) / static_cast<double>(1 << c.stripLsbs))
            << what;
    }
}

TEST(NetworkStructure, CoefficientThreeOnFourBits) {
    FilterSpec spec{{3}};
    spec.InputMax = 15;
    const Built b = Build(spec);
    EXPECT_EQ(b.values.OutputRangeWidth, 6);
    ASSERT_EQ(KindSequence(b.net), "HFFH");
    const Network& net = b.net;
    auto adder = [&](int i) -> const BitNode& { return net[net.NodeList[static_cast<size_t>(i)]]; };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(adder(i).Number, i + 1);
    auto isInputBit = [&](BitRef r, int bit) {
        return !r.IsConstant() && net[r.Node].Kind == NodeKind::InputBit &&
               net[r.Node].BitIndex == bit;
    };
    // Half adder 1: In[1] = input bit 1, In[0] = the copy of input bit 0.
    EXPECT_TRUE(isInputBit(adder(0).In[1], 1));
    EXPECT_TRUE(isInputBit(adder(0).In[0], 0));
    // Full adder 2: input bit 2, the copy of input bit 1, the carry of adder 1.
    EXPECT_TRUE(isInputBit(adder(1).In[2], 2));
    EXPECT_TRUE(isInputBit(adder(1).In[1], 1));
    EXPECT_EQ(adder(1).In[0], (BitRef{net.NodeList[0], 1}));
    EXPECT_EQ(adder(2).In[0], (BitRef{net.NodeList[1], 1}));
    // Column 5 holds the carry of adder 4.
    ASSERT_EQ(net.Output[5].size(), 1u);
    EXPECT_EQ(net.Output[5][0], (BitRef{net.NodeList[3], 1}));
    EXPECT_TRUE(isInputBit(net.Output[0][0], 0));
}

TEST(NetworkStructure, KnownAdderCounts) {
    struct Case {
        FilterSpec spec;
        std::string kinds; // sequence of listed adders and inverters
        int width;
    };
    FilterSpec symmetric{{1, 2, 1}};
    FilterSpec negative{{-1}};
    const Case cases[] = {
        {symmetric, "HH" + std::string(14, 'F'), 10},
        {negative, "", 9},
    };
    for (const auto& c : cases) {
        const Built b = Build(c.spec);
        std::string kinds = KindSequence(b.net);
        kinds.erase(std::remove(kinds.begin(), kinds.end(), 'W'), kinds.end());
        std::string adders = kinds;
        adders.erase(std::remove(adders.begin(), adders.end(), 'I'), adders.end());
        if (!c.kinds.empty()) {
            EXPECT_EQ(adders, c.kinds);
        }
        EXPECT_EQ(b.values.OutputRangeWidth, c.width);
    }
    // -1 on 0..255: one inverter per input bit, none shared; then seven half adders,
    // and one more inverter where the constant at the head of column 8 absorbs the
    // last carry (1 + r = NOT r + 2r).
    const Built neg = Build(negative);
    std::string kinds = KindSequence(neg.net);
    // (The wire in front of an input bit's inverter is a copy, not listed; the one in
    // front of an adder output's inverter is.)
    EXPECT_EQ(kinds, "IWIWIWIWIWIWIWIW"
                     "HHHHHHH"
                     "WIW");
    EXPECT_EQ(Count(kinds, 'H'), 7);
    EXPECT_EQ(Count(kinds, 'F'), 0);
}

TEST(NetworkStructure, SharedSumOfTwoTapsOnSignedInput) {
    FilterSpec spec{{5, 5}};
    spec.InputMin = -128;
    spec.InputMax = 127;
    const Built b = Build(spec);
    std::string kinds = KindSequence(b.net);
    // The shared term's result wire sits between the two builds.
    const size_t firstWire = kinds.find('W');
    ASSERT_NE(firstWire, std::string::npos);
    EXPECT_EQ(kinds.substr(0, firstWire), "H" + std::string(7, 'F'));
    std::string rest = kinds.substr(firstWire);
    rest.erase(std::remove(rest.begin(), rest.end(), 'W'), rest.end());
    EXPECT_EQ(Count(rest, 'I'), 1);
    rest.erase(std::remove(rest.begin(), rest.end(), 'I'), rest.end());
    EXPECT_EQ(rest, "H" + std::string(7, 'F'));
    EXPECT_EQ(b.values.OutputRangeWidth, 12);
    EXPECT_EQ(b.net.AdderCount, 16);
}

TEST(NetworkStructure, ConstantHighPartFillsColumnsAboveTheRangeWidth) {
    FilterSpec spec{{1}};
    spec.InputMin = 100;
    spec.InputMax = 103;
    const Built b = Build(spec);
    EXPECT_EQ(b.values.OutputRangeWidth, 2);
    // 100 = 0b1100100: columns 2, 5 and 6 are constant ones, the rest above empty.
    for (int c = 2; c < 64; ++c) {
        const bool one = c == 2 || c == 5 || c == 6;
        ASSERT_EQ(b.net.Output[static_cast<size_t>(c)].size(), one ? 1u : 0u) << c;
        if (one) {
            EXPECT_TRUE(b.net.Output[static_cast<size_t>(c)][0].IsConstant());
        }
    }
}

TEST(NetworkStructure, RangesBeyondSixtyTwoBitsAreRefused) {
    FilterSpec spec{{INT64_MAX / 4}};
    spec.InputMin = -1000;
    spec.InputMax = 1000;
    DesignParameters p = MakeParameters(spec);
    EXPECT_THROW(
        {
            RunValues v = SetUpRun(p);
            BuildNetwork(p, v);
        },
        SynthesisError);
}

#if !defined(__SANITIZE_ADDRESS__) // Callgrind cannot run a sanitised program
TEST(NetworkStructure, LongFiltersBuildInLinearWork) {
    // One-bit input and taps of 1: the network is little more than one adder per tap.
    // Every tap's input bit heads a chain, the chain made last first: the final heap
    // takes the taps from the last one to the first.
    FilterSpec spec;
    spec.Coefficients.assign(1000, 1);
    spec.InputMin = 0;
    spec.InputMax = 1;
    const Built b = Build(spec);
    ASSERT_EQ(b.net.InputChains.size(), 1000u);
    EXPECT_EQ(b.net[b.net.InputChains.front()].Number, 0);
    EXPECT_EQ(b.net[b.net.InputChains.back()].Number, 999);

    // Growth in instructions, the same on every run: four times the taps take four
    // times the work (3.98), while a step quadratic in the taps (inserting each chain
    // at the front of the list, as once here) takes fourteen times as much.
    auto work = [](int taps) {
        const test::CountedRun run =
            test::CountInstructions("build-network", taps, "corvane::BuildNetwork(*");
        EXPECT_NE(run.Output.find("chains " + std::to_string(taps) + "\n"), std::string::npos)
            << run.Output << run.Log;
        return run.Instructions;
    };
    const uint64_t small = work(25000);
    const uint64_t large = work(100000);
    ASSERT_GT(small, 0u);
    EXPECT_LT(large, 5 * small) << small << " instructions for 25,000 taps, " << large
                                << " for 100,000";
}
#endif
