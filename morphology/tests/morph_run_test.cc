// The analysis run end to end over the tiny dictionary and the project's
// hand-written vocabularies: stage order, options and expressions as the
// PLM text and the sentence table show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string_view>

#include "core/cp1251.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/morph.h"
#include "morphology/tests/engine_fixture.h"

namespace morphology {
namespace {

using core::Cp;
using testing::EngineFixture;
using testing::LinesOf;

// Every stage leaves its mark: tokens and separators, sentences and
// paragraphs, the capital mark inside a sentence only, proper-name readings
// of a capitalised word only, the hyphen rules, the parts of a link.
TEST(MorphRunTest, WholeRunOnAShortText) {
  EngineFixture f;
  const testing::RunResult r = f.Run(Cp("Кошка и Иван.\n\nИВАН, кошки-мышки: http://a.ru/x"));
  const std::string sp(1, '\x81');
  auto pad = [](size_t n) { return std::string(n, ' '); };
  EXPECT_EQ(CPlmWriter::FirstLine() + Cp("Кошка") + pad(27) + Cp("5 0 5 ЛЕ Бб СТС1 АБЗ1  - КОШКА") +
                pad(25) + Cp("га\n") + sp + pad(31) + Cp("1 5 1 РЗД ПРБ\n") + Cp("и") + pad(31) +
                Cp("1 6 1 ЛЕ бб  - И") + pad(29) + "??\n" + sp + pad(31) + Cp("1 7 1 РЗД ПРБ\n") +
                Cp("Иван") + pad(28) + Cp("4 8 4 ЛЕ Бб ИМ?  n - ИВАН") + pad(26) + Cp("аа\n") +
                "." + pad(31) + Cp("1 12 1 ЗПР КПР\n") + sp + pad(31) + Cp("1 13 2 РЗД КСТ\n") +
                Cp("ИВАН") + pad(28) + Cp("4 15 4 ЛЕ ББ СТС2 АБЗ2  n - ИВАН") + pad(26) +
                Cp("аа\n") + "  " + Cp("ИВАН") + pad(28) + Cp("4 15 4 ЛЕ ББ СТС2 АБЗ2  - ИВАН") +
                pad(26) + Cp("аа\n") + "," + pad(31) + Cp("1 19 1 ЗПР\n") + sp + pad(31) +
                Cp("1 20 1 РЗД ПРБ\n") + Cp("кошки-мышки") + pad(21) +
                Cp("11 21 11 ЛЕ бб ДЕ1&2  - КОШКА-МЫШКА") + pad(19) + Cp("гб\n") + "  " +
                Cp("кошки") + pad(27) + Cp("5 21 5 ЛЕ бб ДЕ1  - КОШКА") + pad(25) + Cp("гб\n") +
                "  -" + pad(31) + Cp("1 26 1 ЗПР ДЕФ\n") + "  " + Cp("мышки") + pad(27) +
                Cp("5 27 5 ЛЕ бб ДЕ2  - МЫШКА") + pad(25) + Cp("гб\n") + ":" + pad(31) +
                Cp("1 32 1 ЗПР\n") + sp + pad(31) + Cp("1 33 1 РЗД ПРБ\n") + "http://a.ru/x" +
                pad(19) + Cp("13 34 13 УРЛ КПР  - http://a.ru/x   ??\n") + "  a.ru" + pad(28) +
                Cp("4 41 4 ДМН  - a.ru   ??\n") + "  ru" + pad(30) + Cp("2 43 2 ДМН  - ru   ??\n") +
                "  x" + pad(31) + Cp("1 46 1 ЧУР  - x   ??\n"),
            r.plm);
  EXPECT_EQ(Cp("0       13      13     1      1      0  Кошка и Иван.\n"
               "15      35      32     2      2      0  ИВАН, кошки-мышки: http://a.ru/x\n"),
            r.sts);
  EXPECT_EQ("", r.errors);
}

// The run puts the sentence markers in as it makes the compounds: the same
// text as with the markers in the list first, also where a hyphen chain
// would cross the edge of a sentence or a paragraph.
TEST(MorphRunTest, RunEqualsTheStagesOneByOne) {
  EngineFixture f;
  const std::string long_word(300, '\xE0');
  const char* const kTexts[] = {
      "",
      " ",
      "Кошка",
      "Кошка и Иван.\n\nИВАН, кошки-мышки: http://a.ru/x",
      "кошки-мышки-кошки-мышки-кошки. Мышки-кошки!",
      "кошки.-мышки",
      "кошки -\n\nмышки",
      "кошки-\n\nмышки",
      "кошки-\nмышки",
      "кошки-\nА. мышки",
      "кошки-А.-мышки",
      "ул. А-Б. кошки?!-мышки",
      "кошки\n\n-мышки",
      "кошки - мышки - кошки",
      "Moscow-Москва-Mосква, кошkи-мышки.",
      "кошки&shy;-мышки &#1082;&#1086;-мышки",
      "<br>-кошки<p>-мышки</p>.",
      "1-2-3. 4-кошки-5",
      "кошки-мышки",
  };
  std::vector<std::string> texts;
  for (const char* utf8 : kTexts) texts.push_back(Cp(utf8));
  // Words over every length limit, alone and in chains.
  texts.push_back(long_word);
  texts.push_back(long_word + "-" + long_word);
  texts.push_back(Cp("кошки-") + long_word + Cp("-мышки. ") + long_word);
  const auto check = [&](const std::string& text) {
    SCOPED_TRACE(core::AnsiToUtf8(text));
    const testing::RunResult want = testing::StageByStage(f.engine(), text);
    std::string plm, sts;
    f.engine().ProcessText(text, plm, &sts);
    EXPECT_EQ(want.plm, plm);
    EXPECT_EQ(want.sts, sts);
  };
  for (const std::string& text : texts) check(text);
  // With a line feed for a hyphen mark a sentence can end at the mark, and
  // the chain stops there, as it stopped at the markers.
  f.engine()._HyphenVector['\n'] = true;
  for (const char* utf8 : {"кошки\nА. мышки", "кошки\nмышки\nА.", "А\nБ. В\nГ"}) check(Cp(utf8));
}

TEST(MorphRunTest, EmptyAndBlankInputs) {
  EngineFixture f;
  for (const char* text : {"", " \n\n\t", "<br>"}) {
    SCOPED_TRACE(text);
    const testing::RunResult r = f.Run(text);
    EXPECT_EQ(0u, r.plm.find(CPlmWriter::FirstLine()));
    EXPECT_EQ("", r.sts);  // no real token: no sentence
  }
  EXPECT_EQ(CPlmWriter::FirstLine(), f.Run("").plm);
}

// Statistics under which «ИВАН» at the start of a sentence is a proper name.
void AddProperNameStatistics(CMorph& engine) {
  for (int i = 0; i < 3; ++i) engine.postmorph.contextStat.add(Cp("ааn"), "|B", -1, "");
}

TEST(MorphRunTest, StatisticsModeWritesTheDictionaryReadings) {
  EngineFixture f;
  const std::string text = Cp("ИВАН.");
  // In capitals: the proper-name reading and the common one.
  f.Load();
  const std::string plain = LinesOf(f.Run(text).plm, "ИВАН");
  EXPECT_EQ(2u, std::count(plain.begin(), plain.end(), '\n')) << plain;

  // Postmorphology keeps the supported reading only.
  AddProperNameStatistics(f.engine());
  const std::string reduced = LinesOf(f.Run(text).plm, "ИВАН");
  EXPECT_EQ(1u, std::count(reduced.begin(), reduced.end(), '\n')) << reduced;
  EXPECT_NE(std::string::npos, reduced.find(" n - ")) << reduced;

  // Statistics mode: the same table, but the dictionary's readings.
  f.engine().buildStat = true;
  EXPECT_EQ(plain, LinesOf(f.Run(text).plm, "ИВАН"));
}

TEST(MorphRunTest, UnambiguousTextIsTheSameWithStatistics) {
  EngineFixture f;
  const std::string text = Cp("Кошка и мышка. Кошки, cat.");
  f.Load();
  const testing::RunResult without = f.Run(text);
  AddProperNameStatistics(f.engine());
  f.engine().postmorph.contextStat.add(Cp("га"), "|B", -1, "");
  f.engine().postmorph.contextStat.add(Cp("ГА"), "|E", 1, "");
  const testing::RunResult with = f.Run(text);
  EXPECT_EQ(without.plm, with.plm);
  EXPECT_EQ(without.sts, with.sts);
}

TEST(MorphRunTest, KnownExpressionIsMarkedInThePlmText) {
  EngineFixture f(Cp("ОБОР=в течение\n"));
  const std::string plm = f.Run(Cp("Кошка в течение\nдня.")).plm;
  EXPECT_EQ("в" + std::string(31, ' ') + "1 6 1 ЛЕ бб ОБ1  - В" + std::string(29, ' ') + "??\n",
            LinesOf(plm, "в"));
  EXPECT_NE(std::string::npos, LinesOf(plm, "течение").find("ЛЕ бб ОБ2  - ТЕЧЕНИЕ"));
  EXPECT_EQ(std::string::npos, LinesOf(plm, "Кошка").find("ОБ"));
}

// The run reads a text whole, zero bytes included, and keeps nothing of it.
TEST(MorphRunTest, StreamRunEqualsTextRunAndKeepsNoState) {
  EngineFixture f;
  const std::string text = Cp(std::string_view("Кошка\0мышка.", 22));
  const testing::RunResult first = f.Run(text);
  std::istringstream in(text);
  std::ostringstream plm;
  f.engine().ProcessFile(in, plm);
  EXPECT_EQ(first.plm, plm.str());
  EXPECT_NE(std::string::npos, first.plm.find(Cp("мышка")));
  // The exports' run into strings, whose old contents it replaces.
  std::string plmText = "old", stsText = "old";
  f.engine().ProcessText(text, plmText, &stsText);
  EXPECT_EQ(first.plm, plmText);
  EXPECT_EQ(first.sts, stsText);
  EXPECT_EQ(first.plm, f.Run(text).plm);
}

// A stream run writes its PLM text in pieces of 64 KiB or so, each into the
// room of the one before: a text of many pieces, run twice, is the same as
// the run into a string and as the stages one by one.
TEST(MorphRunTest, StreamRunOfALongTextIsWrittenInPieces) {
  EngineFixture f;
  std::string text;
  for (int i = 0; i < 4000; ++i)
    text += Cp(i % 7 == 0 ? "Кошки-мышки, Иван.\n" : "Кошка и мышка. ");
  const testing::RunResult want = testing::StageByStage(f.engine(), text);
  ASSERT_GT(want.plm.size(), size_t{4} << 16);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    std::istringstream in(text);
    std::ostringstream plm;
    f.engine().ProcessFile(in, plm);
    EXPECT_TRUE(want.plm == plm.str());
  }
  std::string plm, sts;
  f.engine().ProcessText(text, plm, &sts);
  EXPECT_TRUE(want.plm == plm);
  EXPECT_TRUE(want.sts == sts);
}

// The engine remembers the readings of the words it analysed; a change of
// the short-word limits between runs must reach the words it remembers.
// Through the word cache (its hashes worked out ahead, its readings in one
// list, its texts compared piece by piece) a run writes what it writes
// without: words of every length around the pieces, in every case, Latin
// and digit mixes, hyphen chains long and short, soft hyphens and tags,
// each met again and again, in the exports' run and the stream run alike.
TEST(MorphRunTest, RememberedWordsGiveTheTextOfFreshLookUps) {
  std::string text;
  for (size_t length = 1; length <= 40; ++length) {
    std::string word;
    for (size_t i = 0; i < length; ++i) word += static_cast<char>('\xE0' + (i * 7 + length) % 32);
    std::string capital = word;
    capital[0] = ToUpperCp1251(capital[0]);
    text += word + " " + word + "\xE0 " + capital + " " + UpperCase_win1251(word) + ", ";
  }
  text +=
      Cp("Кошки-мышки-кошки-мышки-кошки. КОШКИ-МЫШКИ, кошки&shy;-мышки &#1082;&#1086;-мышки "
         "Win10 3D-модель MP3-плеер mp3 МР3 A4 а4 кошkи Moscow-Москва-Mосква e-mail "
         "<b>кошки</b>-мышки ИВАН ИВАНОВИЧ Иван иВан. А. С. Пушкин, т.е. ул. Ленина\n\n");
  text += std::string(300, '\xE0') + " " + std::string(300, '\xE0') + "-" + Cp("мышки. ");
  text = text + text + text;
  EngineFixture cached, fresh;
  fresh.Load([](CMorph& m) { m.wordCache.enabled = false; });
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const testing::RunResult want = fresh.Run(text);
    std::string plm, sts;
    cached.engine().ProcessText(text, plm, &sts);
    EXPECT_TRUE(want.plm == plm);
    EXPECT_TRUE(want.sts == sts);
    EXPECT_TRUE(want.plm == cached.Run(text).plm);
  }
  EXPECT_GT(cached.engine().wordCache.size(), 100u);
  EXPECT_EQ(0u, fresh.engine().wordCache.size());
}

TEST(MorphRunTest, RememberedWordsFollowTheShortWordLimits) {
  const std::string text = Cp("лапка Лапка лапка бвгджкт");
  EngineFixture cached;
  const std::string guessed = cached.Run(text).plm;
  EXPECT_GT(cached.engine().wordCache.size(), 0u);
  cached.engine().shortLength = 5;
  cached.engine().shortLengthConsonant = 7;
  const std::string limited = cached.Run(text).plm;
  EngineFixture fresh;
  fresh.Load([](CMorph& m) {
    m.shortLength = 5;
    m.shortLengthConsonant = 7;
  });
  EXPECT_EQ(fresh.Run(text).plm, limited);
  EXPECT_NE(guessed, limited);
}

}  // namespace
}  // namespace morphology
