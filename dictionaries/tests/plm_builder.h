// Test helper: a PLM text written by hand in the morphology writer's layout.
// Tokens are laid out in a source text joined by single blanks; "|" as a
// token's text starts a new sentence at the next token.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"

namespace dictionaries::testing {

struct Tok {
  std::string text;    // UTF-8; "|" starts a sentence
  std::string lemmas;  // UTF-8 lemma variants joined by "/"; empty for punctuation
  std::string kind = "ЛЕ";
};

inline core::TStringList PlmLines(const std::vector<Tok>& toks) {
  core::TStringList sl;
  sl.Add(std::string(32, ' ') + "0 -1 0 " + core::Cp("НЧТ"));
  int offset = 0, sentence = 1;
  bool sentence_start = true;
  for (const Tok& t : toks) {
    if (t.text == "|") {
      sentence_start = true;
      ++sentence;
      continue;
    }
    const std::string text = core::Cp(t.text);
    std::string cols = text + std::string(text.size() < 32 ? 32 - text.size() : 1, ' ') +
                       std::to_string(text.size()) + " " + std::to_string(offset) + " " +
                       std::to_string(text.size()) + " " + core::Cp(t.kind);
    std::string fields;
    if (sentence_start) fields = " " + core::Cp("СТС") + std::to_string(sentence);
    sentence_start = false;
    std::vector<std::string> lemmas;
    for (size_t s = 0, e; s <= t.lemmas.size() && !t.lemmas.empty(); s = e + 1) {
      e = t.lemmas.find('/', s);
      if (e == std::string::npos) e = t.lemmas.size();
      lemmas.push_back(core::Cp(t.lemmas.substr(s, e - s)));
    }
    if (lemmas.empty()) {
      sl.Add(cols + fields);
    } else {
      for (size_t i = 0; i < lemmas.size(); ++i)
        sl.Add((i ? "  " : "") + cols + fields + "  + " + lemmas[i] +
               std::string(30 - std::min<size_t>(lemmas[i].size(), 29), ' ') + "??");
    }
    offset += static_cast<int>(text.size()) + 1;
  }
  return sl;
}

inline std::unique_ptr<core::TPLMFile> MakePlm(const std::vector<Tok>& toks) {
  return std::make_unique<core::TPLMFile>(PlmLines(toks), 5);
}

}  // namespace dictionaries::testing
