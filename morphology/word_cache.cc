#include "morphology/word_cache.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace morphology {

namespace {

// FNV-1a over the text with the kind and case code folded in: words are
// short, and this inlines where a general string hash would not.
uint64_t HashOf(uint32_t kind, uint32_t caseCode, const std::string& text) {
  uint64_t h = 0xCBF29CE484222325u ^ (static_cast<uint64_t>(kind) << 8 | caseCode);
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3u;
  }
  return h ^ (h >> 29);
}

// a == b, reading only their bytes. The library's compare loads a whole
// vector under a mask, and from a short text that lies at the end of a
// place the load reaches into the next place, which it then waits for
// although no byte of it counts: most of the look-ups' time went there.
bool SameText(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  auto same = [&](size_t at, auto width) {
    decltype(width) u, v;
    std::memcpy(&u, x + at, sizeof u);
    std::memcpy(&v, y + at, sizeof v);
    return u == v;
  };
  if (n > 32) return std::memcmp(x, y, n) == 0;
  if (n > 16) {
    return same(0, uint64_t{}) && same(8, uint64_t{}) && same(n - 16, uint64_t{}) &&
           same(n - 8, uint64_t{});
  }
  if (n >= 8) return same(0, uint64_t{}) && same(n - 8, uint64_t{});
  if (n >= 4) return same(0, uint32_t{}) && same(n - 4, uint32_t{});
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

}  // namespace

uint64_t WordCache::Hash(const SLemma& word) {
  return HashOf(static_cast<uint8_t>(word.kind), static_cast<uint8_t>(word.caseCode), word.text);
}

WordCache::Entry& WordCache::Slot(const SLemma& word, uint64_t hash) {
  if (places_.empty()) places_.resize(kPlaceCount);
  const auto kind = static_cast<uint8_t>(word.kind);
  const auto caseCode = static_cast<uint8_t>(word.caseCode);
  size_t i = static_cast<size_t>(hash) & (kPlaceCount - 1);
  for (; places_[i].entry.used; i = (i + 1) & (kPlaceCount - 1)) {
    Stored& stored = places_[i];
    if (stored.entry.kind == kind && stored.entry.caseCode == caseCode &&
        SameText(stored.text, word.text)) {
      if (stored.entry.hits < UINT8_MAX) ++stored.entry.hits;
      return stored.entry;
    }
  }
  if (count_ >= kMaxEntries) {
    Sweep();
    i = FreePlace(hash);
  }
  Stored& stored = places_[i];
  stored.entry.used = true;
  stored.entry.kind = kind;
  stored.entry.caseCode = caseCode;
  stored.text = word.text;
  ++count_;
  return stored.entry;
}

size_t WordCache::FreePlace(uint64_t hash) const {
  size_t i = static_cast<size_t>(hash) & (kPlaceCount - 1);
  while (places_[i].entry.used) i = (i + 1) & (kPlaceCount - 1);
  return i;
}

void WordCache::Sweep() {
  // The least number of hits that keeps at most half of the places: the
  // words found again most often stay, the others make room.
  std::array<size_t, UINT8_MAX + 1> withHits{};
  for (const Stored& stored : places_) {
    if (stored.entry.used && stored.entry.filled) ++withHits[stored.entry.hits];
  }
  size_t least = UINT8_MAX + 1;
  for (size_t kept = 0; least > 1 && kept + withHits[least - 1] <= kMaxEntries / 2;) {
    kept += withHits[--least];
  }
  std::vector<Stored> kept;
  std::vector<SMorphInfo> keptReadings;
  for (Stored& stored : places_) {
    if (stored.entry.used && stored.entry.filled && stored.entry.hits >= least) {
      const std::span<const SMorphInfo> readings = Readings(stored.entry);
      stored.entry.first = static_cast<uint32_t>(keptReadings.size());
      keptReadings.insert(keptReadings.end(), readings.begin(), readings.end());
      kept.push_back(std::move(stored));
    }
  }
  Clear();
  readings_ = std::move(keptReadings);
  for (Stored& stored : kept) {
    // Halved, so that words frequent only long ago give way in time.
    stored.entry.hits = static_cast<uint8_t>(stored.entry.hits / 2);
    const size_t i = FreePlace(HashOf(stored.entry.kind, stored.entry.caseCode, stored.text));
    places_[i] = std::move(stored);
    ++count_;
  }
}

void WordCache::Fill(Entry& entry, std::span<const SMorphInfo> readings, bool guessed) {
  if (readings.size() > UINT32_MAX || readings_.size() > UINT32_MAX - readings.size())
    throw std::length_error("word cache too large");
  entry.first = static_cast<uint32_t>(readings_.size());
  entry.count = static_cast<uint32_t>(readings.size());
  readings_.insert(readings_.end(), readings.begin(), readings.end());
  entry.guessed = guessed;
  entry.filled = true;
}

void WordCache::Prefetch(uint64_t hash) const {
  if (places_.empty()) return;
  __builtin_prefetch(&places_[static_cast<size_t>(hash) & (kPlaceCount - 1)]);
}

void WordCache::PrefetchReadings(uint64_t hash) const {
  if (places_.empty()) return;
  // The word's first place only: most words found again are there.
  const Stored& stored = places_[static_cast<size_t>(hash) & (kPlaceCount - 1)];
  if (!stored.entry.used) return;
  // A short text lies in the place itself, and then this costs nothing.
  __builtin_prefetch(stored.text.data());
  if (stored.entry.count != 0) __builtin_prefetch(readings_.data() + stored.entry.first);
}

void WordCache::Clear() {
  readings_.clear();
  if (count_ == 0) return;
  for (Stored& stored : places_) {
    if (!stored.entry.used) continue;
    stored = Stored();
  }
  count_ = 0;
}

void WordCache::Validate(int32_t shortLength, int32_t shortLengthConsonant, size_t userEntries) {
  const Options now{shortLength, shortLengthConsonant, userEntries};
  if (now == options_) return;
  Clear();
  options_ = now;
}

}  // namespace morphology
