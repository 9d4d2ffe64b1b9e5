/*
 * Pins down the decisions and the exact output of the three formulas on tiny texts. Learned builds
 * a learning set from literal words or pairs, and Decide cuts a text into both shingle lists, runs
 * Formula1 or Formula2 and captures the two standard streams. The formulas read process-wide
 * parameters, so the fixture restores these after each test.
 */
#include "shingles/formulas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shingles {
namespace {

// A learning set as the library reads it from a file: every count 1, total 0.
CShingleSet Learned(const std::vector<std::string>& texts) {
  CShingleSet set;
  for (const std::string& t : texts) set.list.push_back(CShingle{"", Md5(t), 1, 1});
  // Has to follow the last push_back, so that the set is converted with all its entries.
  set.ConvertToSet();
  return set;
}

struct Decision {
  bool result;
  std::string out;
  std::string err;
};

// Runs Formula1 (or 2) over a text with the given learning sets.
Decision Decide(int formula, const std::string& text, CShingleSet& p1, CShingleSet& u1,
                CShingleSet& p2, CShingleSet& u2) {
  CShingleSet d1, d2;
  BuildShinglesFromText(text, d1, 1);
  BuildShinglesFromText(text, d2, 2);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Capturing starts after the shingles are built, so out and err hold only what the formula
  // writes.
  Decision d;
  d.result = formula == 1 ? Formula1(d1, d2, p1, u1, p2, u2) : Formula2(d1, d2, p1, u1, p2, u2);
  d.out = ::testing::internal::GetCapturedStdout();
  d.err = ::testing::internal::GetCapturedStderr();
  return d;
}

class FormulaTest : public ::testing::Test {
 protected:
  // Without this a parameter changed by one test would carry over into the next; a test that
  // changes a further parameter needs it restored here too.
  void TearDown() override {
    lm_length = 10;
    lm_log = false;
    lm_lambda = 0;
    lm_factor = 0;
    Detailed = false;
  }
  CShingleSet none_;
};

// Three words make only two pairs, fewer than the window of ten, yet Formula1 scores them.
// Formula2NeedsAFullWindow uses the same text and sets for the opposite result.
TEST_F(FormulaTest, ShortWindowScoresWithLibraryParameters) {
  CShingleSet p1 = Learned({"a", "b", "c"}), p2 = Learned({"a b", "b c"});
  const Decision hit = Decide(1, "a b c", p1, none_, p2, none_);
  EXPECT_TRUE(hit.result);
  EXPECT_EQ(hit.out, "values: \t98.0296\t0\nstring:\na b c\n");
  EXPECT_EQ(hit.err, "");

  // Known to the unprotected side as well: SU = SP is not below 1.0.
  CShingleSet u1 = Learned({"a", "b", "c"}), u2 = Learned({"a b", "b c"});
  const Decision miss = Decide(1, "a b c", p1, u1, p2, u2);
  EXPECT_FALSE(miss.result);
  EXPECT_EQ(miss.out, "");
}

// Twelve words make eleven pairs, one more than a window of ten holds.
TEST_F(FormulaTest, FullWindowOfTenHeldPairs) {
  std::vector<std::string> words, pairs;
  std::string text;
  for (int i = 0; i < 12; ++i) {
    words.push_back(std::string(1, static_cast<char>('a' + i)));
    text += words.back() + " ";
    if (i > 0) pairs.push_back(words[i - 1] + " " + words[i]);
  }
  CShingleSet p1 = Learned(words), p2 = Learned(pairs);
  const Decision hit = Decide(1, text, p1, none_, p2, none_);
  EXPECT_TRUE(hit.result);
  EXPECT_EQ(hit.out, "values: \t90.5287\t0\nstring:\nb c d e f g h i j\n");
}

// Digits and dots yield no words, so the second text fails like the empty one. A single word has
// no pair: it is judged false, but without an error message.
TEST_F(FormulaTest, DegenerateTexts) {
  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      {"", "Error: empty doc shingles\n"},
      {"123 ...", "Error: empty doc shingles\n"},
      {"one", ""},
  };
  CShingleSet p1 = Learned({"one"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Decision d = Decide(1, c.text, p1, none_, none_, none_);
    EXPECT_FALSE(d.result);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, c.err);
  }
  // Three words should come with two pairs. One pair means that the lists stem from different
  // texts, which Formula1 reports instead of scoring.
  CShingleSet d1, d2;
  BuildShinglesFromText("a b c", d1, 1);
  BuildShinglesFromText("a b", d2, 2);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Formula1(d1, d2, p1, none_, none_, none_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Algorithm error; size1=3 size2=1\n");
}

TEST_F(FormulaTest, WindowsSlideByOnePosition) {
  lm_length = 2;
  Detailed = true;
  CShingleSet p1 = Learned({"a", "b", "c", "d", "e"}), p2 = Learned({"a b", "b c", "c d", "d e"});
  const Decision all = Decide(1, "a b c d e", p1, none_, p2, none_);
  EXPECT_TRUE(all.result);
  // Windows of pairs 1-2, 2-3 and 3-4, each named by its newest first word.
  EXPECT_EQ(all.out.find("count: 1 string: b\ncount: 1 string: c\ncount: 1 string: d\n") !=
                std::string::npos,
            true)
      << all.out;

  // The pairs are "a b", "b a", "a b", "b a". The three windows end at pairs 2, 3 and 4, whose
  // first words are b, a and b, hence one a and two b.
  CShingleSet q1 = Learned({"a", "b"}), q2 = Learned({"a b", "b a"});
  const Decision twice = Decide(1, "a b a b a", q1, none_, q2, none_);
  EXPECT_NE(twice.out.find("count: 1 string: a\ncount: 2 string: b\n"), std::string::npos)
      << twice.out;

  // Without the detailed listing the report names the first window that hits, the one ending at "b
  // c".
  Detailed = false;
  const Decision first = Decide(1, "a b c d e", p1, none_, p2, none_);
  EXPECT_EQ(first.out.find("string:\nb\n") != std::string::npos, true) << first.out;
}

// Neither side knows the words, so both values are 0, and in logarithm mode that is still a hit.
TEST_F(FormulaTest, LogModeHitsOnUnknownWindow) {
  lm_log = true;
  const Decision d = Decide(1, "x y z", none_, none_, none_, none_);
  EXPECT_TRUE(d.result);
  EXPECT_EQ(d.out, "values: \t0\t0\nstring:\nx y z\n");
}

TEST_F(FormulaTest, Formula2NeedsAFullWindow) {
  CShingleSet p1 = Learned({"a", "b", "c"}), p2 = Learned({"a b", "b c"});
  const Decision d = Decide(2, "a b c", p1, none_, p2, none_);
  EXPECT_FALSE(d.result);
  EXPECT_EQ(d.out, "");
}

// Needs no pair list at all, unlike the other two formulas.
TEST_F(FormulaTest, Formula3ScoresSingleWords) {
  CShingleSet p1 = Learned({"a", "b"}), d1;
  BuildShinglesFromText("a b", d1, 1);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(Formula3(d1, p1, none_));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "values: \t10000\t0\nString:\n a b\n");
}

// Eleven words of 30 bytes give the ten pairs of a full window and a text too long to be shown
// whole.
TEST_F(FormulaTest, HitReportShowsABoundedExcerpt) {
  std::vector<std::string> words, pairs;
  std::string text;
  for (int i = 0; i < 11; ++i) {
    words.push_back(std::string(30, static_cast<char>('a' + i)));
    text += words.back() + " ";
    if (i > 0) pairs.push_back(words[i - 1] + " " + words[i]);
  }
  CShingleSet p1 = Learned(words), p2 = Learned(pairs);
  const Decision d = Decide(1, text, p1, none_, p2, none_);
  EXPECT_TRUE(d.result);
  // 8 is the length of the marker with its line feed, so at points to the first byte of the
  // excerpt.
  const size_t at = d.out.find("string:\n") + 8;
  const std::string line = d.out.substr(at, d.out.find('\n', at) - at);
  EXPECT_EQ(line, Excerpt(line.substr(0, kExcerptBytes)) + "...");
  EXPECT_LE(line.size(), kExcerptBytes + 3);
}

}  // namespace
}  // namespace shingles
