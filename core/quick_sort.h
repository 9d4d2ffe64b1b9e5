// The quick sort every list of the system uses: middle pivot tracked by
// index, items swapped through a caller hook. It is not stable, and this exact
// procedure fixes where items that compare equal end up, which stored files
// and result orders depend on; do not replace it with std::sort.
//
// The recursion goes into the smaller part and loops over the larger one, so
// the stack stays O(log n) even on adversarial input; the two parts are
// disjoint, so the order in which they are sorted does not change the result.
// Stateless and thread-safe; the hooks decide what is touched.
#pragma once

#include <cstdint>

namespace core {

// What the whole sort of [l, r] puts in every part it sorts, ties
// included: want(l, r) is asked once for each part the whole sort would sort
// (l < r) and a part it refuses is left unsorted. The parts are sorted apart,
// so skipping one changes no other, and sorting a refused part later with
// the same hooks finishes it as the whole sort would have. For a caller that
// reads only some places (the best clusters of hundreds of thousands, the
// documents of a few clusters).
template <class Want, class Compare, class Swap>
void QuickSortParts(int32_t l, int32_t r, Want&& want, Compare&& compare, Swap&& swap) {
  while (l < r && want(l, r)) {
    int32_t i = l, j = r;
    int32_t p = l + (r - l) / 2;
    do {
      while (compare(i, p) < 0) ++i;
      while (compare(j, p) > 0) --j;
      if (i <= j) {
        if (i != j) swap(i, j);
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - l < r - i) {
      if (l < j) QuickSortParts(l, j, want, compare, swap);
      l = i;
    } else {
      if (i < r) QuickSortParts(i, r, want, compare, swap);
      r = j;
    }
  }
}

// The places before `end` as the whole sort of [l, r] leaves them; a part
// that starts at or after `end` stays unsorted.
template <class Compare, class Swap>
void QuickSortFirst(int32_t l, int32_t r, int32_t end, Compare&& compare, Swap&& swap) {
  QuickSortParts(
      l, r, [end](int32_t from, int32_t) { return from < end; }, compare, swap);
}

// compare(i, j) < 0 when item i goes before item j; swap(i, j) exchanges them.
template <class Compare, class Swap>
void QuickSortRange(int32_t l, int32_t r, Compare&& compare, Swap&& swap) {
  QuickSortFirst(l, r, r + 1, compare, swap);
}

}  // namespace core
