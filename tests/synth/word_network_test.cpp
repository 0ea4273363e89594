// The word-level network of the FPGA target, evaluated in exact integers against the
// direct dot product of coefficients and samples on seeded random filters of every input
// range kind, with two-input adders and with the three-input adders of the xc7 family;
// each word's stored width holds its value, and no more adders than the limit stand
// between two registers.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "synth/build_network.h"
#include "synth/synth_fixture.h"
#include "synth/word_network.h"

namespace corvane {
namespace {

using Int128 = __int128;
using testing::FilterSpec;
using testing::MakeParameters;

std::string WordText(Int128 v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : v;
    std::string s;
    while (u) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    return negative ? "-" + s : s;
}

// The input range kinds the tap words must be exact for.
struct WordRangeKind {
    const char* Name;
    int64_t Min, Max;
};
const WordRangeKind kWordRanges[] = {
    {"mixed", -2048, 2047}, {"mixed_uneven", -100, 3}, {"unsigned", 0, 4095},
    {"one_bit", 0, 1},      {"negative", -300, -7},    {"common_high", 1024, 1535},
    {"offset", 1000, 1100}, {"minus_one_zero", -1, 0},
};

FilterSpec RandomWordFilter(std::mt19937_64& rng, const WordRangeKind& range) {
    FilterSpec f;
    std::uniform_int_distribution<int> taps(1, 24);
    std::uniform_int_distribution<int> bits(2, 16);
    const int n = taps(rng);
    const int b = bits(rng);
    std::uniform_int_distribution<int64_t> coef(-(int64_t{1} << (b - 1)),
                                                (int64_t{1} << (b - 1)) - 1);
    std::vector<int64_t> c(static_cast<size_t>(n));
    for (int64_t& x : c) x = rng() % 5 == 0 ? 0 : coef(rng);
    if (rng() % 2 == 0) // symmetric: the pre-addition comes out of the sharing
        for (int i = 0; i < n / 2; ++i)
            c[static_cast<size_t>(n - 1 - i)] = c[static_cast<size_t>(i)];
    f.Coefficients = c;
    f.InputMin = range.Min;
    f.InputMax = range.Max;
    f.AddTerm = static_cast<int64_t>(rng() % 2001) - 1000;
    f.StripLsbs = static_cast<int64_t>(rng() % 4);
    return f;
}

struct FpgaBuild {
    DesignParameters P;
    RunValues V;
    WordNetwork Net;
};

// The fpga target's word network of `f` at the given depth, arrival step and family.
FpgaBuild BuildFpga(const FilterSpec& f, int depth, int step, FpgaFamily family) {
    FpgaBuild b;
    b.P = MakeParameters(f);
    b.P.Target = Target::Fpga;
    b.P.FpgaFamily = family;
    b.P.MaxAdderDepth = depth;
    b.V = SetUpRun(b.P);
    b.Net = BuildWordNetwork(b.P, b.V, 64, {}, step);
    return b;
}

TEST(WordNetwork, SumsEqualTheDotProductOnRandomFilters) {
    std::mt19937_64 rng(2126);
    int checked = 0;
    int64_t ternary = 0, ternarySubtracting = 0;
    for (const WordRangeKind& range : kWordRanges) {
        for (int trial = 0; trial < 25; ++trial) {
            const FilterSpec f = RandomWordFilter(rng, range);
            for (const auto& [depth, step, family] : {std::tuple{0, 1, FpgaFamily::Generic},
                                                      {0, 3, FpgaFamily::Generic},
                                                      {1, 1, FpgaFamily::Generic},
                                                      {1, 2, FpgaFamily::Generic},
                                                      {2, 3, FpgaFamily::Generic},
                                                      {0, 1, FpgaFamily::Xc7},
                                                      {0, 2, FpgaFamily::Xc7},
                                                      {1, 1, FpgaFamily::Xc7},
                                                      {2, 3, FpgaFamily::Xc7}}) {
                const FpgaBuild built = BuildFpga(f, depth, step, family);
                const DesignParameters& p = built.P;
                const RunValues& v = built.V;
                const WordNetwork& net = built.Net;
                ASSERT_NE(net.Root, kNoWord);
                for (const Word& w : net.Words) {
                    if (w.C.Word == kNoWord) continue;
                    ASSERT_EQ(family, FpgaFamily::Xc7);
                    ++ternary;
                    if (w.Subtract && w.SubtractC) ++ternarySubtracting;
                }
                std::uniform_int_distribution<int64_t> sample(range.Min, range.Max);
                for (int draw = 0; draw < 4; ++draw) {
                    // The samples of the taps that matter, from the first non-zero coefficient.
                    std::vector<int64_t> x(p.Coefficients.size());
                    for (int64_t& s : x)
                        s = draw == 0 ? range.Min : draw == 1 ? range.Max : sample(rng);
                    Int128 expected = Int128{p.AddTerm} + p.DcTerm;
                    if (p.RoundOutput && p.StripLsbs > 0)
                        expected += Int128{1} << (p.StripLsbs - 1);
                    for (size_t i = 0; i < x.size(); ++i)
                        expected += Int128{p.Coefficients[i]} * x[i];
                    std::vector<Int128> taps(static_cast<size_t>(v.Taps));
                    for (int32_t d = 0; d < v.Taps; ++d)
                        taps[static_cast<size_t>(d)] =
                            Int128{x[static_cast<size_t>(v.FirstTap + d)]} - net.TapOffset;
                    const std::vector<Int128> value = EvaluateWords(net, taps);
                    const Int128 got = value[static_cast<size_t>(net.Root)];
                    ASSERT_EQ(WordText(got), WordText(expected))
                        << range.Name << " trial " << trial;
                    // Every word holds its value: a multiple of 2^Lsb whose quotient fits
                    // its width, unless the width was cut at the kept columns.
                    for (size_t i = 0; i < net.Words.size(); ++i) {
                        const Word& w = net.Words[i];
                        if (w.Width == 0 || w.Kind == WordKind::Constant) continue;
                        const Int128 u = value[i] >> w.Lsb;
                        ASSERT_EQ(WordText(u << w.Lsb), WordText(value[i])) << "word " << i;
                        if (w.Reach + w.Lsb + w.Width >= net.Columns) continue;
                        const Int128 top = Int128{1} << (w.Signed ? w.Width - 1 : w.Width);
                        EXPECT_LT(u, top) << "word " << i;
                        EXPECT_GE(u, w.Signed ? -top : Int128{0}) << "word " << i;
                    }
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 1000);
    // The xc7 trees are made of three-input adders, some with two subtrahends.
    EXPECT_GT(ternary, 1000);
    EXPECT_GT(ternarySubtracting, 10);
}

// Counted from the structure alone: the adders on the longest register-free path into
// each adder (an operand taken without delay from another adder continues its path).
TEST(WordNetwork, NoMoreAddersThanTheLimitBetweenRegisters) {
    std::mt19937_64 rng(77);
    for (int trial = 0; trial < 40; ++trial) {
        const FilterSpec f = RandomWordFilter(rng, kWordRanges[trial % 3]);
        for (const auto& [depth, step, family] : {std::tuple{1, 1, FpgaFamily::Generic},
                                                  {2, 1, FpgaFamily::Generic},
                                                  {3, 1, FpgaFamily::Generic},
                                                  {1, 3, FpgaFamily::Generic},
                                                  {2, 2, FpgaFamily::Generic},
                                                  {1, 1, FpgaFamily::Xc7},
                                                  {2, 1, FpgaFamily::Xc7},
                                                  {2, 2, FpgaFamily::Xc7}}) {
            const FpgaBuild built = BuildFpga(f, depth, step, family);
            const WordNetwork& net = built.Net;
            std::vector<int64_t> path(net.Words.size(), 0);
            for (size_t i = 0; i < net.Words.size(); ++i) {
                const Word& w = net.Words[i];
                if (w.Kind != WordKind::Adder) continue;
                int64_t longest = 0;
                for (const WordOperand* o : {&w.A, &w.B, &w.C}) {
                    if (o->Word == kNoWord || o->Delay > 0) continue;
                    longest = std::max(longest, path[static_cast<size_t>(o->Word)]);
                }
                path[i] = longest + 1;
                EXPECT_LE(path[i], depth) << "trial " << trial << " word " << i;
            }
        }
    }
}

} // namespace
} // namespace corvane
