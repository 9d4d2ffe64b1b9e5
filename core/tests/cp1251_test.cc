#include "core/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

TEST(Cp1251Test, CaseMappingOverAllBytes) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const auto b = static_cast<unsigned char>(c);
    int want_upper = c, want_lower = c;
    if ((c >= 'a' && c <= 'z') || c >= 0xE0) want_upper = c - 0x20;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) want_lower = c + 0x20;
    if (c == 0xB8) want_upper = 0xA8;
    if (c == 0xA8) want_lower = 0xB8;
    EXPECT_EQ(want_upper, UpperCp1251(b));
    EXPECT_EQ(want_lower, LowerCp1251(b));
  }
}

TEST(Cp1251Test, UpperCaseIntoABufferIsAnsiUpperCaseN) {
  // Every byte, in a text and alone; the bytes past the text are left.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (const std::string& s : {all, std::string(), std::string("a"), std::string("\0\xb8z", 3)}) {
    std::string out(s.size() + 2, '#');
    AnsiUpperCaseInto(s, out.data());
    EXPECT_EQ(out.substr(0, s.size()), AnsiUpperCaseN(s));
    EXPECT_EQ(out.substr(s.size()), "##");
  }
}

TEST(Cp1251Test, Utf8RoundTripOfEveryAssignedByte) {
  for (int c = 1; c < 256; ++c) {
    if (c == 0x98) continue;
    SCOPED_TRACE(c);
    std::string s(1, static_cast<char>(c));
    EXPECT_EQ(s, Utf8ToAnsi(AnsiToUtf8(s)));
  }
  EXPECT_EQ("\xC5\xEB\xEA\xE0", Cp("Елка"));
  EXPECT_EQ("\xA8", Cp("Ё"));
}

// ASCII goes over sixteen bytes at a time: every byte at every place of a
// text longer than two such steps converts as it does alone.
TEST(Cp1251Test, AnsiToUtf8OfEveryByteAtEveryPlace) {
  EXPECT_EQ("\xEF\xBF\xBD", AnsiToUtf8("\x98"));  // unassigned: the replacement character
  EXPECT_EQ("\xD0\x81\xD0\xBB\xE2\x84\x96", AnsiToUtf8("\xA8\xEB\xB9"));
  const std::string ascii = "plain ASCII text, longer than two steps";
  for (int c = 0; c < 256; ++c) {
    const std::string one = AnsiToUtf8(std::string(1, static_cast<char>(c)));
    for (size_t at = 0; at < ascii.size(); ++at) {
      SCOPED_TRACE(std::to_string(c) + " at " + std::to_string(at));
      std::string in = ascii;
      in[at] = static_cast<char>(c);
      ASSERT_EQ(ascii.substr(0, at) + one + ascii.substr(at + 1), AnsiToUtf8(in));
    }
  }
}

// Over every code point: exactly the 255 of the page's bytes have one, each
// its own; the rest (Latin-1 letters, U+2123 past the page's highest, the
// planes above) have none.
TEST(Cp1251Test, EveryCodePointHasItsOwnByteOrNone) {
  int mapped = 0;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const int b = UnicodeToCp1251(cp);
    if (b < 0) continue;
    ++mapped;
    ASSERT_EQ(static_cast<int32_t>(cp), Cp1251ToUnicode(static_cast<unsigned char>(b))) << cp;
  }
  EXPECT_EQ(255, mapped);
  for (uint32_t cp : {0x80u, 0xC0u, 0xFFu, 0x2123u, 0x2200u, 0xFFFDu, 0x10000u})
    EXPECT_EQ(-1, UnicodeToCp1251(cp)) << cp;
  EXPECT_EQ(0xB9, UnicodeToCp1251(0x2116));  // №
  EXPECT_EQ(0x88, UnicodeToCp1251(0x20AC));  // €
}

TEST(Cp1251Test, MalformedUtf8BecomesQuestionMarks) {
  EXPECT_EQ("a?b", Utf8ToAnsi("a\xC3"
                              "b"));
  EXPECT_EQ("??", Utf8ToAnsi("\xF0\x9F"));     // truncated 4-byte form
  EXPECT_EQ("?", Utf8ToAnsi("\xE4\xB8\xAD"));  // no CP1251 form
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));       // overlong
}

TEST(Cp1251Test, TrimRemovesControlBytes) {
  EXPECT_EQ("a b", Trim(" \t\r\na b\x01 "));
  EXPECT_EQ("a ", TrimLeft("\x1f"
                           "a "));
  EXPECT_EQ("", Trim("  "));
}

}  // namespace
}  // namespace core
