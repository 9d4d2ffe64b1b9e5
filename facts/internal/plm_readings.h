// Small PLM helpers the extractors share: the readings of a token and the
// dictionary hits that lie inside the text. Stateless.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/plm_file.h"
#include "dictionaries/le_res.h"

namespace facts::internal {

// One past the last reading of token I: the token's own record and the
// LemCountVar - 1 lemma records after it, never past the text.
inline int32_t ReadingEnd(const core::TPLMFile& P, int32_t I) {
  return std::min(P.Count(), I + std::max<int32_t>(P.GetPlmStrs(I)->LemCountVar, 1));
}

// The hits of Res whose tokens lie inside P, in list order; a hit outside
// the text names no tokens the extractors may read.
inline std::vector<dictionaries::TLEFind> HitsInText(const dictionaries::TLERes& Res,
                                                     const core::TPLMFile& P) {
  std::vector<dictionaries::TLEFind> hits;
  hits.reserve(Res.Count());
  for (int32_t h = 0; h < Res.Count(); ++h) {
    dictionaries::TLEFind f = Res.GetLEItems(h);
    if (f.PLMBegIndex < 0 || f.PLMEndIndex >= P.Count() || f.PLMBegIndex > f.PLMEndIndex) continue;
    hits.push_back(std::move(f));
  }
  return hits;
}

}  // namespace facts::internal
