#include "index/internal/page_cache.h"

#include <gtest/gtest.h>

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

TEST(PageCacheTest, DropsLeastRecentlyUsedBeyondBudget) {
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

}  // namespace
}  // namespace idx::internal
