#include "index/text/web_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"

namespace idx {
namespace {

using core::Cp;

// Runs a fixed command line of the test (no outside input) and collects its
// standard output; false when it could not run or failed.
bool RunTool(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  char buf[4096];
  size_t n;
  output->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  return pclose(p) == 0;
}

std::string TempFile(const std::string& name, const std::string& content) {
  static const core::testing::TempDir dir;
  return dir.Write(name, content);
}

std::string AllBytes() {
  std::string s;
  for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

TEST(WebTextTest, ReplaceXMLStr) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\x01\tb", "a \tb"},
      {"\r\n\x1F\x7F", "\r\n \x7F"},
      {"<a href=\"x\">'&'</a>", "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;"},
      {"&amp;", "&amp;amp;"},  // escaping is never skipped for entities
      {Cp("«Рога & копыта»"), Cp("«Рога &amp; копыта»")},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.in));
    EXPECT_EQ(c.want, ReplaceXMLStr(c.in));
  }
}

// Each byte escaped by itself, as the escapers must write it.
std::string XmlOf(unsigned char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    default:
      return c < 32 && c != 9 && c != 10 && c != 13 ? " " : std::string(1, static_cast<char>(c));
  }
}

std::string JsonOf(unsigned char c) {
  switch (c) {
    case '\\':
      return "\\\\";
    case '"':
      return "\\\"";
    case 8:
      return "\\b";
    case 9:
      return "\\t";
    case 10:
      return "\\n";
    case 12:
      return "\\f";
    case 13:
      return "\\r";
    default:
      return c < 32 ? " " : std::string(1, static_cast<char>(c));
  }
}

// Every byte, alone and in runs, at every place of a text long enough to
// span several 16-byte steps of the escapers, written by each entry point
// (a string of its own, appended to a longer output, written into room of
// exactly the documented size) against the escaping of each byte by itself.
TEST(WebTextTest, EscapingEveryByteAtEveryPlace) {
  const std::string filler = Cp("Текст plain text ") + Cp("без замен, длиной в три шага");
  for (int c = 0; c < 256; ++c) {
    for (const size_t run : {size_t{1}, size_t{3}, size_t{17}}) {
      for (size_t at = 0; at + run <= filler.size(); ++at) {
        std::string in = filler;
        in.replace(at, run, std::string(run, static_cast<char>(c)));
        std::string want_xml, want_json;
        for (const unsigned char b : in) {
          want_xml += XmlOf(b);
          want_json += JsonOf(b);
        }
        SCOPED_TRACE("byte " + std::to_string(c) + " x" + std::to_string(run) + " at " +
                     std::to_string(at));
        ASSERT_EQ(want_xml, ReplaceXMLStr(in));
        ASSERT_EQ(want_json, ReplaceJSONStr(in));
        std::string out = "head";
        AppendXMLStr(out, in);
        AppendJSONStr(out, in);
        ASSERT_EQ("head" + want_xml + want_json, out);
        // Exactly the room promised, so that a sanitizer sees any write past it.
        auto xml_room = std::make_unique<char[]>(6 * in.size() + 8);
        ASSERT_EQ(want_xml, std::string(xml_room.get(), WriteXMLStr(xml_room.get(), in)));
        auto json_room = std::make_unique<char[]>(2 * in.size() + 8);
        ASSERT_EQ(want_json, std::string(json_room.get(), WriteJSONStr(json_room.get(), in)));
      }
    }
  }
  // Longer than the pieces AppendXMLStr writes through.
  const std::string big(5000, '<');
  std::string out;
  AppendXMLStr(out, big);
  std::string want;
  for (size_t i = 0; i < big.size(); ++i) want += "&lt;";
  EXPECT_EQ(want, out);
}

// Replaced and plain bytes mixed at random densities (from a replaced byte
// every other byte to one in forty) and lengths around the 16-byte steps,
// so that several replaced bytes fall into one step at every distance,
// against the escaping of each byte by itself, written into exactly the
// room promised.
TEST(WebTextTest, EscapingRandomMixesOfReplacedAndPlainBytes) {
  const std::string replaced = std::string("&<>\"'\\\b\t\n\f\r\0\x01\x1f", 14);
  const std::string plain = Cp("az09 .,;Яя\x98\x7f\xff");
  std::mt19937 rng(91);
  for (int i = 0; i < 20000; ++i) {
    const size_t len = rng() % 80;
    const unsigned every = 2 + rng() % 39;
    std::string in;
    for (size_t k = 0; k < len; ++k)
      in += rng() % every == 0 ? replaced[rng() % replaced.size()] : plain[rng() % plain.size()];
    std::string want_xml, want_json;
    for (const unsigned char b : in) {
      want_xml += XmlOf(b);
      want_json += JsonOf(b);
    }
    SCOPED_TRACE(testing::PrintToString(in));
    auto xml_room = std::make_unique<char[]>(6 * in.size() + 8);
    ASSERT_EQ(want_xml, std::string(xml_room.get(), WriteXMLStr(xml_room.get(), in)));
    auto json_room = std::make_unique<char[]>(2 * in.size() + 8);
    ASSERT_EQ(want_json, std::string(json_room.get(), WriteJSONStr(json_room.get(), in)));
  }
}

TEST(WebTextTest, XmlEscapingRoundTripsWithControlBytesBlanked) {
  std::string blanked = AllBytes();
  for (char& c : blanked)
    if (static_cast<unsigned char>(c) < 32 && c != 9 && c != 10 && c != 13) c = ' ';
  EXPECT_EQ(blanked, ReplaceXMLStrBack(ReplaceXMLStr(AllBytes())));
  const std::string russian = Cp("Цитата: \"Ёлка\" <b>&nbsp;</b> 'и' всё");
  EXPECT_EQ(russian, ReplaceXMLStrBack(ReplaceXMLStr(russian)));
}

TEST(WebTextTest, ReplaceXMLStrBackUndoesOneLevelLikeTheReplacementChain) {
  auto chain = [](const std::string& s) {
    using core::rfReplaceAll;
    std::string r = core::StringReplaceN(s, "&lt;", "<", rfReplaceAll);
    r = core::StringReplaceN(r, "&gt;", ">", rfReplaceAll);
    r = core::StringReplaceN(r, "&quot;", "\"", rfReplaceAll);
    r = core::StringReplaceN(r, "&apos;", "'", rfReplaceAll);
    return core::StringReplaceN(r, "&amp;", "&", rfReplaceAll);
  };
  const std::string cases[] = {"&amp;lt;", "&amp;amp;amp;", "&&lt;lt;",    "&l&amp;t;",
                               "&lt&gt;;", "&#60;&#x3c;",   "&quot&quot;", "&LT;&amp;",
                               "x&amp",    "&apos;&apos",   "&",           ""};
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(chain(c), ReplaceXMLStrBack(c));
  }
  EXPECT_EQ("&lt;", ReplaceXMLStrBack("&amp;lt;"));
}

TEST(WebTextTest, XmllintReadsEscapedTextBack) {
  std::string out;
  if (!RunTool("xmllint --version >/dev/null 2>&1", &out)) GTEST_SKIP() << "no xmllint";
  // CR is left out: XML parsers turn it into LF in content.
  std::string text = AllBytes();
  text.erase(text.find('\r'), 1);
  const std::string esc = ReplaceXMLStr(text);
  const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"" + AnsiToUtf8(esc) +
                          "\">" + AnsiToUtf8(esc) + "</r>\n";
  const std::string path = TempFile("escaped.xml", doc);
  ASSERT_TRUE(RunTool("xmllint --xpath 'string(/r)' " + path, &out)) << doc;
  ASSERT_FALSE(out.empty());
  out.pop_back();  // xmllint ends its answer with a line feed
  std::string want = text;
  for (char& c : want)
    if (static_cast<unsigned char>(c) < 32 && c != 9 && c != 10) c = ' ';
  EXPECT_EQ(AnsiToUtf8(want), out);
  ASSERT_TRUE(RunTool("xmllint --xpath 'string(/r/@a)' " + path, &out));
  ASSERT_FALSE(out.empty());
  out.pop_back();
  // Attribute values are normalised by the parser: tab and LF read as blanks.
  for (char& c : want)
    if (c == 9 || c == 10) c = ' ';
  EXPECT_EQ(AnsiToUtf8(want), out);
  std::filesystem::remove(path);
}

TEST(WebTextTest, NormalizeXMLSym) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"&AMP;&LT;&GT;&QUOT;&APOS;", "&amp;&lt;&gt;&quot;&apos;"},
      {"&Amp;&lT;", "&Amp;&lT;"},
      {"&AMP", "&AMP"},
      {Cp("Т&AMP;Т"), Cp("Т&amp;Т")},
      {"&&LT;", "&&lt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, NormalizeXMLSym(c.in));
  }
}

TEST(WebTextTest, JsonEscapingBothWays) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\r\nb", "a\\r\\nb"},  {"\n", "\\n"},
      {"\r", "\\r"},           {"\n\r", "\\n\\r"},
      {"\t\b\f", "\\t\\b\\f"}, {"\x01\x1F", "  "},
      {"\\\"/", "\\\\\\\"/"},  {Cp("Привет, «мир»"), Cp("Привет, «мир»")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.in));
    EXPECT_EQ(c.want, ReplaceJSONStr(c.in));
  }
  struct BackCase {
    std::string in, want;
  } back[] = {
      {"a\\r\\nb", "a\r\nb"},
      {"\\u0041", "\\u0041"},  // \u stays as it is
      {"\\/", "\\/"},
      {"x\\", "x\\"},    // a final backslash is copied
      {"\\\\n", "\\n"},  // the pair is consumed, then n
      {"\\\"\\b\\f\\t", "\"\b\f\t"},
      {Cp("\\\"Ёлка\\\""), Cp("\"Ёлка\"")},
  };
  for (const BackCase& c : back) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, ReplaceJSONStrBack(c.in));
  }
  std::string blanked = AllBytes();
  for (char& c : blanked)
    if (static_cast<unsigned char>(c) < 32 && c != 8 && c != 9 && c != 10 && c != 12 && c != 13)
      c = ' ';
  EXPECT_EQ(blanked, ReplaceJSONStrBack(ReplaceJSONStr(AllBytes())));
}

struct RowLists {
  core::TStringList items;
  std::vector<std::unique_ptr<core::TStringList>> rows;
  void Add(const std::string& name, std::initializer_list<std::string> lines) {
    rows.push_back(std::make_unique<core::TStringList>());
    for (const std::string& l : lines) rows.back()->Add(l);
    items.AddObject(name, reinterpret_cast<intptr_t>(rows.back().get()));
  }
};

TEST(WebTextTest, SL2JSONLines) {
  RowLists l;
  l.Add("1", {Cp("name=Иванов")});
  l.Add("2", {"id=7"});
  EXPECT_EQ(Cp("{\"total\":2,\"rows\":[\n{\n\"name\":\"Иванов\"\n}\n,{\n\"id\":\"7\"\n}\n]}\n"),
            SL2JSON(l.items, true));
  l.Add("3", {"a=1", "b=x=y", "no equals"});
  EXPECT_EQ(Cp("[\n{\n\"name\":\"Иванов\"\n}\n,{\n\"id\":\"7\"\n}\n"
               ",{\n\"a\":\"1\"\n,\"b\":\"x=y\"\n,\"\":\"no equals\"\n}\n]\n"),
            SL2JSON(l.items, false));
  core::TStringList empty;
  EXPECT_EQ("[\n]\n", SL2JSON(empty, false));
  EXPECT_EQ("{\"total\":0,\"rows\":[\n]}\n", SL2JSON(empty, true));
  core::TStringList bare;
  bare.Add("x");
  EXPECT_THROW((void)SL2JSON(bare, false), core::ListError);
}

TEST(WebTextTest, SL2JSONIsValidJsonForHostileNamesAndValues) {
  std::string out;
  // The system interpreter starts faster than a shim on PATH.
  const std::string python =
      std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (!RunTool(python + " -c 'import json' 2>/dev/null", &out)) GTEST_SKIP() << "no python3";
  RowLists l;
  // Names come from stored field names; a quote or backslash in one must not
  // break the document.
  l.Add("1", {Cp("ФИО\"=Петров \"Пётр\"\\\r\n\t\x01"), Cp("ключ\\=значение")});
  l.Add("2", {"=", "x"});
  const std::string json = AnsiToUtf8(SL2JSON(l.items, true));
  const std::string path = TempFile("rows.json", json);
  const std::string script =
      "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
      "print(d['total']); [print(repr(sorted(r.items()))) for r in d['rows']]";
  ASSERT_TRUE(RunTool(python + " -c \"" + script + "\" " + path, &out)) << json;
  EXPECT_EQ(
      "2\n"
      "[('ФИО\"', 'Петров \"Пётр\"\\\\\\r\\n\\t '), ('ключ\\\\', 'значение')]\n"
      "[('', 'x')]\n",  // two empty names: the later row wins in a JSON object
      out);
  std::filesystem::remove(path);
}

TEST(WebTextTest, UrlEncodeAndDecode) {
  struct Case {
    std::string in, want;
  } enc[] = {
      {"a b&c", "a+b%26c"},           {"\xC0", "%C0"},
      {"09AZaz*-._", "09AZaz*-._"},   {"~/?=%+", "%7E%2F%3F%3D%25%2B"},
      {Cp("Ёж ёж"), "%A8%E6+%B8%E6"}, {"", ""},
  };
  for (const Case& c : enc) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, URLEncode(c.in));
  }
  struct DecCase {
    std::string in, want;
  } dec[] = {
      {"a+b%26c", "a b&c"},
      {"100%", "100"},
      {"%zz1", "1"},
      {"%00x", "x"},
      {"%4", ""},
      {"%4g12", "12"},
      {"%c0%C0", "\xC0\xC0"},
      {"%D0%9F%D1%80", "\xD0\x9F\xD1\x80"},  // raw bytes: the caller converts
      {"%", ""},
      {"a%%41", "a1"},
  };
  for (const DecCase& c : dec) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, URLDecode(c.in));
  }
  std::string all = AllBytes();
  EXPECT_EQ(all, URLDecode(URLEncode(all)));
  EXPECT_EQ(Cp("Привет, мир"), Utf8ToAnsi(URLDecode("%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%2C+"
                                                    "%D0%BC%D0%B8%D1%80")));
}

TEST(WebTextTest, EncodingsNeverFailOnBadBytes) {
  // The one CP1251 byte without a Unicode character still gives valid UTF-8,
  // so JSON and XML outputs stay readable.
  const std::string utf8 = AnsiToUtf8(Cp("Цена") + "\x98");
  EXPECT_TRUE(core::IsValidUtf8(utf8));
  EXPECT_EQ(std::string("Цена") + "\xEF\xBF\xBD", utf8);
  // Malformed UTF-8 from a request keeps its place as "?" bytes.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\xD0\x9F\xD1", Cp("П") + "?"},            // cut in the middle of a letter
      {"\xC0\xAF", "??"},                         // overlong form
      {"\xED\xA0\x80", "???"},                    // a surrogate
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\x88?"},  // euro sign, then an emoji
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, Utf8ToAnsi(c.in));
  }
  EXPECT_EQ(Cp("Привет") + "?", Utf8ToAnsi(URLDecode("%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%D1")));
}

TEST(WebTextTest, ContentTypeOfShowParameter) {
  struct Case {
    const char *prm, *def, *want;
  } cases[] = {
      {"json", "", "application/json; charset=UTF-8"},
      {"", "json", "application/json; charset=UTF-8"},
      {"xml", "json", "text/xml"},
      {"", "xml", "text/xml"},
      {"JSON", "json", "text/html"},
      {"html", "xml", "text/html"},
      {"", "", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prm) + "/" + c.def);
    EXPECT_EQ(c.want, GetContentTypeByShowParam(c.prm, c.def));
  }
}

TEST(WebTextTest, NumbersWithDotOrComma) {
  EXPECT_EQ("0.5", FloatToStrDot(0.5));
  EXPECT_EQ("1", FloatToStrDot(1));
  EXPECT_EQ("1E-5", FloatToStrDot(0.00001));
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"abc", 1},       {"2,25", 2.25}, {"2.25", 2.25}, {"1,000.5", 1}, {"", 1},
      {" -0,5 ", -0.5}, {"1e400", 1},   {"3", 3},       {"1,5e1", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, StrToFloatDef2(c.text, 1));
  }
  EXPECT_EQ(1.5L, StrToFloat2("1,5"));
  EXPECT_THROW((void)StrToFloat2("1,000.5"), core::ConvertError);
}

TEST(WebTextTest, Str2DateTimeFixedForms) {
  const core::TDateTime def = -1;
  struct Case {
    std::string text;
    const char* want;  // yyyy-mm-dd hh:nn:ss, or "def"
  } cases[] = {
      {"07.03.2015 14:05:09", "2015-03-07 14:05:09"},
      {"07/03/2015", "2015-03-07 00:00:00"},
      {"2015-03-07 14:05:09", "2015-03-07 14:05:09"},
      {"2015.03.07", "2015-03-07 00:00:00"},
      {"07.03.2015 9:05:09", "2015-03-07 00:00:00"},  // form 1 fails, form 2 reads the date
      {"2015-03-07T14:05:09Z", "2015-03-07 14:05:09"},
      {"07.03.2015 14:05:9", "2015-03-07 14:05:09"},  // a short last field still counts
      {"31.02.2015", "def"},
      {"29.02.2016", "2016-02-29 00:00:00"},
      {"07.03.2015 24:00:00", "2015-03-07 00:00:00"},  // bad time: read as date alone
      {"07.03.0000", "def"},
      {"07-03.2015", "def"},
      {"0703.2015.", "def"},
      {"7.3.2015 1", "def"},
      {"07.03.201", "def"},
      {"-7.03.2015", "def"},
      {Cp("07 мар 2015"), "def"},
      {"", "def"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "def"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiToUtf8(c.text));
    const core::TDateTime dt = Str2DateTime(c.text, def);
    if (std::string(c.want) == "def") {
      EXPECT_EQ(def, dt);
    } else {
      EXPECT_EQ(c.want, core::FormatDateTime("yyyy-mm-dd hh:nn:ss", dt));
    }
  }
}

}  // namespace
}  // namespace idx
