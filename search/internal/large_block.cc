#include "search/internal/large_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace search::internal {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Freed huge-page blocks kept for the next request of the same size, up to
// kKeptBytes in all.
struct TKept {
  std::mutex Lock;
  std::vector<std::pair<void*, size_t>> Blocks;
  size_t Bytes = 0;
};

TKept& Kept() {
  static TKept* kept = new TKept;  // never destroyed: frees may come late
  return *kept;
}

}  // namespace

void* AllocateLargeBlock(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const size_t rounded = Rounded(bytes);
  {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.Lock);
    for (size_t i = kept.Blocks.size(); i-- > 0;)
      if (kept.Blocks[i].second == rounded) {
        void* p = kept.Blocks[i].first;
        kept.Blocks[i] = kept.Blocks.back();
        kept.Blocks.pop_back();
        kept.Bytes -= rounded;
        return p;
      }
  }
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
  // Advice only: where huge pages are off or refused, 4 KiB pages serve.
  (void)madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void FreeLargeBlock(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kHugePage) {
    ::operator delete(p);
    return;
  }
  const size_t rounded = Rounded(bytes);
  {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.Lock);
    if (kept.Bytes + rounded <= kKeptBytes) {
      try {
        kept.Blocks.emplace_back(p, rounded);
        kept.Bytes += rounded;
        return;
      } catch (const std::bad_alloc&) {
        // No room to note it: give it back.
      }
    }
  }
  std::free(p);
}

}  // namespace search::internal
