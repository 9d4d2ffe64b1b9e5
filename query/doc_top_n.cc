/*
 * Keeps two bounded stores in memory. The first caches concept lists per document in parallel
 * arrays sorted by document id, where an entry points at a slice of two shared concept arrays. The
 * second keeps the N best-ranked documents in slots and, over them, a tree of slot numbers stored
 * level by level in one array with the root as its last element. AddDoc in the header compares an
 * offer with that root and calls Take for what is kept.
 */
#include "query/doc_top_n.h"

#include <algorithm>
#include <numeric>

#include "collection/many_near_searcher.h"
#include "search/near_searcher.h"

namespace query {

TDocTermsBuff::TDocTermsBuff(int32_t max_doc_count, int32_t init_doc_cnt, int32_t init_conc_count)
    : FMaxDocCount(std::max(max_doc_count, init_doc_cnt)) {
  const size_t d = static_cast<size_t>(std::max(init_doc_cnt, 0));
  DocIds.resize(d);
  DocIdsIndex.resize(d);
  BegPos.resize(d);
  PosLen.resize(d);
  FConcIds.resize(static_cast<size_t>(std::max(init_conc_count, 0)));
  FConcRanks.resize(FConcIds.size());
}

bool TDocTermsBuff::FindIndexDocId(int64_t doc_id, int32_t& index) const {
  // The arrays can be longer than their filled part, so the search has to stop at FCount.
  const auto it = std::lower_bound(DocIds.begin(), DocIds.begin() + FCount, doc_id);
  index = static_cast<int32_t>(it - DocIds.begin());
  return it != DocIds.begin() + FCount && *it == doc_id;
}

int32_t TDocTermsBuff::GetDocConcepts(collection::TManyNearSearcher& nsr, int64_t doc_id,
                                      core::TIntegerList& conc_ids,
                                      core::TIntegerList& conc_ranks) {
  int32_t p = 0;
  if (FindIndexDocId(doc_id, p)) {
    for (int32_t i = BegPos[p]; i < BegPos[p] + PosLen[p]; ++i) {
      conc_ids.Add(FConcIds[i]);
      conc_ranks.Add(FConcRanks[i]);
    }
    return DocIdsIndex[p];
  }
  for (int32_t s = nsr.Count() - 1; s >= 0; --s) {
    search::TNearSearcher* ns = nsr.GetNearSearcher(s);
    if (!ns) continue;
    core::TIntegerList ids, ranks;
    if (!ns->GetInformerData(doc_id, 20, ids, ranks, 0)) continue;
    const int32_t n = ids.Count();
    // Once the limit is reached the answer is still given but not stored, so such a document is
    // read again on the next call.
    if (FCount < FMaxDocCount) {
      size_t len = DocIds.size();
      while (len < static_cast<size_t>(FCount) + 1) len = len == 0 ? 1 : len * 2;
      DocIds.resize(len);
      DocIdsIndex.resize(len);
      BegPos.resize(len);
      PosLen.resize(len);
      // p is still the insert position from the failed lookup; moving from the back keeps entries
      // from being overwritten.
      for (int32_t i = FCount; i > p; --i) {
        DocIds[i] = DocIds[i - 1];
        DocIdsIndex[i] = DocIdsIndex[i - 1];
        BegPos[i] = BegPos[i - 1];
        PosLen[i] = PosLen[i - 1];
      }
      DocIds[p] = doc_id;
      DocIdsIndex[p] = static_cast<uint8_t>(s);
      BegPos[p] = FXPos;
      PosLen[p] = n;
      size_t xlen = FConcIds.size();
      while (xlen < static_cast<size_t>(FXPos) + n) xlen = xlen == 0 ? 1 : xlen * 2;
      FConcIds.resize(xlen);
      FConcRanks.resize(xlen);
      for (int32_t i = 0; i < n; ++i) {
        FConcIds[FXPos + i] = ids[i];
        FConcRanks[FXPos + i] = static_cast<uint8_t>(i < ranks.Count() ? ranks[i] : 0);
      }
      FXPos += n;
      ++FCount;
    }
    for (int32_t i = 0; i < n; ++i) {
      conc_ids.Add(ids[i]);
      conc_ranks.Add(i < ranks.Count() ? ranks[i] : 0);
    }
    return s;
  }
  return -1;
}

TDocTopNFilter::TDocTopNFilter(int32_t max_doc_count) : FMaxDocCount(std::max(max_doc_count, 0)) {
  FDocIdArr.resize(FMaxDocCount);
  FDocRankArr.resize(FMaxDocCount);
  FArrLen = GetFullIndexCount();
  FSrtArr.assign(FArrLen, -1);
}

int32_t TDocTopNFilter::GetFullIndexCount() const {
  int32_t a = FMaxDocCount, s = 0;
  // Each level has half the nodes of the one below, rounded up: 5 documents need 3 + 2 + 1 = 6
  // nodes.
  while (a > 1) {
    a = (a + 1) / 2;
    s += a;
  }
  return s == 0 ? 1 : s;
}

int32_t TDocTopNFilter::Take(int64_t doc_id, double rank) {
  // The root names the weakest kept document; an equal rank replaces it.
  const int32_t slot = FCount < FMaxDocCount ? FCount++ : FSrtArr[FArrLen - 1];
  FDocIdArr[slot] = doc_id;
  FDocRankArr[slot] = rank;
  // The path from this slot to the root is worked out again and the rest stays. With N = 4 and
  // ranks 5, 3, 4, 6 the root names slot 1; a further offer of 5 goes there, and the root then
  // names slot 2 with rank 4.
  int32_t f = slot / 2;
  const int32_t sib = slot ^ 1;
  if (FSrtArr[f] < 0 || sib >= FCount)
    FSrtArr[f] = slot;
  else
    FSrtArr[f] = rank >= FDocRankArr[sib] ? sib : slot;
  int32_t l = (FMaxDocCount + 1) / 2, m = 0;
  while (l > 1) {
    const int32_t g = f ^ 1;
    const int32_t w = FSrtArr[m + f];
    const int32_t w2 = g < l ? FSrtArr[m + g] : -1;
    int32_t& parent = FSrtArr[m + l + f / 2];
    // On a tie the neighbour's document goes up as the weaker one, which favours the path just
    // written.
    if (w >= 0 && (g >= l || w2 < 0 || FDocRankArr[w] < FDocRankArr[w2]))
      parent = w;
    else
      parent = g < l ? w2 : -1;
    m += l;
    l = (l + 1) / 2;
    f /= 2;
  }
  return slot;
}

int32_t TDocTopNFilter::GetResultDocs(core::TDocIdList& doc_ids, core::TSingleList& ranks) const {
  std::vector<int32_t> order(FCount);
  std::iota(order.begin(), order.end(), 0);
  // Ranks are compared as float, the type they are returned in; equal ones stay in slot order.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return static_cast<float>(FDocRankArr[a]) > static_cast<float>(FDocRankArr[b]);
  });
  for (const int32_t s : order) {
    doc_ids.Add(FDocIdArr[s]);
    ranks.Add(static_cast<float>(FDocRankArr[s]));
  }
  return FCount;
}

}  // namespace query
