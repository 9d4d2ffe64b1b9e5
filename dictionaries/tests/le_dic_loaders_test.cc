/*
 * Loads small list files into a TLEDic and compares the resulting rows, infos and console output
 * with expected text. Input files are written in CP1251 to a temporary directory, and Dump turns
 * the dictionary back into UTF-8 lines for comparison. The tests cover the four file loaders, the
 * changed reading rules under SetFactLoaders, what happens to overlong strings, repeated loading,
 * and thematic entries given as parallel lists.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/typed_list.h"
#include "dictionaries/le_dic.h"

namespace dictionaries {
namespace {

using core::Cp;

// "ENTRY LEMMAS=info|info" per entry row, UTF-8.
std::string Dump(TLEDic& d) {
  // The text is gathered in CP1251 and converted once per entry, after the words and infos are
  // joined.
  std::string s;
  for (int32_t r = 0; r < d.RowCount(); ++r) {
    // A negative length marks a row that only adds an info to an earlier entry. Its info is
    // already printed with that entry, so the row gets no line of its own.
    if (d.GetLELen(r) < 0) continue;
    std::string words;
    for (int32_t id : d.GetEntryLemIds(r))
      words += (words.empty() ? "" : " ") + d.LemStr().GetString(id);
    std::string infos;
    for (int32_t k = 0; k < d.GetLEInfoCount(r); ++k)
      infos += (k ? "|" : "") + d.GetLEInfoStr(r, k);
    s += core::AnsiToUtf8(words + "=" + infos) + "\n";
  }
  return s;
}

struct Captured {
  std::string out;
};

TEST(LEDicLoadersTest, Files) {
  core::testing::TempDir dir;
  // A hash table string holds at most 255 bytes, so a word of 300 cannot be stored, and its line
  // must fail without stopping the load.
  const std::string long_word(300, 'x');
  // The member pointer lets one loop drive all four loaders. In the "fact" file, lines before the
  // first FACT=, after an empty FACT=, or without a leading *n* add nothing; in the "fio" file,
  // names of one or four words without "@" are dropped, two words give IF and three give IOF.
  struct Case {
    const char* name;
    void (TLEDic::*load)(const std::string&, int32_t);
    std::string file;  // CP1251
    std::string want;  // UTF-8 dump
    std::string console;
  } cases[] = {
      {"pcf", &TLEDic::LoadFromPCFFile,
       Cp("Иванов Иван@ЧЕЛОВЕК@7\r\nбез собаки\n") + long_word + Cp("@bad\nдом@x"),
       "ИВАНОВ ИВАН=ЧЕЛОВЕК@7\nБЕЗ СОБАКИ=без собаки\nДОМ=x\n",
       "Error LEDic String: " + long_word + "@bad\n"},
      // A blank before "@" gives no empty lemma.
      {"pcf blank", &TLEDic::LoadFromPCFFile, Cp("Иванов Иван @ЧЕЛОВЕК"), "ИВАНОВ ИВАН=ЧЕЛОВЕК\n",
       ""},
      {"fact", &TLEDic::LoadFromFactFile,
       Cp("*1*раньше факта\nFACT=РАБОТА\n*1*$[ФИО] работает\n*2* ") + long_word +
           Cp("\n*3*$[ОРГ] нанял\nпросто строка\nFACT=\n*4*после пустого\n"),
       "@20@ РАБОТАЕТ=РАБОТА\n@10@ НАНЯЛ=РАБОТА\n", "Error LEDic String: *2* " + long_word + "\n"},
      {"fio", &TLEDic::LoadFromFIOFile,
       Cp("Иван\nИван Петров\nИван Петрович Петров\nА Б В Г\nключ@Имя@IF\n"),
       "ИВАН ПЕТРОВ=Иван Петров@IF\nИВАН ПЕТРОВИЧ ПЕТРОВ=Иван Петрович Петров@IOF\nКЛЮЧ=Имя@IF\n",
       ""},
      {"txt", &TLEDic::LoadFromTxtFile, Cp("раз два\nтри"), "РАЗ ДВА=раз два\nТРИ=три\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLEDic d(131072);
    const std::string path = dir.Write(std::string(c.name) + ".lst", c.file);
    ::testing::internal::CaptureStdout();
    (d.*c.load)(path, 3);
    // Only the overlong lines are reported. Entries after them, such as "дом@x", must still appear
    // in the dump.
    EXPECT_EQ(c.console, ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(c.want, Dump(d));
    for (int32_t r = 0; r < d.RowCount(); ++r) EXPECT_EQ(3, d.GetLEType(r));
    // A missing file adds nothing and says so.
    ::testing::internal::CaptureStdout();
    (d.*c.load)(dir / "missing.lst", 3);
    EXPECT_EQ("File not found: " + (dir / "missing.lst") + "\n",
              ::testing::internal::GetCapturedStdout());
    // The same dictionary is used again, so this shows that a failed open leaves the earlier rows
    // in place.
    EXPECT_EQ(c.want, Dump(d));
  }
}

TEST(LEDicLoadersTest, FactLibraryForms) {
  core::testing::TempDir dir;
  TLEDic d(131072);
  // With this flag a single word is accepted as F, and a value after "@" is trimmed and classed by
  // its word count, so " Иван Петров " becomes "Иван Петров@IF". A class given in the line, like
  // X, is kept, and four words are still dropped.
  d.SetFactLoaders(true);
  d.LoadFromFIOFile(dir.Write("f.txt", Cp("Иван\nключ@ Иван Петров \nкто@Имя@X\nА Б В Г\n")), 4);
  EXPECT_EQ("ИВАН=Иван@F\nКЛЮЧ=Иван Петров@IF\nКТО=Имя@X\n", Dump(d));
  TLEDic f(131072);
  f.SetFactLoaders(true);
  f.LoadFromFactFile(dir.Write("facts.txt", Cp("FACT=РАБОТА\n*1*$[ФИО] работает\n")), 7);
  // In this mode the number passed to the fact loader lands in the row's id, and the type stays 0.
  EXPECT_EQ(0, f.GetLEType(0));
  EXPECT_EQ(7, f.GetLEId(0));
}

TEST(LEDicLoadersTest, PersonAndPlainListErrorsReachTheCaller) {
  core::testing::TempDir dir;
  TLEDic d(4096);
  // One byte over the limit is enough. Unlike the PCF and fact loaders, which print the line and
  // go on, these two let the exception out.
  EXPECT_THROW(d.LoadFromTxtFile(dir.Write("a.txt", std::string(256, 'y')), 0), core::Exception);
  EXPECT_THROW(d.LoadFromFIOFile(dir.Write("b.txt", std::string(256, 'y') + "@k"), 0),
               core::Exception);
}

TEST(LEDicLoadersTest, LoadingTwice) {
  core::testing::TempDir dir;
  const std::string path = dir.Write("l.pcf", Cp("красный цвет@a\nдом@b\n"));
  TLEDic d(4096);
  d.LoadFromPCFFile(path, 0);
  d.LoadFromPCFFile(path, 0);
  // Duplicates are ignored by default, so the second load adds no rows. Once that is turned off,
  // the third adds two, one per repeated entry, and their infos join the first rows in the dump.
  EXPECT_EQ(2, d.RowCount());
  d.SetIgnoreDuplicates(false);
  d.LoadFromPCFFile(path, 1);
  EXPECT_EQ(4, d.RowCount());
  EXPECT_EQ("КРАСНЫЙ ЦВЕТ=a|a\nДОМ=b|b\n", Dump(d));
}

TEST(LEDicLoadersTest, ThematicTextEntries) {
  TLEDic d(4096);
  core::TStringList ids, names, words;
  // Lines pair with names by index. Only "17!" and " 18 ! other" have a usable id, so "a", "b" and
  // "c" are skipped along with their lines.
  for (const char* s : {"17!rubric info ", "x!bad", "-3!neg", "no bang", " 18 ! other"}) ids.Add(s);
  for (const char* s : {"северо-запад", "a", "b", "c", "дом"}) names.Add(Cp(s));
  words.Add("w17");
  core::TIntegerList freqs;
  freqs.Add(5);
  d.LoadFromQuorvyTE(ids, names, &words, &freqs, 1);
  ASSERT_EQ(3, d.RowCount());  // two rows for the hyphenated entry, one for 18
  EXPECT_EQ(17, d.GetLEId(0));
  EXPECT_EQ(17, d.GetLEId(1));
  EXPECT_EQ(18, d.GetLEId(2));
  EXPECT_EQ("rubric info", d.GetLEInfoStr(0, 0));
  EXPECT_EQ("other", d.GetLEInfoStr(2, 0));
  // Frequencies and words are kept per row, not per input line: both rows of entry 17 repeat 5 and
  // "w17", and entry 18, beyond the end of the short input lists, gets 0 and an empty string.
  EXPECT_EQ((std::vector<int32_t>{5, 5, 0}), *d.QuorvyFreq());
  EXPECT_EQ((std::vector<std::string>{"w17", "w17", ""}), *d.QuorvyWords());
  // A repeated entry under IgnoreDuplicates adds no row and no frequency.
  core::TStringList ids2, names2;
  ids2.Add("19!again");
  names2.Add(Cp("дом"));
  // "дом" is already present, so neither the new id 19 nor the different last argument makes it a
  // new entry.
  d.LoadFromQuorvyTE(ids2, names2, nullptr, nullptr, 2);
  EXPECT_EQ(3u, d.QuorvyFreq()->size());
  // Names shorter than the id lines: the list error.
  core::TStringList short_names;
  EXPECT_THROW(d.LoadFromQuorvyTE(ids2, short_names, nullptr, nullptr, 2), core::ListError);
}

}  // namespace
}  // namespace dictionaries
