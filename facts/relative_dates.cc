// The relative date phrases of the date extractor: the range of each
// vocabulary phrase against the document date, and the tense of the verbs
// that decides it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/dates.h"
#include "facts/internal/date_parts.h"
#include "facts/vocab_files.h"

namespace facts {

using core::Cp;
using internal::DateText;
using internal::kLEFuture;

namespace {

// The ISO day of the week, Monday 1 to Sunday 7 (day 0 was a Saturday).
int32_t IsoDayOfWeek(core::TDateTime D) {
  const int64_t days = static_cast<int64_t>(std::floor(D));
  return static_cast<int32_t>(((days + 5) % 7 + 7) % 7) + 1;
}

std::string DateOf(core::TDateTime D) {
  int y = 0, m = 0, d = 0;
  core::DecodeDate(D, &y, &m, &d);
  return DateText(y, m, d);
}

// Phrases whose range is the document day plus fixed offsets.
const std::map<std::string, std::pair<int32_t, int32_t>>& FixedOffsets() {
  static const std::map<std::string, std::pair<int32_t, int32_t>> kTable = [] {
    std::map<std::string, std::pair<int32_t, int32_t>> t;
    auto put = [&](std::initializer_list<const char*> Phrases, int32_t B, int32_t E) {
      for (const char* p : Phrases) t[Cp(p)] = {B, E};
    };
    put({"завтра", "завтрашний"}, 1, 1);
    put({"сегодня", "сейчас"}, 0, 0);
    put({"послезавтра"}, 2, 2);
    put({"вчера", "накануне", "вчерашний"}, -1, -1);
    put({"позавчера", "позавчерашний"}, -2, -2);
    put({"за последний год"}, -365, 0);
    put({"через неделю"}, 7, 7);
    put({"неделю назад"}, -7, -7);
    put({"через две недели"}, 14, 14);
    put({"две недели назад"}, -14, -14);
    put({"через 10 дней", "через десять дней"}, 10, 10);
    put({"10 дней назад", "десять дней назад"}, -10, -10);
    put({"через два дня", "через 2 дня"}, 2, 2);
    put({"два дня назад", "2 дня назад"}, -2, -2);
    put({"через три дня", "через 3 дня"}, 3, 3);
    put({"три дня назад", "3 дня назад"}, -3, -3);
    put({"через 4 дня", "через четыре дня"}, 4, 4);
    put({"четыре дня назад", "4 дня назад"}, -4, -4);
    put({"через пять дней", "через 5 дней"}, 5, 5);
    put({"пять дней назад", "5 дней назад"}, -5, -5);
    put({"через шесть дней", "через 6 дней"}, 6, 6);
    put({"шесть дней назад", "6 дней назад"}, -6, -6);
    put({"через семь дней", "через 7 дней"}, 7, 7);
    put({"семь дней назад", "7 дней назад"}, -7, -7);
    return t;
  }();
  return kTable;
}

bool OneOf(const std::string& S, std::initializer_list<const char*> Phrases) {
  for (const char* p : Phrases)
    if (S == Cp(p)) return true;
  return false;
}

}  // namespace

void TDates::RelativeDate(std::string_view Phrase, core::TDateTime DocDate, int32_t Tense,
                          int32_t Year, std::string& Begin, std::string& End) {
  Begin.clear();
  End.clear();
  int y = 0, m = 0, d = 0;
  core::DecodeDate(DocDate, &y, &m, &d);
  int32_t yj = y + 1;
  if (Year >= 0) y = yj = Year;
  const int32_t dow = IsoDayOfWeek(DocDate);
  core::TDateTime base = 0;
  if (!core::TryEncodeDate(y, m, d, &base) &&
      !core::TryEncodeDate(y, m, core::DaysInMonth(y, m), &base))  // 29 February, another year
    return;
  const std::string s = core::AnsiLowerCaseN(Phrase);
  auto offsets = [&](int32_t B, int32_t E) {
    Begin = DateOf(base + B);
    End = DateOf(base + E);
  };
  auto month = [&](int32_t Y, int32_t M) {
    Begin = DateText(Y, M, 1);
    End = DateText(Y, M, core::DaysInMonth(Y, M));
  };
  if (const auto it = FixedOffsets().find(s); it != FixedOffsets().end()) {
    offsets(it->second.first, it->second.second);
    return;
  }
  if (OneOf(s, {"на выходных", "в выходные", "в эти выходные", "на этих выходных"})) {
    const int32_t b = (Tense == 1 && dow >= 6) || Tense == 2 ? 6 - dow : -dow - 1;
    offsets(b, b + 1);
    return;
  }
  if (OneOf(s, {"на следующих выходных", "в следующие выходные", "через выходные",
                "в будующие выходные"})) {
    const int32_t b = Tense > 0 ? 13 - dow : 6 - dow;
    offsets(b, b + 1);
    return;
  }
  if (OneOf(s, {"на прошлой неделе"})) {
    offsets(-dow - 6, -dow);
    return;
  }
  if (OneOf(s, {"в конце этого лета"})) {
    Begin = DateText(y, 8, 1);
    End = DateText(y, 8, 31);
    return;
  }
  static const char* kMonths[] = {"в январе",   "в феврале", "в марте",  "в апреле",
                                  "в мае",      "в июне",    "в июле",   "в августе",
                                  "в сентябре", "в октябре", "в ноябре", "в декабре"};
  for (int32_t k = 0; k < 12; ++k) {
    if (s != Cp(kMonths[k])) continue;
    // February ends on its last day, the 29th in a leap year, as the
    // absolute scan's months do.
    month(k == 0 ? yj : y, k + 1);
    return;
  }
  static const char* kDays[] = {"в понедельник", "во вторник", "в среду",      "в четверг",
                                "в пятницу",     "в субботу",  "в воскресенье"};
  for (int32_t k = 1; k <= 7; ++k) {
    if (s != Cp(kDays[k - 1])) continue;
    int32_t b = 0;
    if (k == 1)
      b = dow == 1 ? 0 : (Tense == 2 ? 8 - dow : 1 - dow);
    else if (k == 7)
      b = dow == 7 ? -7 : (Tense == 2 ? 7 - dow : -dow);
    else if (Tense == 2 && dow > k)
      b = 7 - dow + k;
    else if (Tense == 2 && dow < k)
      b = k - dow;
    else
      b = dow > k ? k - dow : k - dow - 7;
    offsets(b, b);
    return;
  }
  static const char* kLast[] = {"в прошлый понедельник", "в прошлый вторник", "в прошлую среду",
                                "в прошлый четверг",     "в прошлую пятницу", "в прошлую субботу",
                                "в прошлое воскресенье"};
  for (int32_t k = 1; k <= 7; ++k) {
    if (s != Cp(kLast[k - 1])) continue;
    offsets(k - dow - 7, k - dow - 7);
    return;
  }
}

int32_t TDates::VerbTense(const core::TPLMFile& P, const dictionaries::TLERes& Hits,
                          int32_t N) const {
  static const std::string kFuture = Cp("буд"), kPresent = Cp("нст"), kPast = Cp("прш");
  int32_t result = -1;
  for (int32_t r = N;
       r < std::min(P.Count(), N + std::max<int32_t>(P.GetPlmStrs(N)->LemCountVar, 1)); ++r) {
    const core::TPLMStr* rec = P.GetPlmStrs(r);
    int at = 0;
    if (!FAgramTab->MIIsGlag(rec->CodeMorphInf) || FMinusVerbs.Find(rec->LemmaStr, &at)) continue;
    if (FAgramTab->MIIsGlagTime(rec->CodeMorphInf, kFuture)) {
      result = 2;
    } else if (FAgramTab->MIIsGlagTime(rec->CodeMorphInf, kPresent)) {
      result = 1;
      for (int32_t h = 0; h < Hits.Count(); ++h) {
        const dictionaries::TLEFind f = Hits.GetLEItems(h);
        if (f.PLMBegIndex < N) continue;
        if (f.PLMBegIndex == N && f.LEIndex >= 0) {
          core::TIntegerList types;
          core::TStringList infos;
          FDic->GetLEInfo(f.LEIndex, types, infos);
          for (int32_t t = 0; t < types.Count(); ++t)
            if (types[t] == kLEFuture) result = 2;
        }
        break;
      }
    } else if (FAgramTab->MIIsGlagTime(rec->CodeMorphInf, kPast)) {
      result = 0;
    }
  }
  return result;
}

int32_t TDates::PhraseTense(const core::TPLMFile& P, const dictionaries::TLERes& Hits, int32_t X,
                            int32_t* Verb) const {
  const int32_t count = P.Count();
  const int32_t sentence = P.GetPlmStrs(X)->Sentence;
  auto scan = [&](int32_t From, int32_t Step, bool& Punct, int32_t& Verb, int32_t& Tense) {
    for (int32_t n = From; n > 0 && n < count && P.GetPlmStrs(n)->Sentence == sentence && Verb < 0;
         n += Step) {
      const std::string& t = P.GetPlmStrs(n)->FirstStr;
      if (!Punct && (t == "," || t == ":" || t == ";")) {
        Punct = true;
      } else if (P.GetPropIsLemmaOnly(n)) {
        int32_t tense = -1;
        try {
          tense = VerbTense(P, Hits, n);
        } catch (const std::exception&) {
          tense = -1;
        }
        if (tense >= 0) Verb = n, Tense = tense;
      }
    }
  };
  bool punctLeft = false, punctRight = false;
  int32_t left = -1, right = -1, tL = 1, tR = 1;
  scan(X - 2, -1, punctLeft, left, tL);
  scan(X + 2, 1, punctRight, right, tR);
  if (Verb != nullptr) *Verb = left > 0 ? left : right;
  if (left > 0) {
    if (right < 0 || (punctRight && !punctLeft)) return tL;
    return right - X < X - left ? tL : tR;
  }
  return right >= 0 ? tR : 1;
}

}  // namespace facts
