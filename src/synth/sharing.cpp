#include "synth/sharing.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "synth/recoding.h"

namespace corvane {

OccurrencePlace OccurrencePosition(const Term& term, uint64_t mask) {
    const int lowest = std::countr_zero(mask);
    OccurrencePlace place;
    place.Position = DigitPositionFromEnd(term.Digits, lowest);
    const char ch = term.Digits[term.Digits.size() - 1 - static_cast<size_t>(lowest)];
    place.Negative = DigitNegative(ch) != term.Negated;
    return place;
}

namespace {

// Marks an occurrence removed because a taken pattern overlapped it. Masks never
// reach bit 63: a 64-bit coefficient has at most 33 signed digits.
constexpr uint64_t kDeadOccurrence = uint64_t{1} << 63;

// The masks a term of `length` digits records at most.
uint64_t MaskCount(size_t length) {
    if (length < 2) return 0;
    if (length <= static_cast<size_t>(kFullEnumerationDigits)) return (uint64_t{1} << length) - 1;
    return length * length * length / 6 + length * length;
}

// The longest key a term of `length` digits gives.
int LongestKey(size_t length) {
    if (length < 2) return 0;
    if (length <= static_cast<size_t>(kFullEnumerationDigits)) return static_cast<int>(length) - 1;
    return 2; // pairs and triples only
}

} // namespace

// The masks of a number of digits of one term in increasing order, and their keys:
// a character per selected digit above the lowest, the most significant first (byte 0
// up), from the gap to the selected digit below it and its sign relative to the
// lowest. Increasing order picks the top digit first, then the next one below it, and
// so on, so each level adds one character to the key of the levels above.
struct PatternSharing::KeyWalk {
    const int* Position;
    const uint8_t* Sign;
    int Characters;
    uint64_t FlipLow, FlipHigh; // bit 6 of every character: flipped for a negative lowest
    uint64_t* Masks;
    PackedKey* Keys;
    size_t Count;

    // Adds the digit below `upper` (and those below it) to a selection whose
    // characters so far are `placed`.
    void Below(int placed, int upper, uint64_t mask, uint64_t low, uint64_t high) {
        const int left = Characters - placed; // digits still to select
        const auto u = static_cast<size_t>(upper);
        for (int lower = left - 1; lower < upper; ++lower) {
            const auto ch = static_cast<uint64_t>(
                Sign[u] | (Position[u] - Position[static_cast<size_t>(lower)] - 1));
            uint64_t l = low, h = high;
            if (placed < 8) {
                l |= ch << (8 * placed);
            } else {
                h |= ch << (8 * (placed - 8));
            }
            const uint64_t m = mask | uint64_t{1} << lower;
            if (left > 1) {
                Below(placed + 1, lower, m, l, h);
                continue;
            }
            if (Sign[static_cast<size_t>(lower)] != 0) {
                l ^= FlipLow;
                h ^= FlipHigh;
            }
            Masks[Count] = m;
            Keys[Count].Low = l;
            Keys[Count].High = h | static_cast<uint64_t>(Characters) << 56;
            ++Count;
        }
    }
};

PatternSharing::PatternSharing(std::vector<Term>& terms, CancelToken cancel)
    : terms_(terms), cancel_(cancel) {
    prototypeOf_.reserve(terms_.size() * 2 + 1);
    repeated_.reserve(terms_.size() * 2 + 1);
}

uint32_t PatternSharing::HashOf(const PackedKey& key) {
    uint64_t h = key.Low * 0x9E3779B97F4A7C15ull ^ (key.High + 0x632BE59BD9B4E019ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<uint32_t>(h >> 32);
}

std::string PatternSharing::Unpack(const PackedKey& key) {
    std::string out(Length(key), '\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t word = i < 8 ? key.Low : key.High;
        out[i] = static_cast<char>((word >> (8 * (i % 8))) & 0xFF);
    }
    return out;
}

void PatternSharing::KeyIndex::Reset(size_t keys) {
    size_t size = 1024;
    while (size < 2 * keys) size *= 2;
    if (size == slots_.size()) {
        std::fill(slots_.begin(), slots_.end(), Slot{});
    } else {
        slots_ = LargeArray<Slot>(size);
    }
    used_ = 0;
}

void PatternSharing::KeyIndex::Release() {
    slots_ = LargeArray<Slot>();
    used_ = 0;
}

size_t PatternSharing::KeyIndex::Probe(const PackedKey& key, uint32_t hash,
                                       const LargeArray<Candidate>& candidates) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.Id < 0) return i;
        if (slot.Hash == hash && candidates[static_cast<size_t>(slot.Id)].Key == key) return i;
    }
}

void PatternSharing::KeyIndex::Set(size_t slot, uint32_t hash, int32_t id) {
    if (slots_[slot].Id < 0) ++used_;
    slots_[slot] = {id, hash};
    if (used_ * 2 > slots_.size()) Grow();
}

void PatternSharing::KeyIndex::Grow() {
    LargeArray<Slot> old = std::move(slots_);
    slots_ = LargeArray<Slot>(old.size() * 2);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.Id < 0) continue;
        size_t i = slot.Hash & mask;
        while (slots_[i].Id >= 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

// Each use count has a heap of the candidates that reached it, earliest created on
// top. Use counts only go down while a length is selected from, so a candidate enters
// each heap at most once; an entry whose candidate has left the list or the count is
// dropped when it comes to the top.
void PatternSharing::BucketInsert(int32_t id) {
    const int32_t count = candidates_[static_cast<size_t>(id)].UseCount;
    if (count < 2) return;
    if (buckets_.size() <= static_cast<size_t>(count))
        buckets_.resize(static_cast<size_t>(count) + 1);
    auto& heap = buckets_[static_cast<size_t>(count)];
    heap.push_back(id);
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
    topCount_ = std::max(topCount_, count);
}

// The candidate with the most uses (at least two), the earliest created among equals;
// -1 when there is none.
int32_t PatternSharing::Top() {
    for (; topCount_ >= 2; --topCount_) {
        auto& heap = buckets_[static_cast<size_t>(topCount_)];
        while (!heap.empty()) {
            const Candidate& cand = candidates_[static_cast<size_t>(heap.front())];
            if (cand.InList && cand.UseCount == topCount_) return heap.front();
            std::pop_heap(heap.begin(), heap.end(), std::greater<>());
            heap.pop_back();
        }
    }
    return -1;
}

void PatternSharing::Register(int32_t term) {
    cancel_.Poll(static_cast<uint64_t>(term));
    const std::string& digits = terms_[static_cast<size_t>(term)].Digits;
    int32_t prototype = term;
    if (digits.size() >= 2 && digits.size() <= static_cast<size_t>(kFullEnumerationDigits)) {
        const auto [known, fresh] = prototypes_.try_emplace(digits, term);
        if (!fresh) {
            prototype = known->second;
            repeated_[static_cast<size_t>(prototype)] = 1;
        }
    }
    prototypeOf_.push_back(prototype);
    repeated_.push_back(0);
    workTotal_ += MaskCount(digits.size());
}

void PatternSharing::EnumeratePatterns(int32_t termIndex) {
    cancel_.Check();
    if (termIndex < registered_) throw SynthesisError("terms enumerated out of order");
    // A term skipped here records nothing, as if it had no digits.
    while (registered_ < termIndex) {
        prototypeOf_.push_back(-1);
        repeated_.push_back(0);
        ++registered_;
    }
    Register(termIndex);
    ++registered_;
}

void PatternSharing::ReportProgress() {
    const double total = static_cast<double>(std::max<uint64_t>(workTotal_, 1));
    cancel_.Report(RunPhase::Sharing, static_cast<double>(enumerated_) / total);
}

// Records an occurrence of `key` at `mask` in `term`: a new key makes a new candidate;
// a mask overlapping one that the term already recorded for the key is not recorded.
// A recorded occurrence is kept when it lies on digits still free in the term.
void PatternSharing::Record(int32_t term, uint64_t mask, const PackedKey& key, uint32_t hash,
                            bool keep) {
    const size_t slot = byKey_.Probe(key, hash, candidates_);
    int32_t id = byKey_.IdAt(slot);
    if (id < 0) {
        id = static_cast<int32_t>(candidates_.size());
        Candidate cand;
        cand.Key = key;
        cand.LastTerm = term;
        cand.Recorded = mask;
        candidates_.push_back(cand);
        byKey_.Set(slot, hash, id);
    } else {
        Candidate& cand = candidates_[static_cast<size_t>(id)];
        if (cand.LastTerm != term) {
            cand.LastTerm = term;
            cand.Recorded = mask;
        } else {
            if ((cand.Recorded & mask) != 0) return;
            cand.Recorded |= mask;
        }
    }
    if (keep) {
        replayMask_.push_back(mask);
        replayCandidate_.push_back(id);
    }
    if ((mask & terms_[static_cast<size_t>(term)].SharedDigits) != 0) return;
    if (occMask_.size() >= static_cast<size_t>(INT32_MAX)) {
        throw SynthesisError("too many digit patterns to share");
    }
    occMask_.push_back(mask);
    occCandidate_.push_back(id);
    occTerm_.push_back(term);
    ++candidates_[static_cast<size_t>(id)].UseCount;
}

// Records the patterns of `digits` digits (keys of `digits` - 1 characters) of one
// term, masks in increasing order.
void PatternSharing::EnumerateTerm(int32_t termIndex, int digits) {
    const auto t = static_cast<size_t>(termIndex);
    const int32_t prototype = prototypeOf_[t];
    if (prototype < 0) return;
    const Term& term = terms_[t];
    const int length = static_cast<int>(term.Digits.size());
    if (LongestKey(static_cast<size_t>(length)) < digits - 1) return;

    if (prototype != termIndex) {
        // The masks and keys of the earlier term with these digits, none of them new to
        // the candidates: only whether each lies on free digits differs.
        const auto [begin, end] = replaySpan_[static_cast<size_t>(prototype)];
        enumerated_ += end - begin;
        for (uint32_t i = begin; i < end; ++i) {
            const uint64_t mask = replayMask_[i];
            if ((mask & term.SharedDigits) != 0) continue;
            const int32_t id = replayCandidate_[i];
            if (occMask_.size() >= static_cast<size_t>(INT32_MAX)) {
                throw SynthesisError("too many digit patterns to share");
            }
            occMask_.push_back(mask);
            occCandidate_.push_back(id);
            occTerm_.push_back(termIndex);
            ++candidates_[static_cast<size_t>(id)].UseCount;
        }
        return;
    }

    // Position (counted from the term's least significant digit) and sign of every
    // digit, least significant first.
    std::array<int, 64> position{};
    std::array<uint8_t, 64> sign{};
    {
        int pos = -1;
        for (int k = 0; k < length && k < 64; ++k) {
            const auto ch = static_cast<uint8_t>(term.Digits[static_cast<size_t>(length - 1 - k)]);
            pos += (ch & kGapMask) + 1;
            position[static_cast<size_t>(k)] = pos;
            sign[static_cast<size_t>(k)] = ch & kNegativeDigit;
        }
    }
    // Every mask of `digits` digits in increasing order, with its key (see KeyWalk).
    uint64_t count = 1; // C(length, digits)
    for (int i = 0; i < digits; ++i)
        count = count * static_cast<uint64_t>(length - i) / static_cast<uint64_t>(i + 1);
    masks_.resize(count);
    keys_.resize(count);
    KeyWalk walk{position.data(), sign.data(), digits - 1, 0, 0, masks_.data(), keys_.data(), 0};
    for (int i = 0; i < walk.Characters; ++i) {
        if (i < 8) {
            walk.FlipLow |= uint64_t{kNegativeDigit} << (8 * i);
        } else {
            walk.FlipHigh |= uint64_t{kNegativeDigit} << (8 * (i - 8));
        }
    }
    for (int top = digits - 1; top < length; ++top) walk.Below(0, top, uint64_t{1} << top, 0, 0);
    const size_t n = walk.Count;
    hashes_.resize(n);
    for (size_t i = 0; i < n; ++i) hashes_[i] = HashOf(keys_[i]);
    enumerated_ += n;

    const bool keep = repeated_[t] != 0;
    const auto replayBegin = static_cast<uint32_t>(replayMask_.size());
    // The index and the candidates are far larger than the caches: fetch the slot of a
    // key well ahead of its lookup, and the candidate it holds a little later.
    constexpr size_t kSlotAhead = 16, kCandidateAhead = 8;
    for (size_t i = 0; i < n; ++i) {
        if ((i & 0xFF) == 0xFF) cancel_.Check();
        if (i + kSlotAhead < n) byKey_.Prefetch(hashes_[i + kSlotAhead]);
        if (i + kCandidateAhead < n) {
            const int32_t id = byKey_.IdAtHome(hashes_[i + kCandidateAhead]);
            if (id >= 0) __builtin_prefetch(&candidates_[static_cast<size_t>(id)]);
        }
        Record(termIndex, masks_[i], keys_[i], hashes_[i], keep);
    }
    if (keep) {
        if (replayMask_.size() > UINT32_MAX)
            throw SynthesisError("too many digit patterns to share");
        replaySpan_[t] = {replayBegin, static_cast<uint32_t>(replayMask_.size())};
    }
}

// Enumerates the patterns of keys of `length` characters of every term there is. For
// the selection, keeps only the candidates found at least twice (the others would
// never be taken) and their occurrences, and lays out each one's occurrences newest
// first.
void PatternSharing::CollectLength(int length, bool forSelection) {
    const size_t termCount = terms_.size();
    const size_t previous = candidates_.size();
    candidates_.clear();
    occMask_.clear();
    occCandidate_.clear();
    occTerm_.clear();
    replayMask_.clear();
    replayCandidate_.clear();
    replaySpan_.assign(termCount, {0, 0});
    buckets_.clear();
    topCount_ = 0;
    byKey_.Reset(std::max<size_t>(previous, size_t{1} << 16));
    for (size_t t = 0; t < termCount; ++t) {
        if ((t & 0xF) == 0) ReportProgress();
        EnumerateTerm(static_cast<int32_t>(t), length + 1);
    }
    occHigh_ = std::max(occHigh_, occMask_.size());
    if (!forSelection) return;

    for (size_t id = 0; id < candidates_.size(); ++id) {
        cancel_.Poll(id);
        Candidate& cand = candidates_[id];
        if (cand.UseCount < 2) continue;
        cand.InList = true;
        BucketInsert(static_cast<int32_t>(id));
    }
    // The occurrences of the candidates in the list, in the same order.
    termStart_.assign(termCount + 1, 0);
    size_t to = 0;
    for (size_t o = 0; o < occMask_.size(); ++o) {
        cancel_.Poll(o);
        const int32_t id = occCandidate_[o];
        if (!candidates_[static_cast<size_t>(id)].InList) continue;
        occMask_[to] = occMask_[o];
        occCandidate_[to] = id;
        occTerm_[to] = occTerm_[o];
        ++termStart_[static_cast<size_t>(occTerm_[o]) + 1];
        ++to;
    }
    occMask_.resize(to);
    occCandidate_.resize(to);
    occTerm_.resize(to);
    for (size_t t = 0; t < termCount; ++t) termStart_[t + 1] += termStart_[t];
    runStart_.assign(candidates_.size() + 1, 0);
    for (size_t o = 0; o < to; ++o) ++runStart_[static_cast<size_t>(occCandidate_[o]) + 1];
    for (size_t id = 0; id < candidates_.size(); ++id) runStart_[id + 1] += runStart_[id];
    std::vector<int32_t> fill(runStart_.begin(), runStart_.end() - 1);
    runs_.resize(to);
    for (size_t o = to; o-- > 0;) {
        cancel_.Poll(o);
        runs_[static_cast<size_t>(fill[static_cast<size_t>(occCandidate_[o])]++)] =
            static_cast<int32_t>(o);
    }
}

void PatternSharing::RemoveOverlapping(int32_t term, uint64_t mask) {
    const auto t = static_cast<size_t>(term);
    const auto begin = static_cast<size_t>(termStart_[t]);
    const auto end = static_cast<size_t>(termStart_[t + 1]);
    for (size_t i = begin; i < end; ++i) {
        const uint64_t m = occMask_[i];
        if ((m & mask) == 0 || (m & kDeadOccurrence) != 0) continue;
        const int32_t id = occCandidate_[i];
        Candidate& cand = candidates_[static_cast<size_t>(id)];
        if (!cand.InList) continue;
        occMask_[i] = m | kDeadOccurrence;
        --cand.UseCount;
        BucketInsert(id);
    }
}

void PatternSharing::SelectSharedTerms() {
    int longest = 0;
    for (int32_t t = 0; t < registered_; ++t) {
        if (prototypeOf_[static_cast<size_t>(t)] < 0) continue;
        longest = std::max(longest, LongestKey(terms_[static_cast<size_t>(t)].Digits.size()));
    }
    for (int length = longest; length >= 1; --length) {
        CollectLength(length, true);
        for (;;) {
            ReportProgress();
            const int32_t winner = Top();
            if (winner < 0) break;
            candidates_[static_cast<size_t>(winner)].InList = false;

            Term shared;
            shared.Digits = Unpack(candidates_[static_cast<size_t>(winner)].Key);
            shared.Index = static_cast<int32_t>(terms_.size());
            int minPos = 64;
            bool first = true;
            const auto begin = static_cast<size_t>(runStart_[static_cast<size_t>(winner)]);
            const auto end = static_cast<size_t>(runStart_[static_cast<size_t>(winner) + 1]);
            constexpr size_t kAhead = 16;
            for (size_t i = begin; i < end; ++i) {
                if (i + kAhead < end) {
                    const auto ahead = static_cast<size_t>(runs_[i + kAhead]);
                    __builtin_prefetch(&occMask_[ahead]);
                    __builtin_prefetch(&terms_[static_cast<size_t>(occTerm_[ahead])]);
                }
                const auto o = static_cast<size_t>(runs_[i]);
                const uint64_t mask = occMask_[o];
                if ((mask & kDeadOccurrence) != 0) continue;
                const int32_t userIndex = occTerm_[o];
                Term& user = terms_[static_cast<size_t>(userIndex)];
                user.SharedDigits |= mask;
                const OccurrencePlace place = OccurrencePosition(user, mask);
                if (first) {
                    shared.Negated = place.Negative;
                    first = false;
                }
                minPos = std::min(minPos, place.Position);
                RemoveOverlapping(userIndex, mask);
                shared.Uses.push_back({userIndex, mask});
            }
            shared.Digits.push_back(static_cast<char>(minPos));
            terms_.push_back(std::move(shared));
            Register(registered_++);
        }
    }
    // Nothing of this is read again.
    candidates_ = LargeArray<Candidate>();
    occMask_ = LargeArray<uint64_t>();
    occCandidate_ = LargeArray<int32_t>();
    occTerm_ = LargeArray<int32_t>();
    byKey_.Release();
    termStart_ = {};
    runStart_ = {};
    runs_ = {};
    replaySpan_ = {};
    replayMask_ = {};
    replayCandidate_ = {};
    buckets_ = {};
    prototypes_ = {};
}

void PatternSharing::OrientSharedTerms(int32_t taps) {
    const auto count = static_cast<int32_t>(terms_.size());
    // For each shared term, the newer shared terms that use it.
    std::vector<std::vector<std::pair<int32_t, uint64_t>>> usedBy(terms_.size());
    for (int32_t p = taps; p < count; ++p) {
        for (const TermUse& use : terms_[static_cast<size_t>(p)].Uses) {
            if (use.Term >= taps) usedBy[static_cast<size_t>(use.Term)].push_back({p, use.Mask});
        }
    }
    for (int32_t t = count - 1; t >= taps; --t) {
        Term& term = terms_[static_cast<size_t>(t)];
        int64_t neg = 0, pos = 0;
        for (const auto& [p, mask] : usedBy[static_cast<size_t>(t)]) {
            const bool sigmaPositive = !OccurrencePosition(term, mask).Negative;
            if (sigmaPositive == terms_[static_cast<size_t>(p)].Negated) {
                ++neg;
            } else {
                ++pos;
            }
        }
        const int length = static_cast<int>(term.Digits.size());
        for (int k = 0; k < length; ++k) {
            if (k < 64 && ((term.SharedDigits >> k) & 1u) != 0) continue;
            const bool positive = !DigitNegative(term.Digits[static_cast<size_t>(length - 1 - k)]);
            if (positive == term.Negated) {
                ++neg;
            } else {
                ++pos;
            }
        }
        if (neg > pos) term.Negated = !term.Negated;
    }
}

std::vector<std::pair<std::string, int32_t>> PatternSharing::CandidatesInOrder() {
    int longest = 0;
    for (int32_t t = 0; t < registered_; ++t) {
        if (prototypeOf_[static_cast<size_t>(t)] < 0) continue;
        longest = std::max(longest, LongestKey(terms_[static_cast<size_t>(t)].Digits.size()));
    }
    std::vector<std::pair<std::string, int32_t>> out;
    for (int length = longest; length >= 1; --length) {
        CollectLength(length, false);
        for (const Candidate& cand : candidates_) out.push_back({Unpack(cand.Key), cand.UseCount});
    }
    return out;
}

} // namespace corvane
