// CProgressString: the progress of a long batch as one console line that is
// rewritten in place ("Complete: 42%.\r"); only the final "Complete: 100%.\n"
// ends the line. Percentages are printed about every hundredth of the job.
// Writes to the stream given at construction (standard output by default),
// which must outlive the object. The clusterizer's line starts without the
// full stop ("Complete: 0%\r"); every later print is the same. Not
// thread-safe.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace core {

class CProgressString {
 public:
  enum class Start { kFullStop, kNoFullStop };

  explicit CProgressString(uint32_t total, Start start = Start::kFullStop);
  CProgressString(uint32_t total, std::ostream& out, Start start = Start::kFullStop);

  // Starts over for a job of total steps and prints "Complete: 0%.".
  void reset(uint32_t total);
  void inc() { inc(1); }
  void inc(uint32_t n);
  // Prints the 100% line unless it has been printed already.
  void finish();

  uint32_t total = 0;      // steps of the whole job
  uint32_t step = 1;       // steps between two printed percentages
  uint32_t done = 0;       // steps done so far
  uint32_t sinceLast = 0;  // steps counted towards the next print

 private:
  std::ostream* out_;
  Start start_;
};

}  // namespace core
