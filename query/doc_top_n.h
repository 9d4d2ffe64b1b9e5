// Two small helpers of ranking and informers.
//
// TDocTermsBuff: the thesaurus concepts (type 20) of a bounded number of
// documents with their ranks, read once from the index that holds each
// document.
//
// TDocTopNFilter: the N best (document, rank) pairs of a stream in a
// tournament tree whose root names the weakest kept document, so a weaker
// offer costs one comparison and a kept one a comparison per level. Among
// equal ranks the document offered last is kept longest.
//
// Neither is thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "core/typed_list.h"

namespace collection {
class TManyNearSearcher;
}

namespace query {

class TDocTermsBuff {
 public:
  TDocTermsBuff(int32_t max_doc_count, int32_t init_doc_cnt, int32_t init_conc_count);

  int32_t Count() const { return FCount; }
  // True with the position when found, else false with the insert position.
  bool FindIndexDocId(int64_t doc_id, int32_t& index) const;
  // Appends the document's concepts and ranks; the searcher index that gave
  // them, or -1 when no index holds the document.
  int32_t GetDocConcepts(collection::TManyNearSearcher& nsr, int64_t doc_id,
                         core::TIntegerList& conc_ids, core::TIntegerList& conc_ranks);

 private:
  int32_t FCount = 0;
  int32_t FXPos = 0;
  std::vector<int64_t> DocIds;
  std::vector<uint8_t> DocIdsIndex;
  std::vector<int32_t> BegPos, PosLen;
  std::vector<int32_t> FConcIds;
  std::vector<uint8_t> FConcRanks;
  int32_t FMaxDocCount;
};

class TDocTopNFilter {
 public:
  explicit TDocTopNFilter(int32_t max_doc_count);

  int32_t GetFullIndexCount() const;
  static int32_t GetNearIndex(int32_t i) { return i ^ 1; }
  // The slot the document went into, or -1 when it is refused. The refusal,
  // by far the most frequent answer on a long stream, stays inline.
  int32_t AddDoc(int64_t doc_id, double rank) {
    if (FCount >= FMaxDocCount && (FMaxDocCount <= 0 || rank < FDocRankArr[FSrtArr[FArrLen - 1]]))
      return -1;
    return Take(doc_id, rank);
  }
  // Appends the kept documents, best first; their number.
  int32_t GetResultDocs(core::TDocIdList& doc_ids, core::TSingleList& ranks) const;
  int32_t Count() const { return FCount; }

 private:
  int32_t Take(int64_t doc_id, double rank);

  int32_t FCount = 0;
  int32_t FMaxDocCount;
  int32_t FArrLen;
  std::vector<int64_t> FDocIdArr;
  std::vector<double> FDocRankArr;
  std::vector<int32_t> FSrtArr;
};

}  // namespace query
