#include "morphology/word_cache.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace morphology {

WordCache::Entry& WordCache::Slot(const SLemma& word) {
  key_.clear();
  key_.push_back(static_cast<char>(word.kind));
  key_.push_back(static_cast<char>(word.caseCode));
  key_.append(word.text);
  if (slots_.empty()) {
    slots_.assign(kSlotCount, 0);
    entries_.reserve(kMaxEntries);
  }
  const uint64_t hash = std::hash<std::string_view>()(key_);
  const uint64_t tag = hash & 0xFFFFFFFF00000000u;
  size_t i = static_cast<size_t>(hash) & (kSlotCount - 1);
  for (; slots_[i] != 0; i = (i + 1) & (kSlotCount - 1)) {
    if ((slots_[i] & 0xFFFFFFFF00000000u) != tag) continue;
    Stored& stored = entries_[(slots_[i] & 0xFFFFFFFFu) - 1];
    if (stored.key == key_) return stored.entry;
  }
  if (entries_.size() >= kMaxEntries) {
    Clear();
    i = static_cast<size_t>(hash) & (kSlotCount - 1);
  }
  entries_.push_back(Stored{key_, Entry{}});
  slots_[i] = tag | entries_.size();
  return entries_.back().entry;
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
