// TFeatDocsUnion: the union of the result streams of several indexes of a
// collection, in ascending document id order. Each record tells which input
// it came from (SearcherIndex). A document held by several inputs is yielded
// once, from the lowest-numbered input holding it; documents of the optional
// minus stream are never yielded. The record GetCurrDoc answers is the
// winning input's own (with SearcherIndex set), not a copy.
//
// Owns its inputs and the minus stream. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/exec_or.h"
#include "search/near_search_res.h"

namespace search {

class TFeatDocsUnion final : public TNearSearchRes {
 public:
  // Keeps the present entries of the first n_arr_cnt of n_arr.
  TFeatDocsUnion(TNearSearchResArr n_arr, int32_t n_arr_cnt,
                 std::unique_ptr<TNearSearchRes> minus_docs);
  ~TFeatDocsUnion() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FEOF; }
  bool NextPos() override;
  // Asks every input: those that agree hand out records whose first
  // occurrence waits (OccFrom names the input), the others whole records.
  // True when any agreed; the union then no longer stands on a document's
  // first position (that would read what the input deferred).
  bool DeferOccurrences() override;
  // One index without deleted documents hands out its input's batches.
  void NextHits(THitBatch& b) override;
  std::string Describe() const override;

  // Size of the tournament: the levels halving FArrCnt (rounding up) down to
  // one node, summed (at least 1).
  int32_t GetFullIndexCount() const;
  // Refreshes input index in the tree; returns the root's winner.
  int32_t SetNewItem(int32_t index);

 private:
  struct Tree;
  // Makes input w's current document the union's.
  void TakeFrom(int32_t w);
  TNearSearchResArr FArr;
  std::vector<int32_t> FIndexOf;  // the argument index of each kept input
  int32_t FArrCnt = 0;
  std::vector<int64_t> DocIds;
  std::vector<uint8_t> DocEofs;  // bytes: the tournament reads them on every step
  bool FEOF = true;
  int32_t FCurrIndex = -1;
  bool FNowCreated = true;
  bool FDefer = false;
  std::unique_ptr<TNearSearchRes> FMinusDocs;
  std::unique_ptr<Tree> FTree;
};

}  // namespace search
