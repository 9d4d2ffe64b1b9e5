/*
 * Checks how words and phrases of a query are marked in a text. A query holds segments: <l> makes
 * an entry of each word, <tN> makes one phrase with tag pair N. The dictionary widens each word to
 * its forms, and matches in the text are wrapped in the pair with the entry's number. The fixture
 * tests go through a loaded CMorph, the HighlightQuery tests supply the forms by hand and need no
 * dictionary, and the last test calls the library's exports. Engine texts are CP1251, so the UTF-8
 * literals are converted on the way in and back.
 */
#include "morphology/highlight.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/morph_api.h"
#include "morphology/morph.h"
#include "morphology/tests/dictionary_fixture.h"

namespace morphology {
namespace {

using core::AnsiToUtf8;
using core::CloseMorphFn;
using core::Cp;
using core::HighlightFn;
using core::kCloseMorphName;
using core::kHighlightName;
using core::kOpenMorphName;
using core::OpenMorphFn;
using core::testing::TempDir;
using testing::Reading;
using testing::TrieBin;

// The small dictionary plus two words of the maint-guide page: ПАКЕТ
// (ПАКЕТ, ПАКЕТА, ПАКЕТОВ, ПАКЕТЫ) and СБОРКА (СБОРКА, СБОРКИ, СБОРКЕ), and
// the mark-up pairs <m0></m0>, <m1></m1>.
void WriteHighlightDictionary(const TempDir& dir) {
  testing::WriteSmallDictionary(dir);
  // Readings name an ending by its line here, counted from 0: 0 is empty, 1 is А, 2 is И, 3 is Е,
  // 4 is ОВ, 5 is Ы. The order must stay in step with the numbers below.
  dir.Write("ru/tail_decode.txt", Cp("\nА\nИ\nЕ\nОВ\nЫ\n"));
  std::string paradigms;
  // Paradigms are numbered in the order they are encoded: 0 for the words in -КА, 1 for ИВАН, 2
  // for ПАКЕТ. The third number of a reading in big picks one, so a new paradigm belongs at the
  // end.
  EncodeParadigm(&paradigms, {Reading(2, 1, 0, 1), Reading(3, 2, 0, 1), Reading(4, 3, 0, 1)});
  EncodeParadigm(&paradigms, {Reading(0, 0, 0, 0), Reading(1, 1, 0, 0)});
  EncodeParadigm(&paradigms, {Reading(0, 0, 0, 0), Reading(1, 1, 0, 0), Reading(1, 4, 0, 0),
                              Reading(0, 5, 0, 0)});
  dir.Write("ru/paradigms.bin", paradigms);
  testing::Entries big;
  // The three words share paradigm 0 and have only the forms in А, И and Е. КОШКУ and КОШКАМИ are
  // therefore unknown, which the cases below rely on.
  for (const char* stem : {"КОШК", "МЫШК", "СБОРК"}) {
    big[Cp(stem) + Cp("А")] = {Reading(2, 1, 0, 1)};
    big[Cp(stem) + Cp("И")] = {Reading(3, 1, 0, 1)};
    big[Cp(stem) + Cp("Е")] = {Reading(4, 1, 0, 1)};
  }
  big[Cp("ИВАН")] = {Reading(0, 0, 1, 0, 'n')};
  big[Cp("ИВАНА")] = {Reading(1, 0, 1, 1, 'n')};
  big[Cp("ПАКЕТ")] = {Reading(0, 0, 2, 0)};
  big[Cp("ПАКЕТА")] = {Reading(1, 0, 2, 1)};
  // The last number is how many letters to cut to reach the lemma: ПАКЕТОВ loses 2 and takes the
  // empty ending 0, which gives ПАКЕТ. Paradigm 2 then leads to the other forms.
  big[Cp("ПАКЕТОВ")] = {Reading(1, 0, 2, 2)};
  big[Cp("ПАКЕТЫ")] = {Reading(0, 0, 2, 1)};
  dir.Write("ru/big.bin", TrieBin(big));
  // A pair's line number is its tag number; a blank or a tab may part the opening mark from the
  // closing one.
  dir.Write("etc/highlight_tags.txt", "<m0> </m0>\n<m1>\t</m1>\n");
}

class HighlightTest : public ::testing::Test {
 protected:
  HighlightTest() {
    WriteHighlightDictionary(dir_);
    ::testing::internal::CaptureStderr();
    morph_.LoadVocs(dir_.path());
    ::testing::internal::GetCapturedStderr();
  }
  // Marks text (UTF-8) with query (UTF-8); the result in UTF-8.
  std::string Mark(const std::string& text, const std::string& query,
                   std::string* errors = nullptr) {
    std::string result;
    ::testing::internal::CaptureStderr();
    morph_.highlighter.Highlight(Cp(text), result, Cp(query));
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (errors != nullptr) *errors = err;
    return AnsiToUtf8(result);
  }
  // Declared before morph_, so the folder is there before the engine loads and is removed only
  // after the engine is gone.
  TempDir dir_;
  CMorph morph_;
};

TEST_F(HighlightTest, TagPairsAndFormsAreLoaded) {
  ASSERT_EQ(2u, morph_.highlighter.tagVector.size());
  EXPECT_EQ("<m1>", morph_.highlighter.tagVector[1].first);
  EXPECT_EQ("</m1>", morph_.highlighter.tagVector[1].second);
  EXPECT_EQ((std::set<std::string>{Cp("ПАКЕТ"), Cp("ПАКЕТА"), Cp("ПАКЕТОВ"), Cp("ПАКЕТЫ")}),
            morph_.highlighter.findAll(Cp("ПАКЕТОВ")));
  // The English forms come from the small dictionary, as the words added here are all Russian.
  EXPECT_EQ((std::set<std::string>{"CAT", "CATS"}), morph_.highlighter.findAll("CAT"));
  // An unknown word stands for itself.
  EXPECT_EQ((std::set<std::string>{Cp("ДЕБИАН")}), morph_.highlighter.findAll(Cp("ДЕБИАН")));
}

TEST_F(HighlightTest, Cases) {
  struct Case {
    const char* name;
    const char* query;
    const char* text;
    const char* expected;
  };
  // Matching walks from word to word as long as some entry continues; blanks, tabs and line ends
  // may stand between, a comma may not. When the walk stops, the longest entry passed is marked. A
  // word that stops it is used up: in "сборка пакет пакет" the first пакет fails to continue
  // "сборка кошка", so сборка and only the second пакет are marked. In "сборка, пакет" the comma
  // stops the walk instead, and пакет can start its own.
  const Case cases[] = {
      {"every form, any case", "<l>кошка", "Кошки, КОШКЕ и кошка; кошками.",
       "<m0>Кошки</m0>, <m0>КОШКЕ</m0> и <m0>кошка</m0>; кошками."},
      {"several words", "<l> кошка  мышка\n", "мышке кошку мышки",
       "<m0>мышке</m0> кошку <m0>мышки</m0>"},
      {"phrase with its blanks", "<t1>сборка пакет", "Сборка  пакетов\nи сборки\tпакета",
       "<m1>Сборка  пакетов</m1>\nи <m1>сборки\tпакета</m1>"},
      {"a comma breaks a phrase", "<t1>сборка пакет", "сборка, пакета", "сборка, пакета"},
      // The word after the phrase ended the attempt, so it starts nothing.
      {"longest phrase wins", "<l>сборка <t1>сборка пакет", "сборка пакета сборка, сборка",
       "<m1>сборка пакета</m1> сборка, <m0>сборка</m0>"},
      {"cut short falls back to the word", "<l>сборка <t1>сборка пакет ивана",
       "сборка пакета кошка", "<m0>сборка</m0> пакета кошка"},
      {"the word ending an attempt starts nothing", "<l>сборка пакет <t1>сборка кошка",
       "сборка пакет пакет", "<m0>сборка</m0> пакет <m0>пакет</m0>"},
      {"a separator ending an attempt", "<l>сборка пакет <t1>сборка кошка", "сборка, пакет",
       "<m0>сборка</m0>, <m0>пакет</m0>"},
      {"later entry replaces the tag", "<t0>кошка <t1>кошки", "кошке", "<m1>кошке</m1>"},
      {"shared forms of two words", "<t0>кошки мышка <t1>кошка мышки", "кошке мышку кошке мышке",
       "кошке мышку <m1>кошке мышке</m1>"},
      {"English forms", "<l>cat", "Cats and CAT, cat.",
       "<m0>Cats</m0> and <m0>CAT</m0>, <m0>cat</m0>."},
      {"empty query", "", "кошка <b>мышка</b>", "кошка <b>мышка</b>"},
      {"text outside segments is ignored", "кошка <x>мышка <l>ивана", "кошка мышка Иван",
       "кошка мышка <m0>Иван</m0>"},
      {"a < after a word belongs to it", "<l>кошка<t1>мышка", "кошка мышка", "кошка мышка"},
      {"tag digits", "<t01>кошка", "кошка", "<m1>кошка</m1>"},
      {"markup words are words", "<l>b", "<b>cat</b>", "<<m0>b</m0>>cat</<m0>b</m0>>"},
      {"empty text", "<l>кошка", "", ""},
      {"text ends in a separator", "<t1>кошка мышка", "кошка ", "кошка "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Mark(c.text, c.query));
  }
}

TEST_F(HighlightTest, UnknownTagIsReportedAndLeftUnmarked) {
  std::string errors;
  // Numbers too large for an int are held at 2147483647. The reports follow the order of the
  // matches in the text, not of the query: сборка comes first here.
  EXPECT_EQ("сборка и кошка", Mark("сборка и кошка", "<t7>кошка <t99999999999>сборка", &errors));
  EXPECT_EQ(
      "Unknown tag: \"2147483647\"; tag vector size: \"2\"\n"
      "Unknown tag: \"7\"; tag vector size: \"2\"\n",
      errors);
}

TEST_F(HighlightTest, MissingTagFileIsReported) {
  TempDir empty;
  CMorph morph;
  ::testing::internal::CaptureStderr();
  morph.LoadVocs(empty.path());
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // The message is searched for, not compared whole, as an empty folder lacks other files too.
  EXPECT_NE(std::string::npos,
            errors.find("Error opening file: " + empty.path() + "/etc/highlight_tags.txt\n"));
  EXPECT_TRUE(morph.highlighter.tagVector.empty());
}

// The maint-guide page (CP1251 HTML): every form of ПАКЕТ, and the phrase
// «сборка пакета» as one span; the page is otherwise unchanged.
TEST_F(HighlightTest, RealHtmlPage) {
  const std::string page = core::testing::ReadFile(std::string(VOSTREL_SOURCE_DIR) +
                                                   "/data/sample/maint-guide/index.ru.html");
  ASSERT_GT(page.size(), 10000u);
  // Taking the marks out again must give back the page byte for byte, which shows that
  // highlighting only inserts.
  auto strip = [](std::string s) {
    for (const char* mark : {"<m0>", "</m0>", "<m1>", "</m1>"}) {
      for (size_t p = s.find(mark); p != std::string::npos; p = s.find(mark)) {
        s.erase(p, std::string(mark).size());
      }
    }
    return s;
  };
  auto count = [](const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  };
  std::string words;
  morph_.highlighter.Highlight(page, words, Cp("<l>пакет"));
  EXPECT_EQ(page, strip(words));
  EXPECT_EQ(24u, count(words, "<m0>"));
  EXPECT_EQ(24u, count(words, "</m0>"));
  EXPECT_NE(std::string::npos, words.find(Cp("<m0>Пакет</m0>")));
  EXPECT_NE(std::string::npos, words.find(Cp("<m0>пакетов</m0>")));
  // A longer word that merely begins with ПАКЕТ must stay unmarked.
  EXPECT_EQ(std::string::npos, words.find(Cp("<m0>пакетирова")));

  std::string phrases;
  morph_.highlighter.Highlight(page, phrases, Cp("<l>пакет <t1>сборка пакет"));
  EXPECT_EQ(page, strip(phrases));
  EXPECT_EQ(3u, count(phrases, "<m1>"));
  EXPECT_EQ(2u, count(phrases, Cp("<m1>Сборка пакета</m1>")));
  // Each of the 3 phrases takes in one form of ПАКЕТ that the first query marked alone, so 24 - 3
  // = 21 single marks remain.
  EXPECT_EQ(21u, count(phrases, "<m0>"));
}

TEST_F(HighlightTest, HighlightFileTakesTheQueryFromTheFirstLine) {
  unsigned length = 0;
  // With a null query the first line is the query; it is left out of the result together with its
  // "\r\n". The result is the caller's to release with free.
  char* marked =
      morph_.highlighter.highlightFile(Cp("<l>кошка\r\nмои кошки\n").c_str(), nullptr, &length);
  EXPECT_EQ(Cp("мои <m0>кошки</m0>\n"), std::string(marked, length));
  std::free(marked);
  // With a query given, the first line is ordinary text and stays. The result also ends in a zero
  // byte, so it can be read without the length.
  marked = morph_.highlighter.highlightFile(Cp("кошка").c_str(), Cp("<l>кошка").c_str(), &length);
  EXPECT_EQ("<m0>" + Cp("кошка") + "</m0>", std::string(marked));
  std::free(marked);
}

// A phrase of 40 words with 6 forms each: a tree with a path per combination
// of forms would need 6^40 nodes; this one needs one node per word.
TEST(HighlightQueryTest, LongPhraseStaysLinear) {
  HighlightQuery query;
  std::vector<std::string> words;
  std::vector<std::set<std::string>> forms;
  std::string text;
  for (int i = 0; i < 40; ++i) {
    const std::string w = "W" + std::to_string(i);
    words.push_back(w);
    std::set<std::string> f;
    for (char e : std::string("ABCDEF")) f.insert(w + e);
    forms.push_back(f);
    // Word i appears in its form number i % 6, in lower case while the forms are in capitals: word
    // 20 is "W20c", as 20 % 6 = 2.
    text += (i ? " " : "") + w + std::string(1, "abcdef"[i % 6]);
  }
  query.Insert(words, forms, 1);
  // One root and 40 words make 41 nodes; the forms are kept beside them, 40 * 6 = 240.
  EXPECT_EQ(41u, query.NodeCount());
  EXPECT_EQ(240u, query.FormCount());
  std::string result;
  HighlightText(text + " tail", query, {{"<0>", "</0>"}, {"<1>", "</1>"}}, &result);
  EXPECT_EQ("<1>" + text + "</1> tail", result);
  // One wrong form in the middle: no match at all.
  std::string broken = text;
  broken.replace(broken.find("W20c"), 4, "W20x");
  // No shorter entry exists to fall back on, so one wrong word leaves the whole phrase unmarked.
  // The result replaces what the string held before.
  HighlightText(broken, query, {{"<0>", "</0>"}, {"<1>", "</1>"}}, &result);
  EXPECT_EQ(broken, result);
}

TEST(HighlightQueryTest, DescribeAndParse) {
  HighlightQuery query;
  query.Parse("<l>a b <t2>a c <t1> <t3>c", [](const std::string& w) {
    return std::set<std::string>{w, w + "S"};
  });
  // Words reach the callback in capitals, and entries are listed in sorted order by their words,
  // without the added forms. "A" and "A C" keep separate tags though they begin alike, and the
  // empty <t1> adds nothing.
  EXPECT_EQ("A:0; A C:2; B:0; C:3", query.Describe());
  ::testing::internal::CaptureStderr();
  query.Output();
  EXPECT_EQ("A:0\nA C:2\nB:0\nC:3\n", ::testing::internal::GetCapturedStderr());
}

TEST(HighlightExportTest, HighlightThroughTheLibrary) {
  void* lib = dlopen(MORPH_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  auto open = reinterpret_cast<OpenMorphFn>(dlsym(lib, kOpenMorphName));
  auto highlight = reinterpret_cast<HighlightFn>(dlsym(lib, kHighlightName));
  auto close = reinterpret_cast<CloseMorphFn>(dlsym(lib, kCloseMorphName));
  ASSERT_TRUE(open && highlight && close);
  TempDir dir;
  WriteHighlightDictionary(dir);
  ::testing::internal::CaptureStderr();
  void* handle = open(dir.path().c_str());
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(nullptr, handle);
  const std::string html = Cp("<p>Сборка пакета и пакеты</p>");
  // The returned text is not freed here, unlike that of highlightFile; it is copied into a string
  // before the next call on the handle.
  const char* marked = highlight(handle, html.c_str(), Cp("<l>пакет <t1>сборка пакет").c_str());
  ASSERT_NE(nullptr, marked);
  EXPECT_EQ(Cp("<p><m1>Сборка пакета</m1> и <m0>пакеты</m0></p>"), std::string(marked));
  // A null query returns the text unmarked; the first line is not taken as a query here.
  EXPECT_EQ(html, std::string(highlight(handle, html.c_str(), nullptr)));
  // The handle must be closed while the library is still loaded, since the code that closes it
  // lives there.
  close(handle);
  dlclose(lib);
}

}  // namespace
}  // namespace morphology
