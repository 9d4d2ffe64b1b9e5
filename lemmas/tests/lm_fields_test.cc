/*
 * Checks the helpers that cut a token line, a sentence-table row and a text into fields, and the
 * integer parser beside them. Token lines are mostly built by TokenLine, tested with IsWordLine
 * and read by ReadWordLine, which takes the position found by KindFieldPos as its second argument.
 * The other tests pass short literals directly and also look at what comes back when columns are
 * missing.
 */
#include "lemmas/lm_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp1251.h"

namespace lemmas {
namespace {

using core::Cp;

// A token line in the morphology library's columns: the token padded to 32
// columns, length, offset, source length, kind, the words behind the kind,
// the mark and the lemma padded to 30 columns, then the grammatical code.
std::string TokenLine(const std::string& form, const std::string& numbers, const std::string& kind,
                      const std::string& tail, const std::string& mark, const std::string& lemma,
                      bool indented = false) {
  std::string token = Cp(form);
  // Padding counts the bytes Cp returns, so it follows the conversion. The + 1 keeps one blank
  // behind a long token: 36 columns become 37, while a 4-column token is padded to 32.
  token.resize(std::max<size_t>(token.size() + 1, 32), ' ');
  std::string l = token + numbers + " " + Cp(kind) + (tail.empty() ? "" : " " + Cp(tail)) + "  " +
                  mark + " " + Cp(lemma);
  // The grammatical code starts at least 40 columns after the numbers: 32 + 5 + 40 = 77 for a
  // short token with "4 5 4". The max keeps resize from cutting a longer line.
  l.resize(std::max<size_t>(l.size(), token.size() + numbers.size() + 40), ' ');
  l += "\xE0\xE0";
  return indented ? "  " + l : l;
}

TEST(LmFields, WordLineFields) {
  struct Case {
    const char* name;
    std::string line;
    bool word;
    // The expected mark is "m" plus the sign when a sign stands alone, and "n" plus the sign for
    // "n -". In the rows below, caseCode is 1 for small letters, 2 for a capital first letter, 3
    // for all capitals and 0 without a case word.
    std::string lemma, mark, caseCode, form, offset;
  };
  const std::string longToken = "abcdefghijklmnopqrstuvwxyz0123456789";  // 36 columns
  const Case cases[] = {
      {"plain", TokenLine("мыла", "4 5 4", "ЛЕ", "бб", "-", "МЫТЬ"), true, "МЫТЬ", "m-", "1",
       "мыла", "5"},
      {"capital with paragraph mark", TokenLine("Мама", "4 0 4", "ЛЕ", "Бб СТС1 АБЗ1", "-", "МАМА"),
       true, "МАМА", "m-", "2", "Мама", "0"},
      {"all capitals", TokenLine("МАМА", "4 30 4", "ЛЕ", "ББ", "+", "МАМА"), true, "МАМА", "m+",
       "3", "МАМА", "30"},
      {"indented reading", TokenLine("мыла", "4 5 4", "ЛЕ", "бб", "n -", "МЫЛО", true), true,
       "МЫЛО", "n-", "1", "мыла", "5"},
      {"equals mark", TokenLine("и", "1 20 1", "ЛЕ", "бб", "=", "И"), true, "И", "m=", "1", "и",
       "20"},
      {"number has no case word", TokenLine("2026", "4 21 4", "ЦК", "", "-", "2026"), true, "2026",
       "m-", "0", "2026", "21"},
      {"foreign word", TokenLine("man", "3 144 3", "ИЛЕ", "бб ДЕ1", "+", "man"), true, "man", "m+",
       "1", "man", "144"},
      {"alphanumeric", TokenLine("x86", "3 7 3", "ЦБК", "бб", "-", "x86"), true, "x86", "m-", "1",
       "x86", "7"},
      // A token of 32 or more columns with digits in its tail: the offset
      // is the middle number before the kind, not the tail's digits.
      {"long token", TokenLine(longToken, "36 1090 36", "ИЛЕ", "бб", "-", "abc"), true, "abc", "m-",
       "1", longToken, "1090"},
      // The token "ЛЕ" itself stands before column 31 and is no kind.
      {"token named like a kind", TokenLine("ЛЕ", "2 9 2", "ЛЕ", "ББ", "-", "ЛЕ", true), true, "ЛЕ",
       "m-", "3", "ЛЕ", "9"},
      {"punctuation", ".                               1 14 1 " + Cp("ЗПР КПР"), false, "", "", "",
       "", ""},
      {"shorter than 32 columns", Cp("мыла 4 5 4 ЛЕ бб  - МЫТЬ кг"), false, "", "", "", "", ""},
      {"empty", "", false, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs before the word check, so KindFieldPos also meets the punctuation, short and empty
    // lines.
    const size_t kind = KindFieldPos(c.line);
    EXPECT_EQ(IsWordLine(c.line), c.word);
    if (!c.word) continue;
    const TWordLineFields f = ReadWordLine(c.line, kind);
    EXPECT_EQ(f.lemma, Cp(c.lemma));
    EXPECT_EQ(f.mark, c.mark);
    EXPECT_EQ(f.caseCode, c.caseCode);
    EXPECT_EQ(f.wordForm, Cp(c.form));
    EXPECT_EQ(f.offset, c.offset);
  }
}

TEST(LmFields, ScansThatRunOutOfLine) {
  // No blank before the lemma: no mark, case "0"; never a read past the end.
  EXPECT_EQ(ReadWordLine("abc", std::string_view::npos).lemma, "");
  // The last word takes the place of the grammatical code and the word before it is the lemma.
  // With npos as the kind position there is no number to read, so the offset stays empty.
  const TWordLineFields f = ReadWordLine("abc def", std::string_view::npos);
  EXPECT_EQ(f.lemma, "abc");
  EXPECT_EQ(f.mark, "");
  EXPECT_EQ(f.caseCode, "0");
  EXPECT_EQ(f.offset, "");
  const TWordLineFields blank = ReadWordLine("   ", std::string_view::npos);
  EXPECT_EQ(blank.lemma, "");
  EXPECT_EQ(blank.wordForm, "");
}

TEST(LmFields, IndentedLines) {
  EXPECT_TRUE(IsIndentedLine("  x"));
  EXPECT_FALSE(IsIndentedLine(" x"));
  EXPECT_FALSE(IsIndentedLine(""));
}

TEST(LmFields, SplitLinesAtEveryLineEnd) {
  // CR LF is one line end, as are a lone CR and a lone LF. The two LFs after d enclose the empty
  // line, and the final CR LF adds no seventh one.
  const auto lines = SplitLines("a\r\nb\rc\nd\n\ne\r\n");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "b");
  EXPECT_EQ(lines[2], "c");
  EXPECT_EQ(lines[3], "d");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "e");
  EXPECT_TRUE(SplitLines("").empty());
  EXPECT_EQ(SplitLines("x").size(), 1u);
}

TEST(LmFields, SentenceTableColumns) {
  // The third column, 15, goes into none of the checked fields: paragraph is the fourth and
  // sentence the fifth.
  const TStsFields f = ReadStsLine("61      76      15     1      2      0  text");
  EXPECT_EQ(f.begin, "61");
  EXPECT_EQ(f.end, "76");
  EXPECT_EQ(f.paragraph, "1");
  EXPECT_EQ(f.sentence, "2");
  const TStsFields shortLine = ReadStsLine("61");
  EXPECT_EQ(shortLine.begin, "61");
  EXPECT_EQ(shortLine.end, "");
  EXPECT_EQ(shortLine.sentence, "");
}

TEST(LmFields, Integers) {
  EXPECT_EQ(ParseInteger("7"), 7);
  EXPECT_EQ(ParseInteger("-1"), -1);
  EXPECT_EQ(ParseInteger("+3"), 3);
  EXPECT_EQ(ParseInteger("999999999"), 999999999);
  // The whole text must be a number: no blank in front, no rest behind, a digit after the sign.
  // The last value has twenty digits and exceeds 64 bits.
  for (const char* bad : {"", "x", "7x", " 7", "1.5", "+", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseInteger(bad).has_value());
  }
}

}  // namespace
}  // namespace lemmas
