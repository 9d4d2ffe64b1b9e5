// The tournament an operator node merges its operands' positions with: the
// smallest head position wins. Heads live in the node's PosPos array.
#pragma once

#include <cstdint>
#include <vector>

#include "search/exec_or.h"
#include "search/internal/tournament.h"

namespace search {

struct PosHeadBetter {
  const std::vector<int32_t>* heads;
  bool operator()(int32_t a, int32_t b) const { return (*heads)[a] < (*heads)[b]; }
};

struct TExec_OR::MergeTree {
  MergeTree(int32_t count, const std::vector<int32_t>* heads) : tree(count, PosHeadBetter{heads}) {}
  internal::TTournament<PosHeadBetter> tree;
};

}  // namespace search
