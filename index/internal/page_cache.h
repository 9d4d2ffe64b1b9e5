// A bounded cache of decoded pages of one index file, keyed by the page's
// offset in the file. The page readers keep one so that lookups over the
// same pages cost no file access, no inflating and no decoding.
//
// Memory is bounded by a byte budget that counts what each page reports for
// itself. Pages leave in clock order: the sweep passes over a page that was
// found since the sweep last came by, and drops one that was not, so pages
// read once by a long scan go before pages that lookups keep finding. The
// page inserted last always stays, so a budget of 0 still keeps the last
// page (consecutive lookups in one page decode it once). A pointer returned
// by Find or Insert stays valid until the next Insert, SetBudget or Clear
// (pages live in a vector that may grow).
// Not thread-safe: one reader, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace idx::internal {

// Default budget of a page reader's cache: about one million features,
// documents or names as the readers keep them (15 to 30 bytes a record), so
// that the lookups of a warm searcher seldom inflate a page (inflating and
// indexing one costs 10 to 30 us against well under 1 us for a kept page).
inline constexpr size_t kPageCacheBytes = 32 << 20;

template <typename Page>
class PageCache {
 public:
  explicit PageCache(size_t budget) : budget_(budget) {}
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The page at offset, or nullptr.
  const Page* Find(int64_t offset) {
    const uint32_t e = Lookup(offset);
    if (e == kNone) return nullptr;
    entries_[e].found = true;
    return &entries_[e].page;
  }

  // Takes page (of `bytes` bytes) for offset, replacing an older one there,
  // and drops pages while the budget is exceeded.
  const Page* Insert(int64_t offset, Page page, size_t bytes) {
    const uint32_t old = Lookup(offset);
    if (old != kNone) Drop(old);
    uint32_t e;
    if (!free_.empty()) {
      e = free_.back();
      free_.pop_back();
    } else {
      e = static_cast<uint32_t>(entries_.size());
      entries_.emplace_back();
    }
    entries_[e] = Entry{offset, bytes, false, true, std::move(page)};
    Place(offset, e);
    bytes_ += bytes;
    newest_ = e;
    Trim();
    return &entries_[e].page;
  }

  void SetBudget(size_t budget) {
    budget_ = budget;
    Trim();
  }
  void Clear() {
    entries_.clear();
    free_.clear();
    table_.clear();
    live_ = 0;
    bytes_ = 0;
    hand_ = 0;
  }
  size_t Budget() const { return budget_; }
  size_t Bytes() const { return bytes_; }
  size_t Pages() const { return live_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Pages are held in place, not behind a pointer: a hit reads the entry
  // and the page's fields from the same few cache lines.
  struct Entry {
    int64_t offset = -1;
    size_t bytes = 0;
    bool found = false;  // found since the sweep last passed
    bool live = false;
    Page page;
  };
  // Open addressing with linear probing; a slot of entry kNone is empty.
  struct Slot {
    int64_t offset = 0;
    uint32_t entry = kNone;
  };

  size_t Home(int64_t offset) const {
    return static_cast<size_t>((static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull) >> 20) &
           (table_.size() - 1);
  }
  uint32_t Lookup(int64_t offset) const {
    if (table_.empty()) return kNone;
    for (size_t i = Home(offset);; i = (i + 1) & (table_.size() - 1)) {
      if (table_[i].entry == kNone) return kNone;
      if (table_[i].offset == offset) return table_[i].entry;
    }
  }
  void Place(int64_t offset, uint32_t e) {
    if (2 * (live_ + 1) > table_.size()) Grow();
    size_t i = Home(offset);
    while (table_[i].entry != kNone) i = (i + 1) & (table_.size() - 1);
    table_[i] = Slot{offset, e};
    ++live_;
  }
  void Grow() {
    std::vector<Slot> old = std::move(table_);
    table_.assign(std::max<size_t>(16, old.size() * 2), Slot{});
    for (const Slot& s : old) {
      if (s.entry == kNone) continue;
      size_t i = Home(s.offset);
      while (table_[i].entry != kNone) i = (i + 1) & (table_.size() - 1);
      table_[i] = s;
    }
  }
  // Removes entry e and its slot; the slots after it in its probe run move
  // back so that every key stays reachable from its home.
  void Drop(uint32_t e) {
    const size_t mask = table_.size() - 1;
    size_t i = Home(entries_[e].offset);
    while (table_[i].entry != e) i = (i + 1) & mask;
    for (size_t j = (i + 1) & mask; table_[j].entry != kNone; j = (j + 1) & mask) {
      const size_t home = Home(table_[j].offset);
      // Move j into the hole at i when its home does not lie in (i, j].
      if (((j - home) & mask) >= ((j - i) & mask)) {
        table_[i] = table_[j];
        i = j;
      }
    }
    table_[i] = Slot{};
    bytes_ -= entries_[e].bytes;
    entries_[e] = Entry{};
    free_.push_back(e);
    --live_;
  }
  void Trim() {
    while (bytes_ > budget_ && live_ > 1) {
      if (hand_ >= entries_.size()) hand_ = 0;
      const auto e = static_cast<uint32_t>(hand_++);
      Entry& en = entries_[e];
      if (!en.live || e == newest_) continue;
      if (en.found)
        en.found = false;
      else
        Drop(e);
    }
  }

  size_t budget_;
  size_t bytes_ = 0;
  size_t live_ = 0;
  size_t hand_ = 0;
  uint32_t newest_ = kNone;
  std::vector<Entry> entries_;
  std::vector<uint32_t> free_;
  std::vector<Slot> table_;
};

}  // namespace idx::internal
