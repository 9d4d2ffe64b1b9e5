// TDocInfoStore: an append-only array of TDocInfo records held in fixed
// blocks. A record never moves once appended, so keeping every document of a
// large result costs one copy per record; a growing std::vector copied each
// record about three times and touched three times the memory (a record is
// about 200 bytes, a million-document result 200 MB). Indexing is a shift
// and a mask. Owns its records; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "search/near_search_res.h"

namespace search::internal {

class TDocInfoStore {
 public:
  // 4096 records, about 850 KB: large enough that the block list stays short,
  // small enough that a short result wastes little.
  static constexpr int32_t kBlockShift = 12;
  static constexpr int32_t kBlockSize = 1 << kBlockShift;

  TDocInfoStore() = default;
  ~TDocInfoStore() { Clear(); }
  TDocInfoStore(const TDocInfoStore&) = delete;
  TDocInfoStore& operator=(const TDocInfoStore&) = delete;

  [[nodiscard]] int32_t Size() const { return size_; }
  TDocInfo& operator[](int32_t i) { return blocks_[i >> kBlockShift][i & (kBlockSize - 1)]; }
  const TDocInfo& operator[](int32_t i) const { return blocks_[i >> kBlockShift][i & (kBlockSize - 1)]; }

  void PushBack(const TDocInfo& d) {
    if ((size_ & (kBlockSize - 1)) == 0 && (size_ >> kBlockShift) == static_cast<int32_t>(blocks_.size()))
    {
      blocks_.reserve(blocks_.size() + 1);  // the push below cannot throw
      blocks_.push_back(std::allocator<TDocInfo>().allocate(kBlockSize));
    }
    std::construct_at(&blocks_[size_ >> kBlockShift][size_ & (kBlockSize - 1)], d);
    ++size_;
  }

  void Clear() {
    for (int32_t i = 0; i < size_; ++i) std::destroy_at(&(*this)[i]);
    for (TDocInfo* b : blocks_) std::allocator<TDocInfo>().deallocate(b, kBlockSize);
    blocks_.clear();
    size_ = 0;
  }

 private:
  std::vector<TDocInfo*> blocks_;
  int32_t size_ = 0;
};

}  // namespace search::internal
