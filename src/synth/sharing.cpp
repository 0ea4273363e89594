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

PatternSharing::PatternSharing(std::vector<Term>& terms, CancelToken cancel)
    : terms_(terms), cancel_(cancel) {
    byTerm_.resize(terms_.size());
}

PatternSharing::PackedKey PatternSharing::Pack(const std::string& key) {
    PackedKey packed;
    for (size_t i = 0; i < key.size(); ++i) {
        const uint64_t byte = static_cast<uint8_t>(key[i]);
        if (i < 8) {
            packed.Low |= byte << (8 * i);
        } else {
            packed.High |= byte << (8 * (i - 8));
        }
    }
    packed.High |= static_cast<uint64_t>(key.size()) << 56;
    return packed;
}

std::string PatternSharing::Unpack(const PackedKey& key) {
    std::string out(Length(key), '\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t word = i < 8 ? key.Low : key.High;
        out[i] = static_cast<char>((word >> (8 * (i % 8))) & 0xFF);
    }
    return out;
}

size_t PatternSharing::KeyIndex::Home(const PackedKey& key) const {
    uint64_t h = key.Low * 0x9E3779B97F4A7C15ull ^ (key.High + 0x632BE59BD9B4E019ull);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<size_t>(h) & (slots_.size() - 1);
}

int32_t PatternSharing::KeyIndex::Find(const PackedKey& key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.Id < 0) return -1;
        if (slot.Key == key) return slot.Id;
    }
}

void PatternSharing::KeyIndex::Insert(const PackedKey& key, int32_t id) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    size_t i = Home(key);
    while (slots_[i].Id >= 0) i = (i + 1) & mask;
    slots_[i] = {key, id};
    ++used_;
}

void PatternSharing::KeyIndex::Erase(const PackedKey& key) {
    const size_t mask = slots_.size() - 1;
    size_t i = Home(key);
    while (slots_[i].Id >= 0 && !(slots_[i].Key == key)) i = (i + 1) & mask;
    if (slots_[i].Id < 0) return;
    slots_[i].Id = -1;
    --used_;
    // Shift later members of the probe run back so that lookups still find them.
    for (size_t j = (i + 1) & mask; slots_[j].Id >= 0; j = (j + 1) & mask) {
        const size_t home = Home(slots_[j].Key);
        const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        slots_[i] = slots_[j];
        slots_[j].Id = -1;
        i = j;
    }
}

void PatternSharing::KeyIndex::Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    used_ = 0;
    for (const Slot& slot : old) {
        if (slot.Id >= 0) Insert(slot.Key, slot.Id);
    }
}

namespace {
// Max-heap order of (use count, id): most uses first, then the earliest created.
bool HeapLess(const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) {
    return a.first < b.first || (a.first == b.first && a.second > b.second);
}
} // namespace

void PatternSharing::Track(int32_t id) {
    const Candidate& cand = candidates_[static_cast<size_t>(id)];
    const size_t length = Length(cand.Key);
    if (cand.UseCount > 1) {
        auto& heap = hot_[length];
        heap.push_back({cand.UseCount, id});
        std::push_heap(heap.begin(), heap.end(), HeapLess);
    } else {
        cold_[length].push_back(id);
    }
}

void PatternSharing::SetUseCount(int32_t id, int32_t count) {
    candidates_[static_cast<size_t>(id)].UseCount = count;
    if (tracking_) Track(id);
}

int32_t PatternSharing::TopOf(int length) {
    auto& heap = hot_[static_cast<size_t>(length)];
    while (!heap.empty()) {
        const auto [count, id] = heap.front();
        const Candidate& cand = candidates_[static_cast<size_t>(id)];
        if (cand.InList && cand.UseCount == count && count > 1) return id;
        std::pop_heap(heap.begin(), heap.end(), HeapLess);
        heap.pop_back();
    }
    return -1;
}

void PatternSharing::Release(int32_t id) {
    Candidate& cand = candidates_[static_cast<size_t>(id)];
    cand.InList = false;
    byKey_.Erase(cand.Key);
    cand.Occurrences.clear();
    cand.Occurrences.shrink_to_fit();
}

void PatternSharing::Record(int32_t term, uint64_t mask, const std::string& key) {
    const PackedKey packed = Pack(key);
    const int32_t found = byKey_.Find(packed);
    if (found < 0) {
        const auto id = static_cast<int32_t>(candidates_.size());
        Candidate cand;
        cand.Key = packed;
        cand.UseCount = 1;
        cand.Occurrences.push_back({term, mask, true});
        candidates_.push_back(std::move(cand));
        byKey_.Insert(packed, id);
        byTerm_[static_cast<size_t>(term)].push_back({id, 0});
        if (tracking_) Track(id);
        return;
    }
    const int32_t id = found;
    Candidate& cand = candidates_[static_cast<size_t>(id)];
    // A term records all its patterns in one go, so its own occurrences are the
    // newest ones: only they can overlap the new one.
    for (auto it = cand.Occurrences.rbegin(); it != cand.Occurrences.rend() && it->Term == term;
         ++it) {
        if (it->Alive && (it->Mask & mask) != 0) return;
    }
    cand.Occurrences.push_back({term, mask, true});
    byTerm_[static_cast<size_t>(term)].push_back(
        {id, static_cast<int32_t>(cand.Occurrences.size() - 1)});
    SetUseCount(id, cand.UseCount + 1);
}

void PatternSharing::EnumeratePatterns(int32_t termIndex) {
    cancel_.Check();
    if (byTerm_.size() < terms_.size()) byTerm_.resize(terms_.size());
    const std::string digits = terms_[static_cast<size_t>(termIndex)].Digits;
    const int length = static_cast<int>(digits.size());
    if (length < 2) return;

    auto visit = [&](uint64_t mask) {
        key_.clear();
        bool first = true;
        uint8_t firstSign = 0;
        int skipped = 0;
        int k = 0;
        for (uint64_t m = mask; m != 0; m >>= 1, ++k) {
            const auto ch = static_cast<uint8_t>(digits[static_cast<size_t>(length - 1 - k)]);
            const int gap = ch & kGapMask;
            if ((m & 1u) != 0) {
                if (first) {
                    firstSign = ch & kNegativeDigit;
                    first = false;
                } else {
                    const uint8_t sign = (ch & kNegativeDigit) ^ firstSign;
                    key_.push_back(static_cast<char>(sign | static_cast<uint8_t>(gap + skipped)));
                }
                skipped = 0;
            } else if (!first) {
                skipped += gap + 1;
            }
        }
        if (key_.empty()) return;
        std::reverse(key_.begin(), key_.end());
        Record(termIndex, mask, key_);
    };

    if (length <= kFullEnumerationDigits) {
        const uint64_t end = uint64_t{1} << length;
        for (uint64_t mask = 1; mask < end; ++mask) {
            if ((mask & 0xFF) == 0) cancel_.Check();
            visit(mask);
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
    for (uint64_t mask : masks) visit(mask);
}

void PatternSharing::RemoveOverlapping(int32_t term, uint64_t mask) {
    auto& entries = byTerm_[static_cast<size_t>(term)];
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto [id, occ] = entries[i];
        Candidate& cand = candidates_[static_cast<size_t>(id)];
        if (!cand.InList) continue;
        Occurrence& o = cand.Occurrences[static_cast<size_t>(occ)];
        if (!o.Alive) continue;
        if ((o.Mask & mask) != 0) {
            o.Alive = false;
            SetUseCount(id, cand.UseCount - 1);
            continue;
        }
        entries[kept++] = entries[i];
    }
    entries.resize(kept);
}

void PatternSharing::SelectSharedTerms() {
    if (!tracking_) {
        tracking_ = true;
        for (size_t id = 0; id < candidates_.size(); ++id) {
            if ((id & 0xFFFF) == 0) cancel_.Check();
            if (candidates_[id].InList) Track(static_cast<int32_t>(id));
        }
    }
    auto releaseCold = [&](int length) {
        for (int32_t id : cold_[static_cast<size_t>(length)]) {
            const Candidate& cand = candidates_[static_cast<size_t>(id)];
            if (cand.InList && cand.UseCount <= 1) Release(id);
        }
        cold_[static_cast<size_t>(length)].clear();
    };
    for (;;) {
        cancel_.Check();
        int best = 63;
        while (best >= 1 && TopOf(best) < 0) --best;
        if (best < 1) {
            // No pattern occurs twice: the scan releases everything that is left.
            for (int length = 1; length < 64; ++length) releaseCold(length);
            return;
        }
        // The scan from the head releases every candidate used at most once down to
        // the winner's key length.
        for (int length = 63; length >= best; --length) releaseCold(length);

        const int32_t winner = TopOf(best);
        auto& heap = hot_[static_cast<size_t>(best)];
        std::pop_heap(heap.begin(), heap.end(), HeapLess);
        heap.pop_back();
        Candidate& cand = candidates_[static_cast<size_t>(winner)];
        cand.InList = false;
        byKey_.Erase(cand.Key);

        Term shared;
        shared.Digits = Unpack(cand.Key);
        shared.Index = static_cast<int32_t>(terms_.size());
        int minPos = 64;
        bool first = true;
        std::vector<Occurrence> occurrences = std::move(cand.Occurrences);
        cand.Occurrences.clear();
        for (auto it = occurrences.rbegin(); it != occurrences.rend(); ++it) {
            if (!it->Alive) continue;
            Term& user = terms_[static_cast<size_t>(it->Term)];
            user.SharedDigits |= it->Mask;
            const OccurrencePlace place = OccurrencePosition(user, it->Mask);
            if (first) {
                shared.Negated = place.Negative;
                first = false;
            }
            minPos = std::min(minPos, place.Position);
            RemoveOverlapping(it->Term, it->Mask);
            shared.Uses.push_back({it->Term, it->Mask});
        }
        shared.Digits.push_back(static_cast<char>(minPos));
        terms_.push_back(std::move(shared));
        byTerm_.emplace_back();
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
