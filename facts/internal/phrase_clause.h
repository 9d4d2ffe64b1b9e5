// The clause rules the sentiment scorers share: phrases that follow each
// other across one separator, the clause around a phrase and the factors of
// its conditional and doubting forms. Stateless.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "dictionaries/le_res.h"

namespace facts::internal {

// Hit N starts two tokens after hit Cur ends, with a separator between.
inline bool FollowsAfterSeparator(const core::TPLMFile& P, const dictionaries::TLEFind& Cur,
                                  const dictionaries::TLEFind& N) {
  const int32_t between = P.Prev(N.PLMBegIndex, 1);
  return between >= 0 && P.GetPropIsRzd(between) && P.Prev(N.PLMBegIndex, 2) == Cur.PLMEndIndex;
}

// A one-character token "!", ",", ".", ";" or "?".
inline bool IsClauseMark(const core::TPLMFile& P, int32_t I) {
  const std::string& t = P.GetPlmStrs(I)->UpperFirstStr;
  return t.size() == 1 && std::string_view("!,.;?").find(t[0]) != std::string_view::npos;
}

struct TClause {
  int32_t Start = 0;
  int32_t End = 0;
  bool Question = false;  // the token that ends the clause is "?"
};

// From First back to the clause mark before it or the sentence's first
// token (which belongs to the clause), from Last on up to the next clause
// mark or sentence start, never onto the text's last token.
inline TClause ClauseAround(const core::TPLMFile& P, int32_t First, int32_t Last) {
  TClause c{First, Last, false};
  while (!P.GetPropIsSts(c.Start)) {
    const int32_t prev = P.Prev(c.Start, 1);
    if (prev <= 0 || IsClauseMark(P, prev)) break;
    c.Start = prev;
  }
  for (;;) {
    const int32_t next = P.Next(c.End, 1);
    if (next >= P.Count()) break;
    if (next == P.Count() - 1 || P.GetPropIsSts(next) || IsClauseMark(P, next)) {
      c.Question = P.GetPlmStrs(next)->UpperFirstStr == "?";
      break;
    }
    c.End = next;
  }
  return c;
}

// The factor of the clause's conditional words ("ЕСЛИ", "БЫ") and, once
// more, of a doubting "ЛИ" after a word (or, with EsliTwice, of an "ЕСЛИ"
// two tokens into the clause).
inline double UnrealFactor(const core::TPLMFile& P, const TClause& C, double Conditional,
                           double Doubting, bool EsliTwice = false) {
  static const std::string kEsli = core::Cp("ЕСЛИ"), kBy = core::Cp("БЫ"), kLi = core::Cp("ЛИ");
  static const std::array<std::string, 8> kNotDoubting = {
      core::Cp("ЧУТЬ"),   core::Cp("ТО"),   core::Cp("ВРЯДЛ"), core::Cp("ВИДИШЬ"),
      core::Cp("ВИДИТЕ"), core::Cp("МАЛО"), core::Cp("ЕДВА"),  core::Cp("ЧТО")};
  bool conditional = false, doubting = false;
  for (int32_t x = C.Start; x <= C.End && x < P.Count(); x = P.Next(x, 1)) {
    if (x <= 0) continue;
    const std::string& t = P.GetPlmStrs(x)->UpperFirstStr;
    if (t == kEsli || t == kBy) conditional = true;
    if (doubting) continue;
    const int32_t y = P.Prev(x, 2);
    if (y < C.Start || y <= 0) continue;
    const std::string& before = P.GetPlmStrs(y)->UpperFirstStr;
    if ((EsliTwice && t == kEsli) ||
        (t == kLi && P.GetPropIsLemmaOnly(y) &&
         std::find(kNotDoubting.begin(), kNotDoubting.end(), before) == kNotDoubting.end()))
      doubting = true;
  }
  return (conditional ? Conditional : 1) * (doubting ? Doubting : 1);
}

}  // namespace facts::internal
