#include "facts/dates.h"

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
#include "facts/internal/date_parts.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

using core::Cp;
using internal::DateText;
using internal::kLEFuture;
using internal::kLEGeneral;
using internal::kLEMonth;
using internal::kLEWeekday;

constexpr int64_t kDicHashSize = 65536;

// Text with the first occurrence of each mark removed, in order.
std::string RemoveFirst(std::string s, std::initializer_list<const char*> Marks) {
  for (const char* m : Marks) s = core::StringReplaceN(s, Cp(m), "", core::rfNone);
  return s;
}

int32_t IntOf(std::string_view s) {
  int64_t v = 0;
  if (s.empty() || !core::TryStrToInt64(s, &v) || v < INT32_MIN || v > INT32_MAX) return -1;
  return static_cast<int32_t>(v);
}

bool ValidDate(int32_t Year, int32_t Month, int32_t Day) {
  core::TDateTime dt = 0;
  return Year >= 1 && Year <= 9999 && core::TryEncodeDate(Year, Month, Day, &dt);
}

// A date hit of the scan over tokens Beg..End, or nothing for an invalid
// range.
void AddDateHit(const core::TPLMFile& P, dictionaries::TLERes& Res, int32_t Beg, int32_t End,
                int32_t Y1, int32_t M1, int32_t D1, int32_t Y2, int32_t M2, int32_t D2,
                int32_t* Added) {
  if (!ValidDate(Y1, M1, D1) || !ValidDate(Y2, M2, D2)) return;
  // A record index may name a further reading; the hit starts at its word.
  while (Beg > 0 && P.GetPropIsShift(Beg)) --Beg;
  const core::TPLMStr* b = P.GetPlmStrs(Beg);
  const core::TPLMStr* e = P.GetPlmStrs(End);
  dictionaries::TLEFind f;
  f.PLMBegIndex = Beg;
  f.PLMEndIndex = End;
  f.BegPos = b->Pos;
  f.EndPos = e->Pos + e->FLen - 1;
  f.Len = f.EndPos - f.BegPos + 1;
  f.Sent = e->Sentence;
  f.WordCount = 2;
  f.LEIndex = -1;
  f.LEStr = DateText(Y1, M1, D1) + "@" + DateText(Y2, M2, D2);
  f.FEStr = P.GetSentText(Beg, End);
  const int32_t at = Res.AddLEFind(f);
  if (Added != nullptr) *Added = at;
}

}  // namespace

TDates::TDates(const std::string& Folder) {
  FDic = std::make_unique<dictionaries::TLEDic>(kDicHashSize);
  FDic->SetCheckWithForm(true);
  FDic->LoadFromTxtFile(VocFile(Folder, "time.txt"), kLEGeneral);
  FDic->LoadFromTxtFile(VocFile(Folder, "time_month.txt"), kLEMonth);
  FDic->LoadFromTxtFile(VocFile(Folder, "time_week.txt"), kLEWeekday);
  FDic->LoadFromTxtFile(VocFile(Folder, "future.txt"), kLEFuture);
  const std::string minus = VocFile(Folder, "MinusVerb.txt");
  std::error_code ec;
  if (std::filesystem::is_regular_file(minus, ec)) {
    core::TStringList lines;
    lines.LoadFromFile(minus);
    for (int i = 0; i < lines.Count(); ++i) FMinusVerbs.Add(core::AnsiUpperCaseN(lines[i]));
  }
  FMinusVerbs.SetSorted(true);
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(VocFile(Folder, "AGRAMTAB.TAB"));
  core::TStringList vek;
  vek.LoadFromFile(VocFile(Folder, "vek.txt"));
  for (int i = 0; i < vek.Count(); ++i) {
    const std::string& line = vek[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const int32_t n = IntOf(core::Trim(line.substr(eq + 1)));
    FCenturies.AddObject(line.substr(0, eq), n < 0 ? 0 : n);
  }
  FCenturies.SetSorted(true);
}

TDates::~TDates() = default;

int32_t TDates::DayOf(std::string_view Text) {
  const int32_t v = IntOf(RemoveFirst(core::AnsiUpperCaseN(Text), {"-ГО", "-Е", "ГО", "Е"}));
  return v >= 1 && v <= 31 ? v : -1;
}

int32_t TDates::DayRangeOf(std::string_view Text, int32_t& FirstDay) {
  const size_t dash = Text.find('-');
  if (dash == std::string_view::npos) return -1;
  const int32_t a = IntOf(Text.substr(0, dash));
  const int32_t b = IntOf(Text.substr(dash + 1));
  if (a < 1 || a > 31 || b < 1 || b > 31) return -1;
  FirstDay = a;
  return b;
}

int32_t TDates::YearValue(std::string_view Text, int32_t BaseYear) {
  std::string u = core::AnsiUpperCaseN(Text);
  // Real text writes the ordinal ending after a hyphen in more forms than
  // "-го": "1998-ого года", "в 1983-м году", "1960-е годы".
  const size_t dash = u.find('-');
  if (dash != std::string::npos && dash > 0 && dash + 1 < u.size() &&
      std::all_of(u.begin() + static_cast<std::ptrdiff_t>(dash) + 1, u.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0xC0; }))
    u.erase(dash);
  const int32_t v = IntOf(RemoveFirst(u, {"-ГО", "ГО", "Г"}));
  return v > BaseYear - 1000 && v < 2999 ? v : -1;
}

int32_t TDates::OrdinalOf(std::string_view Upper) {
  static const std::string kStems[] = {Cp("ПЕРВ"), Cp("ВТОР"), Cp("ТРЕТ"), Cp("ЧЕТВЕРТ")};
  static const char* kRoman[] = {"I", "II", "III", "IV"};
  std::string u(Upper);
  for (char& c : u)
    if (static_cast<unsigned char>(c) == 0xA8) c = static_cast<char>(0xC5);  // Ё
  for (int32_t k = 0; k < 4; ++k) {
    if (u == kRoman[k] || u == std::to_string(k + 1)) return k + 1;
    // Our morphology gives "первом" the lemmas ПЕРВОЕ and ОДИН, not
    // ПЕРВЫЙ: the written stem decides.
    if (u.compare(0, kStems[k].size(), kStems[k]) == 0) return k + 1;
  }
  return 0;
}

int32_t TDates::MonthOfName(std::string_view Lemma) {
  static const std::string kMonths[] = {Cp("ЯНВАРЬ"),   Cp("ФЕВРАЛЬ"), Cp("МАРТ"),   Cp("АПРЕЛЬ"),
                                        Cp("МАЙ"),      Cp("ИЮНЬ"),    Cp("ИЮЛЬ"),   Cp("АВГУСТ"),
                                        Cp("СЕНТЯБРЬ"), Cp("ОКТЯБРЬ"), Cp("НОЯБРЬ"), Cp("ДЕКАБРЬ")};
  for (int32_t m = 0; m < 12; ++m)
    if (Lemma == kMonths[m]) return m + 1;
  return 0;
}

bool TDates::NumericDate(std::string_view Text, int32_t& Year, int32_t& Month, int32_t& Day) {
  std::vector<std::string_view> groups;
  char delim = 0;
  size_t from = 0;
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') continue;
    if (i < Text.size()) {
      if (delim == 0) delim = Text[i];
      if (Text[i] != delim || (delim != '.' && delim != '/' && delim != '-')) return false;
    }
    if (i == from) return false;
    groups.push_back(Text.substr(from, i - from));
    from = i + 1;
  }
  if (groups.size() != 3) return false;
  const auto value = [](std::string_view g) { return IntOf(g); };
  if (delim == '-') {
    // Only the ISO order: "12-03-2010" is as often a number of some kind.
    if (groups[0].size() != 4 || groups[1].size() != 2 || groups[2].size() != 2) return false;
    Year = value(groups[0]);
    Month = value(groups[1]);
    Day = value(groups[2]);
  } else {
    // The month in two digits, the day in one or two; a two-digit year
    // with a two-digit day only, so that versions ("2.6.32") stay apart.
    if (groups[1].size() != 2 || groups[0].size() > 2) return false;
    if (groups[2].size() == 2 && groups[0].size() == 2) {
      const int32_t yy = value(groups[2]);
      Year = yy < 50 ? 2000 + yy : 1900 + yy;
    } else if (groups[2].size() == 4) {
      Year = value(groups[2]);
    } else {
      return false;
    }
    Day = value(groups[0]);
    Month = value(groups[1]);
  }
  return Year >= 1000 && Year <= 2999 && ValidDate(Year, Month, Day);
}

void TDates::FindAbsoluteDates(const core::TPLMFile& P, dictionaries::TLERes& Res,
                               core::TDateTime DocDate) const {
  static const std::string kV = Cp("В"), kNachale = Cp("НАЧАЛЕ"), kKonce = Cp("КОНЦЕ"),
                           kSeredine = Cp("СЕРЕДИНЕ"), kPo = Cp("ПО"), kS = Cp("С"), kSo = Cp("СО"),
                           kG = Cp("Г"), kGod = Cp("ГОД"), kOt = Cp("ОТ"), kDo = Cp("ДО"),
                           kLet = Cp("ЛЕТ"), kPolovina = Cp("ПОЛОВИНА"), kNachalo = Cp("НАЧАЛО"),
                           kKonec = Cp("КОНЕЦ"), kSeredina = Cp("СЕРЕДИНА"),
                           kKvartal = Cp("КВАРТАЛ"), kVek = Cp("ВЕК"), kFirst = Cp("ПЕРВЫЙ"),
                           kSecond = Cp("ВТОРОЙ"), kThird = Cp("ТРЕТИЙ"), kFourth = Cp("ЧЕТВЕРТЫЙ"),
                           kI = Cp("И"), kIli = Cp("ИЛИ"), kMezhdu = Cp("МЕЖДУ");
  const int32_t count = P.Count();
  int docYear = 0, docMonth = 0, docDay = 0;
  core::DecodeDate(DocDate, &docYear, &docMonth, &docDay);

  auto in = [&](int32_t t) { return t >= 0 && t < count; };
  auto isWord = [&](int32_t t) { return in(t) && P.GetPropIsLemmaOnly(t); };
  auto isNumber = [&](int32_t t) { return in(t) && P.GetPropIsCk2(t); };
  auto isPure = [&](int32_t t) { return in(t) && P.GetPropIsCk(t); };
  auto isSep = [&](int32_t t) { return in(t) && P.GetPropIsRzd(t); };
  auto isSpace = [&](int32_t t) { return isSep(t) && P.GetPropIsPrb(t); };
  auto upper = [&](int32_t t) -> const std::string& {
    static const std::string kNone;
    return in(t) ? P.GetPlmStrs(t)->UpperFirstStr : kNone;
  };
  auto first = [&](int32_t t) -> const std::string& {
    static const std::string kNone;
    return in(t) ? P.GetPlmStrs(t)->FirstStr : kNone;
  };
  auto lemma = [&](int32_t t) -> const std::string& {
    static const std::string kNone;
    return in(t) ? P.GetPlmStrs(t)->LemmaStr : kNone;
  };
  auto digitFirst = [&](int32_t t) {
    const std::string& s = first(t);
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
  };
  auto next = [&](int32_t t, int32_t n) { return in(t) ? P.Next(t, n) : count; };
  auto anyLemma = [&](int32_t t, const std::string& L) {
    if (!in(t)) return false;
    const int32_t readings = std::max<int32_t>(P.GetPlmStrs(t)->LemCountVar, 1);
    for (int32_t k = t; k < t + readings && k < count; ++k)
      if (P.GetPlmStrs(k)->LemmaStr == L) return true;
    return false;
  };
  auto prev = [&](int32_t t, int32_t n) { return in(t) ? P.Prev(t, n) : -1; };
  // Every hit is made inside its own guard: a date that cannot be made is
  // dropped and the scan goes on.
  auto add = [&](int32_t Beg, int32_t End, int32_t Y1, int32_t M1, int32_t D1, int32_t Y2,
                 int32_t M2, int32_t D2, int32_t* Added) {
    try {
      AddDateHit(P, Res, Beg, End, Y1, M1, D1, Y2, M2, D2, Added);
    } catch (const std::exception&) {
    }
  };

  int32_t last = -1;  // the list index of the month case's latest hit
  bool lastYearWritten = false;
  int32_t r = 0;
  while (r < count) {
    const int32_t m = P.GetPropIsLemma(r) && !P.GetPropIsBFirst(r) ? MonthOfName(lemma(r)) : 0;
    if (m > 0) {
      int32_t month1 = 0, month2 = m, day1 = -1, day2 = -1, begin = r, end = r, nxt = r + 1;
      bool monthEnd = false;  // day2 is the last day of the month, once the year is known
      const int32_t l = prev(r - 1, 1);
      bool m1 = false;
      if (r > 2 && isSep(r - 1) && isWord(l)) {
        const int32_t k1 = prev(l, 1), k2 = prev(k1, 1);
        if (isSep(k1) && upper(k2) == kV) {
          if (upper(l) == kNachale) {
            begin = k2, day1 = 1, day2 = 10, m1 = true;
          } else if (upper(l) == kKonce) {
            begin = k2, day1 = 20, monthEnd = true, m1 = true;
          } else if (upper(l) == kSeredine) {
            begin = k2, day1 = 10, day2 = 20, m1 = true;
          }
        }
      }
      bool m2 = false;
      const int32_t d =
          !m1 && r > 2 && isSpace(r - 1) && digitFirst(l) && isNumber(l) ? DayOf(upper(l)) : -1;
      if (d >= 0) {
        m2 = true;
        begin = l, day2 = d;
        const int32_t b = prev(l, 1), c = prev(b, 1), e = prev(c, 1), w = prev(e, 1),
                      f = prev(w, 1), g = prev(f, 1);
        const int32_t o = next(r, 1), p = next(o, 1), t = next(p, 1), n = next(t, 1),
                      u = next(n, 1), v = next(u, 1);
        const bool wDay = digitFirst(w) && isNumber(w) && DayOf(upper(w)) >= 0;
        if (g >= 0 && isSpace(b) && isSpace(e) && isSpace(f) && isWord(c) && upper(c) == kPo &&
            isWord(g) && (upper(g) == kS || upper(g) == kSo) && wDay) {
          begin = w, day1 = DayOf(upper(w));
        } else if (w >= 0 && isSpace(b) && isSpace(e) && in(c) && upper(c) == "-" && wDay) {
          // Our morphology marks a spaced "-" as punctuation, not as a hyphen.
          begin = w, day1 = DayOf(upper(w));
        } else if (in(v) && c >= 0 && isSpace(b) && isSpace(o) && isSpace(t) && isSpace(u) &&
                   isWord(c) && (upper(c) == kS || upper(c) == kSo) && isWord(p) &&
                   upper(p) == kPo && DayOf(upper(n)) >= 0 && MonthOfName(lemma(v)) > 0) {
          day1 = d, day2 = DayOf(upper(n)), month1 = m, month2 = MonthOfName(lemma(v));
          r = v, nxt = v + 1;
        }
      }
      if (!m1 && !m2 && r > 2 && isSpace(r - 1) && digitFirst(l) && isPure(l)) {
        int32_t a = 0;
        const int32_t b = DayRangeOf(upper(l), a);
        if (b >= 0) begin = l, day1 = a, day2 = b;
      }
      // The year after the month.
      int32_t year = docYear;
      bool yearWritten = false;
      {
        int32_t o = next(r, 1), v = next(o, 1), t = next(v, 1), x = next(t, 1);
        // "5-го июня, 1998-го года": a comma before a year with its word.
        if (in(o) && first(o) == "," && isSep(v)) {
          const int32_t v2 = next(v, 1), t2 = next(v2, 1), x2 = next(t2, 1);
          if (isNumber(v2) && isSep(t2) && in(x2) && (upper(x2) == kG || lemma(x2) == kGod))
            o = v, v = v2, t = t2, x = x2;
        }
        const int32_t y = in(v) && isSep(o) && isNumber(v) ? YearValue(upper(v), docYear) : -1;
        if (y >= 0) {
          yearWritten = true;
          year = y, end = v, nxt = v + 1;
          if (in(x) && isSep(t)) {
            const int32_t dot = next(x, 1);
            if (upper(x) == kG && in(dot) && upper(dot) == ".")
              end = dot;
            else if (upper(x) == kG || lemma(x) == kGod)
              end = x;
          }
        }
      }
      // "в конце февраля" ends on the month's last day, the 29th in a leap
      // year, as a month without a day does.
      if (monthEnd) day2 = core::DaysInMonth(year, month2);
      if (day2 < 0) day1 = 1, day2 = core::DaysInMonth(year, month2);
      if (month1 == 0) month1 = month2;
      if (day1 < 0) day1 = day2;
      int32_t year1 = year;
      if (last >= 0 && last < Res.Count()) {
        const dictionaries::TLEFind prior = Res.GetLEItems(last);
        if (prior.LEIndex == -1 && next(prior.PLMEndIndex, 4) == begin) {
          const int32_t pp = prev(prior.PLMBegIndex, 1), q = prev(pp, 1);
          const int32_t oo = next(prior.PLMEndIndex, 1), ww = next(oo, 1), z = next(ww, 1);
          if (pp > 0 && in(ww) && isSep(pp) && (upper(q) == kS || upper(q) == kOt) && isSep(oo) &&
              (upper(ww) == kPo || upper(ww) == kDo) && isSep(z) && prior.LEStr.size() >= 10) {
            day1 = IntOf(prior.LEStr.substr(8, 2));
            month1 = IntOf(prior.LEStr.substr(5, 2));
            year1 = IntOf(prior.LEStr.substr(0, 4));
            // "с августа по декабрь 1993 года": the first date took the
            // document's year only for want of its own; the written year
            // holds for both, the one before when the range crosses it.
            if (!lastYearWritten && yearWritten)
              year1 = month1 > month2 || (month1 == month2 && day1 > day2) ? year - 1 : year;
            Res.Delete(last);
            last = -1;
          }
        }
      }
      add(begin, end, year1, month1, day1, year, month2, day2, &last);
      lastYearWritten = yearWritten;
      r = nxt;
      continue;
    }

    // A date in digits, one token or a run of numbers and delimiters with
    // no space between them ("12.03.2010", "2010-03-12"), not inside a
    // longer run; "г." after it joins the span.
    if (isNumber(r) &&
        (r == 0 || isSep(r - 1) ||
         !(isNumber(r - 1) || first(r - 1) == "." || first(r - 1) == "/" || first(r - 1) == "-"))) {
      std::string text;
      int32_t end = r;
      for (int32_t t = r; in(t) && !isSep(t) && text.size() < 16; t = next(t, 1)) {
        const std::string& s = first(t);
        if (!isNumber(t) && s != "." && s != "/" && s != "-") break;
        text += s;
        end = t;
      }
      // The full stop of the sentence after the date.
      if (!text.empty() && text.back() == '.' && end > r && first(end) == ".") {
        text.pop_back();
        end = prev(end, 1);
      }
      int32_t ny = 0, nm = 0, nd = 0;
      if (end > r || text.find_first_of("./-") != std::string::npos) {
        const int32_t after = next(end, 1);
        if (NumericDate(text, ny, nm, nd) && !(in(after) && !isSep(after) && isNumber(after))) {
          if (isSep(after) && upper(next(after, 1)) == kG) {
            end = next(after, 1);
            if (in(end + 1) && upper(end + 1) == ".") ++end;
          }
          add(r, end, ny, nm, nd, ny, nm, nd, nullptr);
          r = end + 1;
          continue;
        }
      }
    }

    const int32_t y = isNumber(r) ? YearValue(upper(r), docYear) : -1;
    if (y >= 200) {
      const bool afterV = (r > 2 && isSep(r - 1) && lemma(r - 2) == kV) ||
                          (r > 4 && isSep(r - 1) && isSep(r - 3) && lemma(r - 4) == kV);
      // "г." is compared in capitals, as every other token; it and "год"
      // may have several readings. A year of four digits with its word is a date
      // also without "в": "1944 г.", "с 2000 года", "к началу 2016 года".
      // A year written with an ending ("1983-м") is one token with its
      // parts as further records: the year's word follows them.
      int32_t r1 = r + 1;
      while (in(r1) && P.GetPropIsShift(r1)) ++r1;
      const int32_t r2 = r1 + 1;
      const bool yearWord = r2 < count && isSep(r1) && upper(r2) != kLet &&
                            // "годами" reads first as an adverb: any reading of "год" will do.
                            isWord(r2) && (upper(r2) == kG || anyLemma(r2, kGod));
      // A decade: "в 1960-е годы".
      const std::string& yearText = upper(r);
      const bool decade = y % 10 == 0 && yearText.size() > 2 &&
                          yearText.compare(yearText.size() - 2, 2, Cp("-Е")) == 0;
      // "летом 1997-го" (with or without its word): the season's months.
      static const std::string kSeasons[] = {Cp("ВЕСНОЙ"), Cp("ЛЕТОМ"), Cp("ОСЕНЬЮ"), Cp("ЗИМОЙ")};
      if (y >= 1000 && r > 2 && isSep(r - 1)) {
        int32_t season = -1;
        for (int32_t k = 0; k < 4; ++k)
          if (upper(r - 2) == kSeasons[k]) season = k;
        if (season >= 0) {
          const int32_t end = yearWord ? r2 : r;
          if (season == 3)
            add(r - 2, end, y, 1, 1, y, 2, core::DaysInMonth(y, 2), nullptr);
          else
            add(r - 2, end, y, 3 + 3 * season, 1, y, 5 + 3 * season,
                core::DaysInMonth(y, 5 + 3 * season), nullptr);
          r = end + 1;
          continue;
        }
      }
      if (yearWord && (afterV || (y >= 1000 && lemma(r - 2) != kKvartal))) {
        // Years listed before the one with its word share it: "с 1952,
        // 1980 или 2000 года"; "между 2000 и 2069 годами" is one range.
        std::vector<int32_t> listed;
        int32_t from = r;
        for (;;) {
          int32_t k = from - 1;
          if (isSep(k)) --k;
          if (!in(k) || !(first(k) == "," || lemma(k) == kI || lemma(k) == kIli)) break;
          --k;
          if (isSep(k)) --k;
          const int32_t prior = in(k) && isPure(k) ? YearValue(upper(k), docYear) : -1;
          if (prior < 1000) break;
          listed.push_back(k);
          from = k;
        }
        if (!listed.empty()) {
          const int32_t before = prev(from, 1) >= 0 ? prev(prev(from, 1), 1) : -1;
          if (in(before) && lemma(before) == kMezhdu) {
            add(before, r2, YearValue(upper(from), docYear), 1, 1, y, 12, 31, nullptr);
            r = r2 + 1;
            continue;
          }
          for (const int32_t k : listed) {
            const int32_t v = YearValue(upper(k), docYear);
            add(k, k, v, 1, 1, v, 12, 31, nullptr);
          }
        }
        if (decade) {
          add(r, r2, y, 1, 1, y + 9, 12, 31, nullptr);
          r = r2 + 1;
          continue;
        }
        int32_t begin = r - 2;
        int32_t end = r2;
        if (upper(end) == kG && in(end + 1) && upper(end + 1) == ".") ++end;
        const std::string& part = r > 2 && isSep(r - 1) && isWord(r - 2) ? lemma(r - 2) : kV;
        if (part == kPolovina) {
          add(begin, end, y, 1, 1, y, 6, 30, nullptr);
        } else if (part == kNachalo) {
          add(begin, end, y, 1, 1, y, 3, 31, nullptr);
        } else if (part == kKonec) {
          add(begin, end, y, 10, 1, y, 12, 31, nullptr);
        } else if (part == kSeredina) {
          add(begin, end, y, 5, 1, y, 8, 31, nullptr);
        } else {
          begin = r;
          add(begin, end, y, 1, 1, y, 12, 31, nullptr);
        }
        r = end + 1;
        continue;
      }
      const auto ordinal = [&](int32_t t) {
        if (!in(t)) return 0;
        const std::string& l = lemma(t);
        if (l == kFirst) return 1;
        if (l == kSecond) return 2;
        if (l == kThird) return 3;
        if (l == kFourth) return 4;
        return OrdinalOf(upper(t));
      };
      if (r < count - 2 && r > 4 && isSep(r - 1) && lemma(r - 2) == kKvartal && isSep(r - 3) &&
          ordinal(r - 4) > 0) {
        const int32_t begin = r - 4;
        int32_t end = r;
        if (in(r + 2) && isSep(r + 1) && (upper(r + 2) == kG || lemma(r + 2) == kGod)) end = r + 2;
        const int32_t q = prev(prev(prev(prev(r, 1), 1), 1), 1);
        if (q > 0) {
          const int32_t k = ordinal(q);
          if (k > 0)
            add(begin, end, y, 3 * k - 2, 1, y, 3 * k, core::DaysInMonth(y, 3 * k), nullptr);
        }
        r = end + 1;
        continue;
      }
      ++r;
      continue;
    }

    int32_t century = -1;
    if (isPure(r)) {
      const int32_t n = IntOf(upper(r));
      if (n >= 1 && n <= 20) century = n;
    }
    int at = 0;
    if (century < 0 && in(r) && FCenturies.Find(first(r), &at))
      century = static_cast<int32_t>(FCenturies.Objects(at));
    // The word's first reading decides: our morphology gives "век" further
    // readings ("веко") that a one-reading test would refuse.
    if (century >= 0 && r < count - 2 && isSep(r + 1) && isWord(r + 2) && lemma(r + 2) == kVek) {
      const int32_t from = (century - 1) * 100;
      add(r, r + 2, from, 1, 1, from + 99, 12, 31, nullptr);
      r += 3;
      continue;
    }
    ++r;
  }
}

void TDates::ProcPLM(const core::TPLMFile& P, dictionaries::TTextEntryList* Entries,
                     core::TDateTime DocDate) {
  if (Entries == nullptr) return;
  dictionaries::TLERes res;
  FDic->ProcPLM(P, res);
  try {
    FindAbsoluteDates(P, res, DocDate);
  } catch (const std::exception&) {
    // The hits added so far stay.
  }
  const int32_t systemYear = [] {
    int y = 0, m = 0, d = 0;
    core::DecodeDate(core::Date(), &y, &m, &d);
    return y;
  }();
  const int32_t count = P.Count();
  for (int32_t h = 0; h < res.Count(); ++h) {
    const dictionaries::TLEFind f = res.GetLEItems(h);
    if (f.PLMBegIndex < 0 || f.PLMEndIndex >= count || f.PLMBegIndex > f.PLMEndIndex) continue;
    if (f.LEIndex < 0) {
      Entries->Add(f.BegPos, f.EndPos, f.FEStr, f.LEStr, 72, -1, f.PLMBegIndex, f.PLMEndIndex, "",
                   -1, "", 1, 1);
      continue;
    }
    if (P.GetPropInParentheses(f.PLMBegIndex)) continue;
    core::TIntegerList types;
    core::TStringList infos;
    FDic->GetLEInfo(f.LEIndex, types, infos);
    for (int32_t t = 0; t < types.Count() && t < infos.Count(); ++t) {
      const int32_t type = types[t];
      if (type != kLEGeneral && type != kLEMonth && type != kLEWeekday) continue;
      const int32_t end = f.PLMEndIndex;
      const int32_t yearToken = P.Next(end, 2);
      int32_t year = -1;
      if (type == kLEMonth && yearToken < count && P.GetPropIsRzd(P.Next(end, 1)))
        year = YearValue(P.GetPlmStrs(yearToken)->LemmaStr, systemYear);
      // "сегодня" and "сейчас" name the document's day only as an adverb
      // of a verb; "Россия сегодня", "радостное сегодня" and the manuals'
      // "сейчас" ("now") name none.
      if (core::AnsiLowerCaseN(infos[t]) == Cp("сегодня") ||
          core::AnsiLowerCaseN(infos[t]) == Cp("сейчас")) {
        int32_t verb = -1;
        PhraseTense(P, res, end, &verb);
        if (verb < 0) break;
      }
      const int32_t tense = PhraseTense(P, res, end);
      std::string begin, last;
      RelativeDate(infos[t], DocDate, tense, year, begin, last);
      // A date of the scan right after the phrase stands for it.
      bool suppressed = false;
      for (int32_t k = 0; k < res.Count() && !suppressed; ++k) {
        const dictionaries::TLEFind a = res.GetLEItems(k);
        suppressed = a.LEIndex == -1 && a.PLMBegIndex == yearToken;
      }
      if (!suppressed && !begin.empty())
        Entries->Add(f.BegPos, f.EndPos, infos[t], begin + "@" + last, 72, -1, f.PLMBegIndex,
                     f.PLMEndIndex, "", -1, "", 1, 1);
      break;
    }
  }
}

}  // namespace facts
