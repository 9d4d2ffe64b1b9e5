// Test helper: a PLM text written by hand token by token in the morphology
// writer's layout, with token kinds, lemmas and grammatical codes.
#pragma once

#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"

namespace facts::testing {

// Tokens, one a string: "w:text" word (lemma: the upper-cased text, or
// what follows a second ":"; its codes after a third ":", "??" without), "W:text" capitalised word,
// "f:text" a preposition, "n:text" number, "e:text" an e-mail token, "p:text" punctuation, "d:-" a
// hyphen of a compound word, "s" a separator, "|" a new sentence, "¶" a new sentence that begins a
// new paragraph.
inline std::string PlmLines(const std::vector<std::string>& Tokens) {
  const auto pad = [](const std::string& s, size_t n) {
    return s + std::string(s.size() < n ? n - s.size() : 1, ' ');
  };
  std::string out = std::string(32, ' ') + "0 -1 0 " + core::Cp("НЧТ") + "\n";
  int offset = 0, sentence = 1, paragraph = 1;
  bool start = true, para = false;
  for (const std::string& t : Tokens) {
    if (t == "|" || t == "¶") {
      ++sentence;
      start = true;
      if (t != "|") {
        ++paragraph;
        para = true;
      }
      continue;
    }
    if (t == "s") {
      out += pad("\x81", 32) + "1 " + std::to_string(offset++) + " 1 " + core::Cp("РЗД ПРБ") + "\n";
      continue;
    }
    const char kind = t[0];
    std::string text = core::Cp(t.substr(2));
    std::string lemma = core::AnsiUpperCaseN(text);
    std::string codes = kind == 'f' ? core::Cp("яв") : "??";
    if (const size_t colon = text.find(':'); colon != std::string::npos && kind != 'p') {
      lemma = text.substr(colon + 1);
      text = text.substr(0, colon);
      if (const size_t second = lemma.find(':'); second != std::string::npos) {
        codes = lemma.substr(second + 1);
        lemma = lemma.substr(0, second);
      }
    }
    const std::string size = std::to_string(text.size());
    std::string line = pad(text, 32) + size + " " + std::to_string(offset) + " " + size + " ";
    const std::string abz = para ? " " + core::Cp("АБЗ") + std::to_string(paragraph) : "";
    para = false;
    if (kind == 'e') {
      line += core::Cp("ЕМЛ") + abz;
    } else if (kind == 'p' || kind == 'd') {
      line += core::Cp(kind == 'd' ? "ЗПР ДЕФ" : "ЗПР") + abz;
    } else {
      line += core::Cp(kind == 'n' ? "ЦК" : "ЛЕ");
      if (kind == 'W') line += core::Cp(" Бб");
      if (kind == 'w' || kind == 'f') line += core::Cp(" бб");
      if (start) line += " " + core::Cp("СТС") + std::to_string(sentence);
      line += abz + "  + " + pad(lemma, 30) + codes;
      start = false;
    }
    out += line + "\n";
    offset += static_cast<int>(text.size());
  }
  return out;
}

inline core::TPLMFile Plm(const std::vector<std::string>& Tokens) {
  core::TStringList lines;
  lines.SetText(PlmLines(Tokens));
  return core::TPLMFile(lines, 5);
}

}  // namespace facts::testing
