// TFilterParam: keeps, drops or re-ranks the documents of one inner stream by
// its result rank: a minimum or maximum rank (both rounded to two decimals,
// ties to even, before comparing), a rank multiplier, or a fixed rank.
// Owns the inner stream. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "search/near_search_res.h"

namespace search {

enum class TFilterParamType : int32_t {
  fpMinRank = 0,
  fpMaxRank = 1,
  fpMultRank = 2,
  fpChangeRank = 3
};

class TFilterParam final : public TNearSearchRes {
 public:
  TFilterParam(TFilterParamType type, double value, std::unique_ptr<TNearSearchRes> nsr);
  ~TFilterParam() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FEOF; }
  bool NextPos() override;
  std::string Describe() const override;

 private:
  bool FEOF = true;
  std::unique_ptr<TNearSearchRes> FNSR;
  bool FNowCreated = true;
  TFilterParamType FFilterParamType;
  double FValue;
};

// Rounding to the nearest multiple of 0.01, ties to even.
double RoundTo2(double v);

}  // namespace search
