/*
 * Tests the grouping of duplicate documents and the reference links that feed it. AddPair takes
 * two documents and their similarity, picks the main one and files the other under it, separately
 * for each rule and for same or different sources. The tests change dates, sources and fulltext
 * flags in the shared files table between calls to steer that choice, so the order of the
 * statements within a test matters. Later tests save and reload the groups, reject malformed files
 * and take the links through a full read, restrict and write.
 */
#include "clustertools/doubles.h"

#include <gtest/gtest.h>

#include <iostream>

#include "clustertools/tool_error.h"
#include "core/testing/temp_dir.h"

namespace clustertools::quentor {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

// Each test gets a fresh table of six documents, and captured output that is shown only on
// failure.
class DoublesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    // Documents 1..6: sources A, A, B, B, "", C; document numbers 101..106.
    const char* sources[] = {"A", "A", "B", "B", "", "C"};
    for (int k = 0; k < 6; ++k) {
      TDoc doc;
      doc.doc_id = std::to_string(101 + k);
      doc.source = sources[k];
      // Dates rise with the ids, so unless a test changes them the document with the lower id is
      // the earlier one.
      doc.date = 100 + k;
      files_.Add(doc);
    }
  }
  void TearDown() override {
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cerr << out;
  }
  const TDoc& Doc(uint32_t id) { return files_.docs.at(id); }
  // Renders one set of groups as "key:member,member, ", with "!" after the member recorded as the
  // group's main. No groups give an empty string, which the tests use to show that nothing was
  // filed.
  std::string Groups(const TDoubles& d, int variant, int kind) {
    std::string out;
    for (const auto& [key, block] : d.groups[variant][kind]) {
      out += std::to_string(key) + ":";
      for (const auto& [m, s] : block.docs)
        out += std::to_string(m) + (m == block.main_id ? "!" : "") + ",";
      out += " ";
    }
    return out;
  }
  TFilesTable files_;
  TempDir dir_;
};

TEST_F(DoublesTest, AddPairRules) {
  TDoubles d(files_);
  // Starts as true so that the first call has to reset it.
  bool vIsDouble = true;
  EXPECT_TRUE(d.AddPair(Doc(1), Doc(2), 0.3, 0.9, 0.5, vIsDouble));  // below both
  EXPECT_FALSE(vIsDouble);
  // Same source, equal fulltext, rank and date order: the earlier is main.
  EXPECT_TRUE(d.AddPair(Doc(1), Doc(2), 0.95, 0.9, 0.5, vIsDouble));
  EXPECT_TRUE(vIsDouble);
  EXPECT_EQ(Groups(d, TDoubles::kCombined, TDoubles::kSame), "1:2, ");
  EXPECT_EQ(Groups(d, TDoubles::kThreshold, TDoubles::kSame), "1:2, ");
  // Again: the member is already grouped, nothing is set.
  EXPECT_TRUE(d.AddPair(Doc(1), Doc(2), 0.95, 0.9, 0.5, vIsDouble));
  EXPECT_FALSE(vIsDouble);
  // u later than v: v is main, u is the duplicate.
  files_.docs.at(4).date = 50;
  // Document 4 now has date 50 against 102 for document 3, so the first argument is the duplicate.
  // That is what the false result says, and the group is keyed by 4.
  EXPECT_FALSE(d.AddPair(Doc(3), Doc(4), 0.95, 0.9, 0.5, vIsDouble));
  EXPECT_EQ(Groups(d, TDoubles::kCombined, TDoubles::kSame), "1:2, 4:3, ");
  // Two fulltext documents of different sources form no pair.
  files_.docs.at(5).fulltext = files_.docs.at(6).fulltext = true;
  files_.docs.at(5).source = "D";
  d.AddPair(Doc(5), Doc(6), 0.99, 0.9, 0.5, vIsDouble);
  EXPECT_EQ(Groups(d, TDoubles::kCombined, TDoubles::kDifferent), "");
}

TEST_F(DoublesTest, ReferenceRuleAndLinkUpdate) {
  TDoubles d(files_);
  TReflinkBlock link;
  link.sources = {{"A", 7}, {"Z", 8}};
  d.reflinks.links[103].push_back(link);  // document 3 (number 103) cites source A
  bool vIsDouble = false;
  // Between the two thresholds: only the source-reference and combined variants.
  d.AddPair(Doc(1), Doc(3), 0.6, 0.9, 0.5, vIsDouble);
  EXPECT_EQ(Groups(d, TDoubles::kSource, TDoubles::kDifferent), "1:3, ");
  EXPECT_EQ(Groups(d, TDoubles::kCombined, TDoubles::kDifferent), "1:3, ");
  EXPECT_EQ(Groups(d, TDoubles::kThreshold, TDoubles::kDifferent), "");
  const TReflinkBlock& updated = d.reflinks.links.at(103)[0];
  // The link now names the matched document by its number, 101, not by its id 1, and of the two
  // cited sources only one is left.
  EXPECT_EQ(updated.origid, 101);
  EXPECT_DOUBLE_EQ(updated.weight, 0.6);
  EXPECT_EQ(updated.sources.size(), 1u);
  // 0.55 still passes the source threshold but is below the 0.6 already stored, so the better
  // match stays in the link.
  d.AddPair(Doc(1), Doc(3), 0.55, 0.9, 0.5, vIsDouble);  // lower: unchanged
  EXPECT_DOUBLE_EQ(d.reflinks.links.at(103)[0].weight, 0.6);
}

// A document that was main becomes a duplicate itself. Its group must not stay behind as a second
// level: its members move to the new main, so 3 with member 2 ends up as 1 with members 2 and 3.
TEST_F(DoublesTest, LinkingMovesGroupsAndFileRoundTrip) {
  TDoubles d(files_);
  bool vIsDouble = false;
  files_.docs.at(2).date = 300;                          // 2 is later than 3
  d.AddPair(Doc(3), Doc(2), 0.95, 0.9, 0.5, vIsDouble);  // different sources: 3 main of 2
  // Lies after document 1's date of 100, so 1 becomes the main of 3.
  files_.docs.at(3).date = 200;
  d.AddPair(Doc(1), Doc(3), 0.95, 0.9, 0.5, vIsDouble);  // 1 main of 3: group 3 moves under 1
  EXPECT_EQ(Groups(d, TDoubles::kCombined, TDoubles::kDifferent), "1:2,3, ");
  // ChooseMains and FillDecode come before saving; the decode section checked below lists the ids
  // used in the groups with their document numbers.
  d.ChooseMains();
  d.FillDecode();
  d.SaveToFile(dir_ / "d/doubles.txt");
  const std::string text = ReadFile(dir_ / "d/doubles.txt");
  EXPECT_NE(text.find("<different_source>\r\n<item id=\"1\">\r\n2 0.95\r\n3 0.95\r\n</item>\r\n"
                      "</different_source>\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<decode>\r\n1 101\r\n2 102\r\n3 103\r\n</decode>\r\n"), std::string::npos);
  // The realid sections repeat the groups with document numbers in place of ids, so 1 with 2 and 3
  // becomes 101 with 102 and 103.
  EXPECT_NE(text.find("<different_source_realid>\r\n<item id=\"101\">\r\n102\r\n103\r\n</item>"),
            std::string::npos);
  // Saved again without another ChooseMains or FillDecode, the loaded groups must give the same
  // bytes.
  TDoubles back(files_);
  back.LoadFromFile(dir_ / "d/doubles.txt");
  back.SaveToFile(dir_ / "d/again.txt");
  EXPECT_EQ(ReadFile(dir_ / "d/again.txt"), text);

  // Mains marked " !" read back; a key outside the files table gets the
  // preferable member as main.
  dir_.Write("m.txt",
             "<one_source>\r\n</one_source>\r\n<tone_source>\r\n</tone_source>\r\n"
             "<sone_source>\r\n</sone_source>\r\n<different_source>\r\n"
             "<item id=\"99\">\r\n2 0,5\r\n4 0.5 !\r\n</item>\r\n</different_source>\r\n");
  TDoubles marked(files_);
  marked.LoadFromFile(dir_ / "m.txt");
  // Key 99 is no document of the table, so the main has to be one of the members. The mark in the
  // file decides at first, and the weight 0,5 with a comma must load as well.
  EXPECT_EQ(Groups(marked, TDoubles::kCombined, TDoubles::kDifferent), "99:2,4!, ");
  files_.docs.at(4).date = 400;  // now 2 (date 300) is the earlier one
  marked.ChooseMains();          // equal in all but the date: the earlier is main
  EXPECT_EQ(Groups(marked, TDoubles::kCombined, TDoubles::kDifferent), "99:2!,4, ");
}

TEST_F(DoublesTest, BadFilesAndRanges) {
  TDoubles d(files_);
  // In turn: an item without an id, an id that is no number, a weight that is no number, and a
  // section that is never closed.
  for (const char* bad :
       {"<one_source>\r\n<item\r\n</item>\r\n</one_source>\r\n",
        "<one_source>\r\n<item id=\"x\">\r\n</item>\r\n</one_source>\r\n",
        "<one_source>\r\n<item id=\"1\">\r\n2 abc\r\n</item>\r\n</one_source>\r\n",
        "<one_source>\r\n<item id=\"1\">\r\n2 0.5\r\n</item>\r\nnothing\r\n"}) {
    SCOPED_TRACE(bad);
    dir_.Write("bad.txt", bad);
    EXPECT_THROW(d.LoadFromFile(dir_ / "bad.txt"), TToolError);
  }
  // Groups wholly outside the id range shifted by delta go; others stay.
  TFilesTable empty;
  TDoubles c(empty);
  // Key and member both lie far outside the range, so this group has to go. The group under key 5
  // has the same member 600 but stays, since its key is in range.
  c.groups[TDoubles::kCombined][TDoubles::kSame][500].docs = {{600, 1.0}};
  // Maps a member back to the key of its group.
  c.doc_groups[TDoubles::kCombined][TDoubles::kSame][600] = 500;
  c.groups[TDoubles::kCombined][TDoubles::kSame][5].docs = {{600, 1.0}};
  c.ClearOutOfRange(100);
  EXPECT_EQ(c.groups[TDoubles::kCombined][TDoubles::kSame].size(), 1u);
  EXPECT_TRUE(c.groups[TDoubles::kCombined][TDoubles::kSame].contains(5));
}

// The input is irregular on purpose: a text with no closing tag, a source listed twice, a link
// whose document is unknown and a link without an id. The links that remain must come out in
// regular form.
TEST(ReflinksTest, ReadRestrictWrite) {
  TempDir dir;
  const std::string path =
      dir.Write("ref.txt",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<reflinks>\r\n"
                "<link id=\"101\" origid=\"456\" weight=\"57\">\r\n <context>c&x</context>\r\n"
                " <real>r</real>\r\n <text>a<!b<i>\r\n <source id=\"3\">S</source>\r\n"
                " <source>S</source>\r\n <source>T</source>\r\n</link>\r\n"
                "<link id=\"101\" weight=\"-100\">\r\n <text>t2</text>\r\n</link>\r\n"
                "<link id=\"999\">\r\n <text>gone</text>\r\n</link>\r\n<link>\r\n</reflinks>\r\n");
  TReflinkFile file;
  file.LoadFromFile(path);
  // Two links with the same id are both kept, in the order of the file.
  ASSERT_EQ(file.links.at(101).size(), 2u);
  const TReflinkBlock& first = file.links.at(101)[0];
  EXPECT_EQ(first.origid, 456);
  EXPECT_EQ(first.text, "a<!b");
  EXPECT_EQ(first.sources.at("S"), 3);  // the first of a name keeps its id
  EXPECT_EQ(first.sources.at("T"), -1);
  TFilesTable files;
  TDoc doc;
  doc.doc_id = "101";
  files.Add(doc);
  // Only 101 is in the table, so the link of 999 goes.
  file.RestrictToFiles(files);
  EXPECT_FALSE(file.links.contains(999));
  // The weight of -100 in the second link reads as -1, which means none, so no weight is written.
  // Context and real are written even when empty, while an empty type is left out.
  file.SaveToFile(dir / "out/ref.txt");
  EXPECT_EQ(ReadFile(dir / "out/ref.txt"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<reflinks>\r\n"
            "<link id=\"101\" origid=\"456\" weight=\"57\">\r\n <context>c&x</context>\r\n"
            " <real>r</real>\r\n <text>a<!b</text>\r\n <source id=\"3\">S</source>\r\n"
            " <source>T</source>\r\n</link>\r\n"
            "<link id=\"101\">\r\n <context></context>\r\n <real></real>\r\n <text>t2</text>\r\n"
            "</link>\r\n</reflinks>\r\n");
  dir.Write("bad.txt", "<link id=\"x\">\r\n</link>\r\n");
  EXPECT_THROW(file.LoadFromFile(dir / "bad.txt"), TToolError);
}

}  // namespace
}  // namespace clustertools::quentor
