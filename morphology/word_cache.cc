#include "morphology/word_cache.h"

#include <algorithm>

namespace morphology {

namespace {

// FNV-1a over the text with the kind and case code folded in: words are
// short, and this inlines where a general string hash would not.
uint64_t Hash(const SLemma& word) {
  uint64_t h = 0xCBF29CE484222325u ^ (static_cast<uint64_t>(word.kind) << 8 | word.caseCode);
  for (char c : word.text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3u;
  }
  return h ^ (h >> 29);
}

}  // namespace

WordCache::Entry& WordCache::Slot(const SLemma& word) {
  if (slots_.empty()) {
    slots_.assign(kSlotCount, 0);
    entries_.reserve(kMaxEntries);
  }
  constexpr uint32_t kIndexMask = (uint32_t{1} << kIndexBits) - 1;
  const uint64_t hash = Hash(word);
  const auto tag = static_cast<uint32_t>(hash >> 32) & ~kIndexMask;
  const auto kind = static_cast<uint8_t>(word.kind);
  const auto caseCode = static_cast<uint8_t>(word.caseCode);
  size_t i = static_cast<size_t>(hash) & (kSlotCount - 1);
  for (; slots_[i] != 0; i = (i + 1) & (kSlotCount - 1)) {
    if ((slots_[i] & ~kIndexMask) != tag) continue;
    Stored& stored = entries_[(slots_[i] & kIndexMask) - 1];
    if (stored.entry.kind == kind && stored.entry.caseCode == caseCode &&
        stored.text == word.text) {
      return stored.entry;
    }
  }
  if (entries_.size() >= kMaxEntries) {
    Clear();
    i = static_cast<size_t>(hash) & (kSlotCount - 1);
  }
  Stored& stored = entries_.emplace_back();
  stored.entry.kind = kind;
  stored.entry.caseCode = caseCode;
  stored.text = word.text;
  slots_[i] = tag | static_cast<uint32_t>(entries_.size());
  return stored.entry;
}

void WordCache::Clear() {
  entries_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
}

void WordCache::Validate(int32_t shortLength, int32_t shortLengthConsonant, size_t userEntries) {
  const Options now{shortLength, shortLengthConsonant, userEntries};
  if (now == options_) return;
  Clear();
  options_ = now;
}

}  // namespace morphology
