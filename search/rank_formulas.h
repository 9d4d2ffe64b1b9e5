// The rank formulas of the operator nodes: the term-weight aggregate, the
// proximity (near) rank, the quorum factor and the result rank. Natural
// logarithms are taken in extended precision (long double), everything else
// in double. Stateless and thread-safe.
#pragma once

#include <cstdint>

#include "search/exec_params.h"

namespace search {

struct TDocInfo;

// Over the taken operands' RankTFIDF: sum and sum of squares. arr_cnt counts
// every argument of the operator (a missing one counts as 0).
double TermWeightAggregate(double sum, double sum_sq, int32_t arr_cnt, int32_t calc_and_tfidf_type);
// 1 / ln(min_window - positional + k).
double NearRank(int32_t min_window, int32_t positional, long double k);
inline constexpr long double kNearWindowConst = 2.72L;
inline constexpr long double kNearNoWindowConst = 4.0L;
double QuorumFactor(int32_t elem_feats, int32_t arr_cnt, double stiffness, bool calc_quorum_by_cnt);
// With CalcNear: (TFIDFAlpha × RankTFIDF + NearAlpha × RankNear) × RankQuorum;
// without: RankQuorum × RankTFIDF.
double CalcResRank(const TDocInfo& d, const TCalcParam& cp);

}  // namespace search
