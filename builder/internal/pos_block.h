// TPosBlock: a block of occurrence records of the first pass, with what it
// needs of a std::vector, over storage whose records come into being only
// as they are added: a run of records can then be written straight into
// place (End, then Added) with stores that pass the caches by. The blocks
// are 32 MiB, far past the caches, and their records are read again only
// by the thread that writes the block out: written through the caches,
// each line was read from memory before it was written. Not thread-safe.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "index/records_format.h"

namespace builder::internal {

class TPosBlock {
 public:
  using TRecord = idx::TFeatPosInfo;
  // Lines of two records, for stores of whole lines.
  static constexpr size_t kAlign = 64;

  TPosBlock() = default;
  ~TPosBlock() { Free(); }
  TPosBlock(TPosBlock&& other) noexcept { swap(other); }
  TPosBlock& operator=(TPosBlock&& other) noexcept {
    TPosBlock(std::move(other)).swap(*this);
    return *this;
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  TRecord* data() { return data_; }
  const TRecord* data() const { return data_; }
  const TRecord& operator[](size_t i) const { return data_[i]; }
  operator std::span<const TRecord>() const { return {data_, size_}; }

  void reserve(size_t n) {
    if (n > capacity_) Move(n);
  }
  // As std::vector grows: to twice the size.
  void push_back(const TRecord& r) {
    if (size_ == capacity_) Move(size_ + std::max<size_t>(size_, 1));
    std::construct_at(data_ + size_, r);
    ++size_;
  }
  void clear() { size_ = 0; }
  void swap(TPosBlock& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  // Where the next record goes; n records written there (within the
  // capacity) are added by Added(n).
  TRecord* End() { return data_ + size_; }
  void Added(size_t n) {
    assert(n <= capacity_ - size_);
    size_ += n;
  }

 private:
  void Move(size_t capacity) {
    auto* grown = static_cast<TRecord*>(
        ::operator new (capacity * sizeof(TRecord), std::align_val_t{kAlign}));
    if (size_ > 0) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(TRecord));
    Free();
    data_ = grown;
    capacity_ = capacity;
  }
  void Free() {
    if (data_ != nullptr) ::operator delete (data_, std::align_val_t{kAlign});
    data_ = nullptr;
  }

  TRecord* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace builder::internal
