#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <sstream>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "morphology/morph.h"
#include "morphology/tests/token_builder.h"

namespace morphology {
namespace {

using core::AnsiToUtf8;
using core::Cp;
using testing::Codes;
using testing::ListBuilder;

class PostmorphTest : public ::testing::Test {
 protected:
  PostmorphTest() { testing::SetGrammarCodes(morph); }
  CMorph morph;
};

TEST_F(PostmorphTest, ContextStringOfAReading) {
  struct Case {
    const char* text;
    uint16_t deftong;
    uint32_t caseCode;
    char classLetter;
    const char* expected;
  };
  const Case cases[] = {
      {"кошка", 2, kCaseLower, 0, "га"},      {"Кошка", 2, kCaseCapital, 0, "ГА"},
      {"КОШКА", 2, kCaseUpper, 0, "га"},  // only a capital first letter counts
      {"Ивана", 1, kCaseCapital, 'n', "АБn"}, {"орла", 1, kCaseLower, 'p', "аб"},
      {"новый", 0, kCaseLower, 0, "ааi"},  // a noun ending in -ый
      {"НОВЫЙ", 0, kCaseLower, 0, "ааi"},     {"новый", 1, kCaseLower, 0, "аб"},  // not a noun
      {"ый", 0, kCaseLower, 0, "аа"},                                             // too short
      {"Ваня", 5, kCaseCapital, 'n', "ВАНЯ"},                                     // the word itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SLemma w;
    w.text = Cp(c.text);
    w.caseCode = c.caseCode;
    SMorphInfo r;
    r.deftong = c.deftong;
    r.classLetter = c.classLetter;
    EXPECT_EQ(c.expected, AnsiToUtf8(morph.postmorph.getStatContextString(w, r)));
  }
}

TEST_F(PostmorphTest, ContextStringsOfATokenByKind) {
  const auto list = ListBuilder()
                        .Begin()
                        .End()
                        .Punct(",")
                        .Punct("[")
                        .Punct("]")
                        .Punct("...")
                        .Space()
                        .Word("мышки", {2, 3})
                        .Word("a", {2})
                        .Initial()
                        .Other(kKindNumber, "12")
                        .Other(kKindEngWord, "cat")
                        .Build();
  const std::vector<std::vector<std::string>> expected = {
      {"|B"}, {"|E"}, {"|,"}, {"|("}, {"|)"}, {}, {}, {"га", "гб"}, {"|I"}, {}, {}};
  ASSERT_EQ(expected.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> strings;
    for (const std::string& s : morph.postmorph.getStatContextString(list[i]))
      strings.push_back(AnsiToUtf8(s));
    EXPECT_EQ(expected[i], strings);
  }
}

TEST_F(PostmorphTest, CollectsOnlyUnambiguousItemsWithExamples) {
  morph.buildStat = true;
  const auto list = ListBuilder()
                        .Begin()
                        .Word("кошка", {2})
                        .Space()
                        .Word("мышки", {3, 2})
                        .Punct(",")
                        .Space()
                        .Word("Ивана", {1}, kCaseCapital, 'n')
                        .Punct(".")
                        .End()
                        .Build();
  morph.postmorph.AddStatData(list);
  const std::string expected =
      "|,\n"
      " га 1[кошка(га) ... ,(|,)]\n"
      "\n"
      " АБn 1[,(|,) Ивана(АБn)]\n"
      " |. 1[,(|,) ... .(|.)]\n"
      "|.\n"
      " |, 1[,(|,) ... .(|.)]\n"
      " АБn 1[Ивана(АБn) .(|.)]\n"
      " |E 1[.(|.) (|E)]\n"
      "\n"
      "|B\n"
      "\n"
      "\n"
      " га 1[(|B) кошка(га)]\n"
      "\n"
      "|E\n"
      " АБn 1[Ивана(АБn) ... (|E)]\n"
      " |. 1[.(|.) (|E)]\n"
      "\n"
      "\n"
      "АБn\n"
      "\n"
      " |, 1[,(|,) Ивана(АБn)]\n"
      " |. 1[Ивана(АБn) .(|.)]\n"
      " |E 1[Ивана(АБn) ... (|E)]\n"
      "га\n"
      "\n"
      " |B 1[(|B) кошка(га)]\n"
      "\n"
      " |, 1[кошка(га) ... ,(|,)]\n";
  EXPECT_EQ(expected, AnsiToUtf8(morph.postmorph.contextStat.Serialize()));
  // га was seen alone, so the ambiguous мышки adds only гб.
  EXPECT_EQ((std::set<uint32_t>{1, 2}), morph.postmorph.unambiguousDeftongs);
  EXPECT_EQ((std::set<uint32_t>{3}), morph.postmorph.ambiguousDeftongs);

  ::testing::internal::CaptureStdout();
  morph.postmorph.printAmbiguousDeftongs(std::cout);
  EXPECT_EQ(
      "========== ambiguous report ==========\n"
      "nonambiguous deftong number: 2\n"
      "  аб\n"
      "  га\n"
      "\n"
      "ambiguous deftong number: 1\n"
      "  гб\n",
      AnsiToUtf8(::testing::internal::GetCapturedStdout()));
}

TEST_F(PostmorphTest, CompoundWithPartsAddsNoStatistics) {
  auto list = ListBuilder().Begin().Word("кошка-мышка", {2}).End().Build();
  list[1].parts.push_back(list[1]);
  morph.postmorph.AddStatData(list);
  EXPECT_EQ(0u, morph.postmorph.contextStat.groups().count(Cp("га")));
  EXPECT_TRUE(morph.postmorph.unambiguousDeftongs.empty());
  // The markers still see it as their neighbour.
  EXPECT_EQ(1, morph.postmorph.contextStat.get("|B", {Cp("га")}, 1));
}

// One ambiguous word мышки (га, гб, гв) framed by "|B" on the left and "."
// on the right, under several statistics and options.
TEST_F(PostmorphTest, KeepsTheReadingsTheThresholdsAllow) {
  struct Observation {
    const char* key;
    const char* name;
    int position;
    int times;
  };
  struct Case {
    const char* name;
    std::vector<Observation> stat;
    double threshold1, threshold2;
    int number1, number2;
    const char* expected;
    bool guessed = false;    // the readings were all guessed from the ending
    bool sameLemma = false;  // the guesses have the dictionary reading's lemma
  };
  const Case cases[] = {
      {"no statistics", {}, 1.0, 0.5, 2, 1, "га,гб,гв"},
      {"unobserved neighbours",
       {{"га", "|,", 1, 4}, {"гб", "|!", -1, 2}},
       1.0,
       0.5,
       2,
       1,
       "га,гб,гв"},
      {"one supported reading", {{"гб", "|B", -1, 3}}, 1.0, 0.5, 2, 1, "гб"},
      {"spread support",
       {{"га", "|.", 1, 2}, {"гб", "|.", 1, 2}, {"гв", "|B", -1, 1}},
       1.0,
       0.5,
       2,
       1,
       "га,гб,гв"},
      {"number1 zero",
       {{"га", "|.", 1, 2}, {"гб", "|.", 1, 2}, {"гв", "|B", -1, 1}},
       1.0,
       0.5,
       0,
       1,
       "га"},
      {"low threshold",
       {{"га", "|.", 1, 2}, {"гб", "|.", 1, 2}, {"гв", "|B", -1, 1}},
       1.0,
       2.0,
       1,
       1,
       "га,гб"},
      {"best first", {{"гв", "|.", 1, 5}, {"га", "|.", 1, 1}}, 1.0, 0.5, 2, 1, "гв,га"},
      {"nothing passes", {{"гв", "|.", 1, 1}}, 5.0, 5.0, 2, 1, "гв"},
      {"second neighbours", {{"гб", "|E", 2, 1}}, 1.0, 0.5, 2, 1, "гб"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMorph engine;
    testing::SetGrammarCodes(engine);
    for (const Observation& o : c.stat) {
      for (int i = 0; i < o.times; ++i)
        engine.postmorph.contextStat.add(Cp(o.key), Cp(o.name), o.position, "");
    }
    engine.postmorph.pmThreshold1 = c.threshold1;
    engine.postmorph.pmThreshold2 = c.threshold2;
    engine.postmorph.pmNumber1 = c.number1;
    engine.postmorph.pmNumber2 = c.number2;
    auto list = ListBuilder().Begin().Word("мышки", {2, 3, 4}).Punct(".").End().Build();
    engine.postmorph.AnalyseStatData(list);
    EXPECT_EQ(c.expected, Codes(engine, list[1]));
  }
}

// A capitalised word whose dictionary reading (га) is followed by proper
// names guessed from its ending (гб, гв with class n) with lemmas of their
// own: however strongly the statistics support the names, the dictionary
// reading stays first. Written in capitals, the same mix is the dictionary's
// own; a word guessed whole has no dictionary reading; and guesses with the
// dictionary reading's lemma only mark the word as a name: there the scores
// decide.
TEST_F(PostmorphTest, GuessedNamesNeverWinOverTheDictionary) {
  struct Case {
    const char* name;
    uint32_t caseCode;
    std::vector<std::pair<const char*, int>> beginCounts;  // key after "|B"
    int number1, number2;
    const char* expected;
    bool guessed = false;    // the readings were all guessed from the ending
    bool sameLemma = false;  // the guesses have the dictionary reading's lemma
  };
  const Case cases[] = {
      {"names supported, dictionary too", kCaseCapital, {{"ГБn", 9}, {"ГА", 2}}, 2, 1, "га,гб"},
      {"names supported alone", kCaseCapital, {{"ГБn", 9}, {"ГВn", 3}}, 2, 1, "га,гб,гв"},
      {"room for one", kCaseCapital, {{"ГБn", 9}}, 1, 0, "га"},
      {"dictionary supported", kCaseCapital, {{"ГА", 5}}, 2, 1, "га"},
      {"all capitals", kCaseUpper, {{"гбn", 9}}, 2, 1, "гб"},
      {"guessed whole", kCaseCapital, {{"ГБn", 9}}, 2, 1, "гб", true},
      {"guesses of the same lemma",
       kCaseCapital,
       {{"ГБn", 9}, {"ГА", 2}},
       2,
       1,
       "гб,га",
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMorph engine;
    testing::SetGrammarCodes(engine);
    for (const auto& [key, times] : c.beginCounts) {
      for (int i = 0; i < times; ++i) engine.postmorph.contextStat.add(Cp(key), "|B", -1, "");
    }
    engine.postmorph.pmNumber1 = c.number1;
    engine.postmorph.pmNumber2 = c.number2;
    auto list = ListBuilder().Begin().Word("Мышки", {2, 3, 4}, c.caseCode).Punct(".").End().Build();
    for (size_t m : {1, 2}) {
      list[1].readings[m].classLetter = 'n';
      // One letter less than the dictionary's lemma ("МЫШКИ"): "МЫШК".
      if (!c.sameLemma) list[1].readings[m].cutLength = list[1].readings[0].cutLength + 1;
    }
    list[1].guessed = c.guessed;
    engine.postmorph.AnalyseStatData(list);
    EXPECT_EQ(c.expected, Codes(engine, list[1]));
  }
}

TEST_F(PostmorphTest, UnambiguousTextIsUnchanged) {
  for (int i = 0; i < 3; ++i) morph.postmorph.contextStat.add(Cp("га"), "|B", -1, "");
  const auto original = ListBuilder()
                            .Begin()
                            .Word("кошка", {2})
                            .Space()
                            .Word("мышку", {4})
                            .Punct(".")
                            .End()
                            .Begin()
                            .Word("Иван", {0}, kCaseCapital, 'n')
                            .End()
                            .Build();
  auto list = original;
  morph.postmorph.AnalyseStatData(list);
  std::ostringstream before, after;
  morph.plmWriter.saveDocumentToStream(before, original);
  morph.plmWriter.saveDocumentToStream(after, list);
  EXPECT_EQ(before.str(), after.str());
}

TEST_F(PostmorphTest, WindowStaysInsideItsSentenceAndSkipsSeparatorsAndNumbers) {
  // The statistics support гб after "|,"; the comma of the first sentence
  // must not reach the first word of the second.
  for (int i = 0; i < 3; ++i) morph.postmorph.contextStat.add(Cp("гб"), "|,", -1, "");
  for (int i = 0; i < 3; ++i) morph.postmorph.contextStat.add(Cp("га"), "|.", 1, "");
  auto list = ListBuilder()
                  .Begin()
                  .Word("мышки", {2, 3})
                  .Punct(",")
                  .End()
                  .Begin()
                  .Word("мышки", {2, 3})
                  .Space()
                  .Other(kKindNumber, "12")
                  .Punct(".")
                  .End()
                  .Build();
  morph.postmorph.AnalyseStatData(list);
  EXPECT_EQ("га,гб", Codes(morph, list[1]));
  EXPECT_EQ("га", Codes(morph, list[5]));
}

// An initial ("И." of a name) is "|I" to its neighbours but is keyed by its
// own readings; and a word whose readings were cut is seen by the next word
// with what is left. The traced road (debug, by strings) and the plain one
// (by ids) agree.
TEST_F(PostmorphTest, InitialsAndCutNeighbours) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "traced" : "plain");
    CMorph engine;
    testing::SetGrammarCodes(engine);
    engine.debug = debug;  // the log stays closed: the trace goes nowhere
    auto add = [&](const char* key, const char* name, int position, int times) {
      for (int i = 0; i < times; ++i)
        engine.postmorph.contextStat.add(Cp(key), Cp(name), position, "");
    };
    add("гб", "|I", 1, 2);   // мышки before an initial: гб
    add("аа", "га", -1, 5);  // the initial after га would be аа ...
    add("аб", "гб", -1, 1);  // ... but after гб it is аб
    auto list =
        ListBuilder().Begin().Word("мышки", {2, 3}).Word("И", {0, 1}).Punct(".").End().Build();
    list[2].initial = true;
    engine.postmorph.AnalyseStatData(list);
    EXPECT_EQ("гб", Codes(engine, list[1]));
    // Seen after гб alone; with the stale "га" too аа would come first.
    EXPECT_EQ("аб", Codes(engine, list[2]));
  }
}

TEST_F(PostmorphTest, DebugTrace) {
  core::testing::TempDir dir;
  const std::string log = dir.path() + "/debug.log";
  morph.debug = true;
  morph.debugLog.open(log, std::ios::binary | std::ios::trunc);
  morph.postmorph.contextStat.add(Cp("гб"), "|B", -1, Cp("(|B) мышки(гб)"));
  auto list = ListBuilder().Begin().Word("мышки", {2, 3}).Punct(".").End().Build();
  morph.postmorph.AnalyseStatData(list);
  morph.debugLog.close();
  EXPECT_EQ("гб", Codes(morph, list[1]));
  EXPECT_EQ(
      "  X:  (|B) мышки(гб)\n"
      "X  .: \n"
      "X . : \n"
      "context\t-----\t\t[мышки]\t.\t\n"
      "га\t0\t0\t=====\t0\t0\n"
      "гб\t0\t1\t=====\t0\t0\n"
      "norm\t1\t1\t=====\t1\t1\n"
      "га\t0\t0\t=====\t0\t0\n"
      "гб\t0\t1\t=====\t0\t0\n"
      "мышки га 0\n"
      "мышки гб 1\n"
      "\n",
      AnsiToUtf8(core::testing::ReadFile(log)));
}

// The choice through ids of the context strings (kept by grammar code for
// the rest of a text) against the choice through the strings themselves,
// which the debug trace makes: random sentences of words in either case,
// with names, -ый endings and codes that stand for the word itself, over
// random statistics of those strings, in runs after one another on one
// engine with the table changed between them.
TEST_F(PostmorphTest, IdsChooseAsTheContextStringsDo) {
  std::mt19937 random(20261219);
  const char* const texts[] = {"кошка", "Новый", "новый", "ый", "Иван", "ИВАН", "в", "В", "и"};
  const uint32_t cases[] = {kCaseLower, kCaseCapital, kCaseUpper};
  const char classes[] = {0, 0, 'g', 'o', 'n', 'p'};
  const char* const marks[] = {",", ",", "[", "]", "!", "..."};
  auto makeList = [&] {
    ListBuilder list;
    for (int sentence = 0; sentence < 30; ++sentence) {
      list.Begin();
      for (int word = static_cast<int>(random() % 6); word >= 0; --word) {
        std::vector<uint16_t> codes;
        for (size_t n = 1 + random() % 3; n > 0; --n) codes.push_back(random() % 7);
        list.Word(texts[random() % std::size(texts)], codes, cases[random() % 3]);
        if (random() % 4 == 0) list.Punct(marks[random() % std::size(marks)]);
      }
      list.Punct(".").End();
    }
    auto built = list.Build();
    for (SCompound& c : built) {
      for (SMorphInfo& r : c.readings) r.classLetter = classes[random() % std::size(classes)];
      c.initial = c.kind == kKindRuWord && random() % 8 == 0;
    }
    return built;
  };
  std::vector<std::string> strings = {"|B", "|E", "|,", "|.", "|(", "|)", "|!", "|I"};
  for (const auto& c : makeList()) {
    for (const std::string& s : morph.postmorph.getStatContextString(c)) strings.push_back(s);
  }
  CMorph byIds, byStrings;
  testing::SetGrammarCodes(byIds);
  testing::SetGrammarCodes(byStrings);
  byStrings.debug = true;  // the trace goes nowhere: its log is not open
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    for (int i = 0; i < 300; ++i) {
      const std::string& key = strings[random() % strings.size()];
      const std::string& name = strings[random() % strings.size()];
      const int position = static_cast<int>(random() % 4);
      const int at = position < 2 ? position - 2 : position - 1;
      byIds.postmorph.contextStat.add(key, name, at, "");
      byStrings.postmorph.contextStat.add(key, name, at, "");
    }
    const auto original = makeList();
    auto a = original;
    auto b = original;
    byIds.postmorph.AnalyseStatData(a);
    byStrings.postmorph.AnalyseStatData(b);
    ASSERT_EQ(a.size(), b.size());
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(AnsiToUtf8(original[i].text));
      EXPECT_EQ(b[i].readings, a[i].readings);
      changed += a[i].readings != original[i].readings;
    }
    EXPECT_GT(changed, 0u);  // the statistics did choose
  }
}

TEST_F(PostmorphTest, MorphInfoListToString) {
  SMorphInfo a, b, c;
  a.deftong = 3;  // гб
  b.deftong = 2;  // га
  c.deftong = 3;
  morph.vocabularyManager.ruDeftongDecode.push_back(Cp("гбаак"));
  SMorphInfo d;
  d.deftong = static_cast<uint16_t>(morph.vocabularyManager.ruDeftongDecode.size() - 1);
  EXPECT_EQ("", morph.postmorph.MorphInfoListToString({}));
  EXPECT_EQ("гагб", AnsiToUtf8(morph.postmorph.MorphInfoListToString({a, b, c})));
  EXPECT_EQ("аагб", AnsiToUtf8(morph.postmorph.MorphInfoListToString({d, a})));
}

}  // namespace
}  // namespace morphology
