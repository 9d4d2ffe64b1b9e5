#include "search/internal/large_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace search::internal {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AllocateLargeBlock(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
  // Advice only: where huge pages are off or refused, 4 KiB pages serve.
  (void)madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void FreeLargeBlock(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kHugePage)
    ::operator delete(p);
  else
    std::free(p);
}

}  // namespace search::internal
