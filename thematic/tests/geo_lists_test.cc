// GEO lists: hand-made lists over sentences of the Russian sample documents
// (PLM from the real morph.so; those cases skip without VOSTREL_DICTS),
// the phrase trees and the file formats.
#include "thematic/geo_lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/plm_file.h"
#include "core/testing/temp_dir.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/tests/real_morph.h"
#include "thematic/tests/test_util.h"

namespace thematic {
namespace {

using testing::W;

// Writes the GEO files (UTF-8 items, stored as CP1251) into a folder.
struct GeoDir {
  core::testing::TempDir dir;
  void Put(const char* name, std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* l : lines) text += W(l) + "\r\n";
    dir.Write(std::string("GEO/") + name, text);
  }
  std::string Path() const { return dir / "GEO"; }
};

std::unique_ptr<core::TPLMFile> Plm(const std::string& utf8) {
  core::TStringList lines;
  SplitLines(testing::RealMorph::Plm(W(utf8)), lines);
  return std::make_unique<core::TPLMFile>(lines, 5);
}

// The words of a PLM text as written, a masked one (lemma "*") followed by
// "*", those whose form was also marked by "+".
std::string Words(const core::TPLMFile& p) {
  std::string s;
  for (int32_t i = 0; i < p.Count(); ++i) {
    const core::TPLMStr& r = *p.GetPlmStrs(i);
    if (!p.GetPropIsLemma(i) || r.LemCountVar <= 0) continue;
    s += (s.empty() ? "" : " ") + r.FirstStr;
    if (r.LemmaStr == "*") s += "*";
    if (!r.UpperFirstStr.empty() && r.UpperFirstStr.back() == '*') s += "+";
  }
  return core::Encoding(core::TEncoding::CP1251, core::TEncoding::UTF8, s);
}

int32_t TokenOf(const core::TPLMFile& p, const std::string& utf8) {
  for (int32_t i = 0; i < p.Count(); ++i)
    if (p.GetPlmStrs(i)->FirstStr == W(utf8)) return i;
  return -2;
}

TEST(GeoPhraseList, LaterShorterPhraseEndsAtTheRoot) {
  TGeoPhraseList l;
  l.AddGeoPhrase("A B");
  l.AddGeoPhrase("A");
  EXPECT_EQ(l.Describe(), "0:1/0/1/2/-1 1:0/-1/2/-1/-1 2:2/2/2/-1/-1");
  EXPECT_EQ(l.FindGeoStep(-1, "A"), 0);
  EXPECT_EQ(l.FindGeoStep(0, "B"), 2);
  EXPECT_EQ(l.FindGeoStep(0, "A"), -1);
  EXPECT_EQ(l.FindGeoStep(-1, "C"), -1);
  // Siblings under one parent: A C and A B D share the root of A.
  l.AddGeoPhrase("A C");
  l.AddGeoPhrase("A B D");
  EXPECT_EQ(l.Describe(),
            "0:1/0/1/2/-1 1:0/-1/2/-1/-1 2:2/2/2/6/4 3:0/-1/3/-1/-1 4:2/4/3/-1/-1 "
            "5:0/-1/4/-1/-1 6:3/6/4/-1/-1");
}

TEST(GeoLists, ListFormats) {
  GeoDir g;
  g.Put("ReplTE.lst", {"  озеро = 12!7,8@a", "озеро=13!9", "река=5", "Река=x!44", "# коммент=1!2",
                       "=1!2", "гора=4!"});
  g.Put("MinusBeg.lst", {" ул. ", ".", "", "пр.", "пр", "г"});
  g.Put("MinusTE.lst", {"# нет", "; нет", "  ", "улица ленина"});
  g.Put("ReplVerb.lst", {"Течь", "течь", "ТЕЧЬ"});
  ::testing::internal::CaptureStdout();
  TGeoLists geo(g.Path());
  const std::string said = ::testing::internal::GetCapturedStdout();
  // One line for the value without "!"; "гора=4!" has one.
  EXPECT_EQ(said,
            "ReplTE.lst: \xED\xE5\xF2 \"!\" \xE2 \xF1\xF2\xF0\xEE\xEA\xE5: " + W("река=5") + "\n");
  std::string repl;
  for (int i = 0; i < geo.ReplTEWords.Count(); ++i)
    repl += (i ? " " : "") + geo.ReplTEWords[i] + ":" +
            std::to_string(geo.ReplTENums[static_cast<size_t>(i)]) + ":" + geo.ReplTETexts[i];
  // The first "озеро" wins; "река" without "!" leaves room for the later
  // "Река", whose number does not parse.
  EXPECT_EQ(repl, W("ГОРА:4: ОЗЕРО:12:7,8@a РЕКА:-1:44"));
  std::string beg;
  for (int i = 0; i < geo.MinusBegWords.Count(); ++i)
    beg += (i ? " " : "") + geo.MinusBegWords[i] + ":" +
           std::to_string(geo.MinusBegDots[static_cast<size_t>(i)]);
  EXPECT_EQ(beg, W("Г:0 ПР:0 УЛ:1"));  // the last "пр" line wins
  EXPECT_TRUE(geo.GeoListsLoaded());
  EXPECT_EQ(geo.MinusTE.Words.Count(), 2);
  EXPECT_EQ(geo.ReplVerb.Count(), 1);  // one word whatever its case
  EXPECT_TRUE(geo.IsReplVerb(W("тЕЧь")));
  bool dot = false;
  EXPECT_TRUE(geo.IsMinusBeg(W("УЛ"), dot));
  EXPECT_TRUE(dot);
  dot = false;
  EXPECT_FALSE(geo.IsMinusBeg(W("ул"), dot));  // the word index compares exactly
  std::vector<int32_t> nums, flags;
  core::TStringList words, found, texts;
  words.Add(W("РЕКА"));
  words.Add(W("ЛЕС"));
  words.Add(W("ОЗЕРО"));
  geo.FindReplTE(words, nums, flags, found, texts);
  EXPECT_EQ(found.CommaText() + "|" + texts.CommaText(), W("РЕКА,ОЗЕРО|44,\"7,8@a\""));
  EXPECT_EQ(nums, (std::vector<int32_t>{-1, 12}));
  EXPECT_EQ(flags, (std::vector<int32_t>{1, 1}));
}

TEST(GeoLists, MaskingNeedsBothMinusLists) {
  GeoDir g;
  g.Put("MinusBeg.lst", {"ул"});
  TGeoLists geo(g.Path());
  EXPECT_FALSE(geo.GeoListsLoaded());
  EXPECT_EQ(geo.MinusBegWords.Count(), 0);
  TGeoLists none(g.dir / "absent");
  EXPECT_FALSE(none.GeoListsLoaded());
}

TEST(GeoLists, PhraseOfMoreThan255WordsIsSkipped) {
  std::string longest, tooLong;
  for (int i = 0; i < 256; ++i) {
    if (i < 255) longest += "W" + std::to_string(i) + " ";
    tooLong += "X" + std::to_string(i) + " ";
  }
  GeoDir g;
  g.Put("MinusBeg.lst", {"ул"});
  g.Put("MinusTE.lst", {longest.c_str(), tooLong.c_str()});
  TGeoLists geo(g.Path());
  EXPECT_EQ(geo.MinusTE.Words.Count(), 255);
  EXPECT_EQ(geo.MinusTE.Tree[static_cast<size_t>(geo.MinusTE.Count - 1)].Level, 255);
}

TEST(GeoLists, CodeTests) {
  struct Case {
    const char* codes;
    bool ch, a, b;
  } cases[] = {
      {"", false, false, false},   {"ча", true, true, false},
      {"абыб", true, false, true}, {"щ", false, false, false},  // odd final letter
      {"ааш", false, true, false}, {"юбэа", false, true, true},
      {"шв", true, false, false},  {"вш", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    EXPECT_EQ(HasCodeInChGroup(W(c.codes)), c.ch);
    EXPECT_EQ(HasCodeSecondLetterA(W(c.codes)), c.a);
    EXPECT_EQ(HasCodeSecondLetterB(W(c.codes)), c.b);
  }
}

class GeoMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::RealMorph::Get() == nullptr)
      GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  }
};

const char kKernel[] = "Ядро Linux, файловая система, утилиты GNU.";

TEST_F(GeoMaskTest, PhraseMatchesAtItsLastWord) {
  auto p = Plm(kKernel);
  GeoDir g;
  g.Put("MinusBeg.lst", {"ул"});
  g.Put("MinusTE.lst", {"улица"});
  g.Put("MinusNotUseTE.lst", {"файловый система утилита", "файловый утилита", "ядро"});
  TGeoLists geo(g.Path());
  const int32_t file = TokenOf(*p, "файловая");
  const int32_t utils = TokenOf(*p, "утилиты");
  EXPECT_EQ(geo.MatchMinusNotUseTE(-1, file, *p), utils);
  EXPECT_EQ(geo.MatchMinusNotUseTE(-1, file - 2, *p), utils);  // from the next word on
  EXPECT_EQ(geo.MatchMinusNotUseTE(-1, TokenOf(*p, "система"), *p), -1);
  EXPECT_EQ(geo.MatchMinusNotUseTE(-1, TokenOf(*p, "Ядро"), *p), TokenOf(*p, "Ядро"));
  EXPECT_TRUE(geo.HasMinusNotUseTEBefore(TokenOf(*p, "GNU"), 3, *p));
  EXPECT_FALSE(geo.HasMinusNotUseTEBefore(TokenOf(*p, "GNU"), 2, *p));
  // "файловый утилита" (A C) never matches: система stands between.
  TGeoLists ac(g.Path());
  ac.MinusNotUseTE = TGeoPhraseList();
  ac.MinusNotUseTE.Words.SetSorted(true);
  ac.MinusNotUseTE.AddGeoPhrase(W("ФАЙЛОВЫЙ УТИЛИТА"));
  EXPECT_EQ(ac.MatchMinusNotUseTE(-1, file, *p), -1);
}

TEST_F(GeoMaskTest, MaskingAroundMarkers) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> minusBeg;
    std::initializer_list<const char*> notUse;
    const char* text;
    const char* want;
  } cases[] = {
      // Before the marker a run parted by commas, its last two words by
      // "и"; after it the next word; the capitalised marker itself by the
      // capital test.
      {"run",
       {"фонд"},
       {},
       "Мощные инструменты системной разработки, утилиты и приложения Фонда "
       "свободного ПО являются ключевой частью системы Debian.",
       "Мощные инструменты системной разработки*+ утилиты*+ и приложения*+ Фонда* свободного*+ ПО "
       "являются ключевой частью системы Debian"},
      {"suspended by a phrase",
       {"фонд"},
       {"фонд свободный"},
       "Мощные инструменты системной разработки, утилиты и приложения Фонда свободного ПО.",
       "Мощные инструменты системной разработки утилиты и приложения Фонда свободного ПО"},
      // Once a comma was passed, "и" ends the walk.
      {"and after comma",
       {"система"},
       {},
       "Инструменты, утилиты и приложения, ядро системы.",
       "Инструменты утилиты и приложения*+ ядро*+ системы"},
      // The second lemma of "утилиты" is the marker; the walk passes the
      // comma before it to the nearest word.
      {"second lemma", {"утилит"}, {}, kKernel, "Ядро Linux файловая система*+ утилиты GNU*+"},
      // Token 0 is never masked backwards; Linux is the next word, and the
      // capital test takes both capitalised neighbours.
      {"first word", {"ядро"}, {}, kKernel, "Ядро* Linux*+ файловая система утилиты GNU"},
      // Forward masking crosses the sentence end.
      {"dot needed",
       {"спектр."},
       {},
       "Как видите, стабильность и новизна находятся на разных концах спектра. Ядро Linux.",
       "Как видите стабильность и новизна находятся на разных концах*+ спектра Ядро*+ Linux"},
      {"no dot needed",
       {"спектр"},
       {},
       "Как видите, стабильность и новизна находятся на разных концах спектра. Ядро Linux.",
       "Как видите стабильность и новизна находятся на разных концах*+ спектра Ядро*+ Linux"},
      {"dot missing",
       {"новизна."},
       {},
       "Как видите, стабильность и новизна находятся на разных концах спектра.",
       "Как видите стабильность и новизна находятся на разных концах спектра"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeoDir g;
    std::string beg;
    g.Put("MinusBeg.lst", c.minusBeg);
    g.Put("MinusTE.lst", {"улица ленина"});
    g.Put("MinusNotUseTE.lst", c.notUse);
    TGeoLists geo(g.Path());
    ASSERT_TRUE(geo.GeoListsLoaded());
    auto p = Plm(c.text);
    geo.ApplyMinusBeg(*p);
    EXPECT_EQ(Words(*p), c.want);
  }
}

TEST_F(GeoMaskTest, ForwardMaskingStopsAfterTwentyTokens) {
  GeoDir g;
  g.Put("MinusBeg.lst", {"спектр"});
  g.Put("MinusTE.lst", {"улица"});
  TGeoLists geo(g.Path());
  for (int dashes : {9, 10}) {
    std::string text = "концах спектра";
    for (int i = 0; i < dashes; ++i) text += " -";
    text += " ядро.";
    auto p = Plm(text);
    const int32_t gap = TokenOf(*p, "ядро") - (TokenOf(*p, "спектра") + 1);
    SCOPED_TRACE(gap);
    geo.ApplyMinusBeg(*p);
    EXPECT_EQ(Words(*p), gap <= 20 ? "концах*+ спектра ядро*+" : "концах*+ спектра ядро");
  }
}

TEST_F(GeoMaskTest, VocabularyMasksBeforeEntriesAreFound) {
  core::testing::TempDir vocs;
  std::filesystem::copy(testing::Fixture("vocs"), vocs.path(),
                        std::filesystem::copy_options::recursive);
  vocs.Write("GEO/MinusBeg.lst", W("центральный\r\n"));
  vocs.Write("GEO/MinusTE.lst", W("улица\r\n"));
  TQuorvyVocs v(vocs.path(), 0);
  EXPECT_TRUE(v.GeoListsLoaded());
  TQuorvyVocs plain(testing::Fixture("vocs"), 0);
  EXPECT_FALSE(plain.GeoListsLoaded());
  TQuorvyVocs absent(vocs / "absent", 0);
  EXPECT_FALSE(absent.GeoListsLoaded());
}

// The lemma entries of a text under the fixture vocabulary with GEO lists:
// "begin-end:te/concept,..." per entry.
std::string Entries(const std::vector<std::pair<const char*, const char*>>& geo,
                    const std::string& utf8) {
  core::testing::TempDir d;
  const std::string vocs = d / "vocs";
  std::filesystem::copy(testing::Fixture("vocs"), vocs, std::filesystem::copy_options::recursive);
  for (const auto& [name, text] : geo) d.Write(std::string("vocs/GEO/") + name, W(text));
  core::TStringList base;
  base.LoadFromFile(testing::Fixture("cfg/a.cfg"));
  std::string cfg = "ConfigName=G\r\nVocsDir=" + vocs + "\r\n";
  for (int i = 0; i < base.Count(); ++i)
    if (base[i].rfind("ConfigName=", 0) != 0 && base[i].rfind("VocsDir=", 0) != 0)
      cfg += base[i] + "\r\n";
  TQuorvy q("", 0, d.Write("g.cfg", cfg));
  q.FConfigName = "G";
  core::TStringList lines;
  SplitLines(testing::RealMorph::Plm(W(utf8)), lines);
  if (!q.LoadText(lines)) return "<not loaded>";
  std::string s;
  for (const TLemEntry& e : q.LemEntrys()->FItems) {
    s += (s.empty() ? "" : " ") + std::to_string(e.BegPos) + "-" + std::to_string(e.EndPos) + ":";
    for (int32_t j = 0; j < e.TECount; ++j)
      for (int32_t k = 0; k < e.TextEntries[j].ConcCount; ++k)
        s += (j || k ? "," : "") + std::to_string(e.TextEntries[j].Id) + "/" +
             std::to_string(e.TextEntries[j].Concepts[k].Id);
  }
  return s;
}

TEST_F(GeoMaskTest, LemmaEntriesAfterMaskingAndReplacement) {
  const char* text = "Центральный банк России выдал кредит.";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> geo;
    const char* want;
  } cases[] = {
      {"no lists", {}, "0-15:20/20 17-22:11/11 30-35:3/3"},
      // "банк" before the marker is masked: the central bank is gone, and
      // "Центральный" alone is no entry; the capitalised marker itself goes
      // by the capital test.
      {"masked", {{"MinusBeg.lst", "россия\r\n"}, {"MinusTE.lst", "улица\r\n"}}, "30-35:3/3"},
      // The regional replacement stands in for the vocabulary's entry when a
      // context word is near.
      {"replaced",
       {{"ReplTE.lst", "кредит=33!3\r\n"}, {"ReplPlusWord.lst", "РОССИЯ\r\n"}},
       "0-15:20/20 17-22:11/11 30-35:33/3"},
      {"no context",
       {{"ReplTE.lst", "кредит=33!3\r\n"}, {"ReplPlusWord.lst", "МОСКВА\r\n"}},
       "0-15:20/20 17-22:11/11 30-35:3/3"},
      // A phrase of the suspending list just before the word keeps the
      // vocabulary's entry.
      {"suspended",
       {{"ReplTE.lst", "кредит=33!3\r\n"},
        {"ReplPlusWord.lst", "РОССИЯ\r\n"},
        {"MinusBeg.lst", "улица\r\n"},
        {"MinusTE.lst", "улица\r\n"},
        {"MinusNotUseTE.lst", "выдать\r\n"}},
       "0-15:20/20 17-22:11/11 30-35:3/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Entries(c.geo, text), c.want);
  }
}

}  // namespace
}  // namespace thematic
