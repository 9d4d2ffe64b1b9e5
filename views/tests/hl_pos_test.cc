// Highlight spans: the element layout over overlapping spans, line breaks,
// fragments, word-end stretching and the mapping through a shift table.
#include "views/hl_pos.h"

#include <gtest/gtest.h>

#include "index/doc_data_fields.h"
#include "index/doc_data_format.h"

namespace views {
namespace {

// Goes through the encoded form, so the tests read positions the way the index stores them. Entry
// i of s is the character position at which word i + 1 begins.
std::unique_ptr<idx::TDocShifts> Shifts(const std::vector<int32_t>& s) {
  return std::make_unique<idx::TDocShifts>(idx::EncodeShifts(s));
}

// With no spans appended, CR LF stays, markup stays and no line end is added at the tail. The
// second call shows that a fragment range and word-end stretching do not change that.
TEST(HLPos, NoSpansGivesTheInputByteForByte) {
  THLPos h;
  EXPECT_EQ("a\r\nb<c>", h.Highlight("a\r\nb<c>", 1, THLPos::kWholeText, false));
  EXPECT_EQ("a\r\nb<c>", h.Highlight("a\r\nb<c>", 5, 9, true));
}

TEST(HLPos, ElementLayout) {
  struct Case {
    const char* name;
    // Begin, end, title, class and id. Positions count from 1 and the end is included: {3, 5} over
    // "abcdefg" wraps "cde".
    std::vector<std::tuple<int, int, std::string, std::string, std::string>> spans;
    std::string text;
    std::string want;
  } cases[] = {
      {"one span",
       {{3, 5, "t", "x", ""}},
       "abcdefg",
       "ab<span class=\"spn x\"  title=\"t\">cde</span>fg\n"},
      {"overlap cut, never nested",
       {{1, 10, "A", "a", ""}, {5, 7, "B", "b", ""}},
       "0123456789",
       "<span class=\"spn a\"  title=\"A\">0123</span><span class=\"spn b a\"  "
       "title=\"A&#13;&#10;B\">456</span><span class=\"spn a\"  title=\"A\">789</span>\n"},
      {"same class in two cases once",
       {{1, 2, "", "Xy", ""}, {1, 2, "", "xY", ""}},
       "ab",
       "<span class=\"spn Xy\"  title=\"&#13;&#10;\">ab</span>\n"},
      {"id of the last covering span",
       {{1, 2, "", "c", "i1"}, {1, 2, "", "c", "i2"}},
       "ab",
       "<span class=\"spn c\" id=\"i2\"  title=\"&#13;&#10;\">ab</span>\n"},
      {"CR LF becomes a line end",
       {{1, 1, "", "c", ""}},
       "a\r\nb",
       "<span class=\"spn c\"  title=\"\">a</span>\nb\n"},
      {"CR LF kept where a span ends at the CR",
       {{1, 2, "", "c", ""}},
       "a\r\nb",
       "<span class=\"spn c\"  title=\"\">a\r</span>\nb\n"},
      {"CR LF kept where a span begins after the CR",
       {{3, 3, "", "c", ""}},
       "a\r\nb",
       "a\r<span class=\"spn c\"  title=\"\">\n</span>b\n"},
      {"quotes and markup of titles and classes escaped",
       {{1, 1, "say \"<x>\"", "c\"<", ""}},
       "a",
       "<span class=\"spn c&quot;&lt;\"  title=\"say &quot;&lt;x&gt;&quot;\">a</span>\n"},
  };
  // Overlapping spans are cut at each boundary: {1, 10} with {5, 7} gives pieces 1-4, 5-7 and
  // 8-10. The middle piece names the later span's class first, but the earlier span's title first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THLPos h;
    for (const auto& [b, e, t, cls, id] : c.spans) h.Append(b, e, t, cls, false, false, id);
    EXPECT_EQ(c.want, h.Highlight(c.text, 1, THLPos::kWholeText, false));
  }
}

TEST(HLPos, TextMarkupEscapedButEntitiesKept) {
  THLPos h;
  h.SetReplaceHtmlSym(true);
  h.Append(1, 1, "", "", false, false);
  EXPECT_EQ("<span class=\"spn\"  title=\"\">&lt;</span>b&gt;&nbsp;\n",
            h.Highlight("<b>&nbsp;", 1, THLPos::kWholeText, false));
}

TEST(HLPos, FragmentDropsSpansReachingOutsideAndStretchesToWordEnd) {
  const std::string text = "one two three";
  {
    THLPos h;
    h.Append(1, 5, "", "a", false, false);   // begins before the fragment
    h.Append(5, 5, "", "b", false, false);   // "t" of "two": stretched to "two"
    h.Append(9, 10, "", "c", false, false);  // ends after the fragment
    // The fragment "two " holds characters 5 to 8, while spans keep their whole-text positions.
    // Span b at 5 grows to 7, the end of the word; the other two are dropped whole, not clipped.
    EXPECT_EQ("<span class=\"spn b\"  title=\"\">two</span> \n",
              h.Highlight(text.substr(4, 4), 5, 8, true));
  }
  {
    THLPos h;
    h.Append(20, 21, "", "a", false, false);
    // No element appears, yet CR LF becomes a line end and one is added at the tail: a span out of
    // range is enough to leave the untouched path.
    EXPECT_EQ("a\nb\n", h.Highlight("a\r\nb", 1, 4, false));
  }
  {
    // Ending on a blank: one character earlier.
    THLPos h;
    h.Append(1, 4, "", "a", false, false);
    EXPECT_EQ("<span class=\"spn a\"  title=\"\">one</span> two three\n",
              h.Highlight(text, 1, THLPos::kWholeText, true));
  }
}

TEST(HLPos, WordPositionsThroughTheShiftTable) {
  THLPos h;
  EXPECT_EQ(-1, h.GetShift(1));
  EXPECT_EQ(-1, h.GetMaxShift());
  auto ds = Shifts({1, 5, 9});
  h.SetShifts(*ds);
  EXPECT_EQ(5, h.GetShift(2));
  EXPECT_EQ(-1, h.GetShift(4));
  EXPECT_EQ(9, h.GetMaxShift());
  h.Append(2, 4, "", "x", true, false);  // word 4 has no shift: not added
  EXPECT_EQ(0, h.Count());
  h.Append(1, 1, "", "x", true, true);  // end 1 - 2 < 0: not added
  EXPECT_EQ(0, h.Count());
  // The fifth argument makes the positions word numbers; the sixth puts the end two characters
  // before the end word. Word 3 begins at 9, so the end is 7, the last letter of "two".
  h.Append(1, 3, "", "x", true, true);  // ends two before word 3
  h.Append(2, 2, "", "y", true, false);
  ASSERT_EQ(2, h.Count());
  EXPECT_EQ(7, h.EPos[0]);
  EXPECT_EQ(
      "<span class=\"spn x\"  title=\"\">one </span><span class=\"spn y x\"  "
      "title=\"&#13;&#10;\">two</span> three\n",
      h.Highlight("one two three", 1, THLPos::kWholeText, true));
}

TEST(HLPos, WordCharsOverAllBytes) {
  int n = 0;
  for (int c = 0; c < 256; ++c) n += IsHLWordChar(static_cast<unsigned char>(c)) ? 1 : 0;
  // The sum is 129. A total alone would miss one byte swapped for another, so two values are also
  // checked by themselves.
  EXPECT_EQ(1 + 10 + 52 + 2 + 64, n);
  EXPECT_TRUE(IsHLWordChar(0xA8));
  EXPECT_FALSE(IsHLWordChar(0xBF));
}

}  // namespace
}  // namespace views
