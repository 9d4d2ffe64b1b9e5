// A binary tournament over a fixed number of inputs laid out by
// GetSortSpecArrays. The caller keeps the inputs' keys and passes a
// comparison: Better(a, b) is true when input a wins over input b. Replay(i)
// recomputes input i's path to the root after its key changed; Winner() is
// the root's input (-1 only when every comparison involved absent inputs).
// Not thread-safe.
#pragma once

#include <cstdint>

#include "search/sort_spec.h"

namespace search::internal {

template <class Better>
class TTournament {
 public:
  TTournament(int32_t count, Better better) : count_(count), better_(better) {
    GetSortSpecArrays(count, spec_);
  }

  // Builds the whole tree: every input replayed in order.
  void Build() {
    for (int32_t& w : spec_.SA) w = -1;
    for (int32_t i = 0; i < count_; ++i) Replay(i);
  }

  void Replay(int32_t leaf) {
    int32_t node = spec_.Val_Top[leaf];
    int32_t partner = spec_.Val_Near[leaf];
    // The lower leaf is compared first so that it keeps a tie.
    int32_t w = partner >= 0 && partner < leaf ? Pick(partner, leaf) : Pick(leaf, partner);
    spec_.SA[node] = w;
    while (node != spec_.TreeMaxNum) {
      const int32_t near = spec_.SA_Near[node];
      w = spec_.SA[node];
      if (near >= 0) w = near < node ? Pick(spec_.SA[near], w) : Pick(w, spec_.SA[near]);
      node = spec_.SA_Top[node];
      spec_.SA[node] = w;
    }
  }

  int32_t Winner() const { return spec_.SA[spec_.TreeMaxNum]; }
  int32_t Count() const { return count_; }

 private:
  // a is preferred on a tie.
  int32_t Pick(int32_t a, int32_t b) const {
    if (a < 0) return b;
    if (b < 0) return a;
    return better_(b, a) ? b : a;
  }

  int32_t count_;
  Better better_;
  TSortSpec spec_;
};

}  // namespace search::internal
