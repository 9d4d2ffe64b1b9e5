// What the person extractor's two units share: the mask of an item's
// parts, a known word, a text's ending.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/plm_file.h"
#include "facts/fio_simple.h"
#include "facts/internal/plm_readings.h"

namespace facts::internal {

inline bool EndsWith(std::string_view S, std::string_view End) {
  return S.size() >= End.size() && S.substr(S.size() - End.size()) == End;
}

inline std::string NameTypeOf(const TFIOItem& Item) {
  std::string t;
  if (!Item.FirstDot.empty())
    t += 'i';
  else if (!Item.FirstName.empty())
    t += 'I';
  if (!Item.SecondDot.empty())
    t += 'o';
  else if (!Item.SecondName.empty())
    t += 'O';
  if (!Item.LastName.empty()) t += 'F';
  return t;
}

// Whether the morphology knew the word: the marks '+' and '=' say so; our
// morphology marks every reading '-', and then a word is known when none
// of its readings is the "??" of a word outside the dictionary.
inline bool IsKnownWord(const core::TPLMFile& P, int32_t Index) {
  const core::TPLMStr* w = P.GetPlmStrs(Index);
  if (w->Znak == '+' || w->Znak == '=') return true;
  for (int32_t k = Index; k < ReadingEnd(P, Index); ++k) {
    const std::string& codes = P.GetPlmStrs(k)->CodeMorphInf;
    if (codes.empty() || codes == "??") return false;
  }
  return true;
}

}  // namespace facts::internal
