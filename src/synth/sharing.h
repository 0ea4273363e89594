#pragma once
// Sharing of signed-digit patterns between terms: enumeration of every term's
// patterns, selection of shared terms (longest pattern first, then most
// occurrences, then the earliest found) and the orientation vote.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "synth/network.h"
#include "synth/terms.h"

namespace corvane {

// Terms with more digits than this are not enumerated over every subset (2^L
// masks); only the patterns of two and three digits are recorded for them, which
// keeps every term's cost bounded.
inline constexpr int kFullEnumerationDigits = 16;

class PatternSharing {
  public:
    // `terms` is indexed by term index; shared terms are appended to it.
    explicit PatternSharing(std::vector<Term>& terms, CancelToken cancel = {});

    void EnumeratePatterns(int32_t term);
    void SelectSharedTerms();
    void OrientSharedTerms(int32_t taps);

    // Inspection for tests: the candidates in list order (key, use count).
    std::vector<std::pair<std::string, int32_t>> CandidatesInOrder() const;

  private:
    struct Occurrence {
        int32_t Term;
        uint64_t Mask;
        bool Alive;
    };
    struct Candidate {
        std::string Key;
        int32_t UseCount = 0;
        std::vector<Occurrence> Occurrences; // oldest first; the list order is newest first
        bool InList = true;
    };

    void Record(int32_t term, uint64_t mask, const std::string& key);
    void SetUseCount(int32_t id, int32_t count);
    void Release(int32_t id);
    void RemoveOverlapping(int32_t term, uint64_t mask);

    std::vector<Term>& terms_;
    CancelToken cancel_;
    std::vector<Candidate> candidates_; // id = creation order
    std::unordered_map<std::string, int32_t> byKey_;
    // Candidates in the list, per key length: those used more than once ordered by
    // (most uses, earliest), the others by creation.
    std::array<std::set<std::pair<int32_t, int32_t>>, 64> hot_;
    std::array<std::set<int32_t>, 64> cold_;
    // Per term: the occurrences that name it (candidate, occurrence index).
    std::vector<std::vector<std::pair<int32_t, int32_t>>> byTerm_;
    std::string key_; // scratch
};

} // namespace corvane
