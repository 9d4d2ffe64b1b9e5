/*
 * Checks the text scanning helpers, mostly through tables whose rows pair an input with its exact
 * result. Highlighting goes through a small holder that collects the parallel lists and joins the
 * produced lines into one string; the other tests call the helpers directly. Russian text is
 * converted to CP1251 first, so one letter is one byte in positions and comparisons, and it is
 * turned back to UTF-8 only for failure traces. The tests share no state and can run in any order.
 */
#include "index/text/text_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/string_list.h"

namespace idx {
namespace {

using core::AnsiToUtf8;
using core::Cp;

// Entry i of each list describes highlight i. Every addition fills all five, an empty id included,
// so that the indexes stay aligned.
struct Highlights {
  std::vector<int32_t> b, e;
  core::TStringList cls, titles, ids;
  void Add(int32_t from, int32_t to, const std::string& c, const std::string& t,
           const std::string& id = "") {
    b.push_back(from);
    e.push_back(to);
    cls.Add(c);
    titles.Add(t);
    ids.Add(id);
  }
  std::string Html(std::string_view s, bool replace, bool with_ids = false) const {
    core::TStringList out;
    CreateHLSpanHTMLPart(s, "spn", out, b, e, cls, titles, with_ids ? &ids : nullptr, replace);
    std::string r;
    // The mark follows each line, so line breaks show up in the expected strings and an empty line
    // still appears as a lone bar.
    for (int i = 0; i < out.Count(); ++i) r += out[i] + "|";
    return r;
  }
};

// Positions count from 1 and include both ends: 1 to 5 is abcde and 3 to 8 is cdefgh. The text is
// cut wherever a highlight starts or ends, giving 1-2, 3-5 and 6-8, and the shared piece gets one
// span with both classes, the later first, and both titles in order.
TEST(TextScanTest, HighlightSpansNeverNest) {
  Highlights h;
  h.Add(1, 5, "a", "A");
  h.Add(3, 8, "b", "B");
  EXPECT_EQ(
      "<span class=\"spn a\"  title=\"A\">ab</span>"
      "<span class=\"spn b a\"  title=\"A&#13;&#10;B\">cde</span>"
      "<span class=\"spn b\"  title=\"B\">fgh</span>ij|",
      h.Html("abcdefghij", false));
}

TEST(TextScanTest, HighlightLineBreaksAndEscaping) {
  struct Case {
    std::string text;
    // CR and LF each take a position: in the first row a is 1, CR 3, LF 4 and d 6. In the Russian
    // row the second line therefore starts at 7.
    int32_t b, e;
    // When set, bare angle brackets are escaped but an entity already in the text is kept, so it
    // is not escaped twice.
    bool replace;
    std::string want;
  } cases[] = {
      // A highlight ending on the CR of a CR LF pair keeps the pair.
      {"ab\r\ncd", 1, 3, false, "<span class=\"spn x\"  title=\"t\">ab\r</span>\ncd|"},
      // A highlight starting on the LF of the pair keeps it in the line too.
      {"ab\r\ncd", 4, 6, false, "ab\r<span class=\"spn x\"  title=\"t\">\ncd</span>|"},
      {"ab\r\ncd", 5, 6, false, "ab|<span class=\"spn x\"  title=\"t\">cd</span>|"},
      // A break inside a highlight splits the line; the span stays open.
      {"ab\r\ncd", 1, 6, false, "<span class=\"spn x\"  title=\"t\">ab|cd</span>|"},
      {"a\r\nb", 9, 9, false, "a|b|"},
      {"a<b>&amp;", 2, 2, false, "a<span class=\"spn x\"  title=\"t\"><</span>b>&amp;|"},
      {"a<b>&amp;", 2, 2, true, "a<span class=\"spn x\"  title=\"t\">&lt;</span>b&gt;&amp;|"},
      {Cp("Мама\r\nмыла раму"), 7, 10, true,
       Cp("Мама|<span class=\"spn x\"  title=\"t\">мыла</span> раму|")},
      {"", 1, 1, false, "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.text));
    Highlights h;
    h.Add(c.b, c.e, "x", "t");
    EXPECT_EQ(c.want, h.Html(c.text, c.replace));
  }
}

TEST(TextScanTest, HighlightAttributesAreEscaped) {
  Highlights h;
  h.Add(1, 2, "B", "x\"><script>", "id\"1");
  // A line break inside a title becomes a br tag, while separate titles are joined by the CR LF
  // character references.
  h.Add(1, 2, "a", Cp("две\r\nстроки"), "");
  h.Add(1, 2, "b", "&", "id2");
  // Classes: sorted ignoring case, duplicates dropped, written last first.
  // The id is the last covering highlight's; titles keep their order.
  EXPECT_EQ(Cp("<span class=\"spn B a\" id=\"id2\"  title=\"x&quot;&gt;&lt;script&gt;&#13;&#10;"
               "две<br />строки&#13;&#10;&amp;\">ok</span>|"),
            h.Html("ok", false, true));
  // Class, id and title land inside quoted attributes. A raw quote in one of them would end the
  // attribute and let the rest be read as markup.
  Highlights quote;
  quote.Add(1, 1, "c\" onmouseover=\"x", "t", "i'd");
  EXPECT_EQ(
      "<span class=\"spn c&quot; onmouseover=&quot;x\" id=\"i&apos;d\"  title=\"t\">o</span>k|",
      quote.Html("ok", false, true));
  // An id list shorter than the highlights, or none, gives no id.
  EXPECT_EQ("<span class=\"spn c&quot; onmouseover=&quot;x\"  title=\"t\">o</span>k|",
            quote.Html("ok", false, false));
}

TEST(TextScanTest, HighlightSurvivesBadPositions) {
  Highlights h;
  h.Add(0, 3, "z", "zero");  // never starts: positions count from 1
  h.Add(2, 1, "r", "reversed");
  h.Add(100, 200, "far", "beyond the text");
  // None of the three highlights may open a span or disturb the text: the result is the plain
  // line.
  EXPECT_EQ("abc|", h.Html("abc", true));
  // Titles missing for some highlights: only complete ones are used.
  Highlights partial;
  partial.Add(1, 1, "a", "A");
  partial.Add(2, 2, "b", "B");
  // Leaves two positions and two classes but a single title, so the second highlight is incomplete
  // and y stays plain.
  partial.titles.Delete(1);
  EXPECT_EQ("<span class=\"spn a\"  title=\"A\">x</span>y|", partial.Html("xy", false));
}

// A delimiter at either end makes an empty field, so a lone comma gives two, but an empty text
// gives none. A doubled quote inside quotes stands for one quote, text after the closing quote
// joins the same field, and an unclosed quote runs to the end.
TEST(TextScanTest, DelimTextToSL) {
  struct Case {
    std::string text;
    char delim;
    bool quote;
    std::vector<std::string> want;
  } cases[] = {
      {"\"a,b\",c", ',', true, {"a,b", "c"}},
      {"\"a,b\",c", ',', false, {"\"a", "b\"", "c"}},
      {"a,", ',', true, {"a", ""}},
      {",a", ',', true, {"", "a"}},
      {"a,,b", ',', true, {"a", "", "b"}},
      {"", ',', true, {}},
      {",", ',', true, {"", ""}},
      {" a , b ", ',', true, {" a ", " b "}},
      {"\"x\"\"y\"z,w", ',', true, {"x\"yz", "w"}},
      {"\"open,rest", ',', true, {"open,rest"}},
      {"\"q\",", ',', true, {"q", ""}},
      {Cp("Иванов\tПётр\t"), '\t', true, {Cp("Иванов"), Cp("Пётр"), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.text));
    core::TStringList sl;
    // An old entry that must be gone afterwards, since the result replaces the list's content.
    sl.Add("old");
    // Differs from every delimiter in the table, so a setting left behind by the split would show.
    sl.SetDelimiter(';');
    DelimTextToSL(c.text, sl, c.delim, c.quote, '"');
    EXPECT_EQ(';', sl.Delimiter());  // the list's own settings are kept
    EXPECT_FALSE(sl.StrictDelimiter());
    std::vector<std::string> got;
    for (int i = 0; i < sl.Count(); ++i) got.push_back(sl[i]);
    EXPECT_EQ(c.want, got);
  }
}

// The last flag picks the form: comma separated when true, one pair per line when false. Names
// match regardless of case, Russian ones too, and a missing name reads as an empty value.
TEST(TextScanTest, ParameterStrings) {
  EXPECT_EQ("80", GetStrParamValue("host=a,PORT=80", "port", true));
  EXPECT_EQ("", GetStrParamValue("host=a,PORT=80", "user", true));
  EXPECT_EQ(Cp("Ёлка"), GetStrParamValue(Cp("имя=Ёлка\nx=1\n"), Cp("ИМЯ"), false));
  // A name already present keeps its stored spelling, so setting port changes PORT=80 to PORT=81,
  // and a new name is appended as given. In the comma form a value with a blank puts the whole
  // pair in quotes; in the line form each pair ends with a line feed.
  struct Case {
    std::string str, param, val;
    bool comma;
    std::string want;
  } cases[] = {
      {"host=a,PORT=80", "port", "81", true, "host=a,PORT=81"},
      {"host=a", "port", "81", true, "host=a,port=81"},
      {"host=a", "port", "", true, "host=a,port="},
      {"name=x", "name", "two words", true, "\"name=two words\""},
      {"a=1\nb=2\n", "B", "3", false, "a=1\nb=3\n"},
      {"", "a", "", true, "a="},
      {"", "a", "1", false, "a=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.str + " / " + c.param);
    EXPECT_EQ(c.want, SetStrParamValue(c.str, c.param, c.val, c.comma));
  }
}

TEST(TextScanTest, FieldsCountsAndAttributes) {
  EXPECT_EQ("c d", GetValFromDelimStr("a\tb\tc d", "\t", 3));
  // Fields count from 1. Number 0 and numbers past the last give an empty string, and an empty
  // delimiter leaves the whole text as field 1.
  struct Case {
    std::string str, delim;
    int num;
    std::string want;
  } cases[] = {
      {"a::b::c", "::", 2, "b"}, {"a::b::c", "::", 3, "c"}, {"a::b::c", "::", 4, ""},
      {"a::b::c", "::", 0, ""},  {"abc", ";", 1, "abc"},    {"abc", ";", 2, ""},
      {"a;", ";", 2, ""},        {"abc", "", 1, "abc"},     {Cp("да;нет"), ";", 2, Cp("нет")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.str + " " + std::to_string(c.num));
    EXPECT_EQ(c.want, GetValFromDelimStr(c.str, c.delim, c.num));
  }
  // Matches do not overlap: aaaaa holds aa at 1 and 3, and the last letter is left over.
  // Overlapping matches would give 4.
  EXPECT_EQ(2, SubStrCount("aa", "aaaaa"));
  EXPECT_EQ(0, SubStrCount("", "aaa"));
  EXPECT_EQ(2, SubStrCount(Cp("ма"), Cp("мама")));
  EXPECT_EQ(3, GetSymCntInStr(Cp("ёлка, ёж, ёрш"), Cp("ё")[0]));

  // The last attribute is left unclosed on purpose: its value then runs to the end of the text.
  const std::string tag = Cp("<doc id=\"17\" xid=\"9\" name=\"Отчёт\" open=\"x");
  EXPECT_EQ("17", GetXMLParam(tag, "id"));
  EXPECT_EQ(Cp("Отчёт"), GetXMLParam(tag, "name"));
  EXPECT_EQ("x", GetXMLParam(tag, "open"));
  EXPECT_EQ("", GetXMLParam(tag, "ID"));
  EXPECT_EQ("", GetXMLParam("<a id=1>", "id"));
  // The ranged form needs nothing before the name: xid matches "id".
  const std::string_view range(tag);
  // Offset 13 is the x of xid, so the first match for the name lies inside that longer name.
  EXPECT_EQ("9", GetXMLParamValue(range.substr(13), "id"));
  // These five bytes are id="1, which cut the value 17 after its first digit.
  EXPECT_EQ("1", GetXMLParamValue(range.substr(5, 5), "id"));  // stops at the range end
  EXPECT_EQ("", GetXMLParamValue(range.substr(0, 7), "id"));   // `="` outside the range
  EXPECT_EQ("", GetXMLParamValue("", "id"));
}

// Masks ignore case, Russian letters included. In abcbc the star must give up the first bc and
// stretch to the second to reach the end. An unclosed set matches nothing, not even the same text,
// and neither does an empty mask.
TEST(TextScanTest, FileMasks) {
  struct Case {
    std::string str, mask;
    bool want;
  } cases[] = {
      {"report.txt", "*.txt", true},
      {"REPORT.TXT", "*.txt", true},
      {"report.txt", "*.doc", false},
      {"a", "?", true},
      {"", "?", false},
      {"", "*", true},
      {"abc", "a*c", true},
      {"abcbc", "a*bc", true},
      {"ab", "a*c", false},
      {"b1", "[abc]?", true},
      {"d1", "[a-c]?", false},
      {"d1", "[!a-c]?", true},
      {Cp("Ёлка"), Cp("ёл*"), true},
      {Cp("ДОКУМЕНТ_5"), Cp("док*_[0-9]"), true},
      {"a[", "a[", false},
      {"x", "", false},
      {Cp("ПРИВЕТ"), Cp("[п-р]*"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.str) + " ~ " + AnsiToUtf8(c.mask));
    EXPECT_EQ(c.want, CheckMaskStr(c.str, c.mask, false));
  }
  std::string error;
  EXPECT_FALSE(CheckMaskStr("a[", "a[", false, &error));
  EXPECT_FALSE(error.empty());
}

// With the last flag set the pattern is searched for anywhere in the text unless anchored, and an
// empty pattern matches, unlike an empty mask. An invalid one counts as no match and does not
// throw.
TEST(TextScanTest, RegularExpressions) {
  struct Case {
    std::string str, re;
    bool want;
  } cases[] = {
      {"order 12345", "\\d{5}", true},
      {"order 1234", "\\d{5}", false},
      {"abc", "^b", false},
      {Cp("Иванов И.И."), Cp("^Иван"), true},
      {"abc", "(", false},  // invalid expression
      {"abc", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.re);
    EXPECT_EQ(c.want, CheckMaskStr(c.str, c.re, true));
  }
  std::string error;
  EXPECT_FALSE(CheckMaskStr("abc", "a(b", true, &error));
  EXPECT_NE(std::string::npos, error.find("invalid regular expression")) << error;
}

TEST(TextScanTest, CatastrophicRegularExpressionFailsQuickly) {
  // (a+)+b against a run of a's without b backtracks exponentially in a
  // plain engine; the complexity bound must stop it.
  const std::string text = std::string(40, 'a') + "c";
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(CheckMaskStr(text, "(a+)+b", true, &error));
  EXPECT_EQ("regular expression too complex for this text", error);
  // Cleared so that the first message cannot satisfy the check on the second call.
  error.clear();
  // Each x can be taken in several ways, so the number of splits explodes over 5000 letters. Any
  // message will do here, as the exact limit reached is not fixed by the test.
  EXPECT_FALSE(CheckMaskStr(std::string(5000, 'x'), "(x|x|xx)*y", true, &error));
  EXPECT_FALSE(error.empty());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The bound covers both calls and is wide enough for slow machines; unbounded backtracking would
  // still exceed it.
  EXPECT_LT(seconds, 30) << "a pathological pattern must not run unbounded";
}

// Characters are exchanged by their key on the two layouts, so punctuation changes as well: a
// comma typed on the Latin layout becomes б. The language name ignores case, an unknown one gives
// an empty string, and in mixed text turned to Latin the letters already Latin stay.
TEST(TextScanTest, KeyboardLayouts) {
  struct Case {
    std::string str, lang, want;
  } cases[] = {
      {"ghbdtn", "AUTO", Cp("привет")},
      {Cp("руддщ"), "AUTO", "hello"},
      {"ghbdtn", "rus", Cp("привет")},
      {Cp("привет"), "Eng", "ghbdtn"},
      {"ghbdtn", "DE", ""},
      {"Ntcn? ,eltn,", "RUS", Cp("Тест, будетб")},
      {"[]{}:\"<>`~", "RUS", Cp("хъХЪЖЭБЮ`~")},
      {Cp("Ёё 123"), "ENG", Cp("Ёё 123")},  // Ё, ё and digits stay
      {Cp("ЮБ.,"), "ENG", "></?"},
      {"123 ", "AUTO", "123 "},
      {Cp("text на русском? ..."), "AUTO", "text yf heccrjv? ///"},
      {"", "AUTO", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.str) + " " + c.lang);
    EXPECT_EQ(c.want, ConvertStrLang(c.str, c.lang));
  }
}

// The value is a sum of bits, and reqext=1 opens the gate for the rest: with the conc switch it
// gives 1 + 16 = 17, without it 0. A switch counts only when its value is 1, so yes adds nothing.
TEST(TextScanTest, RequestExtensionSwitches) {
  struct Case {
    std::string params;
    int64_t want;
  } cases[] = {
      {"reqext=1\nreqext_conc=1\n", 17},
      {"reqext_conc=1\n", 0},
      {"reqext=2\nreqext_conc=1\n", 0},
      {"reqext=1\n", 1},
      {"reqext=1\nreqext_stopword=1\nreqext_conc=1\nreqext_conc_amb=1\nreqext_tree_l=1\n"
       "reqext_tree_e=1\nreqext_use_informer=1\n",
       1 + 2 + 16 + 32 + 128 + 256 + 512},
      {"reqext=1\nreqext_tree_e=yes\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    core::TStringList sl;
    sl.SetText(c.params);
    EXPECT_EQ(c.want, GetReqExtParams(sl));
  }
}

// The start is taken as an already open bracket and the scan begins after it; the result is the
// place of its closing bracket, or length + 1 if there is none. From 0 in (a), the bracket at 1
// opens a second level, 3 closes that one, and the result is 4.
TEST(TextScanTest, BracketsAndPositions) {
  struct Case {
    std::string str;
    int32_t beg;
    int32_t want;
  } cases[] = {
      {"(a(b)c)", 1, 7}, {"(a", 1, 3},  {"(a(b)c)", 3, 5}, {"()", 1, 2},
      {"", 1, 1},        {"(a)", 0, 4}, {"x)", -5, 2},     {"(((", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.str + " " + std::to_string(c.beg));
    EXPECT_EQ(c.want, FindCloseSkob(c.str, c.beg, '(', ')'));
  }
  EXPECT_EQ(9, FindCloseSkob("[a[b][c]]", 1, '[', ']'));

  const char text[] = "abcabd";
  // The third argument is the end of the range, one past its last byte. The match takes bytes 3 to
  // 5, so a limit of 6 admits it and 5 does not.
  EXPECT_EQ(text + 3, MyStrPos(text, "abd", text + 6));
  EXPECT_EQ(nullptr, MyStrPos(text, "abd", text + 5));  // would end past the limit
  EXPECT_EQ(text + 2, MyStrPos(text, "c", text + 6));
  EXPECT_EQ(nullptr, MyStrPos(text, "", text + 6));
  EXPECT_EQ(nullptr, MyStrPos(text, "abcabdx", text + 6));
}

TEST(TextScanTest, Comparisons) {
  // White space is skipped on both sides and the comparison ends when either text runs out, so ab
  // is equal to the beginning of abc.
  EXPECT_EQ(0, CompareBegStringWithoutSpace("a b", "ab c"));
  EXPECT_EQ('b' - 'c', CompareBegStringWithoutSpace("ab", "ac"));
  EXPECT_EQ(0, CompareBegStringWithoutSpace("\t\r\n", "x"));
  // In CP1251 я is byte FF, which would be negative as a signed char; it sorts after z only if
  // bytes compare as unsigned.
  EXPECT_GT(CompareBegStringWithoutSpace(Cp("я").c_str(), "z"), 0);

  struct Case {
    std::string a, b;
    int sort_sign;
  } cases[] = {
      {"a", "b", -1},    {"ab", "a", 1},  {"", "", 0},
      {Cp("я"), "z", 1}, {"a", "ab", -1}, {Cp("Ёж"), Cp("ёж"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.a) + " vs " + AnsiToUtf8(c.b));
    EXPECT_EQ(c.sort_sign, StringSortCompare(c.a, c.b));
    // Only the sign of this result is checked, so it is reduced to -1, 0 or 1, whereas the sort
    // comparison above must return exactly those.
    const int r = CompareStrings(c.a, c.b);
    EXPECT_EQ(c.sort_sign, (r > 0) - (r < 0));
    const int z = CompareStrings(c.a.c_str(), c.b.c_str());
    EXPECT_EQ(c.sort_sign, (z > 0) - (z < 0));
  }
  // The views are four bytes long and differ only after the zero byte, so equality shows that the
  // comparison stops there.
  EXPECT_EQ(0, CompareStrings(std::string_view("ab\0c", 4), std::string_view("ab\0d", 4)));

  core::TStringList sl;
  sl.AddObject("b", 1);
  sl.AddObject("a", 5);
  sl.AddObject("a", 2);
  sl.AddObject("a", -3);
  // Equal strings are ordered by their attached numbers as signed values, which puts -3 before 2
  // and 5.
  sl.CustomSort(&NxStringListSortCompare);
  EXPECT_EQ("a=-3,a=2,a=5,b=1", [&] {
    std::string r;
    for (int i = 0; i < sl.Count(); ++i)
      r += (i ? "," : "") + sl[i] + "=" + std::to_string(sl.Objects(i));
    return r;
  }());
}

TEST(TextScanTest, CharCaseAndDCheck) {
  EXPECT_EQ(Cp("Я")[0], CharUpper(Cp("я")[0]));
  EXPECT_EQ(Cp("ё")[0], CharLower(Cp("Ё")[0]));
  // This byte is a letter in CP1251 too, yet it is expected to stay unchanged.
  EXPECT_EQ('\xB3', CharUpper('\xB3'));
  EXPECT_EQ('1', CharLower('1'));
  EXPECT_EQ(0, DCheck(0));
  EXPECT_EQ(5, DCheck(5));
  // Caught by hand because the message is checked as well as the type; an error of another type
  // would leave the test and fail it.
  try {
    DCheck(-3);
    FAIL() << "no error raised";
  } catch (const core::CorruptionError& e) {
    EXPECT_STREQ("Decompress Error -3!", e.what());
  }
}

}  // namespace
}  // namespace idx
