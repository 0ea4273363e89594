#include "synth/sharing.h"

#include <algorithm>
#include <bit>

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
// The bucket of a use count: the candidates used at most once share one, as the scan
// treats them alike.
size_t BucketOf(int32_t count) {
    return count <= 1 ? 1 : static_cast<size_t>(count);
}

size_t MaskCount(size_t length) {
    if (length < 2) return 0;
    if (length <= static_cast<size_t>(kFullEnumerationDigits)) return (size_t{1} << length) - 1;
    return length * length * length / 6 + length * length;
}

} // namespace

PatternSharing::PatternSharing(std::vector<Term>& terms, CancelToken cancel)
    : terms_(terms), cancel_(cancel) {
    // Presize from the digit counts. Shared terms add their own patterns later: a few
    // percent for random lists, half as many again for symmetric ones, whose mirrored
    // taps give long shared terms. Outgrowing the reserve would copy the arrays at
    // their largest; what is reserved and never used costs address space only.
    size_t masks = 0;
    for (const Term& t : terms_) masks += MaskCount(t.Digits.size());
    const size_t occurrences = 2 * masks + 1024;
    occMask_.reserve(occurrences);
    occCandidate_.reserve(occurrences);
    occNext_.reserve(occurrences);
    candidates_.reserve(masks / 2 + 1024);
    byKey_.Reserve(std::min<size_t>(masks / 4, size_t{1} << 21));
    termStart_.reserve(terms_.size() * 2 + 1);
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

void PatternSharing::KeyIndex::Reserve(size_t keys) {
    size_t size = 1024;
    while (size < 2 * keys) size *= 2;
    if (size > slots_.size()) slots_.assign(size, Slot{});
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
    slots_.assign(old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.Id < 0) continue;
        size_t i = slot.Hash & mask;
        while (slots_[i].Id >= 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void PatternSharing::BucketInsert(int32_t id) {
    Candidate& cand = candidates_[static_cast<size_t>(id)];
    const size_t length = Length(cand.Key);
    auto& lists = buckets_[length];
    const size_t count = BucketOf(cand.UseCount);
    if (lists.size() <= count) lists.resize(count + 1);
    cand.BucketSlot = static_cast<int32_t>(lists[count].size());
    lists[count].push_back(id);
    topCount_[length] = std::max(topCount_[length], cand.UseCount);
}

void PatternSharing::BucketErase(int32_t id) {
    const Candidate& cand = candidates_[static_cast<size_t>(id)];
    auto& list = buckets_[Length(cand.Key)][BucketOf(cand.UseCount)];
    const int32_t moved = list.back();
    list[static_cast<size_t>(cand.BucketSlot)] = moved;
    candidates_[static_cast<size_t>(moved)].BucketSlot = cand.BucketSlot;
    list.pop_back();
}

void PatternSharing::SetUseCount(int32_t id, int32_t count) {
    Candidate& cand = candidates_[static_cast<size_t>(id)];
    if (!tracking_ || BucketOf(cand.UseCount) == BucketOf(count)) {
        cand.UseCount = count;
        return;
    }
    BucketErase(id);
    cand.UseCount = count;
    BucketInsert(id);
}

// The candidate of `length` with the most uses (at least two), the earliest created
// among equals; -1 when there is none.
int32_t PatternSharing::TopOf(int length) {
    auto& lists = buckets_[static_cast<size_t>(length)];
    int32_t& count = topCount_[static_cast<size_t>(length)];
    while (count >= 2 && lists[static_cast<size_t>(count)].empty()) --count;
    if (count < 2) return -1;
    const auto& list = lists[static_cast<size_t>(count)];
    return *std::min_element(list.begin(), list.end());
}

void PatternSharing::Release(int32_t id) {
    if (tracking_) BucketErase(id);
    candidates_[static_cast<size_t>(id)].InList = false;
    liveOccurrences_ -= candidates_[static_cast<size_t>(id)].UseCount;
}

void PatternSharing::AddOccurrence(int32_t id, uint64_t mask) {
    if (occMask_.size() >= static_cast<size_t>(INT32_MAX)) {
        throw SynthesisError("too many digit patterns to share");
    }
    Candidate& cand = candidates_[static_cast<size_t>(id)];
    const auto occurrence = static_cast<int32_t>(occMask_.size());
    occMask_.push_back(mask);
    occCandidate_.push_back(id);
    occNext_.push_back(cand.Head);
    cand.Head = occurrence;
    ++liveOccurrences_;
    SetUseCount(id, cand.UseCount + 1);
}

void PatternSharing::Record(uint64_t mask, const PackedKey& key, uint32_t hash) {
    const size_t slot = byKey_.Probe(key, hash, candidates_);
    const int32_t found = byKey_.IdAt(slot);
    if (found < 0 || !candidates_[static_cast<size_t>(found)].InList) {
        // New key, or its candidate has left the list: a new candidate takes the slot.
        const auto id = static_cast<int32_t>(candidates_.size());
        Candidate cand;
        cand.Key = key;
        candidates_.push_back(cand);
        byKey_.Set(slot, hash, id);
        if (tracking_) BucketInsert(id);
        AddOccurrence(id, mask);
        return;
    }
    // A term records all its patterns in one go, so its own occurrences are the
    // newest ones: only they can overlap the new one.
    const int32_t own = termStart_[static_cast<size_t>(recording_)];
    for (int32_t o = candidates_[static_cast<size_t>(found)].Head; o >= own;
         o = occNext_[static_cast<size_t>(o)]) {
        if ((occMask_[static_cast<size_t>(o)] & mask) != 0) return;
    }
    AddOccurrence(found, mask);
}

// A term with the digits of an earlier, fully enumerated term records exactly the masks
// that one recorded, with the same keys: replay them without building keys. A key whose
// candidate has left the list since is looked up again.
void PatternSharing::EnumerateLike(int32_t prototype) {
    const auto begin = static_cast<size_t>(termStart_[static_cast<size_t>(prototype)]);
    const auto end = static_cast<size_t>(termStart_[static_cast<size_t>(prototype) + 1]);
    for (size_t i = begin; i < end; ++i) {
        if (((i - begin) & 0xFF) == 0xFF) cancel_.Check();
        if (i + 8 < end)
            __builtin_prefetch(&candidates_[static_cast<size_t>(occCandidate_[i + 8])]);
        const uint64_t mask = occMask_[i] & ~kDeadOccurrence;
        const int32_t id = occCandidate_[i];
        const Candidate& cand = candidates_[static_cast<size_t>(id)];
        if (cand.InList) {
            AddOccurrence(id, mask);
        } else {
            Record(mask, cand.Key, HashOf(cand.Key));
        }
    }
}

void PatternSharing::EnumeratePatterns(int32_t termIndex) {
    cancel_.Check();
    if (termIndex < static_cast<int32_t>(termStart_.size())) {
        throw SynthesisError("terms enumerated out of order");
    }
    while (termStart_.size() <= static_cast<size_t>(termIndex)) {
        termStart_.push_back(static_cast<int32_t>(occMask_.size()));
    }
    recording_ = termIndex;
    const std::string& digits = terms_[static_cast<size_t>(termIndex)].Digits;
    const int length = static_cast<int>(digits.size());
    if (length < 2) return;

    // Position (counted from the term's least significant digit) and sign of every
    // digit, least significant first.
    std::array<int, 64> position{};
    std::array<uint8_t, 64> sign{};
    {
        int pos = -1;
        for (int k = 0; k < length && k < 64; ++k) {
            const auto ch = static_cast<uint8_t>(digits[static_cast<size_t>(length - 1 - k)]);
            pos += (ch & kGapMask) + 1;
            position[static_cast<size_t>(k)] = pos;
            sign[static_cast<size_t>(k)] = ch & kNegativeDigit;
        }
    }
    // The key character of digit `upper` standing above the selected digit `lower`, in
    // a selection whose least significant digit is `lowest`.
    auto character = [&](int upper, int lower, int lowest) {
        const auto u = static_cast<size_t>(upper);
        const auto gap = position[u] - position[static_cast<size_t>(lower)] - 1;
        return static_cast<uint8_t>((sign[u] ^ sign[static_cast<size_t>(lowest)]) | gap);
    };
    // The key with one more character in front (the most significant end).
    auto prepend = [](const PackedKey& key, uint8_t ch) {
        const size_t length = Length(key);
        PackedKey out;
        out.Low = (key.Low << 8) | ch;
        out.High =
            ((key.High & 0x00FFFFFFFFFFFFFFull) << 8 | key.Low >> 56) & 0x00FFFFFFFFFFFFFFull;
        out.High |= static_cast<uint64_t>(length + 1) << 56;
        return out;
    };

    if (length <= kFullEnumerationDigits) {
        const auto [known, fresh] = prototypes_.try_emplace(digits, termIndex);
        if (!fresh) {
            EnumerateLike(known->second);
            return;
        }
        // Every mask in increasing order; the key of a mask is that of the mask without
        // its top digit, with the top digit's character in front.
        const uint64_t end = uint64_t{1} << length;
        keys_.resize(static_cast<size_t>(end));
        hashes_.resize(static_cast<size_t>(end));
        for (uint64_t mask = 1; mask < end; ++mask) {
            const int top = std::bit_width(mask) - 1;
            const uint64_t rest = mask ^ (uint64_t{1} << top);
            if (rest == 0) {
                keys_[mask] = PackedKey{};
                continue;
            }
            const int below = std::bit_width(rest) - 1;
            const int lowest = std::countr_zero(mask);
            keys_[mask] = prepend(keys_[rest], character(top, below, lowest));
            hashes_[mask] = HashOf(keys_[mask]);
        }
        // The index and the candidates are far larger than the caches: fetch the slot
        // of a key well ahead of its lookup, and the candidate it holds a little later.
        constexpr uint64_t kSlotAhead = 16, kCandidateAhead = 8;
        for (uint64_t mask = 1; mask < end; ++mask) {
            if ((mask & 0xFF) == 0) cancel_.Check();
            if (mask + kSlotAhead < end) byKey_.Prefetch(hashes_[mask + kSlotAhead]);
            if (mask + kCandidateAhead < end) {
                const int32_t id = byKey_.IdAtHome(hashes_[mask + kCandidateAhead]);
                if (id >= 0) __builtin_prefetch(&candidates_[static_cast<size_t>(id)]);
            }
            if ((mask & (mask - 1)) == 0) continue; // one digit: no key
            Record(mask, keys_[mask], hashes_[mask]);
        }
        return;
    }
    // Long terms: every pair and triple of digits, in increasing mask order.
    std::vector<uint64_t> masks;
    for (int a = 0; a < length; ++a) {
        for (int b = a + 1; b < length; ++b) {
            const uint64_t pair = (uint64_t{1} << a) | (uint64_t{1} << b);
            masks.push_back(pair);
            for (int c = b + 1; c < length; ++c) masks.push_back(pair | (uint64_t{1} << c));
        }
    }
    std::sort(masks.begin(), masks.end());
    for (uint64_t mask : masks) {
        const int lowest = std::countr_zero(mask);
        PackedKey key;
        int lower = lowest;
        for (uint64_t m = mask & (mask - 1); m != 0; m &= m - 1) {
            const int upper = std::countr_zero(m);
            key = prepend(key, character(upper, lower, lowest));
            lower = upper;
        }
        Record(mask, key, HashOf(key));
    }
}

int32_t PatternSharing::TermOfOccurrence(int32_t occurrence) const {
    const auto after = std::upper_bound(termStart_.begin(), termStart_.end(), occurrence);
    return static_cast<int32_t>(after - termStart_.begin()) - 1;
}

void PatternSharing::RemoveOverlapping(int32_t term, uint64_t mask) {
    const auto t = static_cast<size_t>(term);
    const auto begin = static_cast<size_t>(termStart_[t]);
    const size_t end =
        t + 1 < termStart_.size() ? static_cast<size_t>(termStart_[t + 1]) : occMask_.size();
    for (size_t i = begin; i < end; ++i) {
        if (i + 8 < end)
            __builtin_prefetch(&candidates_[static_cast<size_t>(occCandidate_[i + 8])]);
        const uint64_t m = occMask_[i];
        if ((m & mask) == 0 || (m & kDeadOccurrence) != 0) continue;
        const int32_t id = occCandidate_[i];
        Candidate& cand = candidates_[static_cast<size_t>(id)];
        if (!cand.InList) continue;
        occMask_[i] = m | kDeadOccurrence;
        --liveOccurrences_;
        SetUseCount(id, cand.UseCount - 1);
    }
}

// The occurrences recorded before the selection, stored per candidate in one run
// (newest first) instead of as links: following a winner's links costs a cache miss
// per occurrence, while a run of indices can be fetched ahead. Those links are never
// followed again, so the runs take their place in occNext_; occurrences recorded
// later (the shared terms' own patterns) are linked from Head as before.
void PatternSharing::FreezeOccurrenceLists() {
    const size_t count = candidates_.size();
    const size_t frozen = occCandidate_.size();
    frozenStart_.assign(count + 1, 0);
    for (size_t o = 0; o < frozen; ++o) ++frozenStart_[static_cast<size_t>(occCandidate_[o]) + 1];
    for (size_t id = 0; id < count; ++id) frozenStart_[id + 1] += frozenStart_[id];
    std::vector<int32_t> fill(frozenStart_.begin(), frozenStart_.end() - 1);
    for (size_t o = frozen; o-- > 0;) {
        cancel_.Poll(o);
        occNext_[static_cast<size_t>(fill[static_cast<size_t>(occCandidate_[o])]++)] =
            static_cast<int32_t>(o);
    }
    for (size_t id = 0; id < count; ++id) candidates_[id].Head = -1;
}

// Drops the occurrences that nothing reads again (overlapped ones, and those of
// candidates that have left the list), keeping the order of the others: every list of
// occurrences is walked in the same order as before, so the selection is unchanged.
// The runs of the terms that others with the same digits replay stay whole. Work
// linear in the arena.
void PatternSharing::CompactOccurrences() {
    const size_t count = occMask_.size();
    const auto frozen = static_cast<size_t>(frozenStart_.back());
    std::vector<uint8_t> replayed(termStart_.size(), 0);
    for (const auto& [digits, term] : prototypes_) replayed[static_cast<size_t>(term)] = 1;
    // The new place of an occurrence: the kept ones before it, from a bit per occurrence
    // and a count per 64.
    std::vector<uint64_t> bits((count + 63) / 64, 0);
    for (size_t t = 0; t < termStart_.size(); ++t) {
        const auto begin = static_cast<size_t>(termStart_[t]);
        const size_t end =
            t + 1 < termStart_.size() ? static_cast<size_t>(termStart_[t + 1]) : count;
        cancel_.Check();
        if (replayed[t] != 0) {
            for (size_t o = begin; o < end; ++o) bits[o / 64] |= uint64_t{1} << (o % 64);
            continue;
        }
        for (size_t o = begin; o < end; ++o) {
            if ((occMask_[o] & kDeadOccurrence) == 0 &&
                candidates_[static_cast<size_t>(occCandidate_[o])].InList)
                bits[o / 64] |= uint64_t{1} << (o % 64);
        }
    }
    std::vector<int32_t> before(bits.size() + 1, 0);
    for (size_t w = 0; w < bits.size(); ++w)
        before[w + 1] = before[w] + static_cast<int32_t>(std::popcount(bits[w]));
    auto place = [&](size_t o) { // also for o == count
        const size_t w = o / 64;
        const uint64_t below = (o % 64) == 0 ? 0 : bits[w] & ((uint64_t{1} << (o % 64)) - 1);
        return before[w] + static_cast<int32_t>(std::popcount(below));
    };
    auto isKept = [&](size_t o) { return ((bits[o / 64] >> (o % 64)) & 1u) != 0; };

    // Links (only among occurrences recorded since the freeze) skip the dropped ones:
    // in increasing order, a dropped occurrence's own link already does.
    for (size_t o = frozen; o < count; ++o) {
        const int32_t link = occNext_[o];
        if (link >= 0 && !isKept(static_cast<size_t>(link)))
            occNext_[o] = occNext_[static_cast<size_t>(link)];
    }
    for (Candidate& cand : candidates_) {
        if (cand.Head >= 0 && !isKept(static_cast<size_t>(cand.Head)))
            cand.Head = occNext_[static_cast<size_t>(cand.Head)];
        if (cand.Head >= 0) cand.Head = place(static_cast<size_t>(cand.Head));
    }
    // Every kept occurrence moves down to its place; a place never lies above the
    // occurrence, so nothing is overwritten before it is read.
    size_t to = 0;
    size_t frozenKept = 0;
    for (size_t w = 0; w < bits.size(); ++w) {
        cancel_.Poll(w);
        for (uint64_t word = bits[w]; word != 0; word &= word - 1) {
            const size_t o = w * 64 + static_cast<size_t>(std::countr_zero(word));
            occMask_[to] = occMask_[o];
            occCandidate_[to] = occCandidate_[o];
            if (o >= frozen) {
                const int32_t link = occNext_[o];
                occNext_[to] = link < 0 ? -1 : place(static_cast<size_t>(link));
            } else {
                ++frozenKept;
            }
            ++to;
        }
    }
    // The frozen runs again, from the kept frozen occurrences (newest first, as made at
    // the freeze); they fill the slots of those occurrences.
    const size_t runs = frozenStart_.size() - 1;
    std::fill(frozenStart_.begin(), frozenStart_.end(), 0);
    for (size_t o = 0; o < frozenKept; ++o)
        ++frozenStart_[static_cast<size_t>(occCandidate_[o]) + 1];
    for (size_t id = 0; id < runs; ++id) frozenStart_[id + 1] += frozenStart_[id];
    std::vector<int32_t> fill(frozenStart_.begin(), frozenStart_.end() - 1);
    for (size_t o = frozenKept; o-- > 0;)
        occNext_[static_cast<size_t>(fill[static_cast<size_t>(occCandidate_[o])]++)] =
            static_cast<int32_t>(o);
    for (int32_t& start : termStart_) start = place(static_cast<size_t>(start));
    occMask_.resize(to);
    occCandidate_.resize(to);
    occNext_.resize(to);
}

template <class Visit> void PatternSharing::ForEachOccurrence(int32_t id, Visit&& visit) {
    for (int32_t o = candidates_[static_cast<size_t>(id)].Head; o >= 0;
         o = occNext_[static_cast<size_t>(o)])
        visit(o);
    if (static_cast<size_t>(id) + 1 >= frozenStart_.size()) return;
    const auto begin = static_cast<size_t>(frozenStart_[static_cast<size_t>(id)]);
    const auto end = static_cast<size_t>(frozenStart_[static_cast<size_t>(id) + 1]);
    constexpr size_t kAhead = 16;
    for (size_t i = begin; i < end; ++i) {
        if (i + kAhead < end)
            __builtin_prefetch(&occMask_[static_cast<size_t>(occNext_[i + kAhead])]);
        visit(occNext_[i]);
    }
}

void PatternSharing::SelectSharedTerms() {
    if (!tracking_) {
        tracking_ = true;
        for (size_t id = 0; id < candidates_.size(); ++id) {
            cancel_.Poll(id);
            if (candidates_[id].InList) BucketInsert(static_cast<int32_t>(id));
        }
        FreezeOccurrenceLists();
        compacted_ = occMask_.size();
    }
    // The scan from the head releases every candidate used at most once down to the
    // winner's key length.
    auto releaseCold = [&](int length) {
        auto& lists = buckets_[static_cast<size_t>(length)];
        if (lists.size() <= BucketOf(1)) return;
        for (int32_t id : lists[BucketOf(1)]) {
            Candidate& cand = candidates_[static_cast<size_t>(id)];
            cand.InList = false;
            liveOccurrences_ -= cand.UseCount;
        }
        lists[BucketOf(1)].clear();
    };
    // Progress: the share of the occurrences recorded so far that are gone (taken over,
    // overlapped or released); shared terms add a few as they go.
    const auto recorded = static_cast<double>(std::max<int64_t>(liveOccurrences_, 1));
    for (;;) {
        cancel_.Report(RunPhase::Sharing, 1.0 - static_cast<double>(liveOccurrences_) / recorded);
        int best = 63;
        int32_t winner = -1;
        for (; best >= 1; --best) {
            winner = TopOf(best);
            if (winner >= 0) break;
        }
        if (best < 1) {
            // No pattern occurs twice: the scan releases everything that is left.
            for (int length = 1; length < 64; ++length) releaseCold(length);
            return;
        }
        for (int length = 63; length >= best; --length) releaseCold(length);
        Release(winner);
        const PackedKey key = candidates_[static_cast<size_t>(winner)].Key;

        Term shared;
        shared.Digits = Unpack(key);
        shared.Index = static_cast<int32_t>(terms_.size());
        int minPos = 64;
        bool first = true;
        ForEachOccurrence(winner, [&](int32_t o) {
            const uint64_t mask = occMask_[static_cast<size_t>(o)];
            if ((mask & kDeadOccurrence) != 0) return;
            const int32_t userIndex = TermOfOccurrence(o);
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
        });
        shared.Digits.push_back(static_cast<char>(minPos));
        const size_t incoming = MaskCount(shared.Digits.size());
        terms_.push_back(std::move(shared));
        // Taken patterns leave dead occurrences behind (a symmetric list's mirrored taps
        // share whole coefficients, all of whose occurrences die): rather than grow the
        // arena past what it has held, drop them first once they are a sixth of it.
        // A compaction waits until a sixth of the arena has been recorded since the
        // last, so its work (linear in the arena) comes to a few steps per occurrence.
        const size_t size = occMask_.size();
        occHigh_ = std::max(occHigh_, size);
        const auto dead = static_cast<size_t>(static_cast<int64_t>(size) - liveOccurrences_);
        // The runs that equal terms replay stay whole: where those hold most of the dead
        // (lists whose digit strings rarely repeat), a compaction that freed little
        // is not tried again.
        if (compacting_ && size + incoming > occHigh_ && dead >= size / 6 &&
            size - compacted_ >= size / 6) {
            CompactOccurrences();
            compacted_ = occMask_.size();
            compacting_ = size - compacted_ >= size / 12;
        }
        EnumeratePatterns(static_cast<int32_t>(terms_.size() - 1));
    }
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

std::vector<std::pair<std::string, int32_t>> PatternSharing::CandidatesInOrder() const {
    std::vector<int32_t> ids;
    for (size_t id = 0; id < candidates_.size(); ++id) {
        if (candidates_[id].InList) ids.push_back(static_cast<int32_t>(id));
    }
    std::stable_sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
        return Length(candidates_[static_cast<size_t>(a)].Key) >
               Length(candidates_[static_cast<size_t>(b)].Key);
    });
    std::vector<std::pair<std::string, int32_t>> out;
    for (int32_t id : ids) {
        const Candidate& cand = candidates_[static_cast<size_t>(id)];
        out.push_back({Unpack(cand.Key), cand.UseCount});
    }
    return out;
}

} // namespace corvane
