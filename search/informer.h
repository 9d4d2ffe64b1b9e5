// The informer records: per feature type, the features found in a result
// set with their counts and weights, filled by the informer computation of
// the analytic pages and read by their outputs and the full search.
#pragma once

#include <cstdint>
#include <vector>

namespace search {

struct TInformerItem {
  int32_t ConcId = 0;
  int32_t Cnt = 0;
  double Rnk = 0;
  double Med = 0;
  int64_t Dvd = 0;
  double DvdRnk = 0;
  double P1 = 0;
  double P3 = 0;
};

struct TInformer {
  std::vector<TInformerItem> Item;
  int32_t Count = 0;
  int32_t FeatTypeId = 0;
};

using TInformerArr = std::vector<TInformer>;

}  // namespace search
