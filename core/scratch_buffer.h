// TScratchBuffer: an uninitialised byte buffer taken from, and given back
// to, a small store kept per thread. The posting readers of a query take
// their caches and windows here: a search of two words made and freed
// buffers of 16 and 32 KiB per list, and at 20,000 documents malloc and
// free were a tenth of a rare-word intersection's time (2-3% after).
// Freed buffers of up to kMaxKeptBytes are kept, at most kKeptBuffers and
// kKeptTotalBytes a thread; a buffer freed on another thread than the one
// that took it goes to that thread's store. Contents are never zeroed:
// only bytes written into a buffer may be read from it.
// A TScratchBuffer belongs to one thread at a time; the stores need no
// lock, as each thread touches only its own.
#pragma once

#include <cstddef>
#include <cstring>

namespace core {

class TScratchBuffer {
 public:
  static constexpr size_t kMaxKeptBytes = size_t{256} << 10;
  static constexpr int kKeptBuffers = 16;
  static constexpr size_t kKeptTotalBytes = size_t{1} << 20;

  TScratchBuffer() = default;
  ~TScratchBuffer() { Release(); }
  TScratchBuffer(TScratchBuffer&& o) noexcept : data_(o.data_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.capacity_ = 0;
  }
  TScratchBuffer& operator=(TScratchBuffer&& o) noexcept {
    if (this != &o) {
      Release();
      data_ = o.data_;
      capacity_ = o.capacity_;
      o.data_ = nullptr;
      o.capacity_ = 0;
    }
    return *this;
  }
  TScratchBuffer(const TScratchBuffer&) = delete;
  TScratchBuffer& operator=(const TScratchBuffer&) = delete;

  char* Data() const { return data_; }
  size_t Capacity() const { return capacity_; }
  // At least `bytes` (and 1), the first `keep` bytes (at most the capacity
  // held) as they were; throws std::bad_alloc.
  char* Reserve(size_t bytes, size_t keep = 0) {
    if (bytes <= capacity_ && data_ != nullptr) return data_;
    TScratchBuffer grown;
    grown.Take(bytes);
    if (keep > capacity_) keep = capacity_;
    if (keep > 0) std::memcpy(grown.data_, data_, keep);
    *this = static_cast<TScratchBuffer&&>(grown);
    return data_;
  }
  // Back to the thread's store (or freed); the buffer holds nothing after.
  void Release() noexcept;

  // How many buffers the calling thread's store keeps now (for tests).
  static int TEST_KeptCount();
  // Frees every buffer the calling thread's store keeps.
  static void TEST_EmptyStore();

 private:
  void Take(size_t bytes);

  char* data_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace core
