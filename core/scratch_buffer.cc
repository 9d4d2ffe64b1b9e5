#include "core/scratch_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace core {

namespace {

// Trivially destructible, so a buffer freed while the thread ends (after
// TFreer ran) still finds `Gone` and frees itself.
struct TKept {
  char* Data[TScratchBuffer::kKeptBuffers];
  size_t Capacity[TScratchBuffer::kKeptBuffers];
  int Count;
  size_t Bytes;
  bool Gone;
};
thread_local TKept kept = {};

void FreeKept() {
  for (int i = 0; i < kept.Count; ++i) std::free(kept.Data[i]);
  kept.Count = 0;
  kept.Bytes = 0;
}

struct TFreer {
  bool Armed = false;
  ~TFreer() {
    FreeKept();
    kept.Gone = true;
  }
};
thread_local TFreer freer;

// Sizes are taken in steps, so that a buffer kept serves the next request
// of about its size: 4 KiB, then powers of two.
size_t Rounded(size_t bytes) {
  if (bytes > TScratchBuffer::kMaxKeptBytes) return bytes;
  size_t r = 4096;
  while (r < bytes) r *= 2;
  return r;
}

// Debug builds (the tests') fill every buffer handed out with a pattern: a
// reader that reads a byte it did not write sees that, not what the buffer
// held for the last query, which often is the very bytes it wanted.
void Scribble([[maybe_unused]] char* p, [[maybe_unused]] size_t n) {
#ifndef NDEBUG
  std::memset(p, 0xA5, n);
#endif
}

}  // namespace

void TScratchBuffer::Take(size_t bytes) {
  if (bytes == 0) bytes = 1;
  // The smallest kept buffer that is large enough.
  int best = -1;
  for (int i = 0; i < kept.Count; ++i)
    if (kept.Capacity[i] >= bytes && (best < 0 || kept.Capacity[i] < kept.Capacity[best])) best = i;
  if (best >= 0) {
    data_ = kept.Data[best];
    capacity_ = kept.Capacity[best];
    kept.Bytes -= capacity_;
    --kept.Count;
    kept.Data[best] = kept.Data[kept.Count];
    kept.Capacity[best] = kept.Capacity[kept.Count];
    Scribble(data_, capacity_);
    return;
  }
  const size_t cap = Rounded(bytes);
  data_ = static_cast<char*>(std::malloc(cap));
  if (data_ == nullptr) throw std::bad_alloc();
  capacity_ = cap;
  Scribble(data_, capacity_);
}

void TScratchBuffer::Release() noexcept {
  if (data_ == nullptr) return;
  if (!kept.Gone && capacity_ <= kMaxKeptBytes && kept.Count < kKeptBuffers &&
      kept.Bytes + capacity_ <= kKeptTotalBytes) {
    freer.Armed = true;  // registers the emptying of the store at the thread's end
    kept.Data[kept.Count] = data_;
    kept.Capacity[kept.Count] = capacity_;
    ++kept.Count;
    kept.Bytes += capacity_;
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
}

int TScratchBuffer::TEST_KeptCount() { return kept.Count; }

void TScratchBuffer::TEST_EmptyStore() { FreeKept(); }

}  // namespace core
