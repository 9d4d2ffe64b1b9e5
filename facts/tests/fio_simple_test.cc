// The person-name extractor over PLM text from the real morphology library
// (morph.so with the dictionaries named by VOSTREL_DICTS; skipped without
// them), with the committed hand-made vocabulary and a few name lists.
#include "facts/fio_simple.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/tests/real_plm.h"

namespace facts {
namespace {

using core::Cp;
namespace fs = std::filesystem;

// Copies the committed FIO vocabulary and the dictionaries' grammatical
// table into Dir/FIO and writes the name lists given.
std::string MakeFioFolder(const core::testing::TempDir& dir, const std::string& dicts) {
  const std::string fio = testing::CopyVocabFolder(dir, "FIO", dicts);
  auto list = [&](const char* name, const char* utf8) {
    std::ofstream(fio + "/PCF/" + name, std::ios::binary) << Cp(utf8);
  };
  list("men-name.pcf", "Иван\nВладимир\nАлександр\nСергей\n");
  list("women-name.pcf", "Мария\nАнна\n");
  list("men-otch.pcf", "Петрович\nСергеевич\n");
  list("women-otch.pcf", "Петровна\n");
  list("last-name.pcf", "Пушкин\nСидоров\nПутин\nИванова\nSmith\n");
  return fio;
}

class FioSimpleTest : public testing::ExtractorSuite<TFIOSimple> {
 protected:
  static void SetUpTestSuite() {
    OpenSuite([](const core::testing::TempDir& dir, const std::string& dicts) {
      return new TFIOSimple(MakeFioFolder(dir, dicts));
    });
  }
  static std::unique_ptr<core::TPLMFile> Plm(const std::string& utf8) {
    return testing::ExtractorSuite<TFIOSimple>::Plm(Cp(utf8));
  }

  // Group-20 entries as "name [first..last] type dopinfo q", one a line.
  static std::string Persons(const std::string& utf8, std::string* xml = nullptr) {
    const auto p = Plm(utf8);
    dictionaries::TTextEntryList entries;
    core::TStringList out;
    extractor_->ProcPLM(*p, &out, nullptr, false, &entries);
    if (xml != nullptr) *xml = core::AnsiToUtf8(out.Text());
    std::string s;
    for (int32_t i = 0; i < entries.Count(); ++i) {
      const dictionaries::TTextEntry e = entries.GetItems(i);
      if (e.GroupId != 20) continue;
      s += core::AnsiToUtf8(e.TEStr) + " [" +
           core::AnsiToUtf8(p->GetSentText(e.BegPLMIndex, e.EndPLMIndex)) + "] " + e.ConcStr + " " +
           e.DopInfo + " " + core::FloatToStr(e.Quality) + "\n";
    }
    return s;
  }
};

TEST_F(FioSimpleTest, PersonsOfSentences) {
  struct Case {
    const char* text;
    const char* persons;
  } cases[] = {
      // Initials link over their full stops; a patronymic keeps its own form.
      {"Вчера А. С. Пушкин и Иван Петрович Сидоров встретились.",
       "А. С. Пушкин [А. С. Пушкин] ioF jjF 0.5\n"
       "Иван Петрович Сидоров [Иван Петрович Сидоров] IOF IOF 1\n"},
      // A verb before a name only frames it; last name first, initial after.
      {"Это сказал Пушкин А. Потом ушел.", "А. Пушкин [Пушкин А] iF Fj 0.5\n"},
      // Cyrillic and Latin name words never make one name.
      {"Иван Smith пришел.", ""},
      // The initial of a first name joins the person with the full name.
      {"Иван Сидоров пришел. Потом И. Сидоров ушел.",
       "Иван Сидоров [Иван Сидоров] IF IF 1\nИван Сидоров [И. Сидоров] IF jF 1\n"},
      // A capitalised word outside the dictionary alone is no person.
      {"Кваркозябра пришла.", ""},
      {"Мария Петровна Иванова и Анна пришли.",
       "Мария Петровна Иванова [Мария Петровна Иванова] IOF IOF 1\n"},
      // A position in front: its noun must be nominative, and it is left out.
      {"Президент Владимир Путин заявил, что Путин прав.",
       "Владимир Путин [Владимир Путин] IF PIF 0.5\nВладимир Путин [Путин] IF F 0.5\n"},
      // The morphology gives a patronymic its first name's lemma; the
      // written form keeps it the patronymic.
      {"Владимир Владимирович Путин выступил.",
       "Владимир Владимирович Путин [Владимир Владимирович Путин] IOF IOF 1\n"},
      // Names the lists lack: last name first before a patronymic.
      {"Петров Петр Петрович пришел.", "Петр Петрович Петров [Петров Петр Петрович] IOF FIO 0.5\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Persons(c.text), c.persons);
  }
}

TEST_F(FioSimpleTest, NameHitsAndPersonBlocks) {
  const auto p = Plm("Президент Владимир Путин заявил, что Путин прав.");
  dictionaries::TTextEntryList entries;
  core::TStringList xml;
  extractor_->ProcPLM(*p, &xml, nullptr, false, &entries);
  std::string hits;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const dictionaries::TTextEntry e = entries.GetItems(i);
    if (e.GroupId != 20)
      hits += std::to_string(e.GroupId) + " " + core::AnsiToUtf8(e.TEStr) + " " +
              std::to_string(e.BegPos) + "-" + std::to_string(e.EndPos) + "\n";
  }
  EXPECT_EQ(hits, "22 Владимир 10-17\n21 Путин 19-23\n21 Путин 37-41\n");
  // Quality: 40 + 60 * 0.5^2 * min(1, 2 * 50 / (words + 1)).
  EXPECT_EQ(core::AnsiToUtf8(xml.Text()),
            "<person>\n"
            "  <name type=\"IF\" start_mask=\"PIF,F\" cnt=\"2\" quality=\"55\" "
            "firstname=\"ВЛАДИМИР\" secondname=\"\" lastname=\"ПУТИН\">Владимир Путин</name>\n"
            "  <text>Президент Владимир Путин заявил, что Путин прав.</text>\n"
            "</person>\n");
  // Without an entry list only the blocks; without an output list only entries.
  core::TStringList xml2;
  extractor_->ProcPLM(*p, &xml2, nullptr, false, nullptr);
  EXPECT_EQ(xml2.Text(), xml.Text());
  dictionaries::TTextEntryList entries2;
  extractor_->ProcPLM(*p, nullptr, nullptr, false, &entries2);
  EXPECT_EQ(entries2.Count(), entries.Count());
}

TEST(FioSimpleStaticTest, TitleCase) {
  EXPECT_EQ(core::AnsiToUtf8(TFIOSimple::TitleCase(Cp("АННА-МАРИЯ И.С. ёЖИК"))),
            "Анна-Мария И.С. Ёжик");
  EXPECT_EQ(core::AnsiToUtf8(TFIOSimple::TitleCaseXml(Cp("и.с. ПЕТРОВ"))), "И.с. Петров");
}

TEST(FioSimpleStaticTest, PatronymicOf) {
  struct Case {
    const char* word;
    const char* nominative;
  } cases[] = {
      {"ВЛАДИМИРОВИЧ", "ВЛАДИМИРОВИЧ"},
      {"ВЛАДИМИРОВИЧА", "ВЛАДИМИРОВИЧ"},
      {"ПЕТРОВИЧЕМ", "ПЕТРОВИЧ"},
      {"ИЛЬИЧУ", "ИЛЬИЧ"},
      {"ПЕТРОВНА", "ПЕТРОВНА"},
      {"ИЛЬИНИЧНОЙ", "ИЛЬИНИЧНА"},
      {"СЕРГЕЕВНЫ", "СЕРГЕЕВНА"},
      {"ВЛАДИМИР", ""},
      {"ПЕТР", ""},
      {"ВНА", ""},
      {"МАТЧ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(core::AnsiToUtf8(TFIOSimple::PatronymicOf(Cp(c.word))), c.nominative);
  }
}

TEST(FioSimpleStaticTest, RequiredFilesAndTableRange) {
  const char* dicts = std::getenv("VOSTREL_DICTS");
  if (dicts == nullptr || !fs::exists(std::string(dicts) + "/ru/AGRAMTAB.TAB"))
    GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  ::testing::internal::CaptureStdout();
  for (const char* missing : {"locpogl.tbl", "good_mask.lst", "AGRAMTAB.TAB"}) {
    SCOPED_TRACE(missing);
    core::testing::TempDir dir;
    const std::string fio = MakeFioFolder(dir, dicts);
    fs::remove(fio + "/" + missing);
    EXPECT_THROW(TFIOSimple{fio}, core::Exception);
  }
  core::testing::TempDir dir;
  const std::string fio = MakeFioFolder(dir, dicts);
  std::ofstream(fio + "/locpogl.tbl", std::ios::app) << "17-1:1\n";
  EXPECT_THROW(TFIOSimple{fio}, core::Exception);
  ::testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace facts
