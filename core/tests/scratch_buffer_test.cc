/*
 * Checks how a TScratchBuffer grows, changes owner and gives its memory back to a store that
 * serves later requests. The store belongs to the thread and outlives a single test, so each test
 * drains it first and can then expect exact counts. Inner blocks set the moment of release: a
 * buffer's memory reaches the store when the buffer goes out of scope, and the count is read right
 * after.
 */
#include "core/scratch_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace core {
namespace {

void DrainStore() { TScratchBuffer::TEST_EmptyStore(); }

TEST(ScratchBufferTest, GrowingKeepsTheAskedPrefix) {
  DrainStore();
  struct Case {
    const char* name;
    size_t first, grown, keep, want_kept;
  };
  // A want_kept above keep means the block stays where it is: 50 after 100 leaves all 100 bytes. A
  // request for 200 holds 4096, so a keep of 9999 is cut to those 4096.
  const Case cases[] = {
      {"no growth", 100, 50, 50, 100},
      {"within the rounded size", 100, 4000, 100, 100},
      {"past it, all kept", 100, 5000, 100, 100},
      {"past it, a prefix", 3000, 9000, 10, 10},
      {"past it, none", 3000, 9000, 0, 0},
      {"keep beyond the held size", 200, 70000, 9999, 4096},
      {"beyond what is kept", 1000, 300000, 1000, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScratchBuffer b;
    char* p = b.Reserve(c.first);
    ASSERT_GE(b.Capacity(), c.first);
    // Fills the whole capacity and not just the bytes asked for, because the 9999 case reads back
    // 4096 bytes after a request for 200.
    for (size_t i = 0; i < b.Capacity(); ++i) p[i] = static_cast<char>(i * 7 + 1);
    char* q = b.Reserve(c.grown, c.keep);
    ASSERT_GE(b.Capacity(), std::max(c.first, c.grown));
    for (size_t i = 0; i < c.want_kept; ++i) ASSERT_EQ(q[i], static_cast<char>(i * 7 + 1)) << i;
    if (c.grown <= c.first) {
      EXPECT_EQ(p, q);
    }
  }
}

TEST(ScratchBufferTest, FreedBuffersServeTheNextRequestsUpToTheBounds) {
  DrainStore();
  const char* first;
  {
    TScratchBuffer a;
    first = a.Reserve(20000);
  }
  EXPECT_EQ(TScratchBuffer::TEST_KeptCount(), 1);
  {
    // The smallest one large enough: the kept 32 KiB one for 20,000 bytes,
    // a new one for more than it holds.
    TScratchBuffer b, c;
    EXPECT_EQ(b.Reserve(16385), first);
    EXPECT_EQ(TScratchBuffer::TEST_KeptCount(), 0);
    // b still holds the kept block here, so c has to get another one.
    EXPECT_NE(c.Reserve(16385), first);
  }
  EXPECT_EQ(TScratchBuffer::TEST_KeptCount(), 2);
  {
    // Too large to keep.
    TScratchBuffer big;
    big.Reserve(TScratchBuffer::kMaxKeptBytes + 1);
  }
  EXPECT_EQ(TScratchBuffer::TEST_KeptCount(), 2);
  {
    // At most kKeptBuffers, and kKeptTotalBytes.
    std::vector<TScratchBuffer> many(TScratchBuffer::kKeptBuffers + 4);
    for (auto& b : many) b.Reserve(100);
  }
  EXPECT_EQ(TScratchBuffer::TEST_KeptCount(), TScratchBuffer::kKeptBuffers);
  // The store is full by count now, so it must be emptied before the bound on total bytes can be
  // seen alone.
  DrainStore();
  {
    std::vector<TScratchBuffer> many(8);
    for (auto& b : many) b.Reserve(TScratchBuffer::kMaxKeptBytes);
  }
  EXPECT_EQ(TScratchBuffer::TEST_KeptCount(),
            static_cast<int>(TScratchBuffer::kKeptTotalBytes / TScratchBuffer::kMaxKeptBytes));
  DrainStore();
}

TEST(ScratchBufferTest, MovesHandOverAndThreadsKeepTheirOwn) {
  DrainStore();
  TScratchBuffer a;
  char* p = a.Reserve(5000);
  std::memcpy(p, "abc", 3);
  TScratchBuffer b(std::move(a));
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(a.Capacity(), 0u);
  EXPECT_EQ(b.Data(), p);
  TScratchBuffer c;
  c.Reserve(100);
  c = std::move(b);  // c's own goes back to the store
  EXPECT_EQ(c.Data(), p);
  EXPECT_EQ(std::string(c.Data(), 3), "abc");
  EXPECT_EQ(TScratchBuffer::TEST_KeptCount(), 1);
  // Taken here, freed on another thread: that thread's store takes it and
  // empties itself when the thread ends; this one's is untouched.
  int kept_there = -1;
  std::thread t([&] {
    // Moving inside the thread makes the release run there; kept_there is read only after the
    // join.
    TScratchBuffer moved(std::move(c));
    moved.Release();
    kept_there = TScratchBuffer::TEST_KeptCount();
  });
  t.join();
  EXPECT_EQ(kept_there, 1);
  EXPECT_EQ(TScratchBuffer::TEST_KeptCount(), 1);
  DrainStore();
}

}  // namespace
}  // namespace core
