#include "search/internal/large_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "search/internal/doc_info_store.h"

namespace search::internal {
namespace {

// A freed huge-page block comes back for the next request of its rounded
// size, never while it is in use and never for another size.
TEST(LargeBlockTest, FreedBlocksServeTheNextRequestOfTheirSize) {
  const size_t three = size_t{3} << 20;
  void* a = AllocateLargeBlock(three);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % (size_t{2} << 20));
  std::memset(a, 7, three);
  void* b = AllocateLargeBlock(three);
  EXPECT_NE(a, b);
  FreeLargeBlock(a, three);
  void* other = AllocateLargeBlock(size_t{5} << 20);  // rounds to 6 MiB, not 4
  EXPECT_NE(a, other);
  void* again = AllocateLargeBlock(three + 1000);  // rounds to the same 4 MiB
  EXPECT_EQ(a, again);
  FreeLargeBlock(again, three + 1000);
  FreeLargeBlock(b, three);
  FreeLargeBlock(other, size_t{5} << 20);
  // Small blocks are the heap's.
  void* small = AllocateLargeBlock(100);
  FreeLargeBlock(small, 100);
}

// Arrays below, at and beyond the size that takes a whole block hold what
// is written to every item.
TEST(LargeBlockTest, LargeArraysHoldEveryItem) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{16383}, size_t{16384}, size_t{1} << 20}) {
    SCOPED_TRACE(n);
    TLargeArray<int32_t> a(n);
    for (size_t i = 0; i < n; ++i) a[i] = static_cast<int32_t>(i * 3);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(static_cast<int32_t>(i * 3), a[i]);
  }
}

// ForEach walks every record once, in order, across the doubling blocks.
TEST(BlockStoreTest, ForEachWalksEveryRecordInOrder) {
  for (int32_t n : {0, 1, 255, 256, 257, 767, 768, 769, 5000}) {
    SCOPED_TRACE(n);
    TBlockStore<int64_t> s;
    for (int32_t i = 0; i < n; ++i) s.PushBack(int64_t{i} * 11);
    std::vector<int32_t> seen;
    s.ForEach([&](int32_t i, int64_t& v) {
      ASSERT_EQ(int64_t{i} * 11, v);
      seen.push_back(i);
      v = -v;
    });
    ASSERT_EQ(static_cast<size_t>(n), seen.size());
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(i, seen[static_cast<size_t>(i)]);
    const TBlockStore<int64_t>& c = s;
    int64_t sum = 0;
    c.ForEach([&](int32_t i, const int64_t& v) { sum += v + int64_t{i} * 11; });
    EXPECT_EQ(0, sum);
    // Emptied, it fills again from its first block.
    s.Clear();
    ASSERT_EQ(0, s.Size());
    for (int32_t i = 0; i < n; ++i) s.PushBack(int64_t{i} * 7);
    ASSERT_EQ(n, s.Size());
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(int64_t{i} * 7, s[i]);
  }
}

// Runs appended at once, of lengths that end exactly at, just before and
// across the blocks' ends, mixed with single records, hold every record in
// its place.
TEST(BlockStoreTest, AppendedRunsCrossBlocks) {
  for (const std::vector<int32_t>& runs : {std::vector<int32_t>{0, 256, 512, 1},
                                           {255, 1, 2, 767},
                                           {300, 300, 300, 300, 300},
                                           {5000},
                                           {1, 0, 1, 1023, 2047}}) {
    TBlockStore<int64_t> s;
    int64_t next = 0;
    bool single = false;
    for (const int32_t n : runs) {
      SCOPED_TRACE(n);
      if (single) s.PushBack(next++ * 5);
      single = !single;
      const int64_t from = next;
      s.Append(n, [from](int32_t j) { return (from + j) * 5; });
      next += n;
      ASSERT_EQ(next, s.Size());
    }
    for (int32_t i = 0; i < s.Size(); ++i) ASSERT_EQ(int64_t{i} * 5, s[i]) << i;
  }
}

}  // namespace
}  // namespace search::internal
