// The clause rules the sentiment scorers share: phrases that follow each
// other across one separator, the clause around a phrase and the factors of
// its conditional and doubting forms. Stateless.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The clause of every token, found in two passes over the text: from a
// token back to the clause mark before it or the sentence's first token
// (which belongs to the clause), and on up to the next clause mark or
// sentence start, never onto the text's last token.
class TClauseTable {
 public:
  explicit TClauseTable(const core::TPLMFile& P)
      : start_(static_cast<size_t>(P.Count())),
        end_(static_cast<size_t>(P.Count())),
        question_(static_cast<size_t>(P.Count())),
        head_(static_cast<size_t>(P.Count())),
        sentence_end_(static_cast<size_t>(P.Count())),
        p_(P) {
    const int32_t n = P.Count();
    for (int32_t i = 0; i < n; ++i) {
      const int32_t prev = P.Prev(i, 1);
      const bool sts = P.GetPropIsSts(i);
      start_[i] = sts || prev <= 0 || IsClauseMark(P, prev) ? i : start_[prev];
      head_[i] = sts || prev < 1 ? i : head_[prev];
    }
    for (int32_t i = n - 1; i >= 0; --i) {
      const int32_t next = P.Next(i, 1);
      const std::string& t = P.GetPlmStrs(i)->UpperFirstStr;
      sentence_end_[i] =
          i >= n - 1 || P.GetPropIsSts(i) || t == "!" || t == "." || t == "?" || next >= n
              ? i
              : sentence_end_[next];
      if (next >= n) {
        end_[i] = i;
      } else if (next == n - 1 || P.GetPropIsSts(next) || IsClauseMark(P, next)) {
        end_[i] = i;
        question_[i] = P.GetPlmStrs(next)->UpperFirstStr == "?";
      } else {
        end_[i] = end_[next];
        question_[i] = question_[next];
      }
    }
  }
  TClause Around(int32_t First, int32_t Last) const {
    return {start_[First], end_[Last], question_[Last] != 0};
  }
  // The first token of I's sentence (or the text's first token).
  int32_t SentenceHead(int32_t I) const { return head_[I]; }
  // The token that ends the sentence after a clause ending at End (a
  // sentence start, "!", "." or "?", or the text's last token) is "?".
  bool QuestionAfter(int32_t End) const {
    const int32_t last = p_.Count() - 1;
    if (End >= last) return false;
    const int32_t t = std::min(sentence_end_[p_.Next(End, 1)], last);
    return t > 0 && p_.GetPlmStrs(t)->UpperFirstStr == "?";
  }

 private:
  std::vector<int32_t> start_, end_;
  std::vector<char> question_;
  std::vector<int32_t> head_;
  std::vector<int32_t> sentence_end_;
  const core::TPLMFile& p_;
};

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

// UnrealFactor per clause, each clause read once: the phrases of one long
// clause share its factor.
class TClauseFactors {
 public:
  TClauseFactors(const core::TPLMFile& P, double Conditional, double Doubting, bool EsliTwice)
      : p_(P), conditional_(Conditional), doubting_(Doubting), esli_twice_(EsliTwice) {}
  double Of(const TClause& C) {
    const auto [it, fresh] = cache_.try_emplace({C.Start, C.End}, 1.0);
    if (fresh) it->second = UnrealFactor(p_, C, conditional_, doubting_, esli_twice_);
    return it->second;
  }

 private:
  const core::TPLMFile& p_;
  double conditional_, doubting_;
  bool esli_twice_;
  std::map<std::pair<int32_t, int32_t>, double> cache_;
};

}  // namespace facts::internal
