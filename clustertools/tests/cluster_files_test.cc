/*
 * Tests how clusters are read from and written to the text clusters file, cut down to a range of
 * ids, exported to the beam file and weighted. Most cases write a small file into a temporary
 * folder, load it and compare the one-line summary from Describe, where an asterisk marks a main
 * document. The round trip and the beam export build their clusters in memory instead and check
 * what is saved, field by field or byte by byte.
 */
#include "clustertools/cluster_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "clustertools/tool_error.h"
#include "core/testing/temp_dir.h"

namespace clustertools::quentor {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

// Holds back what the tested code prints and shows it only when a test fails. The capture starts
// in SetUp and must be ended in TearDown, or it would run on into the next test.
class ClusterFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::internal::CaptureStdout(); }
  void TearDown() override {
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cerr << out;
  }
  // Goes through a real file, since the loader takes a path. Each call writes the same name again,
  // so only the latest text is on disk.
  TClusters Load(const std::string& text) {
    TClusters clusters;
    clusters.LoadFromFile(dir_.Write("clusters.txt", text));
    return clusters;
  }
  TempDir dir_;
};

// The cases vary where a documents block starts and ends: on the header's own line, not at all, or
// cut off by the next header. A cluster without documents must still appear, as in "3:[]".
TEST_F(ClusterFilesTest, TextClustersFile) {
  // The weight has a decimal comma here and a point in the next line; both must read as numbers,
  // and 0,75 is checked as 0.75 below.
  const std::string doc7 = " main^0,75^x^7\t100\t1\tD7\t#MCI#12#Weekly news\tsrc\r\n";
  const std::string doc8 = " work^0.5^x^8\t200\t0\tD8\tT8\r\n";
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"plain",
       "junk\r\n<cluster id = 3 size = 2 >\r\n<documents>\r\n" + doc7 + doc8 +
           "</documents>\r\n</cluster>\r\n",
       "3:[7*,8]"},
      {"documents on the header line",
       "<cluster id = 3 size = 2 ><documents>\r\n" + doc7 + "</documents>\r\n", "3:[7*]"},
      {"header without documents", "<cluster id = 3 size = 0 >\r\n</cluster>\r\n", "3:[]"},
      {"a later header ends the search",
       "<cluster id = 3 size = 1 >\r\n<cluster id = 4 size = 1 >\r\n<documents>\r\n" + doc8 +
           "</documents>\r\n",
       "3:[] 4:[8]"},
      {"a header ends a documents block",
       "<cluster id = 3 size = 1 >\r\n<documents>\r\n" + doc7 +
           "<cluster id = 4 size = 1 >\r\n<documents>\r\n" + doc8 + "</documents>\r\n",
       "3:[7*] 4:[8]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.text).Describe(), c.expected);
  }
  // The constructor takes a line without its line end, so the last two characters are cut off.
  const TClusterDoc d(doc7.substr(0, doc7.size() - 2));
  EXPECT_EQ(d.mci, 12);
  EXPECT_EQ(d.title, "Weekly news");
  EXPECT_DOUBLE_EQ(d.weight, 0.75);
  EXPECT_EQ(d.end_pos, 100u);
  EXPECT_TRUE(d.fulltext);
  EXPECT_EQ(d.doc_id, "D7");
  EXPECT_EQ(d.source, "src");
  // With no second "#" after the number, the number is still taken and the title is left empty.
  EXPECT_EQ(TClusterDoc(" w^1^x^1\t2\t0\tD\t#MCI#7").title, "");
  EXPECT_EQ(TClusterDoc(" w^1^x^1\t2\t0\tD\t#MCI#7").mci, 7);
  // The marker counts only at the very start of the title, so the x before it leaves mci at 0.
  EXPECT_EQ(TClusterDoc(" w^1^x^1\t2\t0\tD\tx#MCI#7#").mci, 0);
  EXPECT_THROW(TClusterDoc(" w^1^"), TToolError);  // the id field is empty

  // In turn: a header without an id, a header whose id is no number, and a document line whose id
  // is no number.
  for (const char* bad : {"<cluster size = 2 >\r\n", "<cluster id = x size = 2 >\r\n",
                          "<cluster id = 1 size = 1 >\r\n<documents>\r\n w^1^x^y\t1\t0\r\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Load(bad), TToolError);
  }
}

// The matrix builder keeps its clusters in the text clusters file for its
// next incremental run: what it writes reads back field for field.
TEST_F(ClusterFilesTest, TextClustersFileRoundTrip) {
  TClusters clusters = Load(" main^0.75^x^7\t100\t1\tD7\t#MCI#12#Weekly news\tsrc\r\n");
  // The loaded cluster is dropped at once; what gets saved is the list put together below.
  clusters.items.clear();
  TCluster a(std::string_view("<cluster id = 5 size = 0 >"));
  TClusterDoc first(" main^0.125^x^7\t100\t1\tD7\t#MCI#12#Weekly news\tsrc");
  // The doc_id has a space and the source after the last tab is empty, so splitting at anything
  // but tabs would show up here.
  TClusterDoc second(" work^0.333333333333^x^8\t200\t0\tD 8\tplain\t");
  // Set directly, because a tab within a parsed line would end the title there.
  second.title = "tab\there";
  TClusterDoc third(" work^1^x^9\t300\t0\tD9\tliteral\tS");
  // Looks like the marker but has no number after it, so it must come back as an ordinary title.
  third.title = "#MCI#literal";
  a.documents = {first, second, third};
  clusters.items = {a, TCluster(std::string_view("<cluster id = 6 size = 0 >"))};
  // The folder "kept" is not made beforehand; saving has to create it.
  clusters.SaveToFile(dir_.path() + "/kept/clusters.txt");
  TClusters back;
  back.LoadFromFile(dir_.path() + "/kept/clusters.txt");
  EXPECT_EQ(back.Describe(), clusters.Describe());
  ASSERT_EQ(back.items.size(), 2u);
  ASSERT_EQ(back.items[0].documents.size(), 3u);
  const TClusterDoc& b0 = back.items[0].documents[0];
  EXPECT_EQ(b0.status, "main");
  EXPECT_DOUBLE_EQ(b0.weight, 0.125);
  EXPECT_EQ(b0.end_pos, 100u);
  EXPECT_TRUE(b0.fulltext);
  EXPECT_EQ(b0.mci, 12);
  EXPECT_EQ(b0.title, "Weekly news");
  EXPECT_EQ(b0.source, "src");
  const TClusterDoc& b1 = back.items[0].documents[1];
  // All twelve decimals must survive; a weight saved with six would read back as 0.333333 and
  // fail.
  EXPECT_DOUBLE_EQ(b1.weight, 0.333333333333);
  EXPECT_EQ(b1.doc_id, "D 8");
  EXPECT_EQ(b1.title, "tab here");  // a tab would have ended the field
  EXPECT_EQ(back.items[0].documents[2].title, "#MCI#literal");
  EXPECT_EQ(back.items[0].documents[2].source, "S");
}

// Both bounds belong to the range: of 9, 10, 20 and 21, the two in the middle stay. The second
// cluster loses its only document, 30, and must vanish altogether rather than stay empty.
TEST_F(ClusterFilesTest, RestrictToIds) {
  TClusters clusters;
  clusters.items.resize(2);
  clusters.items[0].id = 1;
  for (uint32_t id : {9u, 10u, 20u, 21u})
    clusters.items[0].documents.emplace_back(id, 1.0, "work", TDoc());
  clusters.items[1].id = 2;
  clusters.items[1].documents.emplace_back(30, 1.0, "main", TDoc());
  clusters.RestrictToIds(10, 20);
  EXPECT_EQ(clusters.Describe(), "1:[10,20]");
}

// The beam file is the clusters part followed by the input, with the cluster id and the internal
// id put in at each document's end_pos. The expected text is compared whole, so order, tabs and
// line ends all count.
TEST_F(ClusterFilesTest, BeamFile) {
  // The second line ends in a bare newline, while the expected output has a carriage return and
  // newline after both.
  const std::string input = "<doc>a</doc>\r\n<doc>b</doc>\n";
  dir_.Write("in.txt", input);
  TClusters clusters;
  TCluster c;
  c.id = 5;
  c.region = "R&D";
  c.type = "t\"";
  c.beg_date = core::EncodeDate(2011, 5, 1);
  c.end_date = core::EncodeDate(2011, 5, 10);
  TDoc a;
  a.doc_id = "<a>";
  // The offset of the closing tag, 6 for the first document, so the inserted lines land just
  // before it.
  a.end_pos = static_cast<uint32_t>(input.find("</doc>"));
  TDoc b;
  b.doc_id = "b";
  b.end_pos = static_cast<uint32_t>(input.rfind("</doc>"));
  c.documents.emplace_back(1, 1.0, "main", a);
  // Written as a whole percentage, rounded: 0.756 gives 76.
  c.documents.emplace_back(2, 0.756, "work", b);
  // Expected with six significant digits, so 0.1234567 becomes 0.123457 while 0.25 gets no
  // trailing zeros.
  c.close_clusters = {{9, 0.1234567}, {10, 0.25}};
  clusters.items.push_back(c);
  // No region, type or dates are set: the strings come out empty and the dates as 30.12.1899, the
  // zero day of the date type.
  TCluster late;
  late.id = 6;
  late.documents.emplace_back(3, 1.0, "main", b);
  late.documents.back().end_pos = 1000;  // past the input: put at its end
  clusters.items.push_back(late);
  clusters.SaveToBeamFile(dir_ / "in.txt", dir_ / "out/beam.xml");
  EXPECT_EQ(ReadFile(dir_ / "out/beam.xml"),
            "<clusters>\r\n"
            "\t<cluster id=\"5\" region=\"R&amp;D\" type=\"t&quot;\" beg_date=\"01.05.2011\" "
            "end_date=\"10.05.2011\" event_weight=\"0.33\">\r\n"
            "\t\t<doc id=\"&lt;a&gt;\" weight=\"100\" status=\"main\"/>\r\n"
            "\t\t<doc id=\"b\" weight=\"76\" status=\"work\"/>\r\n"
            "\t\t<close_cluster id=\"9\" weight=\"0.123457\"/>\r\n"
            "\t\t<close_cluster id=\"10\" weight=\"0.25\"/>\r\n"
            "\t</cluster>\r\n"
            "\t<cluster id=\"6\" region=\"\" type=\"\" beg_date=\"30.12.1899\" "
            "end_date=\"30.12.1899\" event_weight=\"0.24\">\r\n"
            "\t\t<doc id=\"b\" weight=\"100\" status=\"main\"/>\r\n"
            "\t</cluster>\r\n"
            "</clusters>\r\n"
            "<doc>a\t<cluster_id>5</cluster_id>\r\n\t<internal_id>1</internal_id>\r\n</doc>\r\n"
            "<doc>b\t<cluster_id>5</cluster_id>\r\n\t<internal_id>2</internal_id>\r\n</doc>\r\n"
            "\t<cluster_id>6</cluster_id>\r\n\t<internal_id>3</internal_id>\r\n");
  // The clusters part is well-formed XML, escaped attributes included.
  const std::string beam = ReadFile(dir_ / "out/beam.xml");
  // Only the clusters element is checked, 11 being the length of its closing tag. The documents
  // after it would be further top-level elements, which XML does not allow.
  core::testing::WriteFile(dir_ / "part.xml", beam.substr(0, beam.find("</clusters>") + 11));
  // Needs xmllint on the path; without it the command returns a nonzero status and the check
  // fails.
  EXPECT_EQ(std::system(("xmllint --noout '" + (dir_ / "part.xml") + "'").c_str()), 0);
  EXPECT_THROW(clusters.SaveToBeamFile(dir_ / "missing.txt", dir_ / "o.xml"), TToolError);
}

// One main and four work documents, all of weight 1, must come to 1 within rounding error.
TEST(EventWeightTest, WorkedValue) {
  TCluster c;
  for (int k = 0; k < 5; ++k) c.documents.emplace_back(k, 1.0, k == 0 ? "main" : "work", TDoc());
  EXPECT_NEAR(static_cast<double>(c.EventWeight()), 1.0, 1e-15);
}

}  // namespace
}  // namespace clustertools::quentor
