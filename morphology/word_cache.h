// WordCache: the readings that word analysis gave recently analysed word
// forms, so that the frequent words of a text (and of the texts after it)
// skip the walks through the dictionary automata. An entry is keyed by
// everything the readings of a single word depend on besides the engine's
// tables: its kind, its case code and its text. The engine empties the cache
// whenever those tables or the options of word analysis may have changed
// (Validate, Clear), so a cached answer is always the one a fresh look-up
// would give.
//
// Bounded: when it holds kMaxEntries words it keeps the words found again
// most often since it was last full, at most half of them (so a text whose
// words do not all fit keeps its frequent ones instead of starting afresh).
// Owned by one engine and used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "morphology/token.h"

namespace morphology {

class WordCache {
 public:
  // The words that make up nine tenths of a Russian text and more, in a
  // table of twice as many places at 64 bytes each: 8 MB per engine, plus
  // the readings.
  static constexpr size_t kMaxEntries = 1 << 16;

  struct Entry {
    bool guessed = false;  // the readings were guessed from the ending
    bool filled = false;   // false until the first analysis stores them
    uint8_t kind = 0;      // with the text: the key (set by the cache)
    uint8_t caseCode = 0;
    bool used = false;  // the place holds a word (set by the cache)
    uint8_t hits = 0;   // times found again, halved each time the cache is full
    // The readings (Readings, Fill): readings of the cache's list of them
    // all, from first on.
    uint32_t first = 0;
    uint32_t count = 0;
  };

  WordCache() = default;
  WordCache(const WordCache&) = delete;
  WordCache& operator=(const WordCache&) = delete;

  // The entry of a word: filled when the word was analysed before, else a
  // fresh one for the caller to fill. Stays valid until the next Slot,
  // Validate or Clear.
  [[nodiscard]] Entry& Slot(const SLemma& word) { return Slot(word, Hash(word)); }
  // The same for the word's Hash, worked out before.
  [[nodiscard]] Entry& Slot(const SLemma& word, uint64_t hash);
  // Stores the readings of an entry Slot gave and marks it filled.
  void Fill(Entry& entry, std::span<const SMorphInfo> readings, bool guessed);
  // The readings of an entry, valid until the next Fill, Slot, Validate or
  // Clear. The readings of all entries lie in one list, not in a block of
  // their own each: an engine ended with tens of thousands of blocks to
  // give back, each read from memory for that alone, and the blocks of one
  // text's words lay far apart.
  [[nodiscard]] std::span<const SMorphInfo> Readings(const Entry& entry) const {
    return {readings_.data() + entry.first, entry.count};
  }
  // What the places of a word are found by: its kind, case code and text.
  [[nodiscard]] static uint64_t Hash(const SLemma& word);
  // Starts loading the place of a word of this hash that Slot will be asked
  // for soon, so that the look-up does not wait for memory.
  void Prefetch(uint64_t hash) const;
  // Later, once that place is in: starts loading the readings (and a text
  // too long to lie in the place) of the word it holds, which a word found
  // again copies.
  void PrefetchReadings(uint64_t hash) const;
  // Empties the cache when the options of word analysis differ from those
  // of the cached entries.
  void Validate(int32_t shortLength, int32_t shortLengthConsonant, size_t userEntries);
  void Clear();
  [[nodiscard]] size_t size() const { return count_; }

  // Off: every word goes to the dictionaries (tests compare both ways).
  bool enabled = true;

 private:
  struct Options {
    int32_t shortLength = 0;
    int32_t shortLengthConsonant = 0;
    size_t userEntries = 0;
    bool operator==(const Options&) const = default;
  };

  // One cache line a place.
  struct alignas(64) Stored {
    Entry entry;
    std::string text;
  };

  // Open addressing straight over the entries, at most half of the places
  // taken: a look-up of a word seen before mostly reads one cache line.
  static constexpr size_t kPlaceCount = 2 * kMaxEntries;
  // The place of a new word of this hash.
  [[nodiscard]] size_t FreePlace(uint64_t hash) const;
  // Room when full: keeps the words found again most often.
  void Sweep();
  std::vector<Stored> places_;
  std::vector<SMorphInfo> readings_;  // of the entries, each entry's together
  size_t count_ = 0;
  Options options_;
};

}  // namespace morphology
