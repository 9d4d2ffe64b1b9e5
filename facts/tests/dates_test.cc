// The absolute-date scan over PLM text from the real morphology library
// (skipped without VOSTREL_DICTS), with the committed Dates vocabulary and
// a fixed document date.
#include "facts/dates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/plm_file.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/tests/real_plm.h"

namespace facts {
namespace {

using core::Cp;
namespace fs = std::filesystem;

std::string MakeDatesFolder(const core::testing::TempDir& dir, const std::string& dicts) {
  return testing::CopyVocabFolder(dir, "Dates", dicts);
}

class DatesTest : public testing::ExtractorSuite<TDates> {
 protected:
  static void SetUpTestSuite() {
    OpenSuite([](const core::testing::TempDir& dir, const std::string& dicts) {
      return new TDates(MakeDatesFolder(dir, dicts));
    });
  }

  // Date entries as "range [source text]", one a line; the document is
  // dated Friday 15 June 2012.
  static std::string Dates(const std::string& utf8) {
    const auto p = Plm(Cp(utf8));
    dictionaries::TTextEntryList l;
    extractor_->ProcPLM(*p, &l, core::EncodeDate(2012, 6, 15));
    std::string s;
    for (int32_t i = 0; i < l.Count(); ++i) {
      const dictionaries::TTextEntry e = l.GetItems(i);
      if (e.GroupId == 72)
        s +=
            e.TEStr + " [" + core::AnsiToUtf8(p->GetSentText(e.BegPLMIndex, e.EndPLMIndex)) + "]\n";
    }
    return s;
  }
};

TEST_F(DatesTest, AbsoluteDates) {
  struct Case {
    const char* text;
    const char* dates;
  } cases[] = {
      // The span ends at the full stop after "г".
      {"Он пришел 5 мая 2010 г. домой.", "2010-05-05@2010-05-05 [5 мая 2010 г.]\n"},
      // Without a year, the document's.
      {"Он пришел 5 мая домой.", "2012-05-05@2012-05-05 [5 мая]\n"},
      // The phrase "в мае" of the vocabulary gives the range once more.
      {"Это было в мае 2010 года.",
       "2010-05-01@2010-05-31 [в мае]\n2010-05-01@2010-05-31 [мае 2010 года]\n"},
      {"Это было в начале мая.", "2012-05-01@2012-05-10 [в начале мая]\n"},
      {"Это было в середине мая.", "2012-05-10@2012-05-20 [в середине мая]\n"},
      // The end of February is its last day, in leap years the 29th.
      {"Это было в конце февраля.", "2012-02-20@2012-02-29 [в конце февраля]\n"},
      {"Это было в конце февраля 2011 года.",
       "2011-02-20@2011-02-28 [в конце февраля 2011 года]\n"},
      {"Это было в феврале.",
       "2012-02-01@2012-02-29 [в феврале]\n2012-02-01@2012-02-29 [феврале]\n"},
      {"Отпуск с 5 по 10 мая.", "2012-05-05@2012-05-10 [5 по 10 мая]\n"},
      {"Отпуск 5 - 10 мая.", "2012-05-05@2012-05-10 [5 - 10 мая]\n"},
      {"Отпуск 5-7 мая.", "2012-05-05@2012-05-07 [5-7 мая]\n"},
      // Over two months the span stays on the first.
      {"Отпуск с 5 мая по 10 июня.", "2012-05-05@2012-06-10 [5 мая]\n"},
      // One entry, spanning the second date only.
      {"Срок с 1 мая 2009 г. по 5 июня 2010 г. истек.", "2009-05-01@2010-06-05 [5 июня 2010 г.]\n"},
      {"Это было в 2010 году.", "2010-01-01@2010-12-31 [2010 году]\n"},
      {"Это было в начале 2010 года.", "2010-01-01@2010-03-31 [начале 2010 года]\n"},
      {"Это было в конце 2010 года.", "2010-10-01@2010-12-31 [конце 2010 года]\n"},
      {"Рост в III квартале 2010 года.", "2010-07-01@2010-09-30 [III квартале 2010 года]\n"},
      {"Это 20 век.", "1900-01-01@1999-12-31 [20 век]\n"},
      {"Это XX век.", "1900-01-01@1999-12-31 [XX век]\n"},
      // Year 0 is no calendar year.
      {"Это 1 век.", ""},
      {"Это в 2000 лет.", ""},
      // A capitalised month word starts no date.
      {"Май прошел.", ""},
      // Days that no calendar has.
      {"Он пришел 31 апреля.", ""},
      {"Он пришел 29 февраля 2011 года.", ""},
      {"Он пришел 29 февраля 2012 года.", "2012-02-29@2012-02-29 [29 февраля 2012 года]\n"},
      // Forms of real text: "г." in lower case, a year with its word and
      // no "в", an ordinal quarter, a written year closing a month range
      // (also across a new year), a comma before the year, an ending after
      // a hyphen, a decade, a season, years listed before their word.
      {"Это было в 2010 г.", "2010-01-01@2010-12-31 [2010 г.]\n"},
      {"Стихи 1944 г.", "1944-01-01@1944-12-31 [1944 г.]\n"},
      {"Рост в первом квартале 2001 года.", "2001-01-01@2001-03-31 [первом квартале 2001 года]\n"},
      {"Работа шла с августа по декабрь 1993 года.", "1993-08-01@1993-12-31 [декабрь 1993 года]\n"},
      {"Работа шла с ноября по февраль 1994 года.", "1993-11-01@1994-02-28 [февраль 1994 года]\n"},
      {"Версия вышла 5-го июня, 1998-го года.",
       "1998-06-05@1998-06-05 [5-го июня, 1998-го года]\n"},
      {"Проект начат в 1983-м году.", "1983-01-01@1983-12-31 [1983-м году]\n"},
      {"К началу 2016 года всё изменилось.", "2016-01-01@2016-03-31 [началу 2016 года]\n"},
      {"Они разработаны в 1960-е годы.", "1960-01-01@1969-12-31 [1960-е годы]\n"},
      {"Летом 1997-го вышла версия.", "1997-06-01@1997-08-31 [Летом 1997-го]\n"},
      {"Отсчет идет с 1952, 1980 или 2000 года.",
       "1952-01-01@1952-12-31 [1952]\n1980-01-01@1980-12-31 [1980]\n2000-01-01@2000-12-31 [2000 "
       "года]\n"},
      {"Это время между 2000 и 2069 годами.", "2000-01-01@2069-12-31 [между 2000 и 2069 годами]\n"},
      // Tokens at the edges of the text.
      {"мая", "2012-05-01@2012-05-31 [мая]\n"},
      {"5", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Dates(c.text), c.dates);
  }
}

TEST(DatesRelativeTest, Table) {
  // Wednesday 13 June 2012 (dow 3), Saturday 16 June, and a leap-year date.
  const core::TDateTime wed = core::EncodeDate(2012, 6, 13), sat = core::EncodeDate(2012, 6, 16);
  struct Case {
    const char* phrase;
    core::TDateTime date;
    int32_t tense;
    int32_t year;
    const char* want;
  } cases[] = {
      {"вчера", wed, 1, -1, "2012-06-12@2012-06-12"},
      {"ВЧЕРА", wed, 1, -1, "2012-06-12@2012-06-12"},
      {"за последний год", wed, 1, -1, "2011-06-14@2012-06-13"},
      {"через 10 дней", wed, 1, -1, "2012-06-23@2012-06-23"},
      {"на прошлой неделе", wed, 0, -1, "2012-06-04@2012-06-10"},
      {"в пятницу", wed, 2, -1, "2012-06-15@2012-06-15"},
      {"в пятницу", wed, 0, -1, "2012-06-08@2012-06-08"},
      {"в пятницу", sat, 2, -1, "2012-06-22@2012-06-22"},
      {"в пятницу", sat, 0, -1, "2012-06-15@2012-06-15"},
      {"в прошлую пятницу", wed, 2, -1, "2012-06-08@2012-06-08"},
      {"в прошлую пятницу", sat, 0, -1, "2012-06-08@2012-06-08"},
      {"в понедельник", wed, 2, -1, "2012-06-18@2012-06-18"},
      {"в воскресенье", wed, 1, -1, "2012-06-10@2012-06-10"},
      {"на выходных", wed, 2, -1, "2012-06-16@2012-06-17"},
      {"на выходных", wed, 0, -1, "2012-06-09@2012-06-10"},
      {"на выходных", sat, 1, -1, "2012-06-16@2012-06-17"},
      {"в следующие выходные", wed, 1, -1, "2012-06-23@2012-06-24"},
      // January without a year is next year's; with one, that year's.
      {"в январе", wed, 1, -1, "2013-01-01@2013-01-31"},
      {"в январе", wed, 1, 2010, "2010-01-01@2010-01-31"},
      // February ends on its last day, in leap years the 29th.
      {"в феврале", wed, 1, -1, "2012-02-01@2012-02-29"},
      {"в феврале", wed, 1, 2011, "2011-02-01@2011-02-28"},
      {"в апреле", wed, 1, -1, "2012-04-01@2012-04-30"},
      {"в конце этого лета", wed, 1, -1, "2012-08-01@2012-08-31"},
      // A document dated 29 February against another year.
      {"в мае", core::EncodeDate(2012, 2, 29), 1, 2011, "2011-05-01@2011-05-31"},
      {"когда-нибудь", wed, 1, -1, "@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.phrase) + " " + std::to_string(c.tense));
    std::string b, e;
    TDates::RelativeDate(Cp(c.phrase), c.date, c.tense, c.year, b, e);
    EXPECT_EQ(b + "@" + e, c.want);
  }
}

TEST_F(DatesTest, RelativePhrasesAndTense) {
  struct Case {
    const char* text;
    const char* dates;
  } cases[] = {
      // Dated Friday 15 June 2012 (dow 5).
      {"Вчера он пришел.", "2012-06-14@2012-06-14 [Вчера]\n"},
      // A future verb near the phrase moves a weekday forward.
      {"Он придет в среду.", "2012-06-20@2012-06-20 [в среду]\n"},
      {"Он пришел в среду.", "2012-06-13@2012-06-13 [в среду]\n"},
      // Without a verb the tense is present.
      {"Встреча в среду.", "2012-06-13@2012-06-13 [в среду]\n"},
      // "в мае" and the scan's month both stand.
      {"Это было в мае.", "2012-05-01@2012-05-31 [в мае]\n2012-05-01@2012-05-31 [мае]\n"},
      // A date of the scan after the phrase stands for it.
      {"Вчера 5 мая он пришел.", "2012-05-05@2012-05-05 [5 мая]\n"},
      // A phrase inside quotes gives nothing.
      {"Он сказал «вчера утром» тихо.", ""},
      // "сегодня" names the day as an adverb of a verb only; the
      // vocabulary has no "сейчас" ("now").
      {"Сегодня президент подписал указ.", "2012-06-15@2012-06-15 [Сегодня]\n"},
      {"Россия сегодня.", ""},
      {"Самое прекрасное будущее - это радостное сегодня.", ""},
      {"Сейчас выполните команду.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Dates(c.text), c.dates);
  }
}

TEST(DatesValuesTest, DayYearAndMonth) {
  EXPECT_EQ(TDates::DayOf("5"), 5);
  EXPECT_EQ(TDates::DayOf(Cp("5-ГО")), 5);
  EXPECT_EQ(TDates::DayOf(Cp("31-е")), 31);
  EXPECT_EQ(TDates::DayOf("32"), -1);
  EXPECT_EQ(TDates::DayOf("0"), -1);
  EXPECT_EQ(TDates::DayOf("x"), -1);
  int32_t first = 0;
  EXPECT_EQ(TDates::DayRangeOf("5-7", first), 7);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(TDates::DayRangeOf("5-32", first), -1);
  EXPECT_EQ(TDates::DayRangeOf("57", first), -1);
  EXPECT_EQ(TDates::YearValue(Cp("2010г"), 2012), 2010);
  EXPECT_EQ(TDates::YearValue(Cp("2010-го"), 2012), 2010);
  EXPECT_EQ(TDates::YearValue(Cp("1998-ого"), 2012), 1998);
  EXPECT_EQ(TDates::YearValue(Cp("1983-м"), 2012), 1983);
  EXPECT_EQ(TDates::YearValue(Cp("1960-е"), 2012), 1960);
  EXPECT_EQ(TDates::YearValue("1960-x", 2012), -1);
  EXPECT_EQ(TDates::OrdinalOf(Cp("ПЕРВОМ")), 1);
  EXPECT_EQ(TDates::OrdinalOf(Cp("ЧЕТВЁРТОГО")), 4);
  EXPECT_EQ(TDates::OrdinalOf("III"), 3);
  EXPECT_EQ(TDates::OrdinalOf("2"), 2);
  EXPECT_EQ(TDates::OrdinalOf(Cp("ПЯТОМ")), 0);
  EXPECT_EQ(TDates::YearValue("1012", 2012), -1);  // not above base - 1000
  EXPECT_EQ(TDates::YearValue("2999", 2012), -1);
  EXPECT_EQ(TDates::MonthOfName(Cp("ФЕВРАЛЬ")), 2);
  EXPECT_EQ(TDates::MonthOfName(Cp("февраль")), 0);
}

TEST(DatesValuesTest, NumericDates) {
  struct Case {
    const char* text;
    int32_t year, month, day;  // year 0: no date
  } cases[] = {
      {"12.03.2010", 2010, 3, 12}, {"1.03.2010", 2010, 3, 1}, {"12/03/2010", 2010, 3, 12},
      {"14.05.10", 2010, 5, 14},   {"01.02.99", 1999, 2, 1},  {"2010-03-12", 2010, 3, 12},
      {"29.02.2012", 2012, 2, 29}, {"29.02.2011", 0, 0, 0},   {"31.04.2010", 0, 0, 0},
      {"12.13.2010", 0, 0, 0},     {"2.6.32", 0, 0, 0},       {"1.2.2010", 0, 0, 0},
      {"192.168.1.10", 0, 0, 0},   {"12.03", 0, 0, 0},        {"12-03-2010", 0, 0, 0},
      {"12.03/2010", 0, 0, 0},     {"2010-3-12", 0, 0, 0},    {"12..2010", 0, 0, 0},
      {"123.03.2010", 0, 0, 0},    {"12.03.201", 0, 0, 0},    {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t y = 0, m = 0, d = 0;
    const bool found = TDates::NumericDate(c.text, y, m, d);
    const std::vector<int32_t> got =
        found ? std::vector<int32_t>{y, m, d} : std::vector<int32_t>{0, 0, 0};
    EXPECT_EQ(got, (std::vector<int32_t>{c.year, c.month, c.day}));
  }
}

TEST(DatesValuesTest, RequiredFiles) {
  const std::string dicts = testing::DictsFolder();
  if (dicts.empty()) GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  for (const char* missing : {"vek.txt", "AGRAMTAB.TAB"}) {
    SCOPED_TRACE(missing);
    core::testing::TempDir dir;
    const std::string folder = MakeDatesFolder(dir, dicts);
    fs::remove(folder + "/" + missing);
    EXPECT_THROW(TDates{folder}, core::Exception);
  }
}

}  // namespace
}  // namespace facts
