// The result line of each style the shipped model names (style/data/
// labels.txt, Windows-1251): what a user reads as the document's style.
#pragma once

#include <string>

#include "core/cp1251.h"

namespace style::test {

inline std::string StyleLine(const char* label) {
  return "QSTB_STYLE             = " + core::Cp(label) + "\n";
}

inline const std::string kFortuneLabel = core::Cp("афоризм");
inline const std::string kManualLabel = core::Cp("руководство");
inline const std::string kFaqLabel = core::Cp("вопросы-ответы");

}  // namespace style::test
