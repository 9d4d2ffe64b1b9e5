#include "search/rank_formulas.h"

#include <cmath>

namespace search {

double NearRank(int32_t min_window, int32_t positional, long double k) {
  const long double x = static_cast<long double>(min_window - positional) + k;
  return static_cast<double>(1.0L / std::log(x));
}

double QuorumFactor(int32_t elem_feats, int32_t arr_cnt, double stiffness,
                    bool calc_quorum_by_cnt) {
  if (elem_feats == arr_cnt || stiffness == 1.0 || arr_cnt <= 0) return 1;
  if (calc_quorum_by_cnt) return static_cast<double>(elem_feats) / arr_cnt;
  return 0.1 * elem_feats / (static_cast<double>(arr_cnt) * arr_cnt);
}

}  // namespace search
