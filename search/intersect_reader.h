// TIntersectReader: the documents of a filter stream that a main stream also
// holds, with the main stream's record and positions. Ends with the filter
// stream. Owns both streams. One thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "search/near_search_res.h"

namespace search {

class TIntersectReader final : public TNearSearchRes {
 public:
  TIntersectReader(std::unique_ptr<TNearSearchRes> main_nsr,
                   std::unique_ptr<TNearSearchRes> filter_nsr);
  ~TIntersectReader() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FltNSR->Eof(); }
  void SkipTo(int64_t doc_id) override;
  int64_t CostEstimate() const override {
    return std::min(FNSR->CostEstimate(), FltNSR->CostEstimate());
  }
  bool NextPos() override;
  std::string Describe() const override;

 private:
  std::unique_ptr<TNearSearchRes> FNSR;
  std::unique_ptr<TNearSearchRes> FltNSR;
  int64_t PrevDocId = -1;
};

}  // namespace search
