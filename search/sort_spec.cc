/*
 * Lays out by index arithmetic which leaf and node meets which, and where the winner goes; no
 * winner is worked out here, so SA stays at -1 until a user plays the tournament.
 */
#include "search/sort_spec.h"

#include <cstddef>

namespace search {

int32_t GetSortSpecArrays(int32_t el_count, TSortSpec& sort) {
  if (el_count < 1) el_count = 1;
  // Levels: halvings from el_count down to one node.
  std::vector<int32_t> sizes;
  int32_t level = (el_count + 1) / 2;
  sizes.push_back(level);
  while (level > 1) {
    level = (level + 1) / 2;
    sizes.push_back(level);
  }
  sort.TreeNum = static_cast<int32_t>(sizes.size());
  sort.TreePosBeg.assign(sizes.size(), 0);
  int32_t nodes = 0;
  for (size_t l = 0; l < sizes.size(); ++l) {
    sort.TreePosBeg[l] = nodes;
    nodes += sizes[l];
  }
  sort.SA.assign(nodes, -1);
  sort.SA_Near.assign(nodes, -1);
  sort.SA_Top.assign(nodes, -1);
  sort.Val_Near.assign(el_count, -1);
  sort.Val_Top.assign(el_count, 0);
  sort.TreeMaxNum = sort.TreePosBeg[sort.TreeNum - 1];
  for (int32_t j = 0; j < el_count; ++j) {
    sort.Val_Top[j] = j / 2;
    if (j % 2 == 0)
      sort.Val_Near[j] = j + 1 == el_count ? -1 : j + 1;
    else
      sort.Val_Near[j] = j - 1;
  }
  for (int32_t l = 0; l + 1 < sort.TreeNum; ++l) {
    const int32_t b = sort.TreePosBeg[l];
    for (int32_t t = 1; t <= sizes[l]; ++t) {
      // Nodes t = 1 and 2 share a parent: five leaves give levels of 3, 2 and 1 nodes starting at
      // 0, 3 and 5, and node 2 (t = 3) has parent 3 + 2 - 1 = 4.
      sort.SA_Top[b + t - 1] = sort.TreePosBeg[l + 1] + (t + 1) / 2 - 1;
      if (t % 2 == 1)
        sort.SA_Near[b + t - 1] = sizes[l] > t ? b + t : -1;
      else
        sort.SA_Near[b + t - 1] = b + t - 2;
    }
  }
  sort.SA_Near[sort.TreeMaxNum] = -1;
  sort.SA_Top[sort.TreeMaxNum] = -1;
  return 0;
}

}  // namespace search
