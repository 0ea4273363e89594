#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "synth/recoding.h"
#include "synth/sharing.h"
#include "synth/tap_sort.h"

using namespace corvane;

namespace {

std::vector<Term> Share(const std::vector<int64_t>& coefficients) {
    std::vector<Term> terms;
    for (size_t d = 0; d < coefficients.size(); ++d) {
        Term t;
        t.Digits = RecodeCoefficient(coefficients[d]);
        t.Index = static_cast<int32_t>(d);
        terms.push_back(t);
    }
    PatternSharing sharing(terms);
    for (size_t d = 0; d < coefficients.size(); ++d)
        sharing.EnumeratePatterns(static_cast<int32_t>(d));
    sharing.SelectSharedTerms();
    sharing.OrientSharedTerms(static_cast<int32_t>(coefficients.size()));
    return terms;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

} // namespace

TEST(Sharing, TwoEqualCoefficientsShareTheirWholeDigitString) {
    const auto terms = Share({5, 5});
    ASSERT_EQ(terms.size(), 3u);
    const Term& shared = terms[2];
    EXPECT_EQ(shared.Index, 2);
    EXPECT_EQ(shared.Digits, Bytes({0x01, 0x00}));
    EXPECT_FALSE(shared.Negated);
    EXPECT_EQ(terms[0].SharedDigits, 3u);
    EXPECT_EQ(terms[1].SharedDigits, 3u);
    ASSERT_EQ(shared.Uses.size(), 2u);
    // The newest occurrence comes first.
    EXPECT_EQ(shared.Uses[0].Term, 1);
    EXPECT_EQ(shared.Uses[1].Term, 0);
}

TEST(Sharing, ShiftedPatternTakesItsSignFromTheFirstOccurrence) {
    const auto terms = Share({7, 14});
    ASSERT_EQ(terms.size(), 3u);
    const Term& shared = terms[2];
    EXPECT_EQ(shared.Digits, Bytes({0x42, 0x00}));
    // The use by 14 comes first and its least significant digit is negative; the vote
    // ties (one digit of each sign) and keeps that orientation.
    EXPECT_TRUE(shared.Negated);
    ASSERT_EQ(shared.Uses.size(), 2u);
    EXPECT_EQ(shared.Uses[0].Term, 1);
    EXPECT_EQ(OccurrencePosition(terms[1], shared.Uses[0].Mask).Position, 1);
    EXPECT_EQ(OccurrencePosition(terms[0], shared.Uses[1].Mask).Position, 0);
}

TEST(Sharing, VoteFlipsATermWhoseOwnDigitsWouldEnterNegatively) {
    const auto terms = Share({-5, -5, 3});
    ASSERT_EQ(terms.size(), 4u);
    const Term& shared = terms[3];
    EXPECT_EQ(shared.Index, 3);
    EXPECT_EQ(shared.Digits, Bytes({0x01, 0x00}));
    EXPECT_FALSE(shared.Negated);
    EXPECT_EQ(terms[2].SharedDigits, 0u);
}

TEST(Sharing, LongestPatternWinsWhateverTheCounts) {
    // 11 = +8 +4 -1: three digits, the full pattern occurs three times.
    const auto terms = Share({11, 11, 11});
    ASSERT_EQ(terms.size(), 4u);
    EXPECT_EQ(terms[3].Digits.size(), 3u);
    EXPECT_EQ(terms[3].Uses.size(), 3u);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(terms[static_cast<size_t>(d)].SharedDigits, 7u);
}

TEST(Sharing, NothingSharedWhenNoKeyRepeats) {
    const auto terms = Share({1, 2, 1});
    EXPECT_EQ(terms.size(), 3u);
    const auto distinct = Share({3, 5});
    EXPECT_EQ(distinct.size(), 2u);
}

TEST(Sharing, EnumerationRecordsKeysLongestFirst) {
    std::vector<Term> terms(1);
    terms[0].Digits = Bytes({0x01, 0x02, 0x00}); // +2^5 +2^3 +2^0
    PatternSharing sharing(terms);
    sharing.EnumeratePatterns(0);
    const auto list = sharing.CandidatesInOrder();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].first, Bytes({0x01, 0x02}));
    EXPECT_EQ(list[1].first, Bytes({0x02})); // mask 011
    EXPECT_EQ(list[2].first, Bytes({0x04})); // mask 101
    EXPECT_EQ(list[3].first, Bytes({0x01})); // mask 110
}

TEST(Sharing, OverlappingOccurrencesInOneTermAreNotBothRecorded) {
    // 21 = +16 +4 +1: the key 01 (two digits two apart) occurs at {1,4} and {4,16},
    // which share a digit; only the first is recorded.
    std::vector<Term> terms(1);
    terms[0].Digits = RecodeCoefficient(21);
    PatternSharing sharing(terms);
    sharing.EnumeratePatterns(0);
    for (const auto& [key, count] : sharing.CandidatesInOrder()) EXPECT_EQ(count, 1) << key.size();
}

TEST(Sharing, VeryLongTermsFinishQuickly) {
    std::vector<Term> terms(2);
    terms[0].Digits = RecodeCoefficient(0x5555555555555555);
    terms[1].Digits = RecodeCoefficient(0x5555555555555555);
    terms[1].Index = 1;
    PatternSharing sharing(terms);
    sharing.EnumeratePatterns(0);
    sharing.EnumeratePatterns(1);
    sharing.SelectSharedTerms();
    EXPECT_GT(terms.size(), 2u);
}

// A symmetric list repeats every digit string, and its shared terms add half as many
// patterns again as its taps have: they must fit in the reserve made at the start, as
// outgrowing it would copy the occurrence arrays at their largest. Most of them replace
// occurrences that the whole coefficients they share leave dead, so the arrays hold
// hardly more than the enumeration filled (dead ones are dropped once they are a
// sixth; a term of 16 digits brings 2^16 occurrences at most).
TEST(Sharing, SymmetricListsStayWithinTheOccurrenceReserve) {
    std::mt19937_64 rng(4096);
    std::vector<int64_t> half(2048);
    for (int64_t& c : half) c = static_cast<int64_t>(rng() % (1u << 24)) - (1 << 23);
    std::vector<Term> terms;
    for (size_t d = 0; d < 2 * half.size(); ++d) {
        Term t;
        t.Digits = RecodeCoefficient(half[std::min(d, 2 * half.size() - 1 - d)]);
        t.Index = static_cast<int32_t>(d);
        terms.push_back(t);
    }
    PatternSharing sharing(terms);
    const size_t reserved = sharing.OccurrenceCapacity();
    for (size_t d = 0; d < 2 * half.size(); ++d) sharing.EnumeratePatterns(static_cast<int32_t>(d));
    const size_t enumerated = sharing.OccurrencesHeld();
    sharing.SelectSharedTerms();
    EXPECT_GT(terms.size(), 2 * half.size() + half.size() / 2);
    EXPECT_EQ(sharing.OccurrenceCapacity(), reserved);
    EXPECT_LE(sharing.OccurrencesHeld(), enumerated + enumerated / 6 + 65536);
}

// The taps a term touches, in ascending order whatever their number and range: short
// lists, lists over one radix digit and over three.
TEST(SortTaps, AscendingForEveryLengthAndRange) {
    std::mt19937_64 rng(5);
    for (const auto& [count, range] : {std::pair<size_t, int32_t>{0, 10},
                                       {1, 10},
                                       {256, 300},
                                       {257, 300},
                                       {3000, 2048},
                                       {5000, 100000},
                                       {20000, 1 << 30}}) {
        std::vector<int32_t> taps;
        if (static_cast<size_t>(range) <= 2 * count + 100) {
            taps.resize(static_cast<size_t>(range));
            std::iota(taps.begin(), taps.end(), 0);
            std::shuffle(taps.begin(), taps.end(), rng);
            taps.resize(count);
        } else {
            for (size_t i = 0; i < count; ++i)
                taps.push_back(static_cast<int32_t>(rng() % static_cast<uint64_t>(range)));
            std::sort(taps.begin(), taps.end());
            taps.erase(std::unique(taps.begin(), taps.end()), taps.end());
            std::shuffle(taps.begin(), taps.end(), rng);
        }
        std::vector<int32_t> expected = taps;
        std::sort(expected.begin(), expected.end());
        SortTaps(taps, static_cast<size_t>(range));
        EXPECT_EQ(taps, expected) << count << " of " << range;
    }
}
