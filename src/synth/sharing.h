#pragma once
// Sharing of signed-digit patterns between terms: enumeration of every term's
// patterns, selection of shared terms (longest pattern first, then most
// occurrences, then the earliest found) and the orientation vote.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "synth/large_array.h"
#include "synth/network.h"
#include "synth/terms.h"

namespace corvane {

// Terms with more digits than this are not enumerated over every subset (2^L
// masks); only the patterns of two and three digits are recorded for them, which
// keeps every term's cost bounded.
inline constexpr int kFullEnumerationDigits = 16;

// The selection works one key length at a time, longest first, and only ever looks at
// candidates of the length it is at: a shared term of a key of length n has n + 1
// digits, so it brings no pattern longer than n, and no candidate shorter than n is
// released before the selection reaches its length. So the patterns of one length are
// enumerated only when the selection reaches it, over every term there is by then; an
// occurrence overlapping the digits already taken over in its term is counted dead, as
// the removal of overlapping occurrences would have left it. Only the live occurrences
// of candidates found at least twice are kept, a small part of all patterns: memory
// follows the patterns of one length that are still free, not all of them.
class PatternSharing {
  public:
    // `terms` is indexed by term index; shared terms are appended to it.
    explicit PatternSharing(std::vector<Term>& terms, CancelToken cancel = {});

    // Registers a term for the enumeration; terms come in index order.
    void EnumeratePatterns(int32_t term);
    void SelectSharedTerms();
    void OrientSharedTerms(int32_t taps);

    // Inspection for tests, before the selection: the candidates the registered terms
    // give, longest key first and in order of creation within a length (key, use count).
    std::vector<std::pair<std::string, int32_t>> CandidatesInOrder();
    // Inspection for tests: the most occurrences held at once.
    size_t OccurrencesHeld() const { return occHigh_; }
    // Inspection for tests: the patterns (masks) enumerated so far.
    uint64_t PatternsEnumerated() const { return enumerated_; }

  private:
    // A key packed into two words: up to 15 characters in bytes 0..14 (the first
    // character in byte 0) and the length in byte 15. Enumerated keys never grow longer
    // (see kFullEnumerationDigits).
    struct PackedKey {
        uint64_t Low = 0, High = 0;
        bool operator==(const PackedKey&) const = default;
    };
    // A candidate of the length being enumerated; id = order of creation, which is the
    // order of first sighting over terms in index order and masks in increasing order.
    struct Candidate {
        PackedKey Key;
        uint64_t Recorded = 0; // masks recorded in the term LastTerm
        int32_t LastTerm = -1; // the last term that recorded this key
        int32_t UseCount = 0;  // live occurrences
        bool InList = false;
    };
    // Open-addressing index from key to the candidate that holds it. A slot keeps the
    // candidate id and 32 bits of the key's hash, so probing rarely touches a
    // candidate.
    class KeyIndex {
      public:
        // Empties the index, sized for `keys` keys.
        void Reset(size_t keys);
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
        void Release();

      private:
        struct Slot {
            int32_t Id = -1;
            uint32_t Hash = 0;
        };
        void Grow();
        LargeArray<Slot> slots_;
        size_t used_ = 0;
    };

    struct KeyWalk;

    static uint32_t HashOf(const PackedKey& key);
    static std::string Unpack(const PackedKey& key);
    static size_t Length(const PackedKey& key) { return static_cast<size_t>(key.High >> 56); }

    void Register(int32_t term);
    void CollectLength(int length, bool forSelection);
    void EnumerateTerm(int32_t term, int digits);
    void Record(int32_t term, uint64_t mask, const PackedKey& key, uint32_t hash, bool keep);
    void KeepFound();
    void BucketInsert(int32_t id);
    void RemoveOverlapping(int32_t term, uint64_t mask);
    int32_t Top();
    void ReportProgress();

    std::vector<Term>& terms_;
    CancelToken cancel_;
    // Terms with equal digit strings record the same patterns: the first term with each
    // digit string (fully enumerated ones only), per term that one (-1: not registered),
    // and whether a later term repeats it.
    std::unordered_map<std::string, int32_t> prototypes_;
    std::vector<int32_t> prototypeOf_;
    std::vector<uint8_t> repeated_;

    // The length being enumerated or selected from.
    LargeArray<Candidate> candidates_;
    KeyIndex byKey_;
    // The live occurrences of the candidates found at least twice, in order of terms
    // and masks: the selected digits (kDeadOccurrence once overlapped by a taken
    // pattern), the candidate and the term.
    LargeArray<uint64_t> occMask_;
    LargeArray<int32_t> occCandidate_;
    LargeArray<int32_t> occTerm_;
    std::vector<int32_t> termStart_; // per term index: its first occurrence
    // Per candidate, its occurrences newest first: runs_[runStart_[id] .. runStart_[id+1]).
    std::vector<int32_t> runStart_;
    std::vector<int32_t> runs_;
    // The masks a repeated digit string recorded at this length, and their candidates:
    // per prototype, [begin, end) in replayMask_ (begin == end: none).
    std::vector<std::pair<uint32_t, uint32_t>> replaySpan_;
    std::vector<uint64_t> replayMask_;
    std::vector<int32_t> replayCandidate_;
    // Per use count of two or more, a heap of the candidates that reached it (see
    // BucketInsert); the selection takes the earliest created of the highest count.
    std::vector<std::vector<int32_t>> buckets_;
    int32_t topCount_ = 0;
    std::vector<PackedKey> keys_;  // scratch: the key of every mask of the term
    std::vector<uint32_t> hashes_; // and its hash
    std::vector<uint64_t> masks_;  // and the masks

    size_t occHigh_ = 0;      // the most occurrences held at once
    uint64_t enumerated_ = 0; // masks enumerated so far
    uint64_t workTotal_ = 0;  // masks of every registered term
    int32_t registered_ = 0;  // terms registered
};

} // namespace corvane
