// CProgressString: the progress of a long batch as one console line that is
// rewritten in place ("Complete: 42%.\r"); only the final "Complete: 100%.\n"
// ends the line. Percentages are printed about every hundredth of the job.
// Writes to the stream given at construction (standard output by default),
// which must outlive the object. Not thread-safe.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace morphology {

class CProgressString {
 public:
  explicit CProgressString(uint32_t total);
  CProgressString(uint32_t total, std::ostream& out);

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
};

}  // namespace morphology
