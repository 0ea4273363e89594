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

void PatternSharing::SetUseCount(int32_t id, int32_t count) {
    Candidate& cand = candidates_[static_cast<size_t>(id)];
    const size_t length = cand.Key.size();
    if (cand.UseCount > 1) {
        hot_[length].erase({-cand.UseCount, id});
    } else {
        cold_[length].erase(id);
    }
    cand.UseCount = count;
    if (count > 1) {
        hot_[length].insert({-count, id});
    } else {
        cold_[length].insert(id);
    }
}

void PatternSharing::Release(int32_t id) {
    Candidate& cand = candidates_[static_cast<size_t>(id)];
    cand.InList = false;
    byKey_.erase(cand.Key);
    cand.Occurrences.clear();
    cand.Occurrences.shrink_to_fit();
}

void PatternSharing::Record(int32_t term, uint64_t mask, const std::string& key) {
    auto found = byKey_.find(key);
    if (found == byKey_.end()) {
        const auto id = static_cast<int32_t>(candidates_.size());
        Candidate cand;
        cand.Key = key;
        cand.UseCount = 1;
        cand.Occurrences.push_back({term, mask, true});
        candidates_.push_back(std::move(cand));
        byKey_.emplace(key, id);
        cold_[key.size()].insert(id);
        byTerm_[static_cast<size_t>(term)].push_back({id, 0});
        return;
    }
    const int32_t id = found->second;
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
            if ((mask & 0xFFF) == 0) cancel_.Check();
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
    for (;;) {
        cancel_.Check();
        int best = 63;
        while (best >= 1 && hot_[static_cast<size_t>(best)].empty()) --best;
        // The scan from the head releases every candidate used at most once down to
        // the winner's key length (all of them when there is no winner).
        const int lowest = best >= 1 ? best : 1;
        for (int length = 63; length >= lowest; --length) {
            for (int32_t id : cold_[static_cast<size_t>(length)]) Release(id);
            cold_[static_cast<size_t>(length)].clear();
        }
        if (best < 1) {
            for (auto& set : cold_) {
                for (int32_t id : set) Release(id);
                set.clear();
            }
            return;
        }

        auto& bucket = hot_[static_cast<size_t>(best)];
        const int32_t winner = bucket.begin()->second;
        bucket.erase(bucket.begin());
        Candidate& cand = candidates_[static_cast<size_t>(winner)];
        cand.InList = false;
        byKey_.erase(cand.Key);

        Term shared;
        shared.Digits = cand.Key;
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
    std::vector<std::pair<std::string, int32_t>> out;
    for (int length = 63; length >= 1; --length) {
        std::vector<int32_t> ids;
        for (const auto& [negCount, id] : hot_[static_cast<size_t>(length)]) ids.push_back(id);
        for (int32_t id : cold_[static_cast<size_t>(length)]) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        for (int32_t id : ids) {
            const Candidate& cand = candidates_[static_cast<size_t>(id)];
            out.push_back({cand.Key, cand.UseCount});
        }
    }
    return out;
}

} // namespace corvane
