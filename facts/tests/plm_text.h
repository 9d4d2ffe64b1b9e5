// Test helper: a PLM text written by hand in the morphology writer's
// layout. Words are separated by blank separator tokens; "|" starts a new
// sentence; a word "w/LEMMA" carries its lemma (the upper-cased word
// otherwise); ".", ",", "?", "!" and ";" are punctuation tokens.
#pragma once

#include <string>
#include <vector>

#include "core/cp1251.h"

namespace facts::testing {

inline std::string PlmText(const std::vector<std::string>& words) {
  const auto pad = [](const std::string& s) {
    return s + std::string(s.size() < 32 ? 32 - s.size() : 1, ' ');
  };
  std::string out = std::string(32, ' ') + "0 -1 0 " + core::Cp("НЧТ") + "\n";
  int offset = 0, sentence = 1;
  bool start = true;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "|") {
      start = true;
      ++sentence;
      continue;
    }
    const bool punct =
        words[i].size() == 1 && std::string(".,?!;").find(words[i][0]) != std::string::npos;
    if (i > 0 && !punct) {
      out += pad("\x81") + "1 " + std::to_string(offset) + " 1 " + core::Cp("РЗД ПРБ") + "\n";
      ++offset;
    }
    const size_t slash = words[i].find('/');
    const std::string text = core::Cp(words[i].substr(0, slash));
    const std::string size = std::to_string(text.size());
    std::string line = pad(text) + size + " " + std::to_string(offset) + " " + size + " ";
    if (punct) {
      line += core::Cp("ЗПР");
    } else {
      const std::string lemma = slash == std::string::npos ? core::AnsiUpperCaseN(text)
                                                           : core::Cp(words[i].substr(slash + 1));
      line += core::Cp("ЛЕ");
      if (start) line += " " + core::Cp("СТС") + std::to_string(sentence);
      line += "  + " + lemma + std::string(lemma.size() < 30 ? 30 - lemma.size() : 1, ' ') + "??";
    }
    start = false;
    out += line + "\n";
    offset += static_cast<int>(text.size());
  }
  return out;
}

}  // namespace facts::testing
