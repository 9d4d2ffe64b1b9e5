// The rank formulas of the operator nodes: the term-weight aggregate, the
// proximity (near) rank, the quorum factor and the result rank. Natural
// logarithms are taken in extended precision (long double), everything else
// in double. Stateless and thread-safe.
#pragma once

#include <cmath>
#include <cstdint>

#include "search/exec_params.h"
#include "search/near_search_res.h"

namespace search {

// Over the taken operands' RankTFIDF: sum and sum of squares. arr_cnt counts
// every argument of the operator (a missing one counts as 0). Inline, with
// CalcResRank: both run once per matching document of every node.
inline double TermWeightAggregate(double sum, double sum_sq, int32_t arr_cnt,
                                  int32_t calc_and_tfidf_type) {
  if (arr_cnt <= 0) return 0;
  if (calc_and_tfidf_type == 1) {
    if (sum_sq > 0) return sum / (std::sqrt(static_cast<double>(arr_cnt)) * std::sqrt(sum_sq));
    return 0;
  }
  return sum / arr_cnt;
}
// 1 / ln(min_window - positional + k).
double NearRank(int32_t min_window, int32_t positional, long double k);
inline constexpr long double kNearWindowConst = 2.72L;
inline constexpr long double kNearNoWindowConst = 4.0L;
// Inline: a union asks on every document it yields.
inline double QuorumFactor(int32_t elem_feats, int32_t arr_cnt, double stiffness,
                           bool calc_quorum_by_cnt) {
  if (elem_feats == arr_cnt || stiffness == 1.0 || arr_cnt <= 0) return 1;
  if (calc_quorum_by_cnt) return static_cast<double>(elem_feats) / arr_cnt;
  return 0.1 * elem_feats / (static_cast<double>(arr_cnt) * arr_cnt);
}
// With CalcNear: (TFIDFAlpha × RankTFIDF + NearAlpha × RankNear) × RankQuorum;
// without: RankQuorum × RankTFIDF.
inline double CalcResRank(const TDocInfo& d, const TCalcParam& cp) {
  if (cp.CalcNear) return (cp.TFIDFAlpha * d.RankTFIDF + cp.NearAlpha * d.RankNear) * d.RankQuorum;
  return d.RankQuorum * d.RankTFIDF;
}

}  // namespace search
