#include "clusterizer/ngram.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "clusterizer/clusterizator.h"

namespace clusterizer {
namespace {

std::string Codes(const std::vector<uint32_t>& codes) {
  std::string out;
  for (uint32_t code : codes) {
    std::string gram = NgramDecode(code);
    while (!gram.empty() && gram.back() == '\0') gram.pop_back();
    out += (out.empty() ? "" : " ") + gram;
  }
  return out;
}

TEST(NgramTest, Codes) {
  EXPECT_EQ(NgramEncode("ABC"), 0x41424300u);
  EXPECT_EQ(NgramEncode("AB"), 0x41420000u);
  EXPECT_EQ(NgramEncode("ABCD"), NgramEncode("ABCX"));
  EXPECT_EQ(NgramEncode(""), 0u);
  EXPECT_EQ(NgramEncode("\xFF\xC0\x01"), 0xFFC00100u);  // bytes taken unsigned
  EXPECT_EQ(NgramDecode(0x41424300u), std::string("ABC"));
  EXPECT_EQ(NgramDecode(0x41000000u), std::string("A\0\0", 3));
}

TEST(NgramTest, StartsAndOffsets) {
  struct Case {
    const char* text;
    int n, offset;
    const char* expected;
  } cases[] = {
      {"ABCD", 3, 0, "ABC BCD"},
      {"ABCDE", 3, 1, "ACE"},
      {"ABCDEF", 3, 1, "ACE BDF"},
      {"AB", 3, 0, ""},  // exactly (N - 1) × (Offset + 1) bytes
      {"ABCD", 3, 1, ""},
      {"ABC", 1, 0, "A B C"},
      {"ABCDE", 5, 0, "ABC"},  // only three bytes reach the code
      {"ABCD", 0, 0, ""},      // N below 1: nothing
      {"ABCD", -3, 0, ""},
      {"ABCD", 3, -5, "ABC BCD"},            // negative offset counts as 0
      {"ABCD", 2147483647, 2147483647, ""},  // no overflow of the span
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + std::string(" N=") + std::to_string(c.n) +
                 " Offset=" + std::to_string(c.offset));
    EXPECT_EQ(Codes(getNgrams(c.text, c.n, c.offset)), c.expected);
  }
}

TEST(NgramTest, UpperCaseUsesTheSystemTable) {
  std::string text = "abc \xE0\xFF\xB8 \xB3 1";  // а я ё, і stays
  toupper(text);
  EXPECT_EQ(text, "ABC \xC0\xDF\xA8 \xB3 1");
}

// The per-text table LoadNgramFromString hands to the brick, as "gram=weight".
class FragmentsTest : public ::testing::Test {
 protected:
  std::string Load(const std::string& text, bool advanced) {
    CBrick brick(false, true);
    c_.LoadNgramFromString(brick, text, 0, advanced, "L");
    std::ostringstream out;
    for (const auto& [code, weight] : brick.bricks.at("L")->table.at(0)) {
      std::string gram = NgramDecode(code);
      while (!gram.empty() && gram.back() == '\0') gram.pop_back();
      out << (out.tellp() > 0 ? " " : "") << gram << "=" << weight;
    }
    return out.str();
  }
  CClusterizator c_;
};

TEST_F(FragmentsTest, PlainTextCountsOccurrences) {
  c_.settings.N = 1;
  EXPECT_EQ(Load("abab a", false), " =1 A=3 B=2");
}

TEST_F(FragmentsTest, WeightedFragments) {
  c_.settings.N = 1;
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"no brackets", " =1 A=1 B=1 C=1 E=1 K=1 N=1 O=1 R=1 S=1 T=1"},
      {"(X) 2", "X=2"},
      {"(X) 2.5 y", "X=2.5 Y=1"},
      {"(X) 2,5", "X=2"},  // atof stops at the comma
      {"(X)", ""},         // no weight at the end: dropped, nothing read past the end
      {"(X) ", ""},
      {"a(X", "A=1"},  // unclosed "(": the rest is dropped
      {"a(", "A=1"},
      {"()b", ")=1 B=1"},  // empty brackets: ")" opens the next plain run
      {"(X) w", "X=0"},    // not a number: weight 0, n-gram kept
      {"(X) 2(Y) 3", "X=2 Y=3"},
      {"(X) inf", "X=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Load(c.text, true), c.expected);
  }
}

TEST_F(FragmentsTest, StopSymbolsSplitOrVanish) {
  c_.settings.N = 2;
  c_.stopSymbols = {","};
  EXPECT_EQ(Load("A,B", false), "");
  EXPECT_EQ(Load("AB,CD,EF", false), "AB=1 CD=1 EF=1");
  c_.settings.IgnoreStopSymbols = true;
  EXPECT_EQ(Load("A,B", false), "AB=1");
  c_.stopSymbols = {"<>"};
  // Deleting one occurrence may join a new one: "<<>>" vanishes whole.
  EXPECT_EQ(Load("A<<>>B", false), "AB=1");
}

TEST_F(FragmentsTest, StopWordsSplitInsideWords) {
  c_.settings.N = 1;
  c_.stopWords = {"OR"};
  EXPECT_EQ(Load("word", false), "D=1 W=1");
  EXPECT_EQ(Load("orbit", false), "B=1 I=1 T=1");
}

TEST_F(FragmentsTest, StopWordsFoundAfterStopSymbolsAreDeleted) {
  c_.settings.N = 1;
  c_.settings.IgnoreStopSymbols = true;
  c_.stopSymbols = {","};
  // "Q,R" only becomes the stop word "QR" once the comma is deleted; "Z" is
  // a one-byte word; "XY" occurs nowhere.
  c_.stopWords = {"QR", "XY", "Z"};
  EXPECT_EQ(Load("aq,rbzc", false), "A=1 B=1 C=1");
  c_.stopWords.insert("B");  // a changed set is indexed anew
  EXPECT_EQ(Load("aq,rbzc", false), "A=1 C=1");
}

TEST_F(FragmentsTest, QueryNgramsAreLeftOut) {
  c_.queryNgrams = {NgramEncode("BCD")};
  EXPECT_EQ(Load("abcde", false), "ABC=1 CDE=1");
}

TEST(BuildBrickTest, QueryOfOneRequestDoesNotFilterTheNext) {
  CClusterizator c;
  const std::string first =
      "<query>abc</query><doc><doc_id>1</doc_id><date></date><rank></rank><fulltext></fulltext>"
      "<region></region><type></type><type_ext></type_ext><beg_end_date></beg_end_date>"
      "<source></source><title></title><text>abcd</text></doc>";
  testing::internal::CaptureStdout();
  uint32_t length = 0;
  c.BuildFirstClustersDirect(&length, first.data(), static_cast<uint32_t>(first.size()));
  EXPECT_EQ(c.queryNgrams, (std::set<uint32_t>{NgramEncode("ABC")}));
  const std::string second = first.substr(first.find("<doc>"));
  c.BuildFirstClustersDirect(&length, second.data(), static_cast<uint32_t>(second.size()));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(c.queryNgrams.empty());
}

}  // namespace
}  // namespace clusterizer
