/*
 * Checks a lookup table whose lines read row-column:result, each number being the code of a name
 * mask such as FIO. Load parses a text into a new table, which the tests read by code or by mask.
 * A cell that no line filled reads -1.
 */
#include "facts/pogl_table.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/string_list.h"

namespace facts {
namespace {

TPoglTable Load(const char* text) {
  core::TStringList sl;
  sl.SetText(text);
  TPoglTable t;
  t.Load(sl);
  return t;
}

TEST(PoglTableTest, MaskCodes) {
  const char* masks[] = {"FIO", "IOF", "Fio", "ioF", "FIo", "IoF", "FI", "IF",
                         "Fi",  "iF",  "FiO", "iOF", "F",   "IO",  "I",  "O"};
  // The order of the array is the coding: the first mask is 1, the last 16. Letter case matters,
  // and 0 stands for no mask.
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(masks[i]);
    EXPECT_EQ(TPoglTable::CodeOfMask(masks[i]), i + 1);
    EXPECT_EQ(TPoglTable::MaskOfCode(i + 1), masks[i]);
  }
  EXPECT_EQ(TPoglTable::CodeOfMask("fio"), 0);
  EXPECT_EQ(TPoglTable::CodeOfMask(""), 0);
  EXPECT_EQ(TPoglTable::MaskOfCode(0), "");
  EXPECT_EQ(TPoglTable::MaskOfCode(17), "");
}

// The result "1w3" is read as its leading number, 1.
TEST(PoglTableTest, TwinsOfLastNameFirstMasks) {
  // Row 1 (FIO) also fills row 2 (IOF); column 7 (FI) also column 8 (IF).
  const TPoglTable t = Load("1-7:1w3\n11-13:11\n");
  EXPECT_EQ(t.Cell(1, 7), 1);
  EXPECT_EQ(t.Cell(2, 7), 1);
  EXPECT_EQ(t.Cell(1, 8), 1);
  EXPECT_EQ(t.Cell(2, 8), 1);
  EXPECT_EQ(t.Cell(3, 7), -1);
  // 11 has no twin.
  EXPECT_EQ(t.Cell(11, 13), 11);
  EXPECT_EQ(t.Cell(12, 13), -1);
  EXPECT_EQ(t.LookupMasks("IOF", "IF"), 1);
  EXPECT_EQ(t.LookupMasks("IOF", "XY"), -1);
  EXPECT_EQ(t.LookupMasks("F", "F"), -1);
}

// The valid last line shows that loading goes on after the bad ones.
TEST(PoglTableTest, BadLinesAreSkipped) {
  const TPoglTable t = Load(
      "13-13\n"     // no colon
      "13:13\n"     // no dash
      "a-13:13\n"   // not a number
      "13-13:-1\n"  // negative result
      "13-13:17\n"  // a result no mask has
      "13-14:x\n"
      "14-14:14\n");
  EXPECT_EQ(t.Cell(13, 13), -1);
  EXPECT_EQ(t.Cell(13, 14), -1);
  EXPECT_EQ(t.Cell(14, 14), 14);
}

// Unlike a malformed line, a well-formed one with a code outside 1 to 16 stops the load.
TEST(PoglTableTest, RowOrColumnOutOfRangeRaises) {
  for (const char* line : {"17-1:1", "1-17:1", "0-1:1", "1-0:1"}) {
    SCOPED_TRACE(line);
    EXPECT_THROW(Load(line), core::Exception);
  }
}

}  // namespace
}  // namespace facts
