#include "index/internal/page_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace idx::internal {
namespace {

std::string Keys(PageCache<std::string>& c, std::initializer_list<int64_t> offsets) {
  std::string out;
  for (int64_t off : offsets) {
    const std::string* p = c.Find(off);
    out += p == nullptr ? "-" : *p;
  }
  return out;
}

TEST(PageCacheTest, DropsPagesNotFoundSinceTheLastSweep) {
  PageCache<std::string> c(30);
  c.Insert(0, "a", 10);
  c.Insert(100, "b", 10);
  c.Insert(200, "c", 10);
  EXPECT_EQ(30u, c.Bytes());
  ASSERT_NE(nullptr, c.Find(0));  // 0 becomes the most recent; 100 is now the oldest
  c.Insert(300, "d", 10);
  EXPECT_EQ("a-cd", Keys(c, {0, 100, 200, 300}));
  EXPECT_EQ(30u, c.Bytes());
  EXPECT_EQ(3u, c.Pages());
}

TEST(PageCacheTest, NewestPageStaysOverBudgetAndReplacesItsOffset) {
  PageCache<std::string> c(5);
  c.Insert(0, "a", 4);
  const std::string* big = c.Insert(8, "big", 50);
  ASSERT_NE(nullptr, big);
  EXPECT_EQ("big", *big);
  EXPECT_EQ("-big", Keys(c, {0, 8}));
  EXPECT_EQ(50u, c.Bytes());
  // The same offset again replaces the page and its size.
  c.Insert(8, "new", 3);
  EXPECT_EQ("new", *c.Find(8));
  EXPECT_EQ(3u, c.Bytes());
  c.SetBudget(0);
  EXPECT_EQ(1u, c.Pages());
  c.Clear();
  EXPECT_EQ(0u, c.Bytes());
  EXPECT_EQ(nullptr, c.Find(8));
}

// Many offsets that collide in the table, replaced and dropped in every
// order: each one present answers its latest page, and the byte count is the
// sum of the pages present.
TEST(PageCacheTest, EveryOffsetReachableThroughReplacementsAndDrops) {
  PageCache<std::string> c(size_t{1} << 40);
  std::map<int64_t, std::string> model;
  std::mt19937 rng(5);
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    size_t present = 0, bytes = 0;
    for (const auto& [off, want] : model) {
      const std::string* got = c.Find(off);
      if (got == nullptr) continue;
      ASSERT_EQ(want, *got) << off;
      ++present;
      bytes += want.size();
    }
    EXPECT_EQ(c.Pages(), present);
    EXPECT_EQ(c.Bytes(), bytes);
  };
  for (int i = 0; i < 30000; ++i) {
    // Offsets on a 16 KiB grid, as pages lie, with many repeats.
    const int64_t off = static_cast<int64_t>(rng() % 20000) << 14;
    model[off] = std::to_string(i) + std::string(rng() % 5, 'x');
    c.Insert(off, model[off], model[off].size());
  }
  check("after inserts");
  EXPECT_EQ(model.size(), c.Pages());
  c.SetBudget(c.Bytes() / 3);
  check("after the budget shrank");
  EXPECT_LE(c.Bytes(), c.Budget());
  EXPECT_LT(c.Pages(), model.size());
  for (int i = 0; i < 30000; ++i) {
    const int64_t off = static_cast<int64_t>(rng() % 20000) << 14;
    model[off] = "again" + std::to_string(i);
    c.Insert(off, model[off], model[off].size());
    if (i % 5000 == 0) check("while replacing");
  }
  check("at the end");
}

}  // namespace
}  // namespace idx::internal
