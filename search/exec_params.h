// Evaluation types shared by the operator nodes, the operator language and
// the search service: the operator kind of a node, the ranking switches each
// node receives, and the per-request evaluation switches. Plain values.
#pragma once

#include <cstdint>

namespace search {

enum class TExecType : int32_t {
  etSoftOr = 0,
  etAnd = 1,
  etVariant = 2,
  etVarFirst = 3,
  etMinus = 4,
  etPhrase = 5,
  etNonIncludePos = 6,
  etIncludePos = 7,
};

struct TCalcParam {
  bool CalcPair = false;
  bool CalcFeaches = false;
  bool CalcNear = false;
  bool CalcQuorumByCnt = false;
  bool CalcFTIDFAsOne = false;
  int32_t CalcAndTFIDFType = 0;
  double PairAlpha = 0;
  double NearAlpha = 0;
  double TFIDFAlpha = 0;
};

struct TExecParams {
  bool CalcPair = false;
  bool CalcNear = false;
  bool CalcFeaches = false;
  bool CalcQuorumByCnt = false;
  bool ShowCalcInfo = false;
  bool CalcFTIDFAsOne = false;
  int32_t CalcAndTFIDFType = 0;
  int32_t FltBegBlock = 0;
  int32_t FltEndBlock = 0;
  int32_t PosWindow = 0;
  int32_t SentWindow = 0;
};

}  // namespace search
