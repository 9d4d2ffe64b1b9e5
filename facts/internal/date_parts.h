// What the two halves of the date extractor share: the entry types of its
// phrase dictionary and the text of one date.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace facts::internal {

inline constexpr int32_t kLEGeneral = 4;
inline constexpr int32_t kLEMonth = 8;
inline constexpr int32_t kLEWeekday = 16;
inline constexpr int32_t kLEFuture = 32;

// "yyyy-mm-dd".
inline std::string DateText(int32_t Year, int32_t Month, int32_t Day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", Year, Month, Day);
  return buf;
}

}  // namespace facts::internal
