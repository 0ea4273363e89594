#pragma once
// Sharing of signed-digit patterns between terms: enumeration of every term's
// patterns, selection of shared terms (longest pattern first, then most
// occurrences, then the earliest found) and the orientation vote.

#include <array>
#include <cstdint>
#include <string>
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
    // A key packed into two words: up to 15 characters and the length. Enumerated
    // keys never grow longer (see kFullEnumerationDigits).
    struct PackedKey {
        uint64_t Low = 0, High = 0;
        bool operator==(const PackedKey&) const = default;
    };
    struct Candidate {
        PackedKey Key;
        int32_t UseCount = 0;
        std::vector<Occurrence> Occurrences; // oldest first; the list order is newest first
        bool InList = true;
    };
    // Open-addressing index from key to candidate.
    class KeyIndex {
      public:
        int32_t Find(const PackedKey& key) const;
        void Insert(const PackedKey& key, int32_t id);
        void Erase(const PackedKey& key);

      private:
        struct Slot {
            PackedKey Key;
            int32_t Id = -1;
        };
        size_t Home(const PackedKey& key) const;
        void Grow();
        std::vector<Slot> slots_ = std::vector<Slot>(1024);
        size_t used_ = 0;
    };

    static PackedKey Pack(const std::string& key);
    static std::string Unpack(const PackedKey& key);
    static size_t Length(const PackedKey& key) { return static_cast<size_t>(key.High >> 56); }

    void Record(int32_t term, uint64_t mask, const std::string& key);
    void SetUseCount(int32_t id, int32_t count);
    void Track(int32_t id);
    void Release(int32_t id);
    void RemoveOverlapping(int32_t term, uint64_t mask);
    int32_t TopOf(int length);

    std::vector<Term>& terms_;
    CancelToken cancel_;
    std::vector<Candidate> candidates_; // id = creation order
    KeyIndex byKey_;
    // Per key length: snapshots (use count, id) of candidates used more than once, as
    // a max-heap on (most uses, earliest); stale snapshots are dropped when they
    // surface. And the candidates seen used at most once, for release by the scan.
    bool tracking_ = false; // the order is only needed once selection starts
    std::array<std::vector<std::pair<int32_t, int32_t>>, 64> hot_;
    std::array<std::vector<int32_t>, 64> cold_;
    // Per term: the occurrences that name it (candidate, occurrence index).
    std::vector<std::vector<std::pair<int32_t, int32_t>>> byTerm_;
    std::string key_; // scratch
};

} // namespace corvane
