// Positions, organisations and sub-geography over PLM text from the real
// morphology library (morph.so with the dictionaries named by
// VOSTREL_DICTS; skipped without them), with the committed hand-made
// vocabulary and a few whole organisation names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/text_entry_list.h"
#include "facts/organization.h"
#include "facts/positions.h"
#include "facts/set_pril_ends.h"
#include "facts/sub_geo.h"
#include "facts/tests/real_plm.h"

namespace facts {
namespace {

using core::Cp;
namespace fs = std::filesystem;

// The committed folders Org, SubGeo and Position with the grammatical
// table and the shared ending table.
void MakeFolders(const core::testing::TempDir& dir, const std::string& dicts) {
  for (const char* sub : {"Org", "SubGeo", "Position"}) {
    const std::string to = testing::CopyVocabFolder(dir, sub, dicts);
    if (std::string(sub) != "Org")
      fs::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/Org/terms.adj",
                    to + "/terms.adj");
  }
  std::ofstream(dir / "Org/specific.pcf", std::ios::binary) << Cp("Газпром\nСбербанк\n");
}

class ExtractorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    binding_ = testing::OpenMorph();
    if (binding_ == nullptr) return;
    dir_ = new core::testing::TempDir();
    MakeFolders(*dir_, testing::DictsFolder());
    org_ = new TOrganization(*dir_ / "Org");
    pss_ = new TPositions(*dir_ / "Position");
    geo_ = new TSubGeo(*dir_ / "SubGeo");
  }
  static void TearDownTestSuite() {
    delete org_;
    delete pss_;
    delete geo_;
    delete dir_;
    delete binding_;
    org_ = nullptr;
    pss_ = nullptr;
    geo_ = nullptr;
    dir_ = nullptr;
    binding_ = nullptr;
  }
  void SetUp() override {
    if (org_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  }

  static std::unique_ptr<core::TPLMFile> Plm(const std::string& utf8) {
    return testing::PlmModel(*binding_, Cp(utf8));
  }

  static inline core::TPelgorDic* binding_ = nullptr;
  static inline core::testing::TempDir* dir_ = nullptr;
  static inline TOrganization* org_ = nullptr;
  static inline TPositions* pss_ = nullptr;
  static inline TSubGeo* geo_ = nullptr;
};

struct Case {
  const char* text;
  const char* want;
};

std::string RunExtractors(const core::TPLMFile& p, int32_t group, TOrganization* org,
                          TPositions* pss, TSubGeo* geo, core::TStringList* xml = nullptr) {
  dictionaries::TTextEntryList l;
  if (pss != nullptr) pss->ProcPLM(p, nullptr, nullptr, false, &l);
  if (org != nullptr) org->ProcPLM(p, xml, nullptr, false, &l);
  if (geo != nullptr) geo->ProcPLM(p, nullptr, nullptr, false, &l);
  std::string s;
  for (int32_t i = 0; i < l.Count(); ++i) {
    const dictionaries::TTextEntry e = l.GetItems(i);
    if (e.GroupId == group)
      s += core::AnsiToUtf8(e.TEStr) + " [" +
           core::AnsiToUtf8(p.GetSentText(e.BegPLMIndex, e.EndPLMIndex)) + "]\n";
  }
  return s;
}

TEST_F(ExtractorsTest, Positions) {
  const Case cases[] = {
      // A longer phrase of the list wins; its normal form names the entry.
      {"Генеральный директор компании заявил.", "генеральный директор [Генеральный директор]\n"},
      // Agreeing adjectives on the left, in the text's letter case.
      {"Новый российский министр финансов ушел.",
       "Новый российский министр [Новый российский министр]\n"},
      // A plural position word is not taken.
      {"Президенты встретились.", ""},
      {"Заместитель министра обороны приехал.", "заместитель министра [Заместитель министра]\n"},
      // Punctuation between the adjective and the position stops the walk.
      {"Новый, министр ушел.", "министр [министр]\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RunExtractors(*Plm(c.text), 25, nullptr, pss_, nullptr), c.want);
  }
}

TEST_F(ExtractorsTest, Organisations) {
  const Case cases[] = {
      // A quoted name after the type word; « » become double quotes.
      {"Сотрудники компании «Рога и копыта» пришли.",
       "Компания \"Рога и копыта\" [компании «Рога и копыта»]\n"},
      // Genitive nouns after a type word without names.
      {"Министерство финансов России сообщило.",
       "Министерство финансов России [Министерство финансов России]\n"},
      // Adjectives before the type word, put into its gender and number.
      // (Our morphology reads a capitalised word inside a sentence as a name,
      // never as an adjective.)
      {"Студенты технического университета «Политех» пришли.",
       "Технический университет \"Политех\" [технического университета «Политех»]\n"},
      // A type word alone, or grown over lower-case words only, is no name.
      {"Компания объявила.", ""},
      {"Вчера новая компания объявила.", ""},
      // A number before a month ends the growth before the number.
      {"Завод 5 мая закрылся.", ""},
      {"Газпром вырос.", "Газпром [Газпром]\n"},
      // A legal form first in the sentence, its name in «» unmarked by our
      // morphology; Latin names of the committed list and after a type word.
      {"ООО «Ромашка» работает.", "ООО \"Ромашка\" [ООО «Ромашка»]\n"},
      {"Компания Sun Microsystems выпустила Java.",
       "Компания Sun Microsystems [Компания Sun Microsystems]\n"},
      {"Сбербанк снизил ставки.", "Сбербанк [Сбербанк]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RunExtractors(*Plm(c.text), 10, org_, nullptr, nullptr), c.want);
  }
}

TEST_F(ExtractorsTest, OrganisationElementsMergeCase) {
  core::TStringList xml;
  const auto p = Plm("Банк «Восток» и банк «ВОСТОК» слились.");
  EXPECT_EQ(RunExtractors(*p, 10, org_, nullptr, nullptr, &xml),
            "Банк \"Восток\" [Банк «Восток»]\nБанк \"ВОСТОК\" [банк «ВОСТОК»]\n");
  EXPECT_EQ(core::AnsiToUtf8(xml.Text()),
            "  <org quality=\"1\" cnt=\"2\">\n"
            "    <name>Банк \"Восток\"</name>\n"
            "    <lem_name>БАНК ВОСТОК</lem_name>\n"
            "    <type>банк</type>\n"
            "    <source>Банк «Восток» и банк «ВОСТОК» слились.</source>\n"
            "  </org>\n");
}

TEST_F(ExtractorsTest, CapitalisedFallbackListName) {
  // Without "without_names.pcf" the type words come from "Without_names.pcf".
  core::testing::TempDir dir;
  MakeFolders(dir, testing::DictsFolder());
  fs::rename(dir / "Org/without_names.pcf", dir / "Org/Without_names.pcf");
  TOrganization org(dir / "Org");
  EXPECT_EQ(
      RunExtractors(*Plm("Министерство финансов России сообщило."), 10, &org, nullptr, nullptr),
      "Министерство финансов России [Министерство финансов России]\n");
  // Without either list those type words are unknown.
  fs::remove(dir / "Org/Without_names.pcf");
  ::testing::internal::CaptureStdout();
  TOrganization bare(dir / "Org");
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("File not found: "), std::string::npos);
  EXPECT_EQ(
      RunExtractors(*Plm("Министерство финансов России сообщило."), 10, &bare, nullptr, nullptr),
      "");
  // Without a grammatical table the extractor cannot be made.
  fs::remove(dir / "Org/AGRAMTAB.TAB");
  EXPECT_THROW(TOrganization{dir / "Org"}, core::Exception);
}

TEST_F(ExtractorsTest, ManyQuotesStayLinear) {
  // Thousands of type words, each before a quote: closed ones make names,
  // unclosed ones none; no walk to a closing quote rescans the text.
  struct {
    const char* piece;
    bool names;
  } cases[] = {{"Банк «Альфа» и ", true}, {"Банк «Альфа ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += c.piece;
    const auto p = Plm(text + ".");
    const auto start = std::chrono::steady_clock::now();
    dictionaries::TTextEntryList l;
    core::TStringList xml;
    org_->ProcPLM(*p, &xml, nullptr, false, &l);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(l.Count(), c.names ? 3000 : 0);
    EXPECT_EQ(xml.Count(), c.names ? 6 : 0);
    // A rescan per quote would take minutes here under the sanitizers.
    EXPECT_LT(seconds, 20.0);
  }
}

TEST_F(ExtractorsTest, SubGeography) {
  const Case cases[] = {
      {"Он живет на улице Ленина.", "улица Ленина [улице Ленина]\n"},
      // A lower-case word after the place word's preposition is not taken.
      {"Дом на ул. Пушкина, д. 5.", "улица Пушкина [ул. Пушкина]\n"},
      {"Он живет на Тверской улице.", "Тверской улица [Тверской улице]\n"},
      // A street word alone, or at the start of a sentence, makes no place.
      {"Улица была пуста.", ""},
      {"Мы шли по улице.", ""},
      // Inside quotes the phrase is ignored.
      {"Фильм «Улица Ленина» вышел.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RunExtractors(*Plm(c.text), 35, nullptr, nullptr, geo_), c.want);
  }
}

TEST(SubGeoTokensTest, PhraseTokens) {
  const auto t = TSubGeo::PhraseTokens(Cp("УЛ. 1-Я") + "\x97" + Cp("ЛИНИЯ@Б-Р"));
  std::string joined;
  for (const std::string& s : t) joined += core::AnsiToUtf8(s) + "|";
  EXPECT_EQ(joined, "УЛ|.|@РЗД@|1-Я|-|ЛИНИЯ|@РЗД@|Б-Р|");
}

TEST(SetPrilEndsTest, Endings) {
  const char* dicts = std::getenv("VOSTREL_DICTS");
  if (dicts == nullptr || !fs::exists(std::string(dicts) + "/ru/AGRAMTAB.TAB"))
    GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  core::testing::TempDir dir;
  fs::copy_file(std::string(dicts) + "/ru/AGRAMTAB.TAB", dir / "AGRAMTAB.TAB");
  dir.Write("terms.adj",
            Cp("ЫЙ#ЫЙ#АЯ#ОЕ#ЫЕ\nЫЙ#X#X#X#X\nКИЙ # КИЙ # КАЯ\nЯ#Я#Ю\nno fields\n#A#B#C#D\n"));
  const TSetPrilEnds ends(dir.path(), nullptr);
  EXPECT_EQ(ends.Count(), 3);
  const dictionaries::TAgramTab tab(dir / "AGRAMTAB.TAB");
  // Codes of a feminine, a neuter and a plural noun, found by their grammemes.
  auto code = [&](const char* gender, const char* number) {
    for (int a = 0xC0; a <= 0xFF; ++a)
      for (int b = 0xE0; b <= 0xFF; ++b) {
        const std::string c{static_cast<char>(a), static_cast<char>(b)};
        const auto* e = tab.GetItemByName(c);
        if (e != nullptr && e->PartOfSpeech == Cp("С") && e->Gender == Cp(gender) &&
            e->Number == Cp(number) && e->Padej == Cp("им"))
          return c;
      }
    return std::string();
  };
  const std::string fem = code("жр", "ед"), neut = code("ср", "ед"), plural = code("мр", "мн");
  ASSERT_FALSE(fem.empty());
  ASSERT_FALSE(neut.empty());
  ASSERT_FALSE(plural.empty());
  struct {
    const char* word;
    std::string codes;
    const char* want;
  } cases[] = {
      {"НОВЫЙ", fem, "НОВАЯ"},   {"НОВЫЙ", neut, "НОВОЕ"}, {"РУССКИЙ", fem, "РУССКАЯ"},
      {"РУССКИЙ", neut, "РУСС"},  // a missing field is empty
      {"Я", fem, "Ю"},            // a one-letter word is tried whole
      {"НОВЫЙ", "??", "НОВЫЙ"},  {"ДОМ", fem, "ДОМ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(core::AnsiToUtf8(ends.ChangeEnding(Cp(c.word), c.codes)), c.want);
  }
  EXPECT_EQ(core::AnsiToUtf8(ends.ChangeEnding(Cp("НОВЫЙ"), plural)), "НОВЫЕ");
  // Without terms.adj nothing changes.
  fs::remove(dir / "terms.adj");
  const TSetPrilEnds none(dir.path(), &tab);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(core::AnsiToUtf8(none.ChangeEnding(Cp("НОВЫЙ"), fem)), "НОВЫЙ");
}

}  // namespace
}  // namespace facts
