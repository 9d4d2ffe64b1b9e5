/*
 * Turns a processor-time difference into a printable line by integer arithmetic and prints it for
 * a given start reading.
 */
#include "clusterizer/elapsed_time.h"

#include <cstdio>
#include <iostream>

namespace clusterizer {

std::string FormatElapsedTime(clock_t elapsed) {
  const long long ticks = static_cast<long long>(elapsed);
  const long long perSecond = CLOCKS_PER_SEC;
  const long long seconds = ticks / perSecond;
  // Taking the remainder first keeps the fraction: 3,725,042,000 ticks at 1,000,000 a second leave
  // 42,000, which gives 042.
  const long long millis = (ticks % perSecond) * 1000 / perSecond;
  char line[96];
  std::snprintf(line, sizeof line, "Elapsed time: %lld:%02lld:%02lld.%03lld", seconds / 3600,
                seconds % 3600 / 60, seconds % 60, millis);
  return line;
}

void printElapsedTime(clock_t start) {
  std::cout << FormatElapsedTime(clock() - start) << std::endl;
}

}  // namespace clusterizer
