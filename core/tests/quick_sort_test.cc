/*
 * Checks that partial sorts arrange items just as the whole sort does, ties included. The sorters
 * see only positions: they call back to compare or swap two places, so the array stays with the
 * caller. QuickSortRange gives the reference order, against which QuickSortFirst is checked for
 * its leading places and QuickSortParts for spans that were put off and sorted later. Seeds are
 * fixed by the case or round, so a failure repeats with the same data.
 */
#include "core/quick_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace core {
namespace {

// Items of few distinct keys, each with its first place: where ties end up
// shows whether two sorts made the same swaps.
struct Item {
  int32_t Key;
  int32_t Origin;
};

// Takes v by value so that two sorts can start from the same input. The callbacks hold v by
// reference because the sort moves items between calls. The bounds passed on are inclusive, hence
// n - 1, while end counts places from the start.
std::vector<Item> Sorted(std::vector<Item> v, int32_t end, bool first_only) {
  auto cmp = [&v](int32_t i, int32_t j) {
    return v[i].Key < v[j].Key ? -1 : (v[j].Key < v[i].Key ? 1 : 0);
  };
  auto swap = [&v](int32_t i, int32_t j) { std::swap(v[i], v[j]); };
  const auto n = static_cast<int32_t>(v.size());
  if (first_only)
    QuickSortFirst(0, n - 1, end, cmp, swap);
  else
    QuickSortRange(0, n - 1, cmp, swap);
  return v;
}

TEST(QuickSortFirst, FirstPlacesHoldWhatTheWholeSortPutsThere) {
  struct Case {
    const char* name;
    int32_t n;
    int32_t keys;  // distinct keys; 0 for already sorted keys
    int32_t end;
  } cases[] = {{"one item", 1, 1, 1},         {"end 0", 50, 5, 0},
               {"end 1", 1000, 7, 1},         {"all equal", 1000, 1, 100},
               {"few keys", 5000, 3, 100},    {"many ties", 20000, 50, 100},
               {"distinct", 5000, 5000, 333}, {"end past the last", 300, 4, 1000},
               {"sorted input", 4000, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.n + c.keys);
    std::vector<Item> v(static_cast<size_t>(c.n));
    // With keys 0, i / 3 gives 0, 0, 0, 1, 1, 1 and so on: sorted, but still with ties.
    for (int32_t i = 0; i < c.n; ++i)
      v[i] = {c.keys == 0 ? i / 3 : static_cast<int32_t>(rng() % c.keys), i};
    const std::vector<Item> whole = Sorted(v, c.n, false);
    const std::vector<Item> first = Sorted(v, c.end, true);
    for (int32_t i = 0; i < std::min(c.end, c.n); ++i) {
      ASSERT_EQ(whole[i].Key, first[i].Key) << i;
      ASSERT_EQ(whole[i].Origin, first[i].Origin) << i;
    }
  }
}

// Parts refused and sorted later, in any order, finish as the whole sort:
// the places of wanted spans are final at once, every place after the rest.
TEST(QuickSortParts, RefusedPartsFinishAsTheWholeSort) {
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::mt19937 rng(round);
    const auto n = static_cast<int32_t>(1 + rng() % 3000);
    const auto keys = static_cast<int32_t>(1 + rng() % 40);
    std::vector<Item> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[i] = {static_cast<int32_t>(rng() % keys), i};
    const std::vector<Item> whole = Sorted(v, n, false);
    // A few wanted places.
    std::vector<bool> wanted(static_cast<size_t>(n));
    for (int k = 0; k < 3; ++k) wanted[rng() % n] = true;
    auto cmp = [&v](int32_t i, int32_t j) {
      return v[i].Key < v[j].Key ? -1 : (v[j].Key < v[i].Key ? 1 : 0);
    };
    auto swap = [&v](int32_t i, int32_t j) { std::swap(v[i], v[j]); };
    std::vector<std::pair<int32_t, int32_t>> refused;
    QuickSortParts(
        0, n - 1,
        [&](int32_t l, int32_t r) {
          // A span is accepted when it holds a wanted place; a refused one is noted and left for
          // later.
          for (int32_t i = l; i <= r; ++i)
            if (wanted[i]) return true;
          refused.emplace_back(l, r);
          return false;
        },
        cmp, swap);
    for (int32_t i = 0; i < n; ++i) {
      if (wanted[i]) {
        ASSERT_EQ(whole[i].Origin, v[i].Origin) << i;
      }
    }
    std::shuffle(refused.begin(), refused.end(), rng);
    // Sorting the refused spans separately and in shuffled order works only if the first pass left
    // in each one exactly the items that belong there.
    for (auto [l, r] : refused)
      QuickSortParts(
          l, r, [](int32_t, int32_t) { return true; }, cmp, swap);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(whole[i].Origin, v[i].Origin) << i;
  }
}

}  // namespace
}  // namespace core
