/*
 * Checks how the engine counts where in a sentence a grammar code occurs and turns the counts into
 * learning features. addSentStatData reads a marked-up compound list into morph.sentStat, with one
 * key for words at a given position and another for words that are not there. probability reads
 * such a pair back as a share, and processSentencesForML writes these shares among the features of
 * each word-like compound. The grammar codes must be set first, because words in the lists carry
 * only code ids.
 */
#include "morphology/sent_stat.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/cp1251.h"
#include "morphology/morph.h"
#include "morphology/tests/token_builder.h"

namespace morphology {
namespace {

using core::AnsiToUtf8;
using core::Cp;
using testing::ListBuilder;

TEST(SentStatTest, ProbabilityString) {
  // The value is cut to one decimal digit, not rounded: 0.899 gives 08 and 0.09 gives 00. 1.0 is
  // held at 09 so that the result keeps two characters. As doubles, 3.0 / 10 and 7.0 / 10 lie
  // slightly below 0.3 and 0.7, yet must still give 03 and 07.
  const std::pair<double, const char*> cases[] = {
      {0.0, "00"},      {0.09, "00"}, {0.1, "01"}, {0.5, "05"},   {3.0 / 10, "03"},
      {7.0 / 10, "07"}, {0.95, "09"}, {1.0, "09"}, {0.899, "08"},
  };
  for (const auto& [p, expected] : cases) {
    SCOPED_TRACE(p);
    EXPECT_EQ(expected, getProbabilityString(p));
  }
}

// gtest builds a new fixture for each test, so counts added in one test cannot reach another.
class SentStatEngineTest : public ::testing::Test {
 protected:
  SentStatEngineTest() { testing::SetGrammarCodes(morph); }

  // «Кошка ест. Мышь спит» and a one-word sentence «Кот!» in between.
  static std::vector<SCompound> Text() {
    // Capitalised words are counted under upper-case codes: Кошка with id 2 lands under ГА, while
    // ест with id 6 stays under кб.
    return ListBuilder()
        .Begin()
        .Word("Кошка", {2}, kCaseCapital)
        .Sentence(1)
        .Space()
        .Word("ест", {6})
        .Punct(".")
        .End()
        .Space()
        .Begin()
        .Word("Кот", {0}, kCaseCapital)
        .Sentence(2)
        .Punct("!")
        .End()
        .Space()
        .Begin()
        .Word("Мышь", {4}, kCaseCapital)
        .Sentence(3)
        .Space()
        .Word("спит", {1})
        .End()
        .Build();
  }

  // The counts of name under the five position keys, "+" for the yes key.
  std::string Positions(const std::string& name) const {
    std::string out;
    for (int position : {0, 1, 2, -1, -2}) {
      // A word adds one to either the yes or the no key of a position. Each code checked here
      // belongs to a single word, so a pair must be 1/0 or 0/1.
      const int yes = morph.sentStat.get(SentPositionKey(position, true), {Cp(name)}, 1);
      const int no = morph.sentStat.get(SentPositionKey(position, false), {Cp(name)}, 1);
      out += std::to_string(position) + ":" + std::to_string(yes) + "/" + std::to_string(no) + " ";
    }
    return out;
  }

  CMorph morph;
};

TEST_F(SentStatEngineTest, CollectsPositionsFromBothEnds) {
  morph.addSentStatData(Text());
  // Positions 0, 1 and 2 count words from the start of the sentence, -1 and -2 count back from the
  // start of the next one. A word that opens a sentence is at distance 0 both ways, so Кошка is a
  // "no" under -2 although Кот is two words on.
  EXPECT_EQ("0:1/0 1:0/1 2:0/1 -1:0/1 -2:0/1 ", Positions("ГА"));  // Кошка: first of two
  EXPECT_EQ("0:0/1 1:1/0 2:0/1 -1:1/0 -2:0/1 ", Positions("кб"));  // ест: last of its sentence
  EXPECT_EQ("0:0/1 1:1/0 2:0/1 -1:0/1 -2:0/1 ", Positions("аб"));  // спит: no sentence after
  EXPECT_EQ("0:1/0 1:0/1 2:0/1 -1:0/1 -2:0/1 ", Positions("АА"));  // Кот: a one-word sentence
  // Only the +1 map is used, with empty examples.
  const SStatGroup& group = morph.sentStat.groups().at("OffsetBeg0");
  EXPECT_TRUE(group.maps[SStatGroup::Slot(-1)].empty());
  EXPECT_EQ(std::vector<std::string>{""}, group.maps[SStatGroup::Slot(1)].at(Cp("ГА")).examples);

  // A new engine is needed because the first one already holds ГА from the same text. The flag is
  // set before the data is added, since it decides the code a word is stored under.
  CMorph noCase;
  testing::SetGrammarCodes(noCase);
  noCase.mlNoCase = true;
  noCase.addSentStatData(Text());
  EXPECT_EQ(1, noCase.sentStat.get("OffsetBeg0", {Cp("га")}, 1));
  EXPECT_EQ(0, noCase.sentStat.get("OffsetBeg0", {Cp("ГА")}, 1));
}

TEST_F(SentStatEngineTest, ProbabilityTakesTheLastReadingPresent) {
  // Nine yes against one no give ГА 9 / 10 = 0.9, written 09. One against one gives ГБ 0.5,
  // written 05.
  for (int i = 0; i < 9; ++i) morph.sentStat.add("OffsetBeg0", Cp("ГА"), 1, "");
  morph.sentStat.add("NotOffsetBeg0", Cp("ГА"), 1, "");
  morph.sentStat.add("OffsetBeg0", Cp("ГБ"), 1, "");
  morph.sentStat.add("NotOffsetBeg0", Cp("ГБ"), 1, "");
  auto word = ListBuilder().Word("Мышки", {2}, kCaseCapital).Build()[0];
  EXPECT_EQ("p_09", morph.probability(word, "OffsetBeg0", "NotOffsetBeg0", "p_"));
  word.readings.push_back(word.readings[0]);
  word.readings.back().deftong = 3;  // гб
  // Both readings have counts and the later one decides. Averaging the shares would give 07 and
  // pooling the counts, 10 of 12, would give 08.
  EXPECT_EQ("p_05", morph.probability(word, "OffsetBeg0", "NotOffsetBeg0", "p_"));
  // Neither key has a count, so there is no share to divide out and the result falls back to 00.
  EXPECT_EQ("p_00", morph.probability(word, "OffsetBeg1", "NotOffsetBeg1", "p_"));
  morph.mlNoCase = true;  // looks up га, гб: never seen
  EXPECT_EQ("p_00", morph.probability(word, "OffsetBeg0", "NotOffsetBeg0", "p_"));
}

class LearningDataTest : public SentStatEngineTest {
 protected:
  // With the same 9 to 1 share as above, Кошка is the one word in Run whose probability at
  // position 0 is not 00.
  LearningDataTest() {
    morph.shortWords.insert(Cp("ест"));
    for (int i = 0; i < 9; ++i) morph.sentStat.add("OffsetBeg0", Cp("ГА"), 1, "");
    morph.sentStat.add("NotOffsetBeg0", Cp("ГА"), 1, "");
  }
  // «Кошка ест. Мышь» as features and offsets.
  std::pair<std::string, std::string> Run() {
    const auto list = ListBuilder()
                          .Begin()
                          .Word("Кошка", {2}, kCaseCapital)
                          .Sentence(1)
                          .Space()
                          .Word("ест", {6})
                          .Punct(".")
                          .End()
                          .Space("\n\n")
                          .Begin()
                          .Word("Мышь", {4}, kCaseCapital)
                          .Sentence(2)
                          .End()
                          .Build();
    std::ostringstream features, offsets;
    morph.processSentencesForML(list, features, &offsets);
    // The features are in cp1251 and are converted to compare with the UTF-8 literals. The offsets
    // are digits and line feeds, the same in both.
    return {AnsiToUtf8(features.str()), offsets.str()};
  }
};

TEST_F(LearningDataTest, AllFeatures) {
  const auto [features, offsets] = Run();
  // Each line ends with the sent_begin label, and an empty line closes the text. Features of the
  // next and previous word cross sentence borders, so ест sees the capital of Мышь, but spaces are
  // not seen past a marker, so Мышь has none on its left. A path that finds nothing is left out:
  // гв is no nominative, so ест has no such path to the right.
  EXPECT_EQ(
      "has_space_to_the_right next_is_shortening is_capitalized deftong_га next_deftong_кб "
      "path_to_verb_to_the_right_1 path_to_nominative_to_the_right_0 "
      "path_to_nominative_to_the_left_0 probability_2_00 probability_1_00 probability_0_09 "
      "probability_1_00 probability_2_00 sent_begin_yes\n"
      "has_dot_to_the_right has_space_to_the_left is_shortening next_is_capitalized "
      "prev_is_capitalized deftong_кб next_deftong_гв prev_deftong_га path_to_verb_to_the_right_0 "
      "path_to_verb_to_the_left_0 path_to_nominative_to_the_left_1 probability_2_00 "
      "probability_1_00 probability_0_00 probability_1_00 probability_2_00 sent_begin_no\n"
      "prev_is_shortening is_capitalized deftong_гв prev_deftong_кб path_to_verb_to_the_left_1 "
      "path_to_nominative_to_the_left_2 probability_2_00 probability_1_00 probability_0_00 "
      "probability_1_00 probability_2_00 sent_begin_yes\n"
      "\n",
      features);
  // Offsets count cp1251 bytes, one per letter: Кошка fills 0 to 4, the blank 5, ест 6 to 8, the
  // dot 9 and the line feeds 10 and 11, so Мышь starts at 12. Sentence markers take no room.
  EXPECT_EQ("0\n6\n12\n\n", offsets);
}

TEST_F(LearningDataTest, WithoutPunctuationAndCase) {
  morph.mlNoPunct = true;
  const std::string noPunct = Run().first;
  EXPECT_EQ(
      "next_is_shortening is_capitalized deftong_га next_deftong_кб path_to_verb_to_the_right_1 "
      "path_to_nominative_to_the_right_0 path_to_nominative_to_the_left_0 probability_2_00 "
      "probability_1_00 probability_0_09 probability_1_00 probability_2_00 sent_begin_yes\n",
      noPunct.substr(0, noPunct.find('\n') + 1));
  // The search runs over the whole output, so the later lines are covered too.
  for (const char* absent : {"has_", "is_initial"})
    EXPECT_EQ(std::string::npos, noPunct.find(absent));

  // mlNoPunct stays on, so this run leaves out both groups. Shortenings depend on neither flag and
  // must remain.
  morph.mlNoCase = true;
  const std::string noCase = Run().first;
  EXPECT_EQ(std::string::npos, noCase.find("capitalized"));
  EXPECT_EQ(std::string::npos, noCase.find("probability_0_09"));  // looked up as га
  EXPECT_NE(std::string::npos, noCase.find("is_shortening"));
}

TEST_F(LearningDataTest, InitialsAndLineFeeds) {
  const auto list = ListBuilder()
                        .Begin()
                        .Word("А", {2}, kCaseUpper)
                        .Sentence(1)
                        .Initial()
                        .Punct(".")
                        .Space("\n")
                        .Word("Кошка", {2}, kCaseCapital)
                        .Space("\n\n")
                        .Other(kKindNumber, "12")
                        .End()
                        .Build();
  std::ostringstream features;
  morph.processSentencesForML(list, features, nullptr);
  const std::string text = AnsiToUtf8(features.str());
  // The line feed stands behind the dot, so the initial itself has no space feature.
  EXPECT_EQ(0u, text.find("has_dot_to_the_right is_initial "));
  const std::string second = text.substr(text.find('\n') + 1);
  // The dot is seen across the line feed. Two line feeds set both the LF and the 2LF feature and a
  // single one sets LF alone, hence 2LF on the right only.
  EXPECT_EQ(0u, second.find("has_dot_to_the_left prev_is_initial has_space_to_the_right "
                            "has_space_to_the_left has_LF_to_the_right has_LF_to_the_left "
                            "has_2LF_to_the_right is_capitalized"));
  // The number is a word-like compound too, without a grammar code.
  const std::string third = second.substr(second.find('\n') + 1);
  EXPECT_EQ(0u, third.find("has_space_to_the_left has_LF_to_the_left has_2LF_to_the_left "
                           "prev_is_capitalized prev_deftong_га"));
}

TEST_F(LearningDataTest, TextWithoutWordsWritesOneEmptyLine) {
  // Neither a blank nor a dot gets a line of its own, which leaves just the closing empty line in
  // both streams.
  const auto list = ListBuilder().Space().Punct(".").Build();
  std::ostringstream features, offsets;
  morph.processSentencesForML(list, features, &offsets);
  EXPECT_EQ("\n", features.str());
  EXPECT_EQ("\n", offsets.str());
}

}  // namespace
}  // namespace morphology
