// A bounded cache of decoded pages of one index file, keyed by the page's
// offset in the file, least recently used first out. The page readers keep
// one so that lookups over the same pages cost no file access, no inflating
// and no decoding.
//
// Memory is bounded by a byte budget that counts what each page reports for
// itself; the page inserted last always stays, so a budget of 0 still keeps
// the last page (consecutive lookups in one page decode it once). A pointer
// returned by Find or Insert stays valid until the next Insert or Clear.
// Not thread-safe: one reader, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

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

  // The page at offset, or nullptr; a hit becomes the most recent.
  const Page* Find(int64_t offset) {
    const auto it = index_.find(offset);
    if (it == index_.end()) return nullptr;
    if (it->second != lru_.begin()) lru_.splice(lru_.begin(), lru_, it->second);
    return &it->second->page;
  }

  // Takes page (of `bytes` bytes) for offset, replacing an older one there,
  // and drops the least recently used pages while the budget is exceeded.
  const Page* Insert(int64_t offset, Page page, size_t bytes) {
    Erase(offset);
    lru_.push_front(Entry{offset, bytes, std::move(page)});
    index_.emplace(offset, lru_.begin());
    bytes_ += bytes;
    Trim();
    return &lru_.front().page;
  }

  void SetBudget(size_t budget) {
    budget_ = budget;
    Trim();
  }
  void Clear() {
    index_.clear();
    lru_.clear();
    bytes_ = 0;
  }
  size_t Budget() const { return budget_; }
  size_t Bytes() const { return bytes_; }
  size_t Pages() const { return lru_.size(); }

 private:
  struct Entry {
    int64_t offset;
    size_t bytes;
    Page page;
  };

  void Trim() {
    while (bytes_ > budget_ && lru_.size() > 1) {
      index_.erase(lru_.back().offset);
      bytes_ -= lru_.back().bytes;
      lru_.pop_back();
    }
  }

  void Erase(int64_t offset) {
    const auto it = index_.find(offset);
    if (it == index_.end()) return;
    bytes_ -= it->second->bytes;
    lru_.erase(it->second);
    index_.erase(it);
  }

  size_t budget_;
  size_t bytes_ = 0;
  std::list<Entry> lru_;  // most recent first
  std::unordered_map<int64_t, typename std::list<Entry>::iterator> index_;
};

}  // namespace idx::internal
