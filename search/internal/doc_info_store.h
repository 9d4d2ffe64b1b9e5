// TBlockStore: an append-only array of records held in blocks that double
// in size (256 records, then 512, 1024, …); TDocInfoStore holds TDocInfo
// records. A record never moves
// once appended, so keeping every document of a large result costs one copy
// per record; a growing std::vector copied each record about three times and
// touched three times the memory (a record is about 200 bytes, a
// million-document result 200 MB). A short result takes one 50 KB block; the
// large blocks are huge-page blocks (large_block.h). Indexing is a few bit
// operations. Owns its records; not thread-safe.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "search/internal/large_block.h"
#include "search/near_search_res.h"

namespace search::internal {

template <class T>
class TBlockStore {
 public:
  static constexpr int32_t kFirstShift = 8;
  static constexpr uint32_t kFirstBlock = uint32_t{1} << kFirstShift;

  TBlockStore() = default;
  ~TBlockStore() { Clear(); }
  TBlockStore(const TBlockStore&) = delete;
  TBlockStore& operator=(const TBlockStore&) = delete;

  [[nodiscard]] int32_t Size() const { return size_; }
  T& operator[](int32_t i) { return *At(i); }
  const T& operator[](int32_t i) const { return *const_cast<TBlockStore*>(this)->At(i); }

  // Into the free room of the last block (a cursor: finding the place by
  // index cost about as much as the copy of a small record).
  void PushBack(const T& d) {
    if (free_ == end_) Grow();
    std::construct_at(free_++, d);
    ++size_;
  }

  // Appends make(0), make(1), ... make(n - 1), a block's free room at a
  // time (no test a record).
  template <class Make>
  void Append(int32_t n, Make&& make) {
    for (int32_t done = 0; done < n;) {
      if (free_ == end_) Grow();
      const auto m = static_cast<int32_t>(std::min<int64_t>(n - done, end_ - free_));
      for (int32_t j = 0; j < m; ++j) std::construct_at(free_ + j, make(done + j));
      free_ += m;
      size_ += m;
      done += m;
    }
  }

  // f(i, record) for every record in order, a block at a time.
  template <class F>
  void ForEach(F&& f) {
    int32_t i = 0;
    for (size_t k = 0; k < blocks_.size() && i < size_; ++k) {
      T* block = blocks_[k];
      const auto end =
          static_cast<int32_t>(std::min<int64_t>(size_, i + (int64_t{kFirstBlock} << k)));
      for (T* p = block; i < end; ++i, ++p) f(i, *p);
    }
  }
  template <class F>
  void ForEach(F&& f) const {
    const_cast<TBlockStore*>(this)->ForEach([&f](int32_t i, T& r) { f(i, std::as_const(r)); });
  }

  void Clear() {
    for (int32_t i = 0; i < size_; ++i) std::destroy_at(At(i));
    for (size_t k = 0; k < blocks_.size(); ++k) FreeLargeBlock(blocks_[k], BlockBytes(k));
    blocks_.clear();
    size_ = 0;
    free_ = end_ = nullptr;
  }

 private:
  // Block k holds kFirstBlock << k records and starts at record
  // (kFirstBlock << k) - kFirstBlock.
  T* At(int32_t i) {
    const uint32_t j = static_cast<uint32_t>(i) + kFirstBlock;
    const int k = std::bit_width(j) - 1 - kFirstShift;
    return blocks_[k] + (j - (kFirstBlock << k));
  }
  static size_t BlockBytes(size_t k) { return (size_t{kFirstBlock} << k) * sizeof(T); }
  void Grow() {
    blocks_.reserve(blocks_.size() + 1);  // the push below cannot throw
    const size_t k = blocks_.size();
    blocks_.push_back(static_cast<T*>(AllocateLargeBlock(BlockBytes(k))));
    free_ = blocks_.back();
    end_ = free_ + (size_t{kFirstBlock} << k);
  }

  std::vector<T*> blocks_;
  int32_t size_ = 0;
  T* free_ = nullptr;  // the next record's room in the last block
  T* end_ = nullptr;   // the last block's end
};

using TDocInfoStore = TBlockStore<TDocInfo>;

}  // namespace search::internal
