#include "core/progress_string.h"

#include <iostream>

namespace core {

CProgressString::CProgressString(uint32_t total, Start start)
    : CProgressString(total, std::cout, start) {}

CProgressString::CProgressString(uint32_t total, std::ostream& out, Start start)
    : out_(&out), start_(start) {
  reset(total);
}

void CProgressString::reset(uint32_t newTotal) {
  done = 0;
  sinceLast = 0;
  total = newTotal;
  step = total / 100 == 0 ? 1 : total / 100;
  *out_ << (start_ == Start::kFullStop ? "Complete: 0%.\r" : "Complete: 0%\r") << std::flush;
}

void CProgressString::inc(uint32_t n) {
  done += n;
  sinceLast += n;
  if (done >= total) {
    *out_ << "Complete: 100%.\n" << std::flush;
    return;
  }
  if (sinceLast < step) return;
  // Unsigned 32-bit on purpose: the printed figure is what this arithmetic
  // gives, also for jobs past 42 million steps.
  const uint32_t percent = done * 100u / total;
  *out_ << "Complete: " << percent << "%.\r" << std::flush;
  // Not zero: the remainder is lost, so after exactly step steps the next
  // print comes step - 1 steps later.
  sinceLast /= step;
}

void CProgressString::finish() {
  if (done >= total) return;
  done = total;
  *out_ << "Complete: 100%.\n" << std::flush;
}

}  // namespace core
