// The timing line of the clusterizer's matrix build: processor time since a
// clock() reading, as "Elapsed time: h:mm:ss.mmm". Thread-safe.
#pragma once

#include <ctime>
#include <iosfwd>
#include <string>

namespace clusterizer {

// "Elapsed time: 1:02:05.042" for 3725.042 s of processor time.
std::string FormatElapsedTime(clock_t elapsed);
// Writes the line for clock() - start to the standard output.
void printElapsedTime(clock_t start);

}  // namespace clusterizer
