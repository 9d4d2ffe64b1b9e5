// Memory blocks for large per-query arrays (kept result records, sort keys).
// Blocks of 2 MiB and more are placed on 2 MiB boundaries and offered to the
// kernel for transparent huge pages. The first touch of fresh memory costs a
// page fault per 4 KiB page; on the virtual machines we measured a fault took
// about 20 us, so a result of a million 200-byte records spent about a second
// faulting and a few milliseconds copying. With huge pages it is one fault
// per 2 MiB. Smaller blocks come from the ordinary heap.
// Thread-safe (no shared state).
#pragma once

#include <cstddef>

namespace search::internal {

// At least `bytes` bytes, aligned for any object; never null (throws
// std::bad_alloc).
void* AllocateLargeBlock(size_t bytes);
// Frees a block of AllocateLargeBlock with the same `bytes`.
void FreeLargeBlock(void* p, size_t bytes) noexcept;

}  // namespace search::internal
