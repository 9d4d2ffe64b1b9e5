/*
 * Checks the text forms of two tables the tools keep on disk: the files table, one line per
 * document, and the decode table, which pairs numbers with texts. Lines and whole files are read,
 * written and compared byte for byte, since later runs load what earlier ones saved. Malformed
 * input must raise TToolError, while a files table that does not exist gives a warning and an
 * empty table.
 */
#include "clustertools/files_table.h"

#include <gtest/gtest.h>

#include "clustertools/decode_table.h"
#include "clustertools/tool_error.h"
#include "core/testing/temp_dir.h"

namespace clustertools {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

TEST(ParseTableDateTest, Forms) {
  const TDateTime may7 = core::EncodeDateTime(2011, 5, 7, 13, 45, 10, 0);
  EXPECT_DOUBLE_EQ(ParseTableDate("2011.05.07 13:45:10"), may7);
  EXPECT_DOUBLE_EQ(ParseTableDate("07.05.2011 13:45:10"), may7);
  EXPECT_DOUBLE_EQ(ParseTableDate("07.05.2011"), core::EncodeDate(2011, 5, 7));
  EXPECT_EQ(ParseTableDate("00:00:00"), 0);  // at most 9 bytes
  EXPECT_EQ(ParseTableDate(""), 0);
  for (const char* bad : {"31.02.2012", "2012-01-01 24:00:00", "xx.02.2012", "2012-13-01"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseTableDate(bad), TToolError);
  }
}

TEST(TDocTest, LineRoundTrip) {
  TDoc doc;
  doc.id = 3000000000u;  // above 2^31: unsigned fields read back whole
  doc.rank = 7;
  doc.end_pos = 4294967295u;
  doc.fulltext = true;
  doc.date = core::EncodeDateTime(2011, 5, 7, 13, 45, 10, 0);
  doc.doc_id = "12";
  doc.title = "T";
  doc.type_ext = " * a * ";
  doc.beg_date = core::EncodeDate(2011, 5, 1);
  const std::string line = doc.ToString();
  // The three unset fields between title and type_ext stay as empty columns so that the later ones
  // keep their place. An unset end date is written as 00:00:00 and reads back as 0.
  EXPECT_EQ(line,
            "3000000000\t7\t4294967295\t1\t07.05.2011 13:45:10\t12\tT\t\t\t\t * a * "
            "\t01.05.2011\t00:00:00");
  const TDoc back(line);
  EXPECT_EQ(back.ToString(), line);
  EXPECT_EQ(back.end_date, 0);
  EXPECT_EQ(LineSafe("a\tb\r\nc"), "a b  c");
}

TEST(TFilesTableTest, LoadRulesAndBadLines) {
  TempDir dir;
  const std::string path = dir.Write("ft.tbl", "5\t0\t0\t0\r\n2\t0\t0\t1\r\n5\t9\t9\t9\r\n");
  TFilesTable table;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(table.LoadFromFile(path));
  EXPECT_EQ(table.docs.size(), 2u);
  EXPECT_EQ(table.docs.at(5).rank, 0u);  // the first line of an id wins
  // One above the largest id, 5, not the row count plus one.
  EXPECT_EQ(table.next_id, 6u);
  table.SaveToFile(dir / "out/ft.tbl");
  // Rows come out in id order, and columns the short input lines lacked are filled in. An empty
  // date is 0, which prints as day zero, 30.12.1899.
  EXPECT_EQ(ReadFile(dir / "out/ft.tbl"),
            "2\t0\t0\t1\t30.12.1899\t\t\t\t\t\t\t00:00:00\t00:00:00\r\n"
            "5\t0\t0\t0\t30.12.1899\t\t\t\t\t\t\t00:00:00\t00:00:00\r\n");
  for (const char* bad :
       {"x\t0\t0\t0\r\n", "1\t0\t0\r\n", "4294967296\t0\t0\t0\r\n", "1\t0\t0\t0\t31.02.2012\r\n"}) {
    SCOPED_TRACE(bad);
    dir.Write("bad.tbl", std::string("9\t0\t0\t0\r\n") + bad);
    try {
      table.LoadFromFile(dir / "bad.tbl");
      ADD_FAILURE() << "no error";
    } catch (const TToolError& e) {
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
    EXPECT_EQ(table.docs.size(), 2u);  // unchanged
  }
  const std::string out = testing::internal::GetCapturedStdout();
  TFilesTable fresh;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(fresh.LoadFromFile(dir / "none.tbl"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning; file not exists: " + (dir / "none.tbl") + "\n");
  EXPECT_EQ(fresh.next_id, 1u);
}

TEST(TDecodeTableTest, FileRules) {
  TempDir dir;
  TDecodeTable table;
  testing::internal::CaptureStdout();
  dir.Write("d.txt", "41\tABC\r\n3\tABC\r\n5\r\n7\tX\tY\r\n");
  table.LoadFromFile(dir / "d.txt");
  EXPECT_EQ(table.byText.at("ABC"), 41u);  // first line of a text wins
  EXPECT_EQ(table.byId.at(5), "");         // no TAB: the empty text
  EXPECT_EQ(table.byId.at(7), "X\tY");
  // 41 is the largest id in use, so the new text gets 42; asking again finds it.
  EXPECT_EQ(table.GetId("NEW"), 42u);
  EXPECT_EQ(table.GetId("NEW"), 42u);
  table.SaveToFile(dir / "o.txt");
  // Ordered by text, not by id: empty, ABC, NEW, X. Id 3 is gone because ABC is saved under 41
  // alone.
  EXPECT_EQ(ReadFile(dir / "o.txt"), "5\t\r\n41\tABC\r\n42\tNEW\r\n7\tX\tY\r\n");
  dir.Write("bad.txt", "x\tA\r\n");
  EXPECT_THROW(table.LoadFromFile(dir / "bad.txt"), TToolError);
  dir.Write("neg.txt", "-4\tA\r\n");
  EXPECT_THROW(table.LoadFromFile(dir / "neg.txt"), TToolError);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace clustertools
