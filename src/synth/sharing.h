#pragma once
// Sharing of signed-digit patterns between terms: enumeration of every term's
// patterns, selection of shared terms (longest pattern first, then most
// occurrences, then the earliest found) and the orientation vote.

#include <algorithm>
#include <array>
#include <cstdint>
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
    // Inspection for tests: the occurrences the arrays hold without growing.
    size_t OccurrenceCapacity() const { return occMask_.capacity(); }
    // Inspection for tests: the most occurrences the arrays have held at once.
    size_t OccurrencesHeld() const { return std::max(occHigh_, occMask_.size()); }

  private:
    // A key packed into two words: up to 15 characters in bytes 0..14 (the first
    // character in byte 0) and the length in byte 15. Enumerated keys never grow longer
    // (see kFullEnumerationDigits).
    struct PackedKey {
        uint64_t Low = 0, High = 0;
        bool operator==(const PackedKey&) const = default;
    };
    struct Candidate {
        PackedKey Key;
        int32_t UseCount = 0;
        int32_t Head = -1;      // newest linked occurrence; the list runs to older ones
        int32_t BucketSlot = 0; // place in the bucket of its length and use count
        bool InList = true;
    };
    // Open-addressing index from key to the candidate that holds it. A slot keeps the
    // candidate id and 32 bits of the key's hash, so probing rarely touches a
    // candidate. A slot whose candidate has left the list is reused by the next
    // candidate with that key, so nothing is ever erased.
    class KeyIndex {
      public:
        void Reserve(size_t keys);
        // The slot of `key`, or the empty slot where it belongs.
        size_t Probe(const PackedKey& key, uint32_t hash,
                     const LargeArray<Candidate>& candidates) const;
        int32_t IdAt(size_t slot) const { return slots_[slot].Id; }
        // The candidate in the first slot a key with `hash` probes (-1 if empty).
        int32_t IdAtHome(uint32_t hash) const { return slots_[hash & (slots_.size() - 1)].Id; }
        void Prefetch(uint32_t hash) const {
            __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
        }
        void Set(size_t slot, uint32_t hash, int32_t id);

      private:
        struct Slot {
            int32_t Id = -1;
            uint32_t Hash = 0;
        };
        void Grow();
        LargeArray<Slot> slots_ = LargeArray<Slot>(1024);
        size_t used_ = 0;
    };

    static uint32_t HashOf(const PackedKey& key);
    static std::string Unpack(const PackedKey& key);
    static size_t Length(const PackedKey& key) { return static_cast<size_t>(key.High >> 56); }

    void Record(uint64_t mask, const PackedKey& key, uint32_t hash);
    void AddOccurrence(int32_t id, uint64_t mask);
    void EnumerateLike(int32_t prototype);
    void SetUseCount(int32_t id, int32_t count);
    void BucketInsert(int32_t id);
    void BucketErase(int32_t id);
    void Release(int32_t id);
    void RemoveOverlapping(int32_t term, uint64_t mask);
    int32_t TermOfOccurrence(int32_t occurrence) const;
    int32_t TopOf(int length);
    void FreezeOccurrenceLists();
    void CompactOccurrences();
    template <class Visit> void ForEachOccurrence(int32_t id, Visit&& visit);

    std::vector<Term>& terms_;
    CancelToken cancel_;
    LargeArray<Candidate> candidates_; // id = creation order
    KeyIndex byKey_;
    // Every occurrence of every candidate in one arena, in order of recording: the
    // selected digits (kDeadOccurrence once overlapped by a taken pattern), the
    // candidate and the next older occurrence of the same candidate (once the selection
    // starts, the slots of the occurrences recorded until then hold the per-candidate
    // runs instead). A term records all its patterns in one go, so each term's
    // occurrences are one run of it.
    LargeArray<uint64_t> occMask_;
    LargeArray<int32_t> occCandidate_;
    LargeArray<int32_t> occNext_;
    // Per candidate that existed when the selection started, its occurrences then
    // (newest first): occNext_[frozenStart_[id] .. frozenStart_[id + 1]).
    std::vector<int32_t> frozenStart_;
    std::vector<int32_t> termStart_; // per term index: its first occurrence
    size_t occHigh_ = 0;             // the most occurrences the arena has held
    size_t compacted_ = 0;           // occurrences left by the last compaction (or freeze)
    bool compacting_ = true;         // the last compaction freed enough to try again
    int32_t recording_ = -1;         // the term being enumerated
    int64_t liveOccurrences_ = 0;    // occurrences of candidates in the list, not overlapped
    // Terms with equal digit strings record the same patterns: the first term with each
    // digit string (fully enumerated ones only).
    std::unordered_map<std::string, int32_t> prototypes_;
    // Per key length and use count (0 and 1 together), the candidates still in the list
    // (unordered); the selection takes the earliest created of the highest count. Filled
    // when the selection starts.
    bool tracking_ = false;
    std::array<std::vector<std::vector<int32_t>>, 64> buckets_;
    std::array<int32_t, 64> topCount_{};
    std::vector<PackedKey> keys_;  // scratch: the key of every mask of the term
    std::vector<uint32_t> hashes_; // and its hash
};

} // namespace corvane
