/*
 * Computes the proximity rank; a difference of 3 with k 2.72 gives 1/ln(5.72), about 0.57.
 */
#include "search/rank_formulas.h"

#include <cmath>

namespace search {

double NearRank(int32_t min_window, int32_t positional, long double k) {
  const long double x = static_cast<long double>(min_window - positional) + k;
  return static_cast<double>(1.0L / std::log(x));
}

}  // namespace search
