/*
 * Checks PatternSharing, which takes terms of recoded coefficients through EnumeratePatterns for
 * each term, then SelectSharedTerms, and optionally OrientSharedTerms, given the number of
 * original terms. Shared terms are appended to the caller's vector, Index set to their position,
 * and each records its users in Uses and marks the digits it covers in their SharedDigits. Small
 * fixed lists pin down the shape of the result; ReferenceSharing reruns the selection naively so
 * that random lists can be compared term by term; a large list bounds the occurrences held at
 * once; and SortTaps is checked against std::sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <numeric>
#include <random>

#include "synth/recoding.h"
#include "synth/sharing.h"
#include "synth/tap_sort.h"

using namespace corvane;

namespace {

// Runs the whole sequence in order; shared terms come after the original ones in the returned
// vector.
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

// SharedDigits 3 is the mask of digits 0 and 1, both digits of 5, in each user.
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
    // 14 is 7 shifted one place, so its occurrence sits one position higher.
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
    // 3 = 4 - 1 shares nothing with -5, so none of its digits are marked.
    EXPECT_EQ(terms[2].SharedDigits, 0u);
}

TEST(Sharing, LongestPatternWinsWhateverTheCounts) {
    // 11 = +8 +4 -1: three digits, the full pattern occurs three times.
    const auto terms = Share({11, 11, 11});
    ASSERT_EQ(terms.size(), 4u);
    EXPECT_EQ(terms[3].Digits.size(), 3u);
    EXPECT_EQ(terms[3].Uses.size(), 3u);
    // Mask 7: all three digits of each 11 are covered by the shared term.
    for (int d = 0; d < 3; ++d) EXPECT_EQ(terms[static_cast<size_t>(d)].SharedDigits, 7u);
}

TEST(Sharing, NothingSharedWhenNoKeyRepeats) {
    // Single-digit terms have no pattern of two or more digits, and 3 = 4 - 1 and 5 = 4 + 1 give
    // keys that differ in sign, so neither list repeats a key.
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
    // Three digits give masks 011, 101, 110 and 111; the full mask's key has two bytes and comes
    // first, then the one-byte keys in ascending mask order.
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
    // Every recorded key was recorded once for this single term.
    for (const auto& [key, count] : sharing.CandidatesInOrder()) EXPECT_EQ(count, 1) << key.size();
}

// Each term has 32 digits, so enumerating every subset would mean about 2^32 masks per term; the
// test also checks that something is shared.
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

// Same start as Share without running sharing, so the reference and PatternSharing get identical,
// independent inputs.
std::vector<Term> TermsOf(const std::vector<int64_t>& coefficients) {
    std::vector<Term> terms;
    for (size_t d = 0; d < coefficients.size(); ++d) {
        Term t;
        t.Digits = RecodeCoefficient(coefficients[d]);
        t.Index = static_cast<int32_t>(d);
        terms.push_back(t);
    }
    return terms;
}

// The selection as stated, done the slow way: every pattern of every term recorded at
// once (a mask overlapping one the term already recorded for the same key is not), then
// repeatedly: the longest key found at least twice, most live occurrences, earliest
// created; candidates used at most once of that length or longer leave the list; the
// winner's live occurrences, newest first, are taken and kill the overlapping
// occurrences in their terms; the new shared term records its own patterns.
class ReferenceSharing {
  public:
    // All terms are recorded up front, so every occurrence exists at once, unlike in
    // PatternSharing.
    explicit ReferenceSharing(std::vector<Term>& terms) : terms_(terms) {
        for (size_t t = 0; t < terms_.size(); ++t) RecordTerm(static_cast<int>(t));
    }

    // Each round makes one shared term; the loop ends when no listed key occurs twice.
    void Select() {
        for (;;) {
            size_t best = 0;
            for (const Cand& c : cands_)
                if (c.InList && c.Count >= 2) best = std::max(best, c.Key.size());
            if (best == 0) return;
            // A candidate with at most one occurrence at the winning length or above leaves the
            // list for good; a later record of its key makes a new candidate.
            for (Cand& c : cands_)
                if (c.InList && c.Count <= 1 && c.Key.size() >= best) c.InList = false;
            int winner = -1;
            for (size_t id = 0; id < cands_.size(); ++id) {
                const Cand& c = cands_[id];
                if (!c.InList || c.Key.size() != best) continue;
                // Strict greater-than keeps the lowest id on a tie, which is the earliest created
                // candidate.
                if (winner < 0 || c.Count > cands_[static_cast<size_t>(winner)].Count)
                    winner = static_cast<int>(id);
            }
            Cand& w = cands_[static_cast<size_t>(winner)];
            w.InList = false;
            Term shared;
            shared.Digits = w.Key;
            shared.Index = static_cast<int32_t>(terms_.size());
            // Above any digit position, since positions never exceed 63.
            int minPos = 64;
            // Newest occurrence first, the order that Uses are expected in.
            for (auto it = w.Occurrences.rbegin(); it != w.Occurrences.rend(); ++it) {
                Occ& occ = occs_[static_cast<size_t>(*it)];
                if (occ.Dead) continue;
                Term& user = terms_[static_cast<size_t>(occ.Term)];
                user.SharedDigits |= occ.Mask;
                const OccurrencePlace place = OccurrencePosition(user, occ.Mask);
                // The first use taken, the newest occurrence, sets the shared term's sign.
                if (shared.Uses.empty()) shared.Negated = place.Negative;
                minPos = std::min(minPos, place.Position);
                // Kills every live occurrence of a still-listed candidate in the same term that
                // shares a digit with the taken one; occurrences of unlisted candidates, including
                // the winner's, are left as they are.
                for (Occ& other : occs_) {
                    if (other.Term != occ.Term || other.Dead || (other.Mask & occ.Mask) == 0)
                        continue;
                    Cand& c = cands_[static_cast<size_t>(other.Cand)];
                    if (!c.InList) continue;
                    other.Dead = true;
                    --c.Count;
                }
                shared.Uses.push_back({occ.Term, occ.Mask});
            }
            // The lowest position of any use becomes the final character of the shared term's
            // digit string.
            shared.Digits.push_back(static_cast<char>(minPos));
            terms_.push_back(shared);
            // The new term's own patterns become candidates, so shared terms can be shared in
            // turn.
            RecordTerm(static_cast<int>(terms_.size()) - 1);
        }
    }

  private:
    // Mask bit k selects the term's k-th digit counted from the least significant.
    struct Occ {
        int Term = 0, Cand = 0;
        uint64_t Mask = 0;
        bool Dead = false;
    };
    struct Cand {
        std::string Key;
        std::vector<int> Occurrences;
        int Count = 0;
        bool InList = true;
    };

    // pos and negative are indexed from the least significant digit, which is the last character
    // of the string.
    void RecordTerm(int t) {
        const std::string& digits = terms_[static_cast<size_t>(t)].Digits;
        const int length = static_cast<int>(digits.size());
        std::vector<int> pos(static_cast<size_t>(length));
        std::vector<bool> negative(static_cast<size_t>(length));
        int p = -1;
        for (int k = 0; k < length; ++k) {
            const char ch = digits[static_cast<size_t>(length - 1 - k)];
            p += DigitGap(ch) + 1;
            pos[static_cast<size_t>(k)] = p;
            negative[static_cast<size_t>(k)] = DigitNegative(ch);
        }
        std::vector<uint64_t> masks;
        // Up to kFullEnumerationDigits digits, every mask of two or more digits, in ascending
        // order: 3 digits give 3, 5, 6, 7. Longer terms get only pairs and triples; c == b adds no
        // third bit, which yields each pair once, and the sort restores ascending order.
        if (length <= kFullEnumerationDigits) {
            for (uint64_t m = 1; m < (uint64_t{1} << length); ++m)
                if (std::popcount(m) >= 2) masks.push_back(m);
        } else {
            for (int a = 0; a < length; ++a)
                for (int b = a + 1; b < length; ++b)
                    for (int c = b; c < length; ++c)
                        masks.push_back((uint64_t{1} << a) | (uint64_t{1} << b) |
                                        (c > b ? uint64_t{1} << c : 0));
            std::sort(masks.begin(), masks.end());
        }
        for (uint64_t mask : masks) {
            std::vector<int> selected;
            for (int k = 0; k < length; ++k)
                if ((mask >> k) & 1u) selected.push_back(k);
            // Signs are taken relative to the lowest selected digit: a byte gets 0x40 when its
            // digit's sign differs, so a pattern and its negation give one key.
            const auto lowest = static_cast<size_t>(selected[0]);
            std::string key;
            // From the highest selected digit down, each byte holds the gap between consecutive
            // selected positions minus one. For 01 02 00 (positions 0, 3, 5), the full mask gives
            // 5-3-1 = 1 and 3-0-1 = 2, which is the key 01 02.
            for (size_t i = selected.size() - 1; i >= 1; --i) {
                const auto u = static_cast<size_t>(selected[i]);
                const auto l = static_cast<size_t>(selected[i - 1]);
                key.push_back(static_cast<char>((negative[u] != negative[lowest] ? 0x40 : 0) |
                                                (pos[u] - pos[l] - 1)));
            }
            auto found = byKey_.find(key);
            // A listed candidate takes the occurrence unless the same term already has an
            // overlapping occurrence of this key; an unlisted key gets a fresh candidate, and
            // insert_or_assign points the key at it.
            if (found != byKey_.end() && cands_[static_cast<size_t>(found->second)].InList) {
                bool overlaps = false;
                for (int o : cands_[static_cast<size_t>(found->second)].Occurrences) {
                    const Occ& occ = occs_[static_cast<size_t>(o)];
                    overlaps |= occ.Term == t && (occ.Mask & mask) != 0;
                }
                if (overlaps) continue;
            } else {
                cands_.push_back({key, {}, 0, true});
                found = byKey_.insert_or_assign(key, static_cast<int>(cands_.size()) - 1).first;
            }
            Cand& c = cands_[static_cast<size_t>(found->second)];
            c.Occurrences.push_back(static_cast<int>(occs_.size()));
            ++c.Count;
            occs_.push_back({t, found->second, mask, false});
        }
    }

    // The caller's vector, which grows as shared terms are appended.
    std::vector<Term>& terms_;
    std::vector<Occ> occs_;
    std::vector<Cand> cands_;
    std::map<std::string, int> byKey_;
};

// Random, symmetric and repetitive lists of several widths, and coefficients of more
// than 16 signed digits: the same shared terms, uses and digits taken as the reference.
TEST(Sharing, SameSharedTermsAsTheSelectionDoneTheSlowWay) {
    std::mt19937_64 rng(28);
    struct Case {
        int Taps, Bits;
        bool Symmetric;
    };
    for (const Case c : {Case{40, 12, false}, Case{60, 10, false}, Case{30, 16, true},
                         Case{80, 6, false}, Case{25, 20, false}, Case{8, 40, false}}) {
        for (int round = 0; round < 3; ++round) {
            std::vector<int64_t> list(static_cast<size_t>(c.Taps));
            const int64_t span = int64_t{1} << (c.Bits - 1);
            for (int64_t& v : list) v = static_cast<int64_t>(rng() % uint64_t(2 * span)) - span;
            if (c.Symmetric)
                for (size_t i = 0; i < list.size() / 2; ++i) list[list.size() - 1 - i] = list[i];
            // Two taps get 0x5555555555, whose 20 digits take the pair-and-triple path.
            if (c.Bits == 40) list[3] = list[7] = 0x5555555555; // 20 digits
            std::vector<Term> expected = TermsOf(list);
            ReferenceSharing reference(expected);
            reference.Select();
            std::vector<Term> terms = TermsOf(list);
            PatternSharing sharing(terms);
            for (size_t d = 0; d < list.size(); ++d)
                sharing.EnumeratePatterns(static_cast<int32_t>(d));
            // OrientSharedTerms is not called on either side, so Negated comes from selection
            // alone.
            sharing.SelectSharedTerms();
            ASSERT_EQ(terms.size(), expected.size()) << c.Taps << " taps, " << c.Bits << " bits";
            for (size_t t = 0; t < terms.size(); ++t) {
                SCOPED_TRACE(::testing::Message()
                             << c.Taps << " taps, " << c.Bits << " bits, term " << t);
                EXPECT_EQ(terms[t].Digits, expected[t].Digits);
                EXPECT_EQ(terms[t].SharedDigits, expected[t].SharedDigits);
                EXPECT_EQ(terms[t].Negated, expected[t].Negated);
                ASSERT_EQ(terms[t].Uses.size(), expected[t].Uses.size());
                for (size_t u = 0; u < terms[t].Uses.size(); ++u) {
                    EXPECT_EQ(terms[t].Uses[u].Term, expected[t].Uses[u].Term);
                    EXPECT_EQ(terms[t].Uses[u].Mask, expected[t].Uses[u].Mask);
                }
            }
        }
    }
}

// Memory follows the patterns still free at one key length, not all patterns: for a
// random and a symmetric list of 24-bit taps (about 400 patterns a tap) the occurrences
// held at once stay a small part of the patterns the terms have.
TEST(Sharing, OccurrencesHeldStayASmallPartOfAllPatterns) {
    std::mt19937_64 rng(4096);
    for (const bool symmetric : {false, true}) {
        std::vector<int64_t> list(4096);
        // rng() % 2^24 minus 2^23 spans the signed 24-bit range.
        for (int64_t& c : list) c = static_cast<int64_t>(rng() % (1u << 24)) - (1 << 23);
        if (symmetric)
            for (size_t i = 0; i < list.size() / 2; ++i) list[list.size() - 1 - i] = list[i];
        std::vector<Term> terms = TermsOf(list);
        PatternSharing sharing(terms);
        for (size_t d = 0; d < list.size(); ++d) sharing.EnumeratePatterns(static_cast<int32_t>(d));
        sharing.SelectSharedTerms();
        // At least a quarter as many shared terms as taps must be made, so that the bound below is
        // not met by sharing little.
        EXPECT_GT(terms.size(), list.size() + list.size() / 4);
        uint64_t patterns = 0;
        for (const Term& t : terms)
            patterns += (uint64_t{1} << t.Digits.size()) - 1 - t.Digits.size();
        EXPECT_LE(sharing.OccurrencesHeld(), patterns / 16) << "symmetric " << symmetric;
    }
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
        // Dense ranges draw distinct values by shuffling 0..range-1 and keeping `count`; sparse
        // ranges draw at random and drop duplicates, so the list can come out shorter than
        // `count`.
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
        // The range is passed as a bound on the values; the result must equal std::sort's.
        SortTaps(taps, static_cast<size_t>(range));
        EXPECT_EQ(taps, expected) << count << " of " << range;
    }
}
