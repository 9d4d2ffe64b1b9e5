#include "morphology/sentence_context.h"

namespace morphology {

std::string extendRight(int64_t value, size_t width, char fill) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.append(width - s.size(), fill);
  return s;
}

}  // namespace morphology
