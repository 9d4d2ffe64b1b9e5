/*
 * Checks the CP1251 class table, the case maps and the small string helpers against expectations
 * spelled out by hand. The class test derives a mask for each of the 256 byte values from plain
 * ranges, then holds both the table and the locale facet to it. The case test takes the letter
 * classes from that same table, so a wrong class there can surface as a failure here too. The last
 * test covers splitting, the blank check and the pair of stream readers that alternate over a
 * text. The tests share no state and can run in any order.
 */
#include "morphology/cp1251_ctype.h"

#include <gtest/gtest.h>

#include <sstream>

namespace morphology {
namespace {

// Both ends of a range are included, so a single byte is written as {0xA8, 0xA8}. c has to be the
// unsigned value 0 to 255: a plain char of 0xC0 may be negative and would match none of the upper
// ranges.
bool In(int c, std::initializer_list<std::pair<int, int>> ranges) {
  for (auto [lo, hi] : ranges) {
    if (c >= lo && c <= hi) return true;
  }
  return false;
}

TEST(Cp1251CtypeTest, ClassesOfAllBytes) {
  const uint16_t upper = kCpAlpha | kCpUpper | kCpPrint, lower = kCpAlpha | kCpLower | kCpPrint;
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    uint16_t want;
    if (c >= '0' && c <= '9') {
      want = kCpDigit | kCpXDigit | kCpPrint;
    } else if (In(c, {{'A', 'F'}})) {
      // A to F and a to f are split from the other letters because they carry the hex digit class
      // as well. The ranges of the whole chain do not overlap, so the order of the branches does
      // not decide any result.
      want = upper | kCpXDigit;
    } else if (In(c, {{'a', 'f'}})) {
      want = lower | kCpXDigit;
    } else if (In(c, {{'G', 'Z'},
                      {0xC0, 0xDF},
                      {0xA8, 0xA8},
                      {0x80, 0x81},
                      {0x8A, 0x8A},
                      {0x8C, 0x8F},
                      {0xA1, 0xA1},
                      {0xA3, 0xA3},
                      {0xA5, 0xA5},
                      {0xAA, 0xAA},
                      {0xAF, 0xAF},
                      {0xB2, 0xB2},
                      {0xBD, 0xBD}})) {
      want = upper;
    } else if (In(c, {{'g', 'z'},
                      {0xE0, 0xFF},
                      {0xB8, 0xB8},
                      {0x83, 0x83},
                      {0x90, 0x90},
                      {0x9A, 0x9A},
                      {0x9C, 0x9F},
                      {0xA2, 0xA2},
                      {0xB3, 0xB4},
                      {0xBA, 0xBA},
                      {0xBC, 0xBC},
                      {0xBE, 0xBF}})) {
      want = lower;
    } else if (c == 0xB5) {
      // 0xB5 is a lower-case letter and punctuation at once, so isalpha and ispunct must both be
      // true for it below.
      want = lower | kCpPunct;
    } else if (c == ' ' || c == 0xA0) {
      want = kCpSpace | kCpPrint;
    } else if (c == '\t') {
      // Of the control characters that count as space, the tab alone is also printable; 0x0A to
      // 0x0D are not.
      want = kCpCntrl | kCpSpace | kCpPrint;
    } else if (In(c, {{0x0A, 0x0D}})) {
      want = kCpCntrl | kCpSpace;
    } else if (In(c, {{0x00, 0x08}, {0x0E, 0x1F}, {0x7F, 0x7F}, {0x98, 0x98}})) {
      want = kCpCntrl;
    } else if (In(c, {{0x21, 0x2F},
                      {0x3A, 0x40},
                      {0x5B, 0x60},
                      {0x7B, 0x7E},
                      {0x82, 0x82},
                      {0x84, 0x87},
                      {0x89, 0x89},
                      {0x8B, 0x8B},
                      {0x91, 0x97},
                      {0x9B, 0x9B},
                      {0xA4, 0xA4},
                      {0xA6, 0xA7},
                      {0xA9, 0xA9},
                      {0xAB, 0xAC},
                      {0xAE, 0xAE},
                      {0xB0, 0xB1},
                      {0xB6, 0xB7},
                      {0xBB, 0xBB}})) {
      want = kCpPunct | kCpPrint;
    } else if (c == 0xAD) {
      want = kCpPunct | kCpCntrl | kCpPrint;
    } else {
      // A byte left out of the ranges above also ends up here, so this line proves that they cover
      // everything but these three.
      EXPECT_TRUE(c == 0x88 || c == 0x99 || c == 0xB9);
      want = 0;
    }
    EXPECT_EQ(want, cp1251Table[c]);
    // The facet answers the same through the standard interface.
    const char ch = static_cast<char>(c);
    const std::locale& loc = locale_cp1251();
    // The masks are compared with 0 because the standard functions return bool, while a class bit
    // can have any value.
    EXPECT_EQ((want & kCpAlpha) != 0, std::isalpha(ch, loc));
    EXPECT_EQ((want & kCpSpace) != 0, std::isspace(ch, loc));
    EXPECT_EQ((want & kCpPunct) != 0, std::ispunct(ch, loc));
    EXPECT_EQ(ToUpperCp1251(ch), std::toupper(ch, loc));
  }
}

TEST(Cp1251CtypeTest, CaseMapsPairEveryLetter) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const char ch = static_cast<char>(c);
    if (cp1251Table[c] & kCpUpper) {
      EXPECT_NE(ch, ToLowerCp1251(ch));
      EXPECT_EQ(ch, ToUpperCp1251(ToLowerCp1251(ch)));
    } else if ((cp1251Table[c] & kCpLower) && c != 0xB5) {
      EXPECT_NE(ch, ToUpperCp1251(ch));
      EXPECT_EQ(ch, ToLowerCp1251(ToUpperCp1251(ch)));
    } else {
      EXPECT_EQ(ch, ToUpperCp1251(ch));
      EXPECT_EQ(ch, ToLowerCp1251(ch));
    }
  }
  EXPECT_EQ("\xA8\xC0\xDF", UpperCase_win1251("\xB8\xE0\xFF"));  // ёая
  EXPECT_EQ("\xA2", LowerCase_win1251("\xA1"));                  // Ў -> ў
  EXPECT_EQ("\x88\x99\xB9", UpperCase_win1251("\x88\x99\xB9"));
  EXPECT_EQ("\x88\x99\xB9", LowerCase_win1251("\x88\x99\xB9"));
  std::string s = "abc\xE0";
  // This one changes its argument in place, where the functions above return the converted string.
  ToUpperCase(s);
  EXPECT_EQ("ABC\xC0", s);
}

TEST(Cp1251CtypeTest, StringHelpers) {
  struct Case {
    std::string s, sep;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", ",", {}},
      {"a", ",", {"a"}},
      {"a,,b", ",", {"a", "", "b"}},
      {"a,b,", ",", {"a", "b"}},
      {",a", ",", {"", "a"}},
      {"a::b::c", "::", {"a", "b", "c"}},
  };
  // An empty text gives no pieces at all, and an empty piece is kept at the front or in the middle
  // but not after a final separator: "a,b," gives two pieces, ",a" gives two with the first empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(c.pieces, split(c.s, c.sep));
  }
  EXPECT_TRUE(IsSpace(""));
  EXPECT_TRUE(IsSpace(" \t\r\n\v\f"));
  // The no-break space 0xA0 has the space class in the table, yet IsSpace does not accept it.
  EXPECT_FALSE(IsSpace(" \xA0"));

  std::istringstream in(", \xC4\xEE\xEC\xE0 2x!");
  std::string part;
  std::vector<std::string> runs;
  // ReadSpace takes everything up to the next word, punctuation included, hence ", " as the first
  // run. The end is tested once per pair, so after "!" ReadWord still runs on the exhausted stream
  // and must set part to an empty string, the last run expected.
  while (in.peek() != EOF) {
    ReadSpace(in, part);
    runs.push_back(part);
    ReadWord(in, part);
    runs.push_back(part);
  }
  EXPECT_EQ((std::vector<std::string>{", ", "\xC4\xEE\xEC\xE0", " ", "2x", "!", ""}), runs);
}

}  // namespace
}  // namespace morphology
