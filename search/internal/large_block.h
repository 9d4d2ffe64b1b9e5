// Memory blocks for large per-query arrays (kept result records, sort keys).
// Blocks of 2 MiB and more are placed on 2 MiB boundaries and offered to the
// kernel for transparent huge pages. The first touch of fresh memory costs a
// page fault per 4 KiB page; on the virtual machines we measured a fault took
// about 20 us, so a result of a million 200-byte records spent about a second
// faulting and a few milliseconds copying. With huge pages it is one fault
// per 2 MiB. Smaller blocks come from the ordinary heap.
// A freed huge-page block is kept, up to kKeptBytes in all, and handed out
// again for the next block of its size: a request that sorts or groups a
// million hits takes its arrays from the last one's instead of faulting
// them in afresh (a cluster collection at 10^6 hits spent more than half
// its time so).
// Thread-safe (the kept blocks are shared under a lock).
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace search::internal {

// The most freed memory kept for reuse.
constexpr size_t kKeptBytes = size_t{256} << 20;

// At least `bytes` bytes, aligned for any object; never null (throws
// std::bad_alloc).
void* AllocateLargeBlock(size_t bytes);
// Frees a block of AllocateLargeBlock with the same `bytes`.
void FreeLargeBlock(void* p, size_t bytes) noexcept;

// n trivially copyable items, not initialised, in one large block. An array
// of 64 KiB or more takes a whole huge-page block: one fault instead of one
// per 4 KiB page.
template <class T>
class TLargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit TLargeArray(size_t n)
      : bytes_(n * sizeof(T) < kWhole ? n * sizeof(T) : std::max(n * sizeof(T), kHuge)),
        items_(static_cast<T*>(AllocateLargeBlock(std::max<size_t>(bytes_, 1)))) {}
  ~TLargeArray() { FreeLargeBlock(items_, std::max<size_t>(bytes_, 1)); }
  TLargeArray(const TLargeArray&) = delete;
  TLargeArray& operator=(const TLargeArray&) = delete;

  T* Data() { return items_; }
  const T* Data() const { return items_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }

 private:
  static constexpr size_t kWhole = size_t{64} << 10;
  static constexpr size_t kHuge = size_t{2} << 20;
  size_t bytes_;
  T* items_;
};

}  // namespace search::internal
