/*
 * Runs ProcPLM over short hand-made texts and compares the hits with expected strings. Each case
 * loads its entries into a fresh TLEDic, builds a PLM from tokens with MakePlm, and reads the
 * TLERes back through Hits. The same expectations are checked with two constructor sizes. A second
 * test repeats one entry with different infos and checks that the extra hits appear whichever way
 * the match ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cp1251.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/tests/plm_builder.h"

namespace dictionaries {
namespace {

using core::Cp;
using testing::MakePlm;
using testing::Tok;

// "Beg-End LESTR/FESTR sSENT #ROW" per hit, UTF-8.
std::string Hits(const TLERes& r) {
  std::string s;
  for (int32_t i = 0; i < r.Count(); ++i) {
    const TLEFind f = r.GetLEItems(i);
    if (!s.empty()) s += "; ";
    s += std::to_string(f.BegPos) + "-" + std::to_string(f.EndPos) + " " +
         core::AnsiToUtf8(f.LEStr) + "/" + core::AnsiToUtf8(f.FEStr) + " s" +
         std::to_string(f.Sent) + " #" + std::to_string(f.LEIndex);
    // Both ends are inclusive, hence the + 1: a hit at 0-13 has length 14. The check sits in the
    // helper so that it covers each hit the tests print.
    EXPECT_EQ(f.EndPos - f.BegPos + 1, f.Len);
  }
  return s;
}

// The two flags come last with defaults, so a case names them only when it departs from
// sentence-bound matching by lemma.
struct Case {
  const char* name;
  std::vector<std::string> entries;  // UTF-8 entry texts, loaded with pseudo-lemmas
  std::vector<Tok> text;
  std::string want;
  bool not_go_sentence_end = true;
  bool check_with_form = false;
};

TEST(LEDicMatchTest, ProcPLM) {
  // Positions leave one place between tokens: "красного" is 0-7 and "цвета" 9-13. A comma between
  // them shifts the end to 15 but neither breaks the match nor shows in the strings, while a word
  // between them does break it. In "marker" nothing is found because "рублей" in the entry is
  // compared with the lemmas РУБЛЬ and РУБЛИ, not with the form in the text.
  const Case cases[] = {
      {"plain",
       {"красный цвет"},
       {{"красного", "КРАСНЫЙ"}, {"цвета", "ЦВЕТ"}},
       "0-13 КРАСНЫЙ ЦВЕТ/КРАСНОГО ЦВЕТА s1 #0"},
      {"comma between",
       {"красный цвет"},
       {{"красного", "КРАСНЫЙ"}, {",", "", "ЗПР"}, {"цвета", "ЦВЕТ"}},
       "0-15 КРАСНЫЙ ЦВЕТ/КРАСНОГО ЦВЕТА s1 #0"},
      {"word between",
       {"красный цвет"},
       {{"красного", "КРАСНЫЙ"}, {"яркого", "ЯРКИЙ"}, {"цвета", "ЦВЕТ"}},
       ""},
      {"sentence change",
       {"красный цвет"},
       {{"красного", "КРАСНЫЙ"}, {"|", ""}, {"цвета", "ЦВЕТ"}},
       ""},
      {"across sentences allowed",
       {"красный цвет"},
       {{"красного", "КРАСНЫЙ"}, {"|", ""}, {"цвета", "ЦВЕТ"}},
       "0-13 КРАСНЫЙ ЦВЕТ/КРАСНОГО ЦВЕТА s2 #0",
       false},
      {"second variant", {"стать"}, {{"стали", "СТАЛЬ/СТАТЬ"}}, "0-4 СТАТЬ/СТАЛИ s1 #0"},
      {"longest wins",
       {"а б", "а б в"},
       {{"а", "А"}, {"б", "Б"}, {"в", "В"}},
       "0-4 А Б В/А Б В s1 #1"},
      {"prefix when third differs",
       {"а б", "а б в"},
       {{"а", "А"}, {"б", "Б"}, {"г", "Г"}},
       "0-2 А Б/А Б s1 #0"},
      {"two hits",
       {"а б", "в"},
       {{"в", "В"}, {"а", "А"}, {"б", "Б"}, {"в", "В"}},
       "0-0 В/В s1 #1; 2-4 А Б/А Б s1 #0; 6-6 В/В s1 #1"},
      {"marker", {"$[ЦК] рублей"}, {{"100", "100", "ЦК"}, {"рублей", "РУБЛЬ/РУБЛИ"}}, ""},
      {"marker lemma",
       {"$[ЦК] рубль"},
       {{"100", "100", "ЦК"}, {"рублей", "РУБЛЬ"}},
       "0-9 100 РУБЛЬ/100 РУБЛЕЙ s1 #0"},
      {"any word",
       {"$[*] рубль"},
       {{"сто", "СТО"}, {"рублей", "РУБЛЬ"}},
       "0-9 СТО РУБЛЬ/СТО РУБЛЕЙ s1 #0"},
      {"form", {"красного цвета"}, {{"красного", "КРАСНЫЙ"}, {"цвета", "ЦВЕТ"}}, "", true, false},
      // A word matched through its form shows the form in LEStr too.
      {"form with CheckWithForm",
       {"красного цвета"},
       {{"красного", "КРАСНЫЙ"}, {"цвета", "ЦВЕТ"}},
       "0-13 КРАСНОГО ЦВЕТА/КРАСНОГО ЦВЕТА s1 #0",
       true,
       true},
      {"empty text", {"а"}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int64_t size : {int64_t{131072}, int64_t{0}}) {
      SCOPED_TRACE(size);
      // A new dictionary for each run keeps row numbers starting at 0, which the #ROW part of the
      // expected strings relies on.
      TLEDic d(size);
      d.SetNotGoSentenceEnd(c.not_go_sentence_end);
      d.SetCheckWithForm(c.check_with_form);
      // Entries are added in case order, so the first is row 0. In "longest wins" the hit is #1,
      // the second entry, though the shorter one matches at the same place.
      for (const std::string& e : c.entries) d.AddLemEntry(Cp(e), "i", 0, true, 0);
      const auto plm = MakePlm(c.text);
      TLERes res;
      d.ProcPLM(*plm, res);
      EXPECT_EQ(c.want, Hits(res));
    }
  }
}

// An entry with extra info strings gives one hit per info row wherever it
// is found: closed by a sentence change, by a full window, or at the end.
TEST(LEDicMatchTest, InfoRowHitsOnEveryPath) {
  const std::vector<std::vector<Tok>> texts = {
      {{"а", "А"}, {"б", "Б"}, {"|", ""}, {"x", "X"}},   // sentence change
      {{"а", "А"}, {"б", "Б"}, {"x", "X"}, {"y", "Y"}},  // full window
      {{"x", "X"}, {"а", "А"}, {"б", "Б"}},              // final flush
  };
  for (int64_t size : {int64_t{131072}, int64_t{0}}) {
    for (size_t t = 0; t < texts.size(); ++t) {
      SCOPED_TRACE(std::to_string(size) + " text " + std::to_string(t));
      TLEDic d(size);
      // With duplicates ignored, the second and third calls would add no rows and there would be
      // one hit instead of three.
      d.SetIgnoreDuplicates(false);
      d.AddLemEntry(Cp("а б"), "first", 1, false, 0);
      d.AddLemEntry(Cp("а б"), "second", 2, false, 0);
      d.AddLemEntry(Cp("а б"), "third", 3, false, 0);
      const auto plm = MakePlm(texts[t]);
      TLERes res;
      d.ProcPLM(*plm, res);
      // ASSERT stops the test here, because the lines below index three hits.
      ASSERT_EQ(3, res.Count());
      EXPECT_EQ(0, res.GetLEItems(0).LEIndex);
      // The main row comes first and the extra rows follow from newest to oldest, giving 0, 2, 1.
      // Row 2 is the "third" entry, added with type 3.
      EXPECT_EQ(2, res.GetLEItems(1).LEIndex);  // the newest info row first
      EXPECT_EQ(3, res.GetLEItems(1).LEType);
      EXPECT_EQ(1, res.GetLEItems(2).LEIndex);
      // The three hits describe one place in the text and differ only in the row they come from.
      EXPECT_EQ(res.GetLEItems(0).BegPos, res.GetLEItems(2).BegPos);
    }
  }
}

}  // namespace
}  // namespace dictionaries
