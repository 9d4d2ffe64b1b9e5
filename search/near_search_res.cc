/*
 * Fills a batch by walking single records, stopping on the first one not added, and formats
 * feature labels.
 */
#include "search/near_search_res.h"

#include <string>

namespace search {

void TNearSearchRes::NextHits(THitBatch& b) {
  b.N = 0;
  for (; b.N < THitBatch::kMax && !Eof(); Next(0)) b.Add(*GetCurrDoc());
}

std::string FeatText(const idx::TFeatInfo& fi) {
  return std::to_string(fi.FeatType) + "_" + std::to_string(fi.NewFeatId);
}

}  // namespace search
