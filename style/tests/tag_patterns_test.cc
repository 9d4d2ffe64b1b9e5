/*
 * Checks the removal of markup, the reading of pattern files, and the counting of pattern hits
 * that become features and header lines. Patterns writes a file and loads it, Match runs
 * processTxt on a text with that list, and the tests compare the features, header and stderr it
 * returns. StripMarkup is held against the plain Boost expressions on hand-made, random and real
 * pages, so both must change together.
 */
#include "style/tag_patterns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"

namespace style {
namespace {

using core::Cp;
using core::testing::ReadFile;
using core::testing::TempDir;

// The three replacements as the expressions define them, for cross-checks.
std::string StripByRegex(const std::string& text) {
  std::string out = text;
  // Order matters: script and style elements go first, because the last expression would take
  // their tags alone and leave the content standing.
  for (const char* e :
       {"(<script[^>]*>.*</script[^>]*>)", "(<style[^>]*>.*</style[^>]*>)", "(<[^>]*>)"})
    out = boost::regex_replace(out, boost::regex(e, boost::regex::perl), " ");
  return out;
}

std::vector<CTagPattern> Patterns(const std::string& file) {
  TempDir dir;
  std::vector<CTagPattern> patterns;
  EXPECT_TRUE(LoadPatterns(dir.Write("patterns.txt", file), patterns));
  return patterns;
}

struct Outcome {
  FeatureMap features;
  std::string header;
  std::string err;
};

Outcome Match(const std::string& text, const std::vector<CTagPattern>& patterns,
              uint32_t maxLength = 0) {
  Outcome o;
  // The seeded feature holds index 1, so tag features are numbered from 2. A maxLength of 0 sets
  // no limit.
  o.features = {{"average_words_in_sent", {1, 0.0f}}};
  ::testing::internal::CaptureStderr();
  processTxt(text, maxLength, patterns, o.features, o.header);
  o.err = ::testing::internal::GetCapturedStderr();
  return o;
}

// The script and style expressions are greedy and case-sensitive: everything from the first
// opening tag to the last closing one goes, with the text between two scripts. An unclosed script
// loses its tag alone, so "a<script>1</script>b<script>2" becomes "a b<script>2" and then "a b 2".
// A "<" inside a tag does not start a new one.
TEST(StripMarkup, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<b>c", "a c"},
      {"a<script x>1</script>b<script>2</script >c", "a c"},
      {"a<script>1</script>b<script>2", "a b 2"},
      {"a<script>never closed", "a never closed"},
      {"<style>x</style><p>t</p>", "  t "},
      {"a < b", "a < b"},
      {"a <b <c> d", "a   d"},
      {"x</script>y<script>", "x y "},
      {"<SCRIPT>kept</SCRIPT>", " kept "},
      {"a<script>\n1\n</script\n>b", "a b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(StripMarkup(c.in), c.out);
    EXPECT_EQ(StripByRegex(c.in), c.out);
  }
}

TEST(StripMarkup, AgreesWithTheExpressionsOnRandomAndRealPages) {
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"<", ">",  "/",        "script",  "style",   "a",
                                           " ", "\n", "</script", "<script", "</style", "<style"};
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    const int n = static_cast<int>(rng() % 12);
    for (int j = 0; j < n; ++j) text += pieces[rng() % pieces.size()];
    SCOPED_TRACE(text);
    ASSERT_EQ(StripMarkup(text), StripByRegex(text));
  }
  const std::string sample = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/";
  for (const char* page : {"debian-faq/basic-defs.ru.html", "developers-reference/scope.html",
                           "maint-guide/upload.ru.html"}) {
    SCOPED_TRACE(page);
    const std::string html = ReadFile(sample + page);
    ASSERT_FALSE(html.empty());
    EXPECT_EQ(StripMarkup(html), StripByRegex(html));
  }
}

TEST(TagPatterns, CountsLevelsAndLines) {
  const auto patterns = Patterns(
      "alpha 60 one\n"
      "alpha 50 two\n"
      "zero 10 absent\n"
      "beta 450 end\n");
  const Outcome o = Match("one <b>two</b> ... end", patterns);
  // The weights of a name add up over its hits: alpha has 60 + 50 = 110, which is level 2, and
  // beta's 450 is level 5. The last line puts the higher level first, and a name without hits
  // appears in no header line.
  EXPECT_EQ(o.header,
            "QSTB_REG_TAG_1         = alpha\n"
            "QSTB_REG_TAG_SUM_1     = 2\n"
            "QSTB_REG_TAG_2         = beta\n"
            "QSTB_REG_TAG_SUM_2     = 5\n"
            "QSTB_REG_TAG_STR       = beta,5;alpha,2;\n");
  // Stripped text "one  two  ... end" (17 bytes): beta's hit at 14 lies 3
  // bytes from the end; alpha's last hit ("two" at 5) 12.
  EXPECT_EQ(o.features.at("alpha"), (std::pair<int32_t, float>(2, 2.0f)));
  // The feature value is the number of hits, whatever their weight; "zero" had none and still gets
  // a feature.
  EXPECT_EQ(o.features.at("beta"), (std::pair<int32_t, float>(3, 1.0f)));
  EXPECT_EQ(o.features.at("zero"), (std::pair<int32_t, float>(4, 0.0f)));
  EXPECT_EQ(o.err, "");
}

// The level is the weight divided by 100, cut toward zero, plus 1: -99 gives 0 + 1 = 1 and -150
// gives -1 + 1 = 0. Rounding down instead would turn -99 into level 0.
TEST(TagPatterns, Levels) {
  struct Case {
    int weight;
    const char* level;
  } cases[] = {{0, "1"}, {99, "1"}, {-99, "1"}, {100, "2"}, {199, "2"}, {450, "5"}, {-150, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    const Outcome o = Match("x", Patterns("n " + std::to_string(c.weight) + " x\n"));
    EXPECT_EQ(o.header, std::string("QSTB_REG_TAG_1         = n\nQSTB_REG_TAG_SUM_1     = ") +
                            c.level + "\nQSTB_REG_TAG_STR       = n," + c.level + ";\n");
  }
}

TEST(TagPatterns, TenNamesShiftTheEqualsSign) {
  std::string file;
  for (int i = 0; i < 10; ++i) file += "n" + std::to_string(i) + " 1 x\n";
  const Outcome o = Match("x", Patterns(file));
  EXPECT_NE(o.header.find("QSTB_REG_TAG_10         = n9\nQSTB_REG_TAG_SUM_10     = 1\n"),
            std::string::npos);
}

TEST(TagPatterns, EmptyFileLimitAndEmptyMatches) {
  const Outcome none = Match("text", {});
  EXPECT_EQ(none.header, "QSTB_REG_TAG_STR       = \n");

  const auto patterns = Patterns("tail 1 b\n");
  // The text is cut before the search, so the second half with every "b" is gone; a text of
  // exactly the limit passes without a warning.
  const Outcome cut = Match(std::string(1000, 'a') + std::string(1000, 'b'), patterns, 1000);
  EXPECT_EQ(cut.err, "Warning; file resized from 2000 to max-text-length=1000\n");
  EXPECT_EQ(cut.features.at("tail").second, 0.0f);
  EXPECT_EQ(Match(std::string(1000, 'b'), patterns, 1000).err, "");

  // An expression that matches the empty text still ends its search.
  const Outcome empty = Match("abc", Patterns("e 1 x*\nstart 1 ^\\w\n"));
  EXPECT_EQ(empty.features.at("e").second, 4.0f);  // before a, b, c and at the end
  // Each search starts its own text: ^ matches at every restart.
  EXPECT_EQ(empty.features.at("start").second, 3.0f);
}

TEST(TagPatterns, WindowsCodePageClassesWithoutTheProcessLocale) {
  const auto patterns = Patterns(
      "word 1 \\w+\n"
      "upper 1 [[:upper:]]\\w*\n"
      "nocase 1 (?i)\xEF\xF0\xE8\xE2\xE5\xF2\n");  // привет
  // Ё and ё lie outside the contiguous А-я range of the code page, so they show whether its
  // letters are classified one by one.
  const Outcome o = Match(Cp("Ёжик и ПРИВЕТ, ёлка"), patterns);
  EXPECT_EQ(o.features.at("word").second, 4.0f);
  EXPECT_EQ(o.features.at("upper").second, 2.0f);
  EXPECT_EQ(o.features.at("nocase").second, 1.0f);

  // Quotes and dashes of the code page are punctuation, never word bytes.
  const auto marks = Patterns("word 1 \\w+\npunct 1 [[:punct:]]\n");
  const Outcome q = Match(Cp("«слово» — тире"), marks);
  EXPECT_EQ(q.features.at("word").second, 2.0f);
  EXPECT_EQ(q.features.at("punct").second, 3.0f);
}

TEST(TagPatterns, BadPatternFiles) {
  TempDir dir;
  std::vector<CTagPattern> patterns;
  EXPECT_THROW(LoadPatterns(dir.Write("bad.txt", "ok 1 a\nbroken 1 (unclosed\n"), patterns),
               boost::regex_error);

  struct Case {
    const char* name;
    const char* file;
    size_t loaded;
  } cases[] = {
      {"fraction", "a 1 x\nb 1.5 y\nc 1 z\n", 1},
      {"word", "a 1 x\nb many y\n", 1},
      {"name only", "a 1 x\nb", 1},
  };
  // Loading stops at the first line that does not parse and keeps what came before: "fraction"
  // ends with one pattern although its third line is good. A last line with a name alone ends the
  // list silently.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CTagPattern> list;
    ::testing::internal::CaptureStderr();
    LoadPatterns(dir.Write(c.name, c.file), list);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(list.size(), c.loaded);
    EXPECT_EQ(err.empty(), std::string(c.name) == "name only") << err;
  }
  std::vector<CTagPattern> none;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadPatterns(dir / "missing.txt", none));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error opening file: " + (dir / "missing.txt") + "\n");
}

TEST(TagPatterns, ComplexityLimitIsReportedPerPattern) {
  // Nested stars over 40 letters without a "b" backtrack until Boost gives up; that must cost this
  // pattern alone, and the next one still finds its 40 hits.
  const auto patterns = Patterns("slow 1 (a*)*b\nfine 1 a\n");
  const Outcome o = Match(std::string(40, 'a'), patterns);
  EXPECT_NE(o.err.find("Error occured processing regex:\n(a*)*b\n"), std::string::npos) << o.err;
  EXPECT_EQ(o.features.at("fine").second, 40.0f);
}

TEST(TagPatterns, ShippedPatternsCompile) {
  std::vector<CTagPattern> patterns;
  ASSERT_TRUE(LoadPatterns(std::string(VOSTREL_SOURCE_DIR) + "/style/data/patterns.txt", patterns));
  // Loading can stop early at a bad line, so the count is checked along with the return value.
  EXPECT_GE(patterns.size(), 10u);
}

}  // namespace
}  // namespace style
