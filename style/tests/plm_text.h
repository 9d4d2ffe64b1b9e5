// PLM text for the classifier's tests, written as the morphology library
// writes it: token text padded to column 32, then the numbers, the kind and
// the rest of the line (UTF-8 in the source, Windows-1251 in the result).
#pragma once

#include <algorithm>
#include <string>

#include "core/cp1251.h"

namespace style::test {

inline std::string Line(const std::string& text, const std::string& rest) {
  std::string line = core::Cp(text);
  line.resize(std::max<size_t>(line.size() + 1, 32), ' ');
  return line + core::Cp(rest) + "\n";
}

// The header token every PLM text begins with.
inline const std::string kHeader = std::string(32, ' ') + core::Cp("0 -1 0 НЧТ") + "\n";

}  // namespace style::test
