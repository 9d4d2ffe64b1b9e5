// RoundUp: "rounded up" as the system's scores and limits mean it. A product
// such as 60 × 0.9 or 0.9 × 10 lands a hair above the whole number in binary
// floating point (54.000000000000007); a plain ceil would then give 55. Values
// within 1e-9 of a whole number count as that number. Stateless.
#pragma once

#include <cmath>
#include <cstdint>

namespace core {

inline constexpr double kRoundUpTolerance = 1e-9;

inline double RoundUp(double v) {
  double nearest = std::nearbyint(v);
  if (std::fabs(v - nearest) <= kRoundUpTolerance) return nearest;
  return std::ceil(v);
}

// The same as an integer, saturated to the int32 range.
inline int32_t RoundUpInt(double v) {
  double r = RoundUp(v);
  if (!(r > static_cast<double>(INT32_MIN))) return INT32_MIN;
  if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

}  // namespace core
