// Skip points of long posting lists, kept by a searcher for the posting
// streams it creates. The postings file holds no skip data: a stream that
// walks a list records a point every kSkipEvery entries as it reads them,
// and later streams over the same list jump from point to point instead of
// reading every entry. Points are recorded only in order, so a list's
// points always cover a prefix of it. Memory is bounded: a list gets room
// for all its points when it is first seen, or none once the budget is
// spent. One thread at a time, like the searcher.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace search::internal {

// 8 bytes: a list whose ids or offsets outgrow 32 bits keeps the points
// recorded before. A point leads to entry (k + 1) * Every() (1-based): a
// stream may jump there for any target above PrevDocId, as every entry it
// passes over is at most that.
struct TSkipPoint {
  uint32_t PrevDocId = 0;  // document id of the entry before (the base of its delta)
  uint32_t Offset = 0;     // where the entry starts in the list's section
};

class TPostingSkips {
 public:
  static constexpr int32_t kSkipEvery = 16;
  // Lists shorter than this are read through.
  static constexpr int32_t kMinDocs = 4 * kSkipEvery;
  static constexpr size_t kDefaultBudget = size_t{16} << 20;

  explicit TPostingSkips(size_t budget_bytes = kDefaultBudget, int32_t every = kSkipEvery,
                         int32_t min_docs = kMinDocs)
      : budget_(budget_bytes), every_(every < 2 ? 2 : every), min_docs_(min_docs) {}

  // The points of the list whose section starts at section_pos; null for a
  // short list or when the budget has no room for it.
  std::vector<TSkipPoint>* ForList(int64_t section_pos, int32_t doc_count) {
    if (doc_count < min_docs_) return nullptr;
    auto it = lists_.find(section_pos);
    if (it != lists_.end()) return &it->second;
    const size_t need = sizeof(TSkipPoint) * static_cast<size_t>(doc_count / every_);
    if (used_ + need > budget_) return nullptr;
    used_ += need;
    auto& points = lists_[section_pos];
    points.reserve(static_cast<size_t>(doc_count / every_));
    return &points;
  }
  size_t UsedBytes() const { return used_; }
  int32_t Every() const { return every_; }

 private:
  size_t budget_;
  int32_t every_;
  int32_t min_docs_;
  size_t used_ = 0;
  std::unordered_map<int64_t, std::vector<TSkipPoint>> lists_;
};

}  // namespace search::internal
