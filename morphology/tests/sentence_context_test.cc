/*
 * Checks the helpers that look around a token in a list of compounds with sentence markers: a
 * window of five tokens moved by scanInitialize and scanNext, tests for punctuation, blanks and
 * line feeds beside a token, and distances to sentence starts, verbs and nominatives. The
 * fixture's text goes through the real tokenizer and splitter, so the markers stand where the
 * splitter puts them. The list's end() means "nothing there" in both directions. The window stays
 * inside one sentence, while word distances run on across the borders.
 */
#include "morphology/sentence_context.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "morphology/sentence_splitter.h"
#include "morphology/tokenizer.h"
#include "morphology/vocabulary_manager.h"

namespace morphology {
namespace {

using core::Cp;
using It = std::vector<SCompound>::const_iterator;

// The splitter puts its markers among the tokens, so the conversion to compounds has to come last.
std::vector<SCompound> SplitToCompounds(const std::string& text) {
  Tokenizator tokenizer;
  std::vector<SLemma> tokens;
  tokenizer.process(text, tokens);
  SplitSentences(tokens, {});
  std::vector<SCompound> compounds;
  for (const SLemma& t : tokens) compounds.emplace_back(t);
  return compounds;
}

class SentenceContextTest : public ::testing::Test {
 protected:
  // The text covers a sentence closed by a dot, one closed before a blank line, and one that ends
  // with the text and has a single line feed inside. Tokens come out with ё as е, so the tests
  // look for "пришел".
  SentenceContextTest()
      : list_(SplitToCompounds(Cp("Он пришёл, да. Она ушла!\n\nКонец\nстроки"))) {}

  // The first token whose text is word (UTF-8).
  It Find(const char* word) const {
    const std::string text = Cp(word);
    for (It it = list_.begin(); it != list_.end(); ++it) {
      if (it->text == text) return it;
    }
    // A fatal gtest assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the caller goes on with end().
    ADD_FAILURE() << "no token " << word;
    return list_.end();
  }

  std::string Name(It it) const {
    // This check must come first, as end() cannot be dereferenced for its kind.
    if (it == list_.end()) return "·";
    if (it->kind == kKindSentenceBegin) return "<";
    if (it->kind == kKindSentenceEnd) return ">";
    return core::AnsiToUtf8(it->text);
  }

  std::vector<SCompound> list_;
};

TEST_F(SentenceContextTest, WindowWalksSentenceBySentence) {
  It cur, prev[2], next[2];
  std::vector<std::string> steps;
  scanInitialize(list_, cur, prev, next);
  while (cur != list_.end()) {
    steps.push_back(Name(prev[1]) + " " + Name(prev[0]) + " [" + Name(cur) + "] " + Name(next[0]) +
                    " " + Name(next[1]));
    // The returned iterator is the token that has just entered the window at its far right.
    const It last = scanNext(list_, cur, prev, next);
    EXPECT_EQ(next[1], last);
  }
  // Index 0 is the nearer neighbour on either side, and "·" stands for end(). Blanks are passed
  // over, while punctuation and markers take a place. Nothing is shown before a begin marker or
  // after an end marker, even where another sentence adjoins.
  const std::vector<std::string> expected = {
      "· · [<] Он пришел",    "· < [Он] пришел ,",    "< Он [пришел] , да",
      "Он пришел [,] да .",   "пришел , [да] . >",    ", да [.] > ·",
      "да . [>] · ·",         "· · [<] Она ушла",     "· < [Она] ушла !",
      "< Она [ушла] ! >",     "Она ушла [!] > ·",     "ушла ! [>] · ·",
      "· · [<] Конец строки", "· < [Конец] строки >", "< Конец [строки] > ·",
      "Конец строки [>] · ·",
  };
  EXPECT_EQ(expected, steps);
}

// A sentence that ends at a blank line has its end marker behind the
// separator; the window still stops there instead of looking into the next
// sentence.
TEST_F(SentenceContextTest, WindowStopsAtAnEndMarkerBehindASeparator) {
  // Assigning the list invalidates its old iterators, so the scan is set up only afterwards.
  list_ = SplitToCompounds(Cp("Раз\n\nДва"));
  It cur, prev[2], next[2];
  scanInitialize(list_, cur, prev, next);
  scanNext(list_, cur, prev, next);
  EXPECT_EQ("Раз", Name(cur));
  EXPECT_EQ(">", Name(next[0]));
  EXPECT_EQ("·", Name(next[1]));
  scanNext(list_, cur, prev, next);
  EXPECT_EQ(">", Name(cur));
  scanNext(list_, cur, prev, next);
  EXPECT_EQ("<", Name(cur));
  EXPECT_EQ("·", Name(prev[0]));
  EXPECT_EQ("Два", Name(next[0]));
}

TEST_F(SentenceContextTest, WindowOverAnEmptyList) {
  const std::vector<SCompound> empty;
  std::vector<SCompound>::const_iterator cur, prev[2], next[2];
  scanInitialize(empty, cur, prev, next);
  // With cur already at end(), a loop like the one above never enters its body.
  EXPECT_EQ(empty.end(), cur);
  EXPECT_EQ(empty.end(), next[0]);
}

TEST_F(SentenceContextTest, Neighbours) {
  EXPECT_TRUE(hasPunctToTheRight(list_, Find("да"), "."));
  EXPECT_FALSE(hasPunctToTheRight(list_, Find("да"), "!"));
  EXPECT_FALSE(hasPunctToTheRight(list_, Find("Он"), ","));  // a word comes first
  EXPECT_TRUE(hasPunctToTheLeft(list_, Find("да"), ","));    // over the blank
  EXPECT_FALSE(hasPunctToTheLeft(list_, Find("Она"), "."));  // the marker stands between
  // The last token is an end marker, so the search has nothing to its right and must stop at the
  // end of the list.
  EXPECT_FALSE(hasPunctToTheRight(list_, std::prev(list_.end()), "."));

  EXPECT_TRUE(hasSpaceToTheRight(list_, Find("Он")));
  EXPECT_FALSE(hasSpaceToTheRight(list_, Find("да")));
  EXPECT_TRUE(hasSpaceToTheLeft(list_, Find("пришел")));
  EXPECT_FALSE(hasSpaceToTheLeft(list_, list_.begin()));

  // A single line feed counts as LF but not as 2LF.
  EXPECT_TRUE(hasLFToTheRight(list_, Find("Конец")));
  EXPECT_FALSE(has2LFToTheRight(list_, Find("Конец")));
  EXPECT_TRUE(hasLFToTheLeft(list_, Find("строки")));
  EXPECT_FALSE(hasLFToTheRight(list_, Find("Он")));
  EXPECT_FALSE(has2LFToTheLeft(list_, Find("Конец")));  // behind the marker
  // Two steps from "!" lead over the end marker to the blank line itself. One step more is the
  // next begin marker, which has the two line feeds directly on its left.
  It afterBang = std::next(Find("!"), 2);               // past the end marker
  EXPECT_TRUE(has2LFToTheLeft(list_, std::next(afterBang)));
}

TEST_F(SentenceContextTest, SentencePositions) {
  // True for a word that opens a sentence as well as for the last word before another one. The
  // last word of the text gives false, because no sentence follows it.
  EXPECT_TRUE(IsSentEnd(list_, Find("Она")));
  EXPECT_TRUE(IsSentEnd(list_, Find("да")));
  EXPECT_TRUE(IsSentEnd(list_, Find("Он")));
  EXPECT_FALSE(IsSentEnd(list_, Find("пришел")));
  EXPECT_FALSE(IsSentEnd(list_, Find("строки")));
  EXPECT_FALSE(IsSentEnd(list_, list_.end()));

  // These steps go from word to word, over punctuation, blanks and markers, and so into the
  // neighbouring sentence.
  EXPECT_EQ(Find("Она"), nextToken(list_, Find("да")));
  EXPECT_EQ(Find("да"), prevToken(list_, Find("Она")));
  EXPECT_EQ(list_.end(), nextToken(list_, Find("строки")));
  EXPECT_EQ(list_.end(), prevToken(list_, Find("Он")));

  // Distances are counted in words: from пришел it is one to да and two to Она. A word that opens
  // a sentence gives 0 both ways, and -1 means that no sentence starts further on.
  EXPECT_EQ(2, sentBegToTheRight(list_, Find("пришел")));
  EXPECT_EQ(1, sentBegToTheLeft(list_, Find("пришел")));
  EXPECT_EQ(0, sentBegToTheRight(list_, Find("Конец")));
  EXPECT_EQ(0, sentBegToTheLeft(list_, Find("Он")));
  EXPECT_EQ(-1, sentBegToTheRight(list_, Find("строки")));
  EXPECT_EQ(1, sentBegToTheLeft(list_, Find("строки")));
}

TEST_F(SentenceContextTest, PathToAReading) {
  SMorphInfo verb;
  verb.deftong = 7;
  for (auto& c : list_) {
    if (c.text == Cp("ушла")) c.readings = {verb};
    if (c.text == Cp("пришел")) c.readings = {SMorphInfo{}, verb};  // verb only second
  }
  auto isVerb = [](const SMorphInfo& r) { return r.deftong == 7; };
  // Only the first reading of a word counts. The search therefore passes пришел and reaches ушла
  // after пришел, да, Она, ушла, which makes 4.
  EXPECT_EQ(4u, pathToReading(list_, Find("Он"), true, isVerb));
  EXPECT_EQ(0u, pathToReading(list_, Find("ушла"), true, isVerb));
  EXPECT_EQ(1u, pathToReading(list_, Find("Конец"), false, isVerb));
  EXPECT_EQ(UINT32_MAX, pathToReading(list_, Find("Конец"), true, isVerb));
  // The only match on this side is the second reading of пришел, so the result is the "not found"
  // value.
  EXPECT_EQ(UINT32_MAX, pathToReading(list_, Find("да"), false, isVerb));
}

TEST(ReadingClassTest, VerbsAndNominatives) {
  CVocabularyManager vocabulary;
  // Grammar codes by id; the first byte decides a verb, the second "а" a
  // nominative.
  vocabulary.ruDeftongDecode = {Cp("га"), Cp("ка"), Cp("цб"), Cp("ча"), Cp("ъа"), Cp("щ"), ""};
  // ка is both a verb and a nominative, and к and ц are verbs while г and ч are not. ъа shows that
  // a second "а" alone does not make a nominative. A code of one letter, an empty code and the id
  // 99 beyond the table must all give false without reading past the end.
  const struct {
    uint16_t deftong;
    bool verb;
    bool nominative;
  } cases[] = {{0, false, true},  {1, true, true},   {2, true, false},  {3, false, true},
               {4, false, false}, {5, false, false}, {6, false, false}, {99, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deftong);
    SMorphInfo mi;
    mi.deftong = c.deftong;
    EXPECT_EQ(c.verb, isVerb(vocabulary, mi));
    EXPECT_EQ(c.nominative, isNominative(vocabulary, mi));
  }
}

TEST_F(SentenceContextTest, PathToVerbAndNominative) {
  CVocabularyManager vocabulary;
  vocabulary.ruDeftongDecode = {Cp("га"), Cp("кб")};
  // noun keeps the default id, which has to be 0 here to decode as га.
  SMorphInfo noun, verb;
  verb.deftong = 1;
  for (auto& c : list_) {
    if (c.text == Cp("Она")) c.readings = {noun};
    if (c.text == Cp("ушла")) c.readings = {verb};
  }
  // Counting from Он, Она is the third word and ушла the fourth.
  EXPECT_EQ(4u, pathToVerb(list_, Find("Он"), true, vocabulary));
  EXPECT_EQ(3u, pathToNominative(list_, Find("Он"), true, vocabulary));
  EXPECT_EQ(1u, pathToNominative(list_, Find("ушла"), false, vocabulary));
}

TEST(ExtendRightTest, PadsOnTheRightOnly) {
  // The width is a minimum: a longer number is kept whole, and a minus sign counts, so -5 gets six
  // blanks to fill eight.
  EXPECT_EQ("12     ", extendRight(12, 7, ' '));
  EXPECT_EQ("-5      ", extendRight(-5, 8, ' '));
  EXPECT_EQ("12345678", extendRight(12345678, 8, ' '));
  EXPECT_EQ("123456789", extendRight(123456789, 8, ' '));
  EXPECT_EQ("0", extendRight(0, 0, '.'));
}

}  // namespace
}  // namespace morphology
