// TSetOrderRank: the documents of an inner stream with their sort key
// (RankSrt) taken from an additional value index: a date, double, 64-bit or
// 32-bit value, a string number mapped through an optional table, negated
// for a descending order. A document without a value keeps the inner sort
// key. Owns the inner stream and the value reader; the table is borrowed.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "search/near_search_res.h"

namespace core {
class TIntegerList;
}
namespace idx {
class TDopIndReader;
}

namespace search {

class TSetOrderRank final : public TNearSearchRes {
 public:
  TSetOrderRank(std::unique_ptr<TNearSearchRes> nsr, std::unique_ptr<idx::TDopIndReader> dr,
                bool desc, const core::TIntegerList* feat2number);
  ~TSetOrderRank() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FNSR->Eof(); }
  bool NextPos() override;
  std::string Describe() const override;

 private:
  void TakeCurrent();

  std::unique_ptr<TNearSearchRes> FNSR;
  std::unique_ptr<idx::TDopIndReader> FDR;
  bool FDesc;
  const core::TIntegerList* FFeat2Number;
};

}  // namespace search
