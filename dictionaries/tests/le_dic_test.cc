/*
 * Pins down how TLEDic turns entry texts into rows of lemma ids and finds them again. Several
 * tests run the same input with size 0, which selects list mode, and with a nonzero size, and
 * expect the same rows from both. Entries go in through AddLemEntry and are read back by row
 * number, directly or through Describe and Entries, which render rows as UTF-8 so that
 * expectations stay readable. Cyrillic texts pass through Cp first, since the dictionary works on
 * CP1251 bytes. The term tree test needs the thesaurus tables and is built only when
 * PDX_FIXTURE_DIR is defined.
 */
#include "dictionaries/le_dic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/typed_list.h"

namespace dictionaries {
namespace {

using core::Cp;

// "LEMMA LEMMA|pseudo-text of each word" of an entry row, in UTF-8.
std::string Describe(TLEDic& d, int32_t row) {
  std::string s;
  // Ids and pseudo-texts are parallel: ps[i] belongs to ids[i]. A word without a pseudo-text has
  // an empty string there and gets no brackets.
  const std::vector<int32_t> ids = d.GetEntryLemIds(row);
  const std::vector<std::string> ps = d.GetEntryPsevdo(row);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) s += " ";
    s += core::AnsiToUtf8(d.LemStr().GetString(ids[i]));
    if (!ps[i].empty()) s += "(" + core::AnsiToUtf8(ps[i]) + ")";
  }
  return s;
}

// Every entry row, described, in row order.
std::vector<std::string> Entries(TLEDic& d) {
  std::vector<std::string> out;
  // A row with a negative length holds further info for an entry stored in another row, not
  // lemmas, so it is left out. An index into the result is therefore not always a row number.
  for (int32_t r = 0; r < d.RowCount(); ++r)
    if (d.GetLELen(r) >= 0) out.push_back(Describe(d, r));
  return out;
}

TEST(LEDicTest, EntryKey) {
  TLEDic d(1000);
  EXPECT_EQ(49u, d.GetHKey(std::vector<int32_t>{1, 2}));
  EXPECT_EQ(557u, d.GetHKey(std::vector<int32_t>{5}));
  EXPECT_EQ(0u, d.GetHKey(std::vector<int32_t>{}));
  core::TIntegerList il;
  il.Add(1);
  il.Add(2);
  // The container must not matter: the same ids in a TIntegerList give the same 49 as in a vector.
  EXPECT_EQ(49u, d.GetHKey(il));
  // A rotation, not a plain shift: the top byte 0x12 comes back in at the bottom.
  EXPECT_EQ(0x34567812u, TLEDic::CiclicShl(0x12345678u, 8));
}

TEST(LEDicTest, BadSizesAreRefused) {
  // Zero is not in this list because it is valid and selects list mode. Size 7 is refused while 8
  // is accepted below. The last size needs the 64-bit type, as 2^40 does not fit an int32_t.
  for (int64_t size : {int64_t{-1}, int64_t{1}, int64_t{4}, int64_t{7}, int64_t{1} << 40}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(TLEDic d(size), core::Exception);
  }
  TLEDic list_mode(0), smallest(8);
  EXPECT_TRUE(list_mode.ListMode());
  EXPECT_GE(smallest.AddLemEntry(Cp("а б"), "i", 0, false, 0), 0);
  // Even at the smallest size a repeated entry is recognised and answered with its existing row 0.
  EXPECT_EQ(0, smallest.AddLemEntry(Cp("а б"), "i", 0, false, 0));
}

TEST(LEDicTest, DuplicatesAndInfoRows) {
  for (int64_t size : {int64_t{0}, int64_t{131072}}) {
    SCOPED_TRACE(size);
    TLEDic d(size);
    EXPECT_EQ(0, d.AddLemEntry(Cp("красный цвет"), "first", 1, false, 0));
    // IgnoreDuplicates (the default): the second is dropped.
    EXPECT_EQ(0, d.AddLemEntry(Cp("красный цвет"), "second", 2, false, 0));
    EXPECT_EQ(1, d.RowCount());
    EXPECT_EQ(1, d.GetLEInfoCount(0));
    d.SetIgnoreDuplicates(false);
    EXPECT_EQ(0, d.AddLemEntry(Cp("красный цвет"), "second", 2, false, 0));
    // The extra info takes a row of its own, marked by length -1, yet the add above returned 0,
    // the row of the entry it belongs to.
    EXPECT_EQ(-1, d.GetLELen(1));
    EXPECT_EQ(2, d.GetLEInfoCount(0));
    EXPECT_EQ("second", d.GetLEInfoStr(0, 1));
    EXPECT_EQ(0, d.AddLemEntry(Cp("красный цвет"), "third", 3, false, 0));
    EXPECT_EQ(3, d.GetLEInfoCount(0));  // the cache was refreshed by the add
    EXPECT_EQ("first", d.GetLEInfoStr(0, 0));
    // New info is placed right behind the first one, so adding first, second, third reads back as
    // first, third, second.
    EXPECT_EQ("third", d.GetLEInfoStr(0, 1));
    EXPECT_EQ(3, d.GetLEInfoType(0, 1));
    EXPECT_EQ("second", d.GetLEInfoStr(0, 2));
    EXPECT_TRUE(d.LEHaveType(0, 2));
    EXPECT_FALSE(d.LEHaveType(0, 4));
    core::TIntegerList types;
    core::TStringList infos;
    // Row -1 gives empty lists instead of an error, whereas info index 3 (0 to 2 exist) and row 5
    // below throw.
    d.GetLEInfo(-1, types, infos);
    EXPECT_EQ(0, types.Count());
    EXPECT_THROW(d.GetLEInfoStr(0, 3), core::ListError);
    EXPECT_THROW(d.GetLEInfoCount(5), core::ListError);
  }
}

TEST(LEDicTest, InfoCacheSeesAddedInfo) {
  TLEDic d(1024);
  d.SetIgnoreDuplicates(false);
  for (int i = 0; i < 6; ++i)
    d.AddLemEntry("W" + std::to_string(i), "info" + std::to_string(i), 0, false, 0);
  // This read has to come before the next add: it gives the cache an answer for row 5, which the
  // add must then make invalid.
  EXPECT_EQ("info5", d.GetLEInfoStr(5, 0));
  d.AddLemEntry("W5", "extra", 0, false, 0);
  EXPECT_EQ(2, d.GetLEInfoCount(5));  // no stale answer from the cache
  EXPECT_EQ("extra", d.GetLEInfoStr(5, 1));
}

TEST(LEDicTest, LongestEntryPerFirstLemma) {
  TLEDic d(1024);
  d.AddLemEntry("A", "", 0, false, 0);
  const int32_t a = d.GetLemIndex("A");
  // DocCnt holds the length of the longest entry that starts with this lemma: 1 after "A", 2 after
  // "A B", and still 2 when the shorter "A" comes again. B starts no entry and stays at 0.
  EXPECT_EQ(1, d.LemStr().GetNode(a).DocCnt);
  d.AddLemEntry("A B", "", 0, false, 0);
  EXPECT_EQ(2, d.LemStr().GetNode(a).DocCnt);
  d.AddLemEntry("A", "", 0, false, 0);
  EXPECT_EQ(2, d.LemStr().GetNode(a).DocCnt);
  EXPECT_EQ(0, d.LemStr().GetNode(d.GetLemIndex("B")).DocCnt);
  // Work arrays follow the longest entry.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "W" + std::to_string(i) + " ";
  // The longest entry so far has two lemmas, yet the arrays already have 16 places; the entry of
  // 20 lemmas then raises them to 20. The blank at the end of that text adds no lemma.
  EXPECT_EQ(16, d.XArrLen());
  d.AddLemEntry(twenty, "", 0, false, 0);
  EXPECT_EQ(20, d.MaxLemCountInTE());
  EXPECT_EQ(20, d.XArrLen());
}

// Fields are separated by "@" and numbered from 1. An empty field, a number past the last field
// and a number below 1 all give an empty string, so a caller can't tell these apart.
TEST(LEDicTest, ParameterFields) {
  struct Case {
    const char* s;
    int num;
    const char* want;
  } cases[] = {{"x@y@z", 2, "y"}, {"x@y@z", 3, "z"}, {"x@y@z", 4, ""}, {"x@@z", 2, ""},
               {"abc", 1, "abc"}, {"abc", 0, ""},    {"x@y", -1, ""},  {"@a", 1, ""},
               {"@a", 2, "a"},    {"a@", 2, ""},     {"", 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " " + std::to_string(c.num));
    EXPECT_EQ(c.want, TLEDic::GetParameterFromDOgString(c.s, c.num));
  }
}

// A hyphenated word yields two entries, first whole, then split into its parts. Alternatives in
// "$[<a|b>]" yield one entry each, in written order. A "?" lets the entry end there: "красный
// $[<цвет|?>] тон" gives the full text, then "КРАСНЫЙ ЦВЕТ", then "КРАСНЫЙ", but no "КРАСНЫЙ ТОН".
TEST(LEDicTest, EntryTexts) {
  struct Case {
    const char* text;
    // When true, a "$[" word of a known type is stored as that type's lemma, such as "@20@", and
    // its upper-cased text is kept beside it. When false, the word itself is the lemma and no text
    // is kept.
    bool psevdo;
    std::vector<std::string> want;  // entries, UTF-8
  } cases[] = {
      {"красный цвет", false, {"КРАСНЫЙ ЦВЕТ"}},
      {"северо-запад", false, {"СЕВЕРО-ЗАПАД", "СЕВЕРО ЗАПАД"}},
      {"a-b-c d", false, {"A-B-C D", "A B C D"}},
      {"$[ФИО] работает", true, {"@20@($[ФИО]) РАБОТАЕТ"}},
      {"$[ФИО(Иванов)] гл", true, {"@20@($[ФИО(ИВАНОВ)]) ГЛ"}},
      {"$[ФИО] работает", false, {"$[ФИО] РАБОТАЕТ"}},
      {"красный $[<цвет|оттенок|?>]", false, {"КРАСНЫЙ ЦВЕТ", "КРАСНЫЙ ОТТЕНОК", "КРАСНЫЙ"}},
      {"красный $[<цвет|?>] тон", false, {"КРАСНЫЙ ЦВЕТ ТОН", "КРАСНЫЙ ЦВЕТ", "КРАСНЫЙ"}},
      {"x $[<а|б>] y", false, {"X А Y", "X Б Y"}},
      {"$[<очень большой|большой>] дом", false, {"ОЧЕНЬ БОЛЬШОЙ ДОМ", "БОЛЬШОЙ ДОМ"}},
      {"$[<a| b|  c >] z", false, {"A Z", "B Z", "C Z"}},
      // Stray and doubled blanks give no empty lemma.
      {"  Иванов   Иван ", false, {"ИВАНОВ ИВАН"}},
      // An unterminated segment runs to the end of the text.
      {"x $[ФИО y z", true, {"X $[ФИО Y Z($[ФИО Y Z)"}},
      // A "$[" word no type claims is an ordinary lemma.
      {"$[ХХХ] y", true, {"$[ХХХ]($[ХХХ]) Y"}},
      {"$[ЦК] руб", true, {"$[ЦК]($[ЦК]) РУБ"}},
      {"$[ТРМ=банк] y", true, {"@500@($[ТРМ=БАНК]) Y"}},
      {"", false, {}},
      {"   ", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (int64_t size : {int64_t{0}, int64_t{4096}}) {
      SCOPED_TRACE(size);
      // A new dictionary for each case keeps the rows of earlier texts out of Entries.
      TLEDic d(size);
      const int32_t r = d.AddLemEntry(Cp(c.text), "i", 0, c.psevdo, 0);
      std::vector<std::string> want;
      for (const std::string& w : c.want) want.push_back(w);
      EXPECT_EQ(want, Entries(d));
      // The last entry of the whole-word expansion.
      EXPECT_EQ(c.want.empty(), r < 0);
    }
  }
}

TEST(LEDicTest, PseudoLemmasShareIds) {
  TLEDic d(4096);
  d.AddLemEntry(Cp("$[ФИО] работает"), "a", 0, true, 0);
  d.AddLemEntry(Cp("$[ФИО(Петров)] сказал"), "b", 0, true, 0);
  // The name in brackets does not reach the lemma: both words are stored as "@20@" and differ only
  // in their pseudo-texts.
  EXPECT_EQ(d.GetEntryLemIds(0)[0], d.GetEntryLemIds(1)[0]);
  EXPECT_EQ(d.GetLemIndex("@20@"), d.GetEntryLemIds(0)[0]);
  EXPECT_EQ(d.GetLemIndex("@20@"), d.GetPsevdoLemIndex(Cp("$[ФИО]")));
  // The form with "=" is not taken as a word of this type, so the lookup finds no lemma.
  EXPECT_EQ(-1, d.GetPsevdoLemIndex(Cp("$[ФИО=x]")));
  EXPECT_FALSE(d.HaveCK);
  d.AddLemEntry(Cp("$[ЦК] руб"), "c", 0, true, 0);
  d.AddLemEntry(Cp("$[ЦК] долл"), "d", 0, true, 0);
  // Adding a "$[ЦК]" word raises this flag; the "$[ФИО]" entries had left it down. HaveCBK is
  // separate and stays false.
  EXPECT_TRUE(d.HaveCK);
  EXPECT_FALSE(d.HaveCBK);
  EXPECT_EQ(d.GetEntryLemIds(2)[0], d.GetEntryLemIds(3)[0]);
  EXPECT_EQ(d.GetLemIndex(Cp("$[ЦК]")), d.GetEntryLemIds(2)[0]);
  // Same lemma ids, different pseudo texts: one entry.
  EXPECT_EQ(0, d.AddLemEntry(Cp("$[ФИО(Сидоров)] работает"), "e", 0, true, 0));
}

TEST(LEDicTest, KeepPsevdoValueForm) {
  TLEDic d(4096);
  d.SetKeepPsevdoValue(true);
  d.AddPsevdoType(Cp("РБР"), "600");
  // With values kept, the part after "=" is upper-cased and appended to the type's lemma, so
  // different values give different lemmas. A word without a value keeps the bare marker, as the
  // type registered above as 600 shows.
  d.AddLemEntry(Cp("$[ОРГ=банк] y"), "a", 0, true, 0);
  EXPECT_EQ(Cp("@10@БАНК"), d.LemStr().GetString(d.GetEntryLemIds(0)[0]));
  d.AddLemEntry(Cp("$[РБР] y"), "a", 0, true, 0);
  EXPECT_EQ("@600@", d.LemStr().GetString(d.GetEntryLemIds(1)[0]));
}

TEST(LEDicTest, OverlongWordsAreRefused) {
  for (int64_t size : {int64_t{0}, int64_t{4096}}) {
    SCOPED_TRACE(size);
    TLEDic d(size);
    const std::string long_word(256, 'x');
    // The good word "a" stands before the overlong one, so storing words while still checking
    // later ones would leave "A" behind. The second text has the long word inside an alternative,
    // which the length check must reach too. The limit lies between 255 bytes, accepted below, and
    // 256.
    EXPECT_THROW(d.AddLemEntry("a " + long_word, "i", 0, false, 0), core::Exception);
    EXPECT_THROW(d.AddLemEntry("a $[<b|" + long_word + ">]", "i", 0, false, 0), core::Exception);
    EXPECT_EQ(0, d.RowCount());
    EXPECT_EQ(-1, d.GetLemIndex("A"));  // nothing of the refused texts was stored
    EXPECT_EQ(0, d.AddLemEntry("a " + std::string(255, 'x'), "i", 0, false, 0));
  }
}

TEST(LEDicTest, TextRoutines) {
  EXPECT_EQ(Cp("лка 2 шт"), TLEDic::OnlyWorlds(Cp("«Ёлка» - 2 шт.")));
  // A hyphen survives only between word characters: the one in "a-b" stays, the free-standing one
  // goes, and so does the one in "a- b" below.
  EXPECT_EQ("a-b c", TLEDic::OnlyWorlds("a-b - c"));
  EXPECT_EQ("a b", TLEDic::OnlyWorlds("a- b"));
  EXPECT_EQ("", TLEDic::OnlyWorlds("?!,."));
  const char* text = "ab-c  ,,x";
  // Each call returns the start of the next run. From 0 the word "ab-c" ends at 4, its hyphen
  // included; from 4 the two blanks end at 6; from 6 the commas end at 8. The final "x" has
  // nothing after it, which gives null.
  EXPECT_EQ(text + 4, TLEDic::AnsiStrPos2Sym(text));
  EXPECT_EQ(text + 6, TLEDic::AnsiStrPos2Sym(text + 4));
  EXPECT_EQ(text + 8, TLEDic::AnsiStrPos2Sym(text + 6));
  EXPECT_EQ(nullptr, TLEDic::AnsiStrPos2Sym(text + 8));
  EXPECT_EQ(nullptr, TLEDic::AnsiStrPos2Sym(""));
}

#ifdef PDX_FIXTURE_DIR
// A copy of the core tests' thesaurus tables (the trees write their
// snapshot beside them).
std::string Thesaurus(const core::testing::TempDir& dir) {
  for (const char* t : {"Concepts", "Relats", "TextEntr", "synonyms"})
    std::filesystem::copy_file(std::string(PDX_FIXTURE_DIR) + "/thes/" + t + ".DB",
                               dir / (std::string(t) + ".DB"));
  return dir.path();
}

// A null list prints as "none" and an empty one as "", so the two can't be confused in a
// comparison.
std::string Ids(const std::vector<int32_t>* v) {
  if (v == nullptr) return "none";
  std::string s;
  for (int32_t id : *v) s += (s.empty() ? "" : ",") + std::to_string(id);
  return s;
}

TEST(LEDicTest, TermTrees) {
  // Declared before the dictionary so that it is destroyed after it: the dictionary opens tables
  // in this directory.
  core::testing::TempDir dir;
  TLEDic d(4096);
  // No thesaurus open: the word maps to the term lemma, but no list.
  d.AddLemEntry(Cp("$[ТРМ=транспорт] x"), "i", 0, true, 0);
  EXPECT_EQ("none", Ids(d.TermTreeOf(Cp("$[ТРМ=ТРАНСПОРТ]"))));
  d.OpenTermInTree(Thesaurus(dir));
  struct Case {
    const char* word;
    const char* want;
  } cases[] = {
      {"$[ТРМ=транспорт]", "1"},
      {"$[ТРМ#N=транспорт]", "1"},
      {"$[ТРМ#L=транспорт]", "1,2,3,9"},          // narrower relations only
      {"$[ТРМ#E=транспорт]", "1,2,3,4,5,6,7,9"},  // the whole standard tree
      {"$[ТРМ#E=нет такого]", "none"},
      {"$[ТРМ]", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The add must precede the lookup. The first case repeats a word that was added before the
    // thesaurus was open and had no list; added again, it gets one. Lookups use the word in upper
    // case.
    d.AddLemEntry(Cp(c.word) + " " + Cp("y"), "i", 0, true, 0);
    EXPECT_EQ(c.want, Ids(d.TermTreeOf(core::AnsiUpperCaseN(Cp(c.word)))));
  }
  // Concept 3 is in the narrower list 1,2,3,9 while 4 appears only in the whole tree. The third
  // word was never added, which gives false and not an error.
  EXPECT_TRUE(d.CheckTermInTree(3, Cp("$[ТРМ#L=ТРАНСПОРТ]")));
  EXPECT_FALSE(d.CheckTermInTree(4, Cp("$[ТРМ#L=ТРАНСПОРТ]")));
  EXPECT_FALSE(d.CheckTermInTree(1, Cp("$[ТРМ#L=ДОРОГА]")));
  // Every term word maps to the one term lemma.
  EXPECT_EQ(d.GetLemIndex("@500@"), d.GetEntryLemIds(1)[0]);
}
#endif

}  // namespace
}  // namespace dictionaries
