// The wall-clock time of the best of three runs of a step, for the
// benchmarks that compare one step with a peer on the same input.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

namespace bench {

inline double BestOfThreeSeconds(const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace bench
