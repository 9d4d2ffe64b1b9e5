#include "builder/internal/parallel_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace builder::internal {
namespace {

// Keys with many ties, each element marked with its place: a stable sort
// keeps the marks of one key ascending, as std::stable_sort does.
std::vector<std::pair<int, size_t>> Items(size_t n, int keys) {
  std::vector<std::pair<int, size_t>> v;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v.emplace_back(static_cast<int>((x >> 8) % static_cast<uint32_t>(keys)), i);
  }
  return v;
}

bool KeyLess(const std::pair<int, size_t>& a, const std::pair<int, size_t>& b) {
  return a.first < b.first;
}

// Every size around the parts' edges, one part to more parts than fit,
// stable or not: the order is std::stable_sort's (stable), or sorted and a
// permutation of the input (not stable).
TEST(ParallelSort, SameOrderAsOneSort) {
  struct TCase {
    size_t n;
    size_t parts, min_part;
  } cases[] = {{0, 4, 1},         {1, 4, 1},          {2, 8, 1},       {7, 3, 2},
               {100, 7, 10},      {101, 64, 1},       {5000, 2, 8192}, {8192 * 3 + 5, 8, 8192},
               {100000, 7, 8192}, {100000, 200, 100}, {30000, 5, 1000}};
  for (const TCase& c : cases)
    for (const int keys : {3, 1000})
      for (const bool stable : {true, false}) {
        SCOPED_TRACE(std::to_string(c.n) + " items, " + std::to_string(c.parts) + " parts, " +
                     std::to_string(keys) + " keys" + (stable ? ", stable" : ""));
        std::vector<std::pair<int, size_t>> want = Items(c.n, keys);
        std::vector<std::pair<int, size_t>> got = want;
        std::stable_sort(want.begin(), want.end(), KeyLess);
        ParallelSort(got.begin(), got.end(), KeyLess, c.parts, stable, c.min_part);
        if (stable) {
          ASSERT_EQ(got, want);
        } else {
          ASSERT_TRUE(std::is_sorted(got.begin(), got.end(), KeyLess));
          std::sort(got.begin(), got.end());
          std::sort(want.begin(), want.end());
          ASSERT_EQ(got, want);
        }
      }
}

// Strings move, not copy, and a failing comparison comes out once all the
// threads have ended.
TEST(ParallelSort, StringsAndAFailingComparison) {
  std::vector<std::string> v;
  for (int i = 0; i < 20000; ++i) v.push_back(std::to_string((i * 7919) % 20000));
  std::vector<std::string> want = v;
  std::sort(want.begin(), want.end());
  ParallelSort(v.begin(), v.end(), std::less<std::string>(), 6, false, 1000);
  EXPECT_EQ(v, want);

  std::vector<int> n(50000);
  for (size_t i = 0; i < n.size(); ++i) n[i] = static_cast<int>((i * 31) % n.size());
  for (const bool stable : {true, false}) {
    auto fails = [](int a, int b) {
      if (a == 4242 || b == 4242) throw std::runtime_error("compare failed");
      return a < b;
    };
    EXPECT_THROW(ParallelSort(n.begin(), n.end(), fails, 8, stable, 1000), std::runtime_error);
  }
}

}  // namespace
}  // namespace builder::internal
