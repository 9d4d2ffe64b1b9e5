/*
 * Checks the stored forms of THead, the ordering of TIndex and the text printed by
 * TProgressString. One THead is loaded from several files in turn, so each expected text also
 * shows that a successful load replaces the earlier rows. The progress lines go to a string stream
 * and are compared character by character, carriage returns included.
 */
#include "clustertools/tool_units.h"

#include <gtest/gtest.h>

#include <sstream>

#include "clustertools/tool_error.h"
#include "core/testing/temp_dir.h"

namespace clustertools {
namespace {

using core::testing::TempDir;

std::string Describe(const THead& head) {
  std::string out;
  for (const auto& [key, where] : head.rows())
    out += std::to_string(key) + "@" + std::to_string(where.offset) + "x" +
           std::to_string(where.count) + " ";
  return out;
}

TEST(THeadTest, BinaryAndTextForms) {
  TempDir dir;
  THead head;
  head.Insert(7, {100, 3});
  head.Insert(2, {0, 1});
  head.Insert(7, {999, 9});  // never replaces
  head.SaveToFile(dir / "sub/matrix.head");
  // Each record is 12 bytes: key, offset and count as little-endian 32-bit numbers, with key 2
  // first although 7 was inserted before it. The length 24 is given because the text contains zero
  // bytes.
  EXPECT_EQ(core::testing::ReadFile(dir / "sub/matrix.bhead"),
            std::string("\x02\0\0\0\0\0\0\0\x01\0\0\0\x07\0\0\0\x64\0\0\0\x03\0\0\0", 24));
  THead back;
  EXPECT_TRUE(back.LoadFromFile(dir / "sub/matrix.head"));
  EXPECT_EQ(Describe(back), "2@0x1 7@100x3 ");

  // 25 bytes: two records and a trailing byte.
  dir.Write("b.bhead", std::string(24, '\0') + "x");
  back.LoadFromBinaryFile(dir / "b.bhead");
  EXPECT_EQ(Describe(back), "0@0x0 ");  // the second record repeats key 0

  dir.Write("t/matrix.head", "7\t100\t3\r\n8\t116\t1\n");
  EXPECT_TRUE(back.LoadFromFile(dir / "t/matrix.head"));
  EXPECT_EQ(Describe(back), "7@100x3 8@116x1 ");
  dir.Write("t/matrix.bhead", std::string("\x01\0\0\0\0\0\0\0\x01\0\0\0", 12));
  back.LoadFromFile(dir / "t/matrix.head");
  EXPECT_EQ(Describe(back), "1@0x1 ");  // the binary form wins

  dir.Write("bad/h.head", "7\t100\n");
  EXPECT_THROW(back.LoadFromFile(dir / "bad/h.head"), TToolError);

  testing::internal::CaptureStdout();
  // Row 1 is still there afterwards, so neither this load nor the one that threw above cleared the
  // rows.
  EXPECT_FALSE(back.LoadFromFile(dir / "none/matrix.head"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning, file not exists: " + (dir / "none/matrix.head") + "\n");
  EXPECT_EQ(Describe(back), "1@0x1 ");  // unchanged
}

TEST(TIndexTest, LettersAndOrder) {
  EXPECT_EQ(IndexTypeLetter(4), "L");
  EXPECT_EQ(IndexTypeLetter(6), "H");
  EXPECT_EQ(IndexTypeLetter(9), "?");
  EXPECT_TRUE(TIndex(1, 5) < TIndex(2, 0));
  EXPECT_TRUE(TIndex(4, 3) < TIndex(4, 10));
}

std::string Progress(uint32_t total, uint32_t calls) {
  std::ostringstream out;
  {
    // The inner block ends the object before the stream is read, because its destructor writes the
    // closing 100% line.
    TProgressString progress(total, out);
    for (uint32_t k = 0; k < calls; ++k) progress.Inc();
  }
  return out.str();
}

TEST(TProgressStringTest, Lines) {
  const std::string p250 = Progress(250, 250);
  EXPECT_EQ(p250.substr(0, 56), "Complete: 0%.\rComplete: 0%.\rComplete: 1%.\rComplete: 2%.\r");
  const std::string p1000 = Progress(1000, 1000);
  size_t lines = 0;
  for (char c : p1000) lines += c == '\r';
  EXPECT_EQ(lines, 100u);
  EXPECT_NE(p1000.find("Complete: 99%.\rComplete: 100%.\n"), std::string::npos);
  EXPECT_EQ(Progress(0, 1), "Complete: 100%.\rComplete: 100%.\n");  // no division by zero
  // A call reports the calls made before it: 0, 1 and 2 of 50 give 0, 2 and 4 percent.
  EXPECT_EQ(Progress(50, 3), "Complete: 0%.\rComplete: 2%.\rComplete: 4%.\rComplete: 100%.\n");
}

}  // namespace
}  // namespace clustertools
