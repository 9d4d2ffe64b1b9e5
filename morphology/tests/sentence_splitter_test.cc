/*
 * Checks how token lists are cut into sentences, mostly by rendering the result as one line of
 * text and comparing it with an expected line. The fixture loads the tag and short-word
 * vocabularies. Its Split helper tokenizes CP1251 text and then splits the token list in place.
 * Random lists are also compared with a slower reference model written out in the test, and sample
 * texts and very long inputs are checked for properly paired sentence markers.
 */
#include "morphology/sentence_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "core/cp1251.h"
#include "morphology/sentence_context.h"
#include "morphology/tests/token_describe.h"
#include "morphology/tokenizer.h"

namespace morphology {
namespace {

using core::Cp;

// The split text in one line: "[" and "]" are the markers, a number after
// "[" the sentence number, "§n:" a paragraph start, "'" an initial, "$" a
// sentence end, "_" and "⏎" blanks and line feeds of separators.
std::string Show(const std::vector<SLemma>& tokens) {
  std::string out;
  for (const SLemma& t : tokens) {
    // The joining blank is layout only; a blank that belongs to the text shows up as "_", so the
    // two can't be confused.
    if (!out.empty()) out += ' ';
    if (t.kind == kKindSentenceBegin) {
      out += '[';
      continue;
    }
    if (t.kind == kKindSentenceEnd) {
      out += ']';
      continue;
    }
    // Zero means the token starts nothing. The two numbers are independent: in "— Да." the
    // paragraph falls on the dash and the sentence on the word, giving "§1:— _ [ 1:Да".
    if (t.sentence != 0) out += std::to_string(t.sentence) + ":";
    if (t.paragraph != 0) out += "§" + std::to_string(t.paragraph) + ":";
    if (t.kind != kKindSeparator) {
      out += core::AnsiToUtf8(t.text);
    } else {
      // Only a separator of exactly these two bytes prints as "tag"; a longer one, with blanks or
      // line feeds beside it, goes through ShowSeparator.
      out += t.text == "\x81\x81" ? std::string("tag") : testing::ShowSeparator(t.text);
    }
    if (t.initial) out += '\'';
    if (t.sentenceEnd) out += '$';
  }
  return out;
}

class SentenceSplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tokenizer_.loadHtmlTagVoc(testing::DataPath("gra/TAGS.DIC"));
    LoadShortWordVoc(testing::DataPath("gra/short.dic"), shortWords_);
  }

  // The text must already be CP1251, so literals go through Cp first. The result is longer than
  // the tokenizer's list, since the markers are inserted into it.
  std::vector<SLemma> Split(const std::string& text) {
    std::vector<SLemma> tokens;
    tokenizer_.process(text, tokens);
    SplitSentences(tokens, shortWords_);
    return tokens;
  }

  Tokenizator tokenizer_;
  std::set<std::string> shortWords_;
};

TEST_F(SentenceSplitterTest, ShortWordsLoad) {
  EXPECT_TRUE(shortWords_.count(Cp("ул")));
  // The set compares bytes, so this capitalised form is found only as an entry of its own.
  EXPECT_TRUE(shortWords_.count(Cp("См")));
  EXPECT_FALSE(shortWords_.count(Cp("ул.")));  // the dot is a token of its own
}

TEST_F(SentenceSplitterTest, Table) {
  const struct {
    const char* name;
    const char* input;  // UTF-8, tokenized as CP1251
    const char* expected;
  } cases[] = {
      {"two sentences", "Он пришёл. Она ушла.", "[ 1:§1:Он _ пришел .$ ] _ [ 2:Она _ ушла .$ ]"},
      {"initials before a surname", "А. С. Пушкин родился.",
       "[ 1:§1:А' . _ С' . _ Пушкин _ родился .$ ]"},
      {"number before a dot", "в 2010. Потом", "[ 1:§1:в _ 2010' . _ Потом$ ]"},
      {"shortening", "на ул. Ленина", "[ 1:§1:на _ ул . _ Ленина$ ]"},
      {"capitalised shortening", "См. выше. Да", "[ 1:§1:См . _ выше .$ ] _ [ 2:Да$ ]"},
      {"blank line", "Раз\n\nДва", "[ 1:§1:Раз ⏎⏎$ ] [ 2:§2:Два$ ]"},
      {"marks run", "Что?! Да", "[ 1:§1:Что ? !$ ] _ [ 2:Да$ ]"},
      {"separators only", " \n\n ", "_⏎⏎_"},
      {"punctuation only", "...", "§1:..."},
      {"numbered line", "Раз\n1. Пункт", "[ 1:§1:Раз ⏎$ ] [ 2:§2:1' . _ Пункт$ ]"},
      {"line break inside a sentence", "Раз\nдва В. Иванов", "[ 1:§1:Раз ⏎ два _ В' . _ Иванов$ ]"},
      {"indented line", "Раз\n  Два", "[ 1:§1:Раз ⏎__$ ] [ 2:§2:Два$ ]"},
      {"decimal number", "Пи 3.14 примерно", "[ 1:§1:Пи _ 3' . 14 _ примерно$ ]"},
      {"glued sentence", "Конец.Начало", "[ 1:§1:Конец . Начало$ ]"},
      {"trailing blank ends the last sentence", "Привет ", "[ 1:§1:Привет _$ ]"},
      {"dot followed by blank at the end", "Привет. ", "[ 1:§1:Привет .$ ] _"},
      {"leading dash", "— Да.", "§1:— _ [ 1:Да .$ ]"},
      {"line feed at the end", "Раз\n", "[ 1:§1:Раз ⏎$ ]"},
      {"ellipsis does not end", "Ну... ладно.", "[ 1:§1:Ну ... _ ладно .$ ]"},
      {"tags are separators without breaks", "Раз<br>Два. Три",
       "[ 1:§1:Раз tag Два .$ ] _ [ 2:Три$ ]"},
      {"paragraphs renumbered", "А\n\nБ\n\nВ", "[ 1:§1:А ⏎⏎$ ] [ 2:§2:Б ⏎⏎$ ] [ 3:§3:В$ ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected side is a plain char pointer, but Show returns a std::string, so the contents
    // are compared and not the addresses.
    EXPECT_EQ(c.expected, Show(Split(Cp(c.input))));
  }
}

// Initials and paragraphs as three passes of their own told them (the model
// of this behaviour): random lists of words, one-letter words, numbers,
// dots, other marks and separators with and without line feeds, some with
// a paragraph mark already, give the same marks and numbers through the
// run's sentence marking and through the split with markers.
TEST(SentenceMarksTest, InitialsAndParagraphsAsInSeparatePasses) {
  const struct {
    int32_t kind;
    const char* text;
  } kinds[] = {{kKindRuWord, "кот"},        {kKindRuWord, "А"},       {kKindEngWord, "a"},
               {kKindEngWord, "ab"},        {kKindNumber, "12"},      {kKindPunct, "."},
               {kKindPunct, "!"},           {kKindPunct, ","},        {kKindSeparator, " "},
               {kKindSeparator, "\n"},      {kKindSeparator, "\n\n"}, {kKindSeparator, "\n  "},
               {kKindSeparator, "\x81\x81"}};
  // Takes the list by value, so the caller's tokens stay unmarked for the two real runs.
  const auto reference = [](std::vector<SCompound> tokens) {
    // Starts at 1 because a dot at the head of the list has no token before it to mark.
    for (size_t i = 1; i < tokens.size(); ++i) {
      if (tokens[i].text != ".") continue;
      SLemma& p = tokens[i - 1];
      // One byte is one letter in CP1251, so "А" before a dot becomes an initial and "кот" does
      // not; a number does at any length.
      if (p.kind == kKindNumber ||
          ((p.kind == kKindRuWord || p.kind == kKindEngWord) && p.text.size() == 1)) {
        p.initial = true;
      }
    }
    bool first = true, lineBreak = false, strongBreak = false;
    for (SLemma& t : tokens) {
      if (t.kind == kKindSeparator) {
        const auto lf = std::count(t.text.begin(), t.text.end(), '\n');
        if (lf > 0) {
          lineBreak = true;
          // Line feeds are counted within one separator: "\n\n" is strong, while two neighbouring
          // "\n" separators make only a plain line break. "\n  " is strong with a single line
          // feed.
          if (lf >= 2 || t.text.find("\n  ") != std::string::npos) strongBreak = true;
        }
        continue;
      }
      // After a plain line break only an initial opens a paragraph: "\n", "А", "." marks the "А",
      // while "\n", "кот" marks nothing. This is why the initials must be set in the pass before.
      if (first || (lineBreak && (t.initial || strongBreak))) t.paragraph = 1;
      first = false;
      lineBreak = strongBreak = false;
    }
    uint32_t paragraph = 1;
    for (SLemma& t : tokens) {
      // Only non-zero matters, the old value is lost: marks 7, 1, 7 become 1, 2, 3. A separator
      // that came with a mark is numbered too.
      if (t.paragraph != 0) t.paragraph = paragraph++;
    }
    return tokens;
  };
  // The fixed seed, with plain remainders instead of a library distribution, gives the same lists
  // on every run, so a failing trial number can be repeated.
  std::mt19937 random(20261219);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    // Lengths run from 0 to 39, so the empty list is covered as well.
    std::vector<SCompound> tokens(random() % 40);
    for (SCompound& t : tokens) {
      const auto& k = kinds[random() % std::size(kinds)];
      t.kind = k.kind;
      t.text = Cp(k.text);
      if (random() % 10 == 0) t.paragraph = 7;
    }
    const std::vector<SCompound> want = reference(tokens);
    std::vector<SCompound> marked = tokens;
    MarkSentences(marked, {});
    // Copies just the SLemma part of each SCompound, as SplitSentences works on a list of SLemma.
    std::vector<SLemma> split(tokens.begin(), tokens.end());
    SplitSentences(split, {});
    std::vector<const SLemma*> splitTokens;
    for (const SLemma& t : split) {
      // With the markers left out, the remaining tokens line up index by index with the reference.
      // The pointers hold because split isn't changed after this.
      if (t.kind != kKindSentenceBegin && t.kind != kKindSentenceEnd) splitTokens.push_back(&t);
    }
    ASSERT_EQ(want.size(), marked.size());
    ASSERT_EQ(want.size(), splitTokens.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(want[i].initial, marked[i].initial);
      EXPECT_EQ(want[i].paragraph, marked[i].paragraph);
      EXPECT_EQ(want[i].initial, splitTokens[i]->initial);
      EXPECT_EQ(want[i].paragraph, splitTokens[i]->paragraph);
    }
  }
}

TEST_F(SentenceSplitterTest, MarkersAreEmptyTokens) {
  const std::vector<SLemma> tokens = Split(Cp("Да."));
  ASSERT_EQ(4u, tokens.size());
  for (const SLemma* marker : {&tokens.front(), &tokens.back()}) {
    EXPECT_TRUE(marker->text.empty());
    EXPECT_TRUE(marker->source.empty());
    EXPECT_EQ(0u, marker->offset);
    EXPECT_EQ(0u, marker->sourceLength);
    // The sentence number sits on the first token inside the pair, not on the marker.
    EXPECT_EQ(0u, marker->sentence);
    EXPECT_FALSE(marker->sentenceEnd);
  }
  EXPECT_EQ(kKindSentenceBegin, tokens.front().kind);
  EXPECT_EQ(kKindSentenceEnd, tokens.back().kind);
}

TEST_F(SentenceSplitterTest, WithoutShortWordsADotAfterAShorteningEnds) {
  std::vector<SLemma> tokens;
  tokenizer_.process(Cp("на ул. Ленина"), tokens);
  // Called directly because Split would pass the loaded short words. With none, the dot after "ул"
  // closes sentence 1, where the table expects a single sentence.
  SplitSentences(tokens, {});
  EXPECT_EQ("[ 1:§1:на _ ул .$ ] _ [ 2:Ленина$ ]", Show(tokens));
}

// Every real token lies inside exactly one begin/end pair, sentences are
// numbered 1, 2, ... and each pair holds one sentence start and one end.
void ExpectWellFramed(const std::vector<SLemma>& tokens) {
  bool inside = false;
  uint32_t sentences = 0;
  int starts = 0, ends = 0;
  for (const SLemma& t : tokens) {
    if (t.kind == kKindSentenceBegin) {
      ASSERT_FALSE(inside);
      inside = true;
      // Counting restarts at each begin marker, so the checks at the end marker speak for that
      // pair alone.
      starts = ends = 0;
      continue;
    }
    if (t.kind == kKindSentenceEnd) {
      ASSERT_TRUE(inside);
      EXPECT_EQ(1, starts);
      EXPECT_EQ(1, ends);
      inside = false;
      continue;
    }
    // Separators and loose marks, such as a leading dash, may stand between pairs.
    if (IsRealToken(t.kind)) {
      ASSERT_TRUE(inside) << t.offset;
    }
    if (t.sentence != 0) {
      EXPECT_EQ(++sentences, t.sentence);
      ++starts;
    }
    ends += t.sentenceEnd;
  }
  EXPECT_FALSE(inside);
}

TEST_F(SentenceSplitterTest, RealTextsAreWellFramed) {
  for (const char* name :
       {"fortunes/2001.04-001.txt", "maint-guide/index.ru.html", "debian-faq/basic-defs.ru.html"}) {
    SCOPED_TRACE(name);
    const std::vector<SLemma> tokens = Split(core::testing::ReadFile(testing::SamplePath(name)));
    ExpectWellFramed(tokens);
    size_t sentences = 0;
    for (const SLemma& t : tokens) sentences += t.kind == kKindSentenceBegin;
    // A text left as one huge sentence would still be well framed; this lower bound catches it.
    EXPECT_GT(sentences, 20u);
  }
}

TEST_F(SentenceSplitterTest, FortuneSentences) {
  // Each fortune is a sentence or two, its author line a sentence of its own
  // (the line before it ends with a single line feed, but "--" begins the
  // author line after a tab, not after two spaces).
  const std::vector<SLemma> tokens =
      Split(Cp("Как много патронов с пулей в голове!\n\t\t-- Евгений Кащеев\n%\n"));
  // The dashes stay outside both pairs. A single line feed doesn't close the second sentence, so
  // "%" and the last line feed belong to it and the end mark lands on that line feed.
  EXPECT_EQ(
      "[ 1:§1:Как _ много _ патронов _ с _ пулей _ в _ голове !$ ] ⏎~~ - - _ "
      "[ 2:Евгений _ Кащеев ⏎ % ⏎$ ]",
      Show(tokens));
}

// Long inputs without any sentence end, and long runs of breaks and tags
// between words, stay one pass.
TEST_F(SentenceSplitterTest, LongInputsWithoutSentenceEnds) {
  std::string words;
  while (words.size() < (256u << 10)) words += Cp("слово, ");
  std::vector<SLemma> tokens = Split(words);
  ExpectWellFramed(tokens);
  EXPECT_EQ(kKindSentenceBegin, tokens.front().kind);
  EXPECT_EQ(kKindSentenceEnd, tokens.back().kind);

  std::string breaks;
  while (breaks.size() < (256u << 10)) breaks += "<br>\n";
  tokens = Split(breaks + Cp("Слово"));
  ExpectWellFramed(tokens);
  // Two before the end is the word itself, just ahead of the end marker. It is the first token
  // that isn't a separator, so it opens paragraph 1 however many breaks precede it.
  EXPECT_EQ(1u, std::prev(tokens.end(), 2)->paragraph);
}

}  // namespace
}  // namespace morphology
