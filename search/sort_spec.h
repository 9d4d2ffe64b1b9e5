// GetSortSpecArrays: the layout of the binary tournaments used by the top-N
// collector, the union of index streams and the position merge of operator
// nodes. ElCount inputs (leaves) feed level 0 in pairs; each next level
// halves the previous one, rounding up, until one node (the root) remains.
// The node arrays hold the levels one after another from level 0.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace search {

struct TSortSpec {
  int32_t TreeNum = 0;              // number of levels
  int32_t TreeMaxNum = 0;           // index of the root node
  std::vector<int32_t> TreePosBeg;  // first node index of each level
  std::vector<int32_t> SA;          // per node: its winner (filled by users)
  std::vector<int32_t> SA_Near;     // per node: its partner node, -1 if none
  std::vector<int32_t> SA_Top;      // per node: its parent node, -1 at the root
  std::vector<int32_t> Val_Near;    // per leaf: its partner leaf, -1 if none
  std::vector<int32_t> Val_Top;     // per leaf: its level-0 node
};

// Lays out the tournament over el_count (>= 1) leaves; always returns 0.
int32_t GetSortSpecArrays(int32_t el_count, TSortSpec& sort);

}  // namespace search
