/*
 * Pins down where settings lookups are lenient and where text conversions are strict. Depending on
 * the function, a malformed text gives the caller's default, an empty optional or a TToolError.
 * The write test compares the exact bytes of a file in a temporary folder, then reads it through a
 * new TToolIni, so the value cannot come from lines held in memory.
 */
#include "clustertools/tool_ini.h"

#include <gtest/gtest.h>

#include "clustertools/tool_error.h"
#include "core/testing/temp_dir.h"

namespace clustertools {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

TEST(ToolIniTest, ValueRules) {
  TempDir dir;
  const std::string path = dir.Write(
      "config.ini",
      "[Other]\r\nN=9\r\n[HALVERN]\r\n  n = 5 \r\nDaysDelta=7,5\r\nuseDecodeTable=true\r\n"
      "IgnoreStopSymbols=true\r\nHex1=0x10\r\nHex2=$10\r\nEmpty=\r\nBad=inf\r\nPath=.\\a\\b."
      "txt\r\n");
  const TToolIni ini(path);
  EXPECT_EQ(ini.ReadInteger("halvern", "N", 3), 5);  // names without regard to case, trimmed
  EXPECT_DOUBLE_EQ(ini.ReadDecimal("halvern", "DaysDelta", 30), 7.5);
  EXPECT_FALSE(ini.ReadFlag("halvern", "UseDecodeTable", false));  // a word gives the default
  EXPECT_TRUE(ini.ReadFlag("halvern", "IgnoreStopSymbols", true));
  EXPECT_EQ(ini.ReadInteger("halvern", "Hex1", 0), 16);
  EXPECT_EQ(ini.ReadInteger("halvern", "Hex2", 0), 16);
  // An integer key that is present but empty counts like a missing one, because the empty text
  // does not parse.
  EXPECT_EQ(ini.ReadInteger("halvern", "Empty", 7), 7);
  EXPECT_EQ(ini.ReadInteger("halvern", "Missing", 7), 7);
  EXPECT_EQ(ini.ReadPath("halvern", "Path", ""), "./a/b.txt");
  // A decimal that is present but malformed throws, where the integer reader would give the
  // default.
  EXPECT_THROW((void)ini.ReadDecimal("halvern", "Bad", 1), TToolError);
  EXPECT_EQ(TToolIni(dir / "none.ini").ReadString("halvern", "N", "d"), "d");
}

TEST(ToolIniTest, Decimals) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"7,5", true, 7.5},     {"7.5", true, 7.5}, {"-2", true, -2},    {" 1e3 ", true, 1000},
      {"2,5e-1", true, 0.25}, {"inf", false, 0},  {"nan", false, 0},   {"0x1p3", false, 0},
      {"1e999", false, 0},    {"", false, 0},     {"1.2.3", false, 0}, {"1e", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = ParseToolDecimal(c.text);
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(*v, c.value);
    }
  }
}

TEST(ToolIniTest, WriteStringKeepsOtherLines) {
  TempDir dir;
  const std::string path = dir.Write("c.ini", "; note\r\n[a]\r\nX=1\r\n[b]\r\nY=2\r\n");
  TToolIni ini(path);
  // The section header keeps its spelling, but the key line is rewritten as the call spells it:
  // X=1 becomes x=10.
  ini.WriteString("A", "x", "10");
  ini.WriteString("a", "Z", "3");
  ini.WriteString("new", "K", "v");
  EXPECT_EQ(ReadFile(path), "; note\r\n[a]\r\nx=10\r\nZ=3\r\n[b]\r\nY=2\r\n[new]\r\nK=v\r\n");
  EXPECT_EQ(TToolIni(path).ReadInteger("a", "x", 0), 10);
}

TEST(ToolIniTest, StrictIntegers) {
  EXPECT_EQ(StrToToolUnsigned("4294967295"), 4294967295u);
  // This has ten digits too, so the length limit lets it through and only the comparison with
  // UINT32_MAX rejects it.
  EXPECT_THROW(StrToToolUnsigned("4294967296"), TToolError);
  EXPECT_THROW(StrToToolUnsigned("-1"), TToolError);
  EXPECT_THROW(StrToToolUnsigned("1x"), TToolError);
  EXPECT_EQ(StrToToolInt("+12"), 12);
  EXPECT_EQ(StrToToolInt("-2147483648"), INT32_MIN);
  EXPECT_THROW(StrToToolInt("2147483648"), TToolError);
  EXPECT_THROW(StrToToolInt(""), TToolError);
}

}  // namespace
}  // namespace clustertools
