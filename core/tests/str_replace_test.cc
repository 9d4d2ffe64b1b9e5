/*
 * Runs string search, replacement and XML escaping routines over tables of inputs and expected
 * results. Cp turns the Russian literals into single-byte CP1251 text, and AnsiToUtf8 turns them
 * back for the trace of a failing case. Replacement is checked in two ways: by fixed results for
 * the match rules, and against a slow reference loop under four flag sets.
 */
#include "core/str_replace.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp1251.h"

namespace core {
namespace {

// The search resumes behind a match: in "aaa" the pattern "aa" is taken at 0, and the last "a" is
// copied, which gives "ba". An empty pattern matches nothing and leaves the text as it is.
TEST(StringReplaceNTest, FlagsAndMatchRules) {
  struct Case {
    std::string s, old_p, new_p;
    TReplaceFlags flags;
    std::string want;
  } cases[] = {
      {"aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase, "a-b-c"},
      {"aXbxc", "x", "-", rfIgnoreCase, "a-bxc"},
      {"aXbxc", "x", "-", rfReplaceAll, "aXb-c"},
      {"aaaa", "aa", "b", rfReplaceAll, "bb"},  // matches never overlap
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"ab", "abc", "x", rfReplaceAll, "ab"},  // pattern longer than the text
      {"ab", "", "x", rfReplaceAll, "ab"},
      {"", "a", "x", rfReplaceAll, ""},
      {"abcabc", "abc", "", rfReplaceAll, ""},
      {"abc", "c", "xyz", rfReplaceAll, "abxyz"},  // match at the very end
      {"abc", "q", "xyz", rfReplaceAll, "abc"},
      // Russian text: case folding knows Cyrillic and Ё/ё, the copied bytes
      // keep their case, the new text is written as given.
      {Cp("Ёлка и ёлка, ЁЛКА"), Cp("ёлка"), Cp("сосна"), rfReplaceAll | rfIgnoreCase,
       Cp("сосна и сосна, сосна")},
      {Cp("Ёлка и ёлка"), Cp("ёлка"), Cp("ель"), rfReplaceAll, Cp("Ёлка и ель")},
      {Cp("Дом. Дом."), Cp("дом"), Cp("кот"), rfIgnoreCase, Cp("кот. Дом.")},
      {Cp("ПРИВЕТ мир"), Cp("привет"), "hi", rfReplaceAll | rfIgnoreCase, Cp("hi мир")},
      // The Ukrainian і (0xB3) has no case pair here: І (0xB2) does not match.
      {"\xB2\xB3", "\xB3", "x", rfReplaceAll | rfIgnoreCase, "\xB2x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.s) + " / " + AnsiToUtf8(c.old_p));
    EXPECT_EQ(c.want, StringReplaceN(c.s, c.old_p, c.new_p, c.flags));
  }
}

TEST(StringReplaceNTest, InputIsNeverModified) {
  const std::string input = Cp("мама мыла раму");
  std::string s = input;
  std::string same_len = StringReplaceN(s, Cp("ма"), Cp("па"), rfReplaceAll);
  EXPECT_EQ(Cp("папа мыла раму"), same_len);
  EXPECT_EQ(input, s);
  std::string other_len = StringReplaceN(s, Cp("а"), "", rfReplaceAll);
  EXPECT_EQ(Cp("мм мыл рму"), other_len);
  EXPECT_EQ(input, s);
}

TEST(StringReplaceNTest, AgreesWithNaiveReplacementOnRussianText) {
  // A naive reference over the upper-cased copy, as the routine is defined.
  auto naive = [](const std::string& s, const std::string& o, const std::string& n, bool all,
                  bool ic) {
    // Matches are looked up in the upper-cased copy but output is taken from s at the same index,
    // so both must have the same length.
    const std::string hs = ic ? AnsiUpperCaseN(s) : s;
    const std::string ho = ic ? AnsiUpperCaseN(o) : o;
    std::string out;
    size_t i = 0;
    bool done = false;
    while (i < s.size()) {
      if (!done && hs.compare(i, ho.size(), ho) == 0 && i + ho.size() <= s.size()) {
        out += n;
        i += ho.size();
        // Without the all flag the first hit ends the matching, and the rest of the text is copied
        // byte by byte.
        if (!all) done = true;
      } else {
        out += s[i++];
      }
    }
    return out;
  };
  const std::string text =
      Cp("Съешь же ещё этих мягких французских булок, да выпей же чаю. "
         "СЪЕШЬ ЖЕ ЕЩЁ! съешь же ещё.");
  // No pattern may be empty: with all set, the reference loop would add zero to i and never end.
  const std::string patterns[] = {Cp("же"), Cp("ЕЩЁ"), Cp("ъ"), Cp(". "), "e", Cp("съешь же")};
  for (const std::string& p : patterns) {
    for (int f = 0; f < 4; ++f) {
      SCOPED_TRACE(AnsiToUtf8(p) + " flags " + std::to_string(f));
      // f runs through the four flag sets: 1 is rfReplaceAll, 2 is rfIgnoreCase, 3 is both.
      const bool all = f & 1, ic = f & 2;
      auto flags = static_cast<TReplaceFlags>(f);
      EXPECT_EQ(naive(text, p, Cp("<*>"), all, ic), StringReplaceN(text, p, Cp("<*>"), flags));
      EXPECT_EQ(naive(text, p, "", all, ic), StringReplaceN(text, p, "", flags));
      EXPECT_EQ(naive(text, p, std::string(p.size(), '#'), all, ic),
                StringReplaceN(text, p, std::string(p.size(), '#'), flags));
    }
  }
}

// Decoded output is not read again: "&amp;amp;" gives "&" for its first five characters, and the
// remaining "amp;" is copied as plain text. A name without its semicolon also stays as it is.
TEST(ReplaceXMLStrBackFastTest, DecodesTheFiveEntitiesOnce) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"&lt;a&gt;", "<a>"},
      {"&amp;amp;", "&amp;"},  // no second decoding
      {"&amp;lt;", "&lt;"},
      {"x&lt", "x&lt"},            // no semicolon at the end
      {"&LT;&Amp;", "&LT;&Amp;"},  // names are case-sensitive
      {"&quot;&apos;", "\"'"},
      {"&#60;&nbsp;", "&#60;&nbsp;"},  // no numeric or other references
      {"&", "&"},
      {"&&lt;", "&<"},
      {"&amp", "&amp"},
      {"&quot", "&quot"},
      {"", ""},
      {Cp("Рога &amp; копыта &lt;ООО&gt;"), Cp("Рога & копыта <ООО>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.in));
    EXPECT_EQ(c.want, ReplaceXMLStrBackFast(c.in));
  }
}

TEST(StrPosNTest, RangeEdges) {
  // The length is given because the literal holds a zero byte, at which the constructor would
  // otherwise stop after 5 of the 8 characters.
  const std::string text = std::string("abcab\0cd", 8);
  const char* b = text.data();
  struct Case {
    const char* name;
    size_t begin, end;
    const char* sub;
    long want;  // offset from b, -1 for none
  } cases[] = {
      {"first match", 0, 8, "ab", 0},
      {"from inside", 1, 8, "ab", 3},
      {"match ends just before the end", 0, 5, "cab", 2},
      {"match would need the end byte", 0, 4, "cab", -1},
      {"range shorter than the pattern", 0, 2, "abc", -1},
      {"behind a zero byte", 0, 8, "cd", 6},
      {"one byte", 0, 8, "d", 7},
      {"absent", 0, 8, "zz", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The end is exclusive: "cab" covers offsets 2 to 4, so an end of 5 finds it and an end of 4
    // does not.
    const char* r = StrPosN(b + c.begin, c.sub, b + c.end);
    EXPECT_EQ(r == nullptr ? -1 : r - b, c.want);
  }
}

// Positions count from 1, so that 0 can mean not found: "cd" starts at offset 2 of "abcd" and
// gives 3.
TEST(PosNTest, Cases) {
  EXPECT_EQ(PosN("cd", "abcd"), 3);
  EXPECT_EQ(PosN("cd", "abc"), 0);
  EXPECT_EQ(PosN("cd", ""), 0);
  EXPECT_EQ(PosN("a", "a"), 1);
  EXPECT_EQ(PosN("cd", std::string("ab\0cd", 5)), 0);  // not behind a zero byte
}

// The apostrophe is left alone unless the second argument is true.
TEST(EscapeXmlAttributeTest, MarkupCharacters) {
  EXPECT_EQ(EscapeXmlAttribute("a&b<c>\"d'e"), "a&amp;b&lt;c&gt;&quot;d'e");
  EXPECT_EQ(EscapeXmlAttribute(""), "");
  EXPECT_EQ(EscapeXmlAttribute("\xC0\xFF"), "\xC0\xFF");  // CP1251 bytes pass
  EXPECT_EQ(EscapeXmlAttribute("a'b\"", true), "a&apos;b&quot;");
}

}  // namespace
// The end mark is looked for behind the first start mark, and the nearest one counts: "[[x]]"
// gives "[x". An empty result means either that nothing lies between the marks or that one is
// missing.
TEST(StrBetweenTest, Cases) {
  struct Case {
    const char* s;
    const char* start;
    const char* end;
    const char* want;
  } cases[] = {
      {"a<b>c</b>d", "<b>", "</b>", "c"},
      {"<b></b>", "<b>", "</b>", ""},
      {"x<b>first</b><b>second</b>", "<b>", "</b>", "first"},
      {"</b>a<b>c", "<b>", "</b>", ""},  // the end mark must follow the start
      {"no marks", "<b>", "</b>", ""},
      {"[[x]]", "[", "]", "[x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(StrBetween(c.s, c.start, c.end), c.want);
  }
}

}  // namespace core
