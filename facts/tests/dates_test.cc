// The absolute-date scan over PLM text from the real morphology library
// (skipped without VOSTREL_DICTS), with the committed Dates vocabulary and
// a fixed document date.
#include "facts/dates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
  const std::string to = dir / "Dates";
  fs::copy(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/Dates", to, fs::copy_options::recursive);
  fs::copy_file(dicts + "/ru/AGRAMTAB.TAB", to + "/AGRAMTAB.TAB");
  return to;
}

class DatesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    binding_ = testing::OpenMorph();
    if (binding_ == nullptr) return;
    dir_ = new core::testing::TempDir();
    ::testing::internal::CaptureStdout();
    dates_ = new TDates(MakeDatesFolder(*dir_, testing::DictsFolder()));
    ::testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    delete dates_;
    delete dir_;
    delete binding_;
    dates_ = nullptr;
    dir_ = nullptr;
    binding_ = nullptr;
  }
  void SetUp() override {
    if (dates_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  }

  // Date entries as "range [source text]", one a line; the document is
  // dated Friday 15 June 2012.
  static std::string Dates(const std::string& utf8) {
    const auto p = testing::PlmModel(*binding_, Cp(utf8));
    dictionaries::TTextEntryList l;
    dates_->ProcPLM(*p, &l, core::EncodeDate(2012, 6, 15));
    std::string s;
    for (int32_t i = 0; i < l.Count(); ++i) {
      const dictionaries::TTextEntry e = l.GetItems(i);
      if (e.GroupId == 72)
        s +=
            e.TEStr + " [" + core::AnsiToUtf8(p->GetSentText(e.BegPLMIndex, e.EndPLMIndex)) + "]\n";
    }
    return s;
  }

  static inline core::TPelgorDic* binding_ = nullptr;
  static inline core::testing::TempDir* dir_ = nullptr;
  static inline TDates* dates_ = nullptr;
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
      {"Это было в мае 2010 года.", "2010-05-01@2010-05-31 [мае 2010 года]\n"},
      {"Это было в начале мая.", "2012-05-01@2012-05-10 [в начале мая]\n"},
      {"Это было в середине мая.", "2012-05-10@2012-05-20 [в середине мая]\n"},
      // The end of February is its last day, in leap years the 29th.
      {"Это было в конце февраля.", "2012-02-20@2012-02-29 [в конце февраля]\n"},
      {"Это было в конце февраля 2011 года.",
       "2011-02-20@2011-02-28 [в конце февраля 2011 года]\n"},
      {"Это было в феврале.", "2012-02-01@2012-02-29 [феврале]\n"},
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
  EXPECT_EQ(TDates::YearValue("1012", 2012), -1);  // not above base - 1000
  EXPECT_EQ(TDates::YearValue("2999", 2012), -1);
  EXPECT_EQ(TDates::MonthOfName(Cp("ФЕВРАЛЬ")), 2);
  EXPECT_EQ(TDates::MonthOfName(Cp("февраль")), 0);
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
