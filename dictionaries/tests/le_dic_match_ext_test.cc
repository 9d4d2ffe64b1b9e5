/*
 * Exercises the matching that goes beyond plain lemmas: entries with bracketed elements filled
 * from a TTextEntryList, thematic lookup at one position, and the word ids of a single record. A
 * hand-made PLM text and a list of found text entries go into ProcPLMExt, and the hits in TLERes
 * are flattened by Hits into one string. Several tests run with two constructor sizes and expect
 * the same hits from both. The term test also needs thesaurus tables and is built only when
 * PDX_FIXTURE_DIR is defined.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/string_list_n.h"
#include "core/testing/temp_dir.h"
#include "core/typed_list.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/tests/plm_builder.h"
#include "dictionaries/text_entry_list.h"

namespace dictionaries {
namespace {

using core::Cp;
using testing::MakePlm;

// "Beg-End wWORDS sSENT #ROW [INFO]" per hit, UTF-8.
std::string Hits(const TLERes& r) {
  // Rows are printed in result order, so the comparisons also fix the order of the hits.
  std::string s;
  for (int32_t i = 0; i < r.Count(); ++i) {
    const TLEFind f = r.GetLEItems(i);
    if (!s.empty()) s += "; ";
    s += std::to_string(f.BegPos) + "-" + std::to_string(f.EndPos) + " w" +
         std::to_string(f.WordCount) + " s" + std::to_string(f.Sent) + " #" +
         std::to_string(f.LEIndex);
    if (!f.InfoStr.empty()) s += " [" + core::AnsiToUtf8(f.InfoStr) + "]";
  }
  return s;
}

// "Иван Петрович Сидоров работает. Банк и транспорт" with its records:
// 1 Иван, 2 Петрович, 3 Сидоров, 4 работает, 5 банк, 6 и, 7 транспорт.
std::unique_ptr<core::TPLMFile> Text() {
  // The "|" token starts a new sentence and is no record, so "банк" is record 5 right after
  // "работает". Positions count one place between tokens: "работает" is 22-29 and "банк" 31-34.
  return MakePlm({{"Иван", "ИВАН"},
                  {"Петрович", "ПЕТРОВИЧ"},
                  {"Сидоров", "СИДОРОВ"},
                  {"работает", "РАБОТАТЬ"},
                  {"|", ""},
                  {"банк", "БАНК"},
                  {"и", "И"},
                  {"транспорт", "ТРАНСПОРТ"}});
}

TEST(LEDicMatchExtTest, TextEntryElements) {
  const auto p = Text();
  for (int64_t size : {int64_t{131072}, int64_t{0}}) {
    SCOPED_TRACE(size);
    TLEDic d(size);
    // The element takes the place of a whole text entry, here records 1 to 3, so the hit counts
    // four words: three from the entry plus "работать".
    d.AddLemEntry(Cp("$[ФИО] работать"), "works", 0, true, 0);
    TTextEntryList tel;
    tel.Add(0, 21, "", Cp("Иван Сидоров"), 20, 7, 1, 3, "", -1, "", 1, 1);
    // Reversed and outside positions are passed over.
    tel.Add(14, 20, "", Cp("x"), 20, 8, 3, 1, "", -1, "", 1, 1);
    // The text has seven records, so an end at 99 lies outside it.
    tel.Add(22, 29, "", Cp("y"), 20, 9, 4, 99, "", -1, "", 1, 1);
    TLERes res;
    d.ProcPLMExt(*p, tel, res);
    // The info holds the element and the id of the text entry that filled it, 7, not the "works"
    // given to AddLemEntry.
    EXPECT_EQ("0-29 w4 s1 #0 [$[ФИО]=7\n]", Hits(res));
    ASSERT_EQ(1, res.Count());
    // The span's text as the PLM gives it (this hand-made one has no blank
    // tokens between the words).
    EXPECT_EQ(Cp("ИванПетровичСидоровработает"), res.GetLEItems(0).FEStr);
    EXPECT_EQ(Cp("ИВАНПЕТРОВИЧСИДОРОВРАБОТАТЬ"), res.GetLEItems(0).LEStr);
    // These are record numbers, first and last inclusive, not character positions.
    EXPECT_EQ(1, res.GetLEItems(0).PLMBegIndex);
    EXPECT_EQ(4, res.GetLEItems(0).PLMEndIndex);
  }
}

TEST(LEDicMatchExtTest, OverlapRules) {
  // Both entries fit this text, and "б в" at 2-4 lies wholly inside "а б в" at 0-4. isNone keeps
  // the longer hit alone, while isFull reports both.
  const auto p = MakePlm({{"а", "А"}, {"б", "Б"}, {"в", "В"}});
  for (int64_t size : {int64_t{131072}, int64_t{0}}) {
    for (TIntersect rule : {TIntersect::isNone, TIntersect::isFull}) {
      SCOPED_TRACE(std::to_string(size) + " " + std::to_string(static_cast<int>(rule)));
      TLEDic d(size);
      d.SetIntersect(rule);
      d.AddLemEntry(Cp("а б в"), "", 0, true, 0);
      d.AddLemEntry(Cp("б в"), "", 0, true, 0);
      TTextEntryList tel;
      TLERes res;
      d.ProcPLMExt(*p, tel, res);
      EXPECT_EQ(rule == TIntersect::isNone ? "0-4 w3 s1 #0" : "0-4 w3 s1 #0; 2-4 w2 s1 #1",
                Hits(res));
    }
  }
}

TEST(LEDicMatchExtTest, AcrossSentences) {
  const auto p = Text();
  TLEDic d(131072);
  // The two words stand on either side of the sentence change, as records 4 and 5.
  d.AddLemEntry(Cp("работать банк"), "", 0, true, 0);
  EXPECT_TRUE(d.NotGoSentenceEnd());
  TTextEntryList tel;
  TLERes res;
  d.ProcPLMExt(*p, tel, res);
  // ProcPLMExt finds the pair although NotGoSentenceEnd is on, and the hit carries the sentence of
  // its last word, 2.
  EXPECT_EQ("22-34 w2 s2 #0", Hits(res));
  // The window matching keeps to sentences.
  TLERes plain;
  d.ProcPLM(*p, plain);
  EXPECT_EQ(0, plain.Count());
}

#ifdef PDX_FIXTURE_DIR
TEST(LEDicMatchExtTest, TermElementsNeedTheConceptInTheTree) {
  core::testing::TempDir dir;
  // The tables are copied under their own names because OpenTermInTree takes a directory; the test
  // then works on its own copies.
  for (const char* t : {"Concepts", "Relats", "TextEntr", "synonyms"})
    std::filesystem::copy_file(std::string(PDX_FIXTURE_DIR) + "/thes/" + t + ".DB",
                               dir / (std::string(t) + ".DB"));
  const auto p = Text();
  struct Case {
    int32_t conc_id;
    bool want;
  } cases[] = {{3, true}, {9, true}, {1, true}, {4, false}, {-1, false}};
  // Only the concept id changes between cases, so it alone decides the hit. The value -1 is
  // refused here, though it did not stop the "$[ФИО]" element in the first test.
  for (int64_t size : {int64_t{131072}, int64_t{0}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(size) + " concept " + std::to_string(c.conc_id));
      TLEDic d(size);
      d.OpenTermInTree(dir.path());
      d.AddLemEntry(Cp("банк и $[ТРМ#L=транспорт]"), "", 0, true, 0);
      TTextEntryList tel;
      // The offsets 36-44 do not match where record 7 really stands, 38-46. The expected hit ends
      // at 46, so its bounds come from the record numbers.
      tel.Add(36, 44, "", Cp("транспорт"), 500, 3, 7, 7, "", c.conc_id, "", 1, 1);
      TLERes res;
      d.ProcPLMExt(*p, tel, res);
      // The element is shown in upper case with the text entry's id, 3, rather than the concept
      // id.
      EXPECT_EQ(c.want ? "31-46 w3 s2 #0 [$[ТРМ#L=ТРАНСПОРТ]=3\n]" : "", Hits(res));
    }
  }
}
#endif

TEST(LEDicMatchExtTest, ThematicOnePosition) {
  TLEDic d(4096);
  core::TStringList ids, names;
  for (const char* s : {"1!one", "2!two", "3!three", "4!four"}) ids.Add(s);
  for (const char* s : {"а б", "а б в", "а-б в", "а"}) names.Add(Cp(s));
  // The last argument is the language the entries are stored under. An entry loaded with 1 is
  // found when asking for 1 or 3, and one loaded with 2 is not found when asking for 1.
  d.LoadFromQuorvyTE(ids, names, nullptr, nullptr, 1);
  // An entry of the other language only.
  core::TStringList ids2, names2;
  ids2.Add("5!five");
  names2.Add(Cp("в г"));
  d.LoadFromQuorvyTE(ids2, names2, nullptr, nullptr, 2);
  auto list_of = [&d](std::initializer_list<const char*> words) {
    auto* sl = new core::TStringListN();
    for (const char* w : words) sl->AddObject(Cp(w), d.GetWordId(Cp(w)));
    return sl;
  };
  // Each inner list holds the alternative words of one text position. In "hyphen wins" the
  // three-word entry 2 would fit as well, yet "А-Б В" is chosen with a count of 2.
  struct Case {
    const char* name;
    std::vector<std::vector<const char*>> lists;
    int32_t lang;
    bool want_found;
    std::string want;  // "id:count:string" rows
  } cases[] = {
      {"longest", {{"А"}, {"Б"}, {"В"}}, 1, true, "2:3:А Б В"},
      {"capped by the lists", {{"А"}, {"Б"}}, 1, true, "1:2:А Б"},
      {"hyphen wins", {{"А", "А-Б"}, {"Б", "В"}, {"В"}}, 1, true, "3:2:А-Б В"},
      {"other language", {{"В"}, {"Г"}}, 1, false, ""},
      {"its language", {{"В"}, {"Г"}}, 2, true, "5:2:В Г"},
      {"single word", {{"А"}}, 3, true, "4:1:А"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<core::TStringListN*> lists;
    for (const auto& words : c.lists) {
      // The test owns these lists and deletes them at the end of each case. The checks in between
      // are EXPECT, which does not return early, so the deletion is reached after a failed
      // comparison.
      lists.push_back(new core::TStringListN());
      for (const char* w : words) lists.back()->AddObject(Cp(w), d.GetWordId(Cp(w)));
    }
    core::TIntegerList te_ids, wcnts;
    core::TStringList strs, infos;
    // A successful call must replace this string, since row 0 is then read as the first match; a
    // failed one must leave it alone.
    strs.Add("kept when nothing is found");
    EXPECT_EQ(c.want_found, d.ProcPLMQuorvyOnePos(lists, 1, te_ids, wcnts, strs, infos, c.lang));
    std::string got;
    if (c.want_found) {
      for (int32_t i = 0; i < te_ids.Count(); ++i)
        got += (i ? ";" : "") + std::to_string(te_ids.Get(i)) + ":" + std::to_string(wcnts.Get(i)) +
               ":" + core::AnsiToUtf8(strs.Strings(i));
    } else {
      EXPECT_EQ(1, strs.Count());
    }
    EXPECT_EQ(c.want, got);
    for (auto* l : lists) delete l;
  }
  delete list_of({});
}

TEST(LEDicMatchExtTest, QuorvyWordIds) {
  TLEDic d(4096);
  d.AddLemEntry(Cp("сталь"), "", 0, true, 0);
  d.AddLemEntry(Cp("стать"), "", 0, true, 0);
  // Having "$[*]" in the dictionary is what makes it appear among the ids of an ordinary word
  // below.
  d.AddLemEntry(Cp("$[*] x"), "", 0, true, 0);
  const auto p = MakePlm({{"стали", "СТАЛЬ/СТАТЬ/СТАЛИТЬ"}});
  core::TStringList res;
  EXPECT_TRUE(d.GetQuorvyWordIds(*p, 1, res));
  // Of the three lemmas, "СТАЛИТЬ" is in no entry and is left out; the third string is the
  // any-word element, placed after the lemmas. The objects carry the word ids.
  ASSERT_EQ(3, res.Count());
  EXPECT_EQ(Cp("СТАЛЬ"), res.Strings(0));
  EXPECT_EQ(Cp("СТАТЬ"), res.Strings(1));
  EXPECT_EQ("$[*]", res.Strings(2));
  EXPECT_EQ(d.GetWordId("$[*]"), static_cast<int32_t>(res.Objects(2)));
  // A record number beyond the text gives false rather than an exception.
  EXPECT_FALSE(d.GetQuorvyWordIds(*p, 50, res));
}

}  // namespace
}  // namespace dictionaries
