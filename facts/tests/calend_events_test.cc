// Regions and the organisation minus lists over PLM text from the real
// morphology library (skipped without VOSTREL_DICTS), with the committed
// Events folder and a few region lines.
#include "facts/calend_events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/tests/real_plm.h"

namespace facts {
namespace {

using core::Cp;
namespace fs = std::filesystem;

std::string MakeEventsFolder(const core::testing::TempDir& dir, const std::string& dicts) {
  const std::string to = testing::CopyVocabFolder(dir, "Events", dicts);
  std::ofstream(to + "/regionbygeo.pcf", std::ios::binary)
      << Cp("Франция@Франция@Франция\nМосква@Москва@Москва\nмосковский@Московская область@"
            "Московская область\nТула@Тула@Тула\n");
  return to;
}

class CalendEventsTest : public testing::ExtractorSuite<TCalendEvents> {
 protected:
  static void SetUpTestSuite() {
    OpenSuite([](const core::testing::TempDir& dir, const std::string& dicts) {
      return new TCalendEvents(MakeEventsFolder(dir, dicts), dir.path());
    });
  }

  // Region entries as "name/extra quality", one a line, after the step;
  // Org: an organisation entry (name, first and last token) added first.
  static std::string Regions(const std::string& utf8, const char* org = nullptr, int32_t b = 0,
                             int32_t e = 0) {
    const auto p = Plm(Cp(utf8));
    dictionaries::TTextEntryList l;
    if (org != nullptr) l.Add(0, 0, "", Cp(org), 10, -1, b, e, "", -1, "", 1, 1);
    extractor_->ProcRegions(*p, l);
    std::string s;
    for (int32_t i = 0; i < l.Count(); ++i) {
      const dictionaries::TTextEntry t = l.GetItems(i);
      s += std::to_string(t.GroupId) + " " + core::AnsiToUtf8(t.TEStr) + "/" +
           core::AnsiToUtf8(t.DopInfo) + " " + core::FloatToStr(t.Quality) + "\n";
    }
    return s;
  }
};

TEST_F(CalendEventsTest, RegionQualities) {
  struct Case {
    const char* text;
    const char* regions;
  } cases[] = {
      // Prepositional case, or after "в": 1; otherwise 0.75.
      {"Он живет в Москве.", "30 Москва/Москва 1\n"},
      {"Он живет во Франции.", "30 Франция/Франция 1\n"},
      {"Он любит Москву.", "30 Москва/Москва 0.75\n"},
      {"Московская область растет.", "30 Московская область/Московская область 0.75\n"},
      // A lower-case adjective before a listed noun: 0.5; before another, none.
      {"Он живет в московской области.", "30 Московская область/Московская область 0.5\n"},
      {"московский завод закрыт.", ""},
      // A one-word region in quotes goes.
      {"Фильм «Москва» вышел.", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Regions(c.text), c.regions);
  }
}

TEST_F(CalendEventsTest, RegionsInsideOtherEntitiesGo) {
  const auto p = Plm(Cp("Тула Иванов пришел. Он в Туле."));
  dictionaries::TTextEntryList l;
  // A person over "Тула Иванов" (tokens 1..3).
  l.Add(0, 10, "", Cp("Тула Иванов"), 20, -1, 1, 3, "", -1, "", 1, 1);
  extractor_->ProcRegions(*p, l);
  std::string s;
  for (int32_t i = 0; i < l.Count(); ++i)
    s += std::to_string(l.GetItems(i).GroupId) + ":" + std::to_string(l.GetItems(i).BegPLMIndex) +
         " ";
  // Only the region of the second sentence (token 13) stays.
  EXPECT_EQ(s, "20:1 30:13 ");
}

TEST_F(CalendEventsTest, OrganisationMinusLists) {
  struct Case {
    const char* org;
    int32_t beg, end;
    bool stays;
  } cases[] = {{"ООО", 3, 3, false},
               {"\"ООО\"", 3, 3, false},
               {"Компания ООО", 1, 3, false},
               {"Компания Рога", 1, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.org);
    EXPECT_EQ(Regions("Компания ООО работает.", c.org, c.beg, c.end),
              c.stays ? "10 " + std::string(c.org) + "/ 1\n" : "");
  }
}

TEST(CalendEventsFilesTest, RequiredFilesAndSettings) {
  const std::string dicts = testing::DictsFolder();
  if (dicts.empty()) GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  ::testing::internal::CaptureStdout();
  for (const char* missing :
       {"situation_ext.txt", "act_rubrics.lst", "LemAfterPrilGeo.txt", "sit_rcode_main.lst",
        "rubr_relations.txt", "assoc.lst", "AGRAMTAB.TAB"}) {
    SCOPED_TRACE(missing);
    core::testing::TempDir dir;
    const std::string folder = MakeEventsFolder(dir, dicts);
    fs::remove(folder + "/" + missing);
    EXPECT_THROW(TCalendEvents(folder, dir.path()), core::Exception);
  }
  // Junk values give the defaults; a comma is a decimal separator.
  core::testing::TempDir dir;
  const std::string folder = MakeEventsFolder(dir, dicts);
  std::ofstream(folder + "/event.ini", std::ios::binary)
      << "full_info= TRUE \nmax_source_length=abc\nmax_lem_kv=7\ncoef_caps=0,25\ntau=x\n";
  const TCalendEvents events(folder, dir.path());
  EXPECT_TRUE(events.Settings().FullInfo);
  EXPECT_EQ(events.Settings().MaxSourceLength, 30);
  EXPECT_EQ(events.Settings().MaxLemKv, 7);
  EXPECT_DOUBLE_EQ(events.Settings().Reals.at("coef_caps"), 0.25);
  EXPECT_DOUBLE_EQ(events.Settings().Reals.at("tau"), 0.5);
  ::testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace facts
