/*
 * Runs the clustering of TOstrane on small hand-made inputs and checks the clusters, the log and
 * the XML it writes. Prepare puts a files table, the matching records and a similarity matrix on
 * disk; Builder returns a TOstrane pointed at them with the given threshold; Run then joins
 * clusters that are similar enough. A missing files table, input or matrix body cancels the run
 * with a message, while a body too short for its head throws.
 */
#include "clustertools/ostrane.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "clustertools/brick_format.h"
#include "clustertools/tool_error.h"
#include "core/testing/temp_dir.h"

namespace clustertools::ostrane {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

// A working folder with a files table of documents 1..n, their records and
// matrix files holding the given pairs (each written in the first one's row).
class OstraneTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::internal::CaptureStdout(); }
  void TearDown() override {
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cerr << out;
  }
  void Prepare(uint32_t n, const std::vector<std::tuple<uint32_t, uint32_t, double>>& pairs) {
    TFilesTable files;
    std::string input;
    for (uint32_t k = 1; k <= n; ++k) {
      input += "<doc><doc_id>" + std::to_string(100 + k) + "</doc_id></doc>\r\n";
      TDoc doc;
      doc.doc_id = std::to_string(100 + k);
      // The 8 bytes are the closing tag and the CRLF, so end_pos points at that tag: 25 in the
      // first record, which is 33 bytes long.
      doc.end_pos = static_cast<uint32_t>(input.size() - 8);
      files.Add(doc);
    }
    files.SaveToFile(dir_ / "FilesTable.tbl");
    dir_.Write("InputFile.txt", input);
    std::map<uint32_t, std::string> rows;
    // A pair is stored one way only, in row a, so the builder has to find it from b's side as
    // well.
    for (const auto& [a, b, v] : pairs) AppendBrickEntry(&rows[a], {b, v});
    std::string body;
    THead head;
    for (uint32_t k = 1; k <= n; ++k) {
      // Each document gets a head row, with count 0 if it has no pairs. The offset is taken before
      // the row is appended, so it marks the row's start.
      head.Insert(k, TDeployment(static_cast<uint32_t>(body.size()),
                                 static_cast<uint32_t>(rows[k].size() / kBrickEntry)));
      body += rows[k];
    }
    dir_.Write("MatrixDir/matrix.body", body);
    head.SaveToFile(dir_ / "MatrixDir/matrix.head");
  }
  std::unique_ptr<TOstrane> Builder(double threshold) {
    auto o = std::make_unique<TOstrane>(dir_ / "none.ini");
    o->Threshold = threshold;
    o->MatrixDir = dir_ / "MatrixDir";
    o->InputFile = dir_ / "InputFile.txt";
    o->FilesTable = dir_ / "FilesTable.tbl";
    o->CounterFile = dir_ / "CounterFile.txt";
    o->OutputFile = dir_ / "OutputFile.txt";
    return o;
  }
  std::string Out() {
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return out;
  }
  TempDir dir_;
};

TEST_F(OstraneTest, WorkedExample) {
  Prepare(3, {{1, 2, 0.9}, {1, 3, 0.6}, {2, 3, 0.5}});
  auto o = Builder(0.5);
  o->counter = 7;
  Out();
  ASSERT_EQ(o->Run(), TOstrane::TOutcome::kComplete);
  const std::string out = Out();
  EXPECT_NE(out.find("Union: #0 and #1\nC1: 1\nC2: 2\nC1 + C2: 1 2\n"
                     "Union: #0 and #2\nC1: 1 2\nC2: 3\nC1 + C2: 1 2 3\n"),
            std::string::npos)
      << out;
  // One cluster is left of three. It has id 7 and the counter ends at 8, so the documents that
  // were merged away used up no ids. The star marks the main document.
  EXPECT_EQ(o->clusters.Describe(), "7:[1*,2,3]");
  const TCluster& c = o->clusters.items.at(7);
  EXPECT_NEAR(c.norm, 0.877294, 1e-5);
  // Weights from the document similarities (no diagonal in the body).
  EXPECT_NEAR(c.documents.at(1).weight, (0.9 + 0.6) / 3 / c.norm, 1e-6);
  // (0.9 + 0.5) / 3 = 0.4667, divided by the norm 0.8773, gives 0.532, the weight 53 in the
  // output. Document 1 reaches 0.57 in the same way and is the main one.
  EXPECT_NEAR(c.documents.at(2).weight, (0.9 + 0.5) / 3 / c.norm, 1e-6);
  EXPECT_EQ(o->counter, 8);
  const std::string beam = ReadFile(dir_ / "OutputFile.txt");
  EXPECT_NE(beam.find("\t\t<doc id=\"101\" weight=\"57\" status=\"main\">\r\n"
                      "\t\t\t<close_doc id=\"102\" weight=\"90\"/>\r\n"
                      "\t\t\t<close_doc id=\"103\" weight=\"60\"/>\r\n\t\t</doc>\r\n"
                      "\t\t<doc id=\"102\" weight=\"53\" status=\"work\">\r\n"),
            std::string::npos)
      << beam;
}

TEST_F(OstraneTest, NoMergeAndSecondReadingStartsFromZero) {
  Prepare(3, {{1, 2, 0.9}, {1, 3, 0.2}});
  auto o = Builder(0.95);
  ASSERT_EQ(o->Run(), TOstrane::TOutcome::kComplete);
  EXPECT_EQ(o->clusters.Describe(), "0:[1*] 1:[2*] 2:[3*]");
  // Threshold 0.85: 1 and 2 merge; the merged row to 3 held 0.2 / norm,
  // but after the second reading the cell 2–3 the body never names is 0.
  o = Builder(0.85);
  ASSERT_EQ(o->Run(), TOstrane::TOutcome::kComplete);
  EXPECT_EQ(o->clusters.items.begin()->second.documents.size(), 2u);
  // The pair stands in row 1 alone, yet document 2 lists 101 as close. The expected value is
  // rounded to float because 0.9 as a double would differ.
  EXPECT_EQ(o->clusters.items.begin()->second.documents.at(2).close_docs.at("101"),
            static_cast<float>(0.9));
}

TEST_F(OstraneTest, BadInputs) {
  Prepare(2, {{1, 2, 0.9}});
  fs::remove(dir_ / "MatrixDir/matrix.bhead");
  auto o = Builder(0.5);
  Out();
  ASSERT_EQ(o->Run(), TOstrane::TOutcome::kComplete);
  EXPECT_NE(Out().find("Warning, file not exists: "), std::string::npos);
  EXPECT_EQ(o->clusters.Describe(), "0:[1*] 1:[2*]");  // no similarities at all

  Prepare(2, {{1, 2, 0.9}});
  // Five bytes cannot hold the 16-byte entry the head describes.
  dir_.Write("MatrixDir/matrix.body", "short");
  o = Builder(0.5);
  EXPECT_THROW(o->Run(), TToolError);

  for (const char* missing : {"FilesTable.tbl", "InputFile.txt", "MatrixDir/matrix.body"}) {
    SCOPED_TRACE(missing);
    // Prepared afresh on each pass, because the pass before deleted one of the files.
    Prepare(2, {{1, 2, 0.9}});
    fs::remove(dir_ / missing);
    o = Builder(0.5);
    EXPECT_EQ(o->Run(), TOstrane::TOutcome::kCanceled);
    EXPECT_NE(Out().find("Process canceled; File not exists: " + (dir_ / missing)),
              std::string::npos);
  }
}

TEST(OstraneEventWeightTest, FixedConstants) {
  TCluster c;
  // Built by hand, without files or a run: five documents of weight 1 must give an event weight of
  // 1.
  for (uint32_t k = 0; k < 5; ++k)
    c.documents[k] = TClusterDoc(k, 1.0, k == 0 ? "main" : "work", TDoc());
  EXPECT_NEAR(static_cast<double>(c.EventWeight()), 1.0, 1e-15);
}

}  // namespace
}  // namespace clustertools::ostrane
