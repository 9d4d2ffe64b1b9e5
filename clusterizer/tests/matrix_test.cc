/*
 * Checks clustering on small similarity matrices whose results can be worked out by hand. Files
 * supplies documents that pass the type and time filters, Symmetric supplies their cells, and the
 * builders turn both into clusters that Describe and Weights render as text. Two agglomerative
 * variants merge the closest clusters, while the leader rule takes documents in order. The
 * remaining tests cover the filters, the statistics and the building of a matrix from reversed
 * bricks.
 */
#include "clusterizer/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "clusterizer/brick.h"

namespace clusterizer {
namespace {

// n documents "d0".."d<n-1>" of one type, all dates 0.
CFilesTable Files(uint32_t n) {
  // Register numbers the documents from 0 in call order, so document i belongs to row i of the
  // matrix. Each type is in its own list, without which TypeCheck would fail even for a document
  // against itself.
  CFilesTable files;
  for (uint32_t i = 0; i < n; ++i) {
    SDoc doc;
    doc.doc_id = "d" + std::to_string(i);
    doc.type = "t";
    doc.type_ext = " * t * ";
    files.Register(doc);
  }
  return files;
}

// Each listed cell is written on both sides of the diagonal; pairs left out stay 0, and the
// diagonal is 1 unless a test changes it.
CMatrix Symmetric(uint32_t n, std::initializer_list<std::tuple<uint32_t, uint32_t, float>> cells) {
  CMatrix m(n);
  for (uint32_t i = 0; i < n; ++i) m.at(i, i) = 1.0f;
  for (const auto& [i, j, v] : cells) m.at(i, j) = m.at(j, i) = v;
  return m;
}

// Prints the id, the first letter of the status and the weight of each member, then the links to
// close clusters. Four digits are enough to hide the float error of cells such as 0.9f.
std::string Weights(const CClusters& clusters) {
  std::ostringstream out;
  out.precision(4);
  for (const CCluster& c : clusters.items) {
    for (const SClusterDoc& d : c.members) out << d.internal_id << d.status[0] << d.weight << " ";
    for (const auto& [id, w] : c.closeClusters) out << "->" << id << ":" << w << " ";
  }
  return out.str();
}

// Holds back what the builders print and keeps it in stdout_ after TearDown. Google Test allows
// one stdout capture at a time, so a derived test must end this one before it starts its own.
class QuietTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::internal::CaptureStdout(); }
  void TearDown() override { stdout_ = testing::internal::GetCapturedStdout(); }
  std::string stdout_;
};

using AgglomerativeTest = QuietTest;

TEST_F(AgglomerativeTest, WorkedExampleMedoid) {
  const CMatrix m = Symmetric(3, {{0, 1, 0.9f}, {0, 2, 0.5f}, {1, 2, 0.6f}});
  const CFilesTable files = Files(3);
  const auto clusters = m.BuildAgglomerativeMainClusters(files, 0.3, 0.1);
  ASSERT_NE(clusters, nullptr);
  // Document 1 is the medoid because its cells to the others sum highest: 0.9 + 0.6 = 1.5, against
  // 1.4 for document 0 and 1.1 for document 2. Member weights are the cells to it.
  EXPECT_EQ(clusters->Describe(), "0:[0,1*,2]");
  EXPECT_EQ(Weights(*clusters), "0w0.9 1m1 2w0.6 ");
  EXPECT_DOUBLE_EQ(clusters->items[0].norm, 1.0);
  EXPECT_EQ(m.at(0, 2), 0.5f);  // the matrix is only read
}

TEST_F(AgglomerativeTest, WorkedExampleCentroid) {
  CMatrix m = Symmetric(3, {{0, 1, 0.9f}, {0, 2, 0.5f}, {1, 2, 0.6f}});
  const CFilesTable files = Files(3);
  const auto clusters = m.BuildAgglomerativeClusters(files, 0.3, 0.1);
  ASSERT_NE(clusters, nullptr);
  ASSERT_EQ(clusters->items.size(), 1u);
  const CCluster& c = clusters->items[0];
  EXPECT_NEAR(c.norm, 0.877294, 1e-6);
  ASSERT_EQ(c.members.size(), 3u);
  // The weight fits the mean of the document's cells to all members, divided by the norm: (1 + 0.9
  // + 0.5) / 3 = 0.8, and 0.8 / 0.877294 = 0.9119.
  EXPECT_NEAR(c.members[0].weight, 0.9119, 1e-4);
  EXPECT_NEAR(c.members[1].weight, 0.9499, 1e-4);
  EXPECT_NEAR(c.members[2].weight, 0.7979, 1e-4);
  EXPECT_EQ(clusters->Describe(), "0:[0,1*,2]");
  // Both other members pass the close threshold 0.1; the document itself is not listed. The map is
  // keyed by doc_id and holds the cell value.
  EXPECT_EQ(c.members[0].closeDocs.size(), 2u);
  EXPECT_NEAR(c.members[0].closeDocs.at("d2"), 0.5, 1e-7);
}

TEST_F(AgglomerativeTest, MergeTraceOfTheMedoidVariant) {
  const CMatrix m = Symmetric(3, {{0, 1, 0.9f}, {0, 2, 0.5f}, {1, 2, 0.6f}});
  (void)m.BuildAgglomerativeMainClusters(Files(3), 0.3, 0.1);
  // Ends the capture by hand to fill stdout_ before the check. SetUp at the end opens a new one,
  // since the fixture's own TearDown needs a capture to close.
  TearDown();
  // After the first merge documents 0 and 1 tie as medoid and the cluster stays in slot 0, which
  // is why the second line names #0 and not #1.
  EXPECT_EQ(stdout_,
            "Union: #0 and #1\nC1: 0\nC2: 1\nC1 + C2: 0 1\n"
            "Union: #0 and #2\nC1: 0 1\nC2: 2\nC1 + C2: 0 1 2\n");
  SetUp();
}

TEST_F(AgglomerativeTest, NoMergeAboveEveryCellAndCloseClusters) {
  const CMatrix m = Symmetric(3, {{0, 1, 0.2f}, {0, 2, -0.1f}, {1, 2, 0.0f}});
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    // Each variant gets its own copy, so changes to the cells by one cannot reach the other.
    CMatrix copy = m;
    const CFilesTable files = Files(3);
    const auto clusters = variant == 0 ? copy.BuildAgglomerativeMainClusters(files, 0.5, 0.0)
                                       : copy.BuildAgglomerativeClusters(files, 0.5, 0.0);
    EXPECT_EQ(clusters->Describe(), "0:[0*] 1:[1*] 2:[2*]");
    // Close threshold 0 links every cluster whose cell is not negative.
    EXPECT_EQ(clusters->items[0].closeClusters.size(), 1u);
    // Cluster 1 has cells 0.2 and 0.0, and a cell equal to the threshold counts; cluster 0 loses
    // its link with -0.1.
    EXPECT_EQ(clusters->items[1].closeClusters.size(), 2u);
  }
}

TEST_F(AgglomerativeTest, SingleDocumentAndSizeMismatch) {
  CMatrix one = Symmetric(1, {});
  one.at(0, 0) = 0.98f;
  auto clusters = one.BuildAgglomerativeClusters(Files(1), 0.1, 0.1);
  EXPECT_EQ(clusters->Describe(), "0:[0*]");
  // The centroid variant takes the weight from the diagonal cell, while the medoid variant below
  // gives its medoid 1 whatever that cell holds.
  EXPECT_NEAR(clusters->items[0].members[0].weight, 0.98, 1e-6);
  clusters = one.BuildAgglomerativeMainClusters(Files(1), 0.1, 0.1);
  EXPECT_EQ(clusters->items[0].members[0].weight, 1.0);

  testing::internal::CaptureStderr();
  EXPECT_EQ(one.BuildAgglomerativeMainClusters(Files(2), 0.1, 0.1), nullptr);
  EXPECT_EQ(one.BuildAgglomerativeClusters(Files(0), 0.1, 0.1), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error; size of matrix differ from size of files table\n"
            "Error; size of matrix differ from size of files table\n");
}

TEST_F(AgglomerativeTest, PartnersNeverPointAtDeadSlots) {
  // Five documents in two tight groups and a loose one; after the first
  // merge moves a cluster to its medoid slot, the others must follow it.
  const CMatrix m = Symmetric(
      5, {{0, 1, 0.8f}, {1, 2, 0.85f}, {0, 2, 0.7f}, {3, 4, 0.9f}, {2, 3, 0.31f}, {0, 4, 0.2f}});
  // Pairs join from the highest cell down: 3 and 4 at 0.9, 1 and 2 at 0.85, then 0 at 0.8. Cell
  // 2-3 is 0.31 and above the threshold, but medoid 1 represents that cluster and its cell with 3
  // is 0.
  const auto clusters = m.BuildAgglomerativeMainClusters(Files(5), 0.3, 0.25);
  // Slot 3 ({3, 4}) lost its partner when {1, 2} formed and is never
  // searched again.
  EXPECT_EQ(clusters->Describe(), "0:[0,1*,2] 1:[3*,4]");
}

using LeaderTest = QuietTest;

TEST_F(LeaderTest, FirstAcceptableLeaderWins) {
  // A=0, B=1 (not close to A), C=2 close to both, closer to B.
  const CMatrix m = Symmetric(3, {{0, 1, 0.05f}, {0, 2, 0.5f}, {1, 2, 0.9f}});
  const CFilesTable files = Files(3);
  // Document 2 reaches 0.5 with leader 0 and stops there, although 0.9 with leader 1 would be
  // closer. Document order therefore decides the result.
  EXPECT_EQ(m.BuildFirstClusters(files, 0.3, 0)->Describe(), "0:[0*,2] 1:[1*]");
  EXPECT_EQ(m.BuildFirstClusters(files, 0.0, 0)->Describe(), "0:[0*,1,2]");
  EXPECT_EQ(m.BuildFirstClusters(files, 0.95, 0)->Describe(), "0:[0*] 1:[1*] 2:[2*]");
  EXPECT_EQ(Weights(*m.BuildFirstClusters(files, 0.3, 0)), "0m1 2w0.5 1m1 ");
}

TEST_F(LeaderTest, DirectLeadersFromBricksMatchTheMatrix) {
  CBrick brick(false, true);
  brick.Add("L", 0, {{1, 0.6}, {2, 0.8}});
  brick.Add("L", 1, {{3, 1.0}});
  brick.Add("L", 2, {{2, 0.6}, {3, 0.8}});
  const CFilesTable files = Files(3);
  const auto matrix = brick.Reverse()->BuildMatrix(files);
  EXPECT_NEAR(matrix->at(0, 2), 0.48, 1e-7);
  EXPECT_NEAR(matrix->at(2, 2), 1.0, 1e-7);
  // Document 2 has 0.48 with document 0 and 0.8 with document 1: threshold 0.4 puts it with 0, 0.5
  // with 1, and 0.9 leaves it alone. Threshold 0.0 tries the zero cell of 0 and 1.
  for (double threshold : {0.0, 0.4, 0.5, 0.9}) {
    SCOPED_TRACE(threshold);
    EXPECT_EQ(brick.BuildFirstClusters(files, threshold, 0)->Describe(),
              matrix->BuildFirstClusters(files, threshold, 0)->Describe());
  }
}

TEST(FilterTest, TimeCheckCases) {
  auto doc = [](int64_t b, int64_t e) {
    SDoc d;
    d.beg_date = b;
    d.end_date = e;
    return d;
  };
  EXPECT_TRUE(TimeCheck(doc(0, 0), doc(0, 0), 1.0));
  EXPECT_FALSE(TimeCheck(doc(10, 20), doc(30, 40), 0.0));
  // The span 5-5 lies inside 0-10 and passes at 1.0, although the overlap is 1 of 11.
  EXPECT_TRUE(TimeCheck(doc(0, 10), doc(5, 5), 1.0));
  // Both ends count: the overlap 5-10 is 6 long and the joint span 0-30 is 31, so the ratio is
  // about 0.194, between the two thresholds.
  EXPECT_TRUE(TimeCheck(doc(0, 10), doc(5, 30), 0.19));  // x = 6, y = 31
  EXPECT_FALSE(TimeCheck(doc(0, 10), doc(5, 30), 0.2));
}

TEST(FilterTest, TypeCheckAndFilteredValues) {
  SDoc a, b, c;
  a.type = "news", a.type_ext = " * blog * ";
  b.type = "blog", b.type_ext = "";
  c.type = "x";
  EXPECT_TRUE(TypeCheck(a, b));  // b's type in a's list
  EXPECT_TRUE(TypeCheck(b, a));
  EXPECT_FALSE(TypeCheck(a, c));
  EXPECT_FALSE(TypeCheck(c, c));  // empty lists: false even for one document

  CFilesTable files;
  files.Register(a), files.Register(b), files.Register(c);
  CMatrix m = Symmetric(3, {{0, 1, 0.5f}, {0, 2, 0.5f}, {1, 2, 0.0f}});
  // Reading through the filter gives 0 for a rejected pair; Filter below writes that 0 into the
  // matrix.
  EXPECT_EQ(m.getFilterValue(files, 0, 1, 0), 0.5);
  EXPECT_EQ(m.getFilterValue(files, 0, 2, 0), 0.0);
  testing::internal::CaptureStdout();
  m.Filter(files, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m.at(0, 1), 0.5f);
  EXPECT_EQ(m.at(0, 2), 0.0f);
  EXPECT_EQ(m.at(2, 2), 0.0f);  // "x" is not in its own empty list
}

TEST(StatisticsTest, DensityAverageDistribution) {
  CMatrix m(3);
  EXPECT_EQ(m.computeAverage(), 0.0);
  EXPECT_EQ(m.computeDensity(), 0.0);
  m.at(0, 0) = 1.0f;
  m.at(1, 1) = 0.05f;       // the float nearest 0.05 lies above it: second band
  m.at(2, 2) = 1.0000001f;  // above 1: no band
  m.at(0, 1) = -0.5f;
  // Four cells are set but -0.5 does not count, so density is the share of cells above 0.
  EXPECT_DOUBLE_EQ(m.computeDensity(), 3.0 / 9.0);
  std::ostringstream out;
  m.printDistribution(out);
  const std::string text = out.str();
  // The first band takes the five zero cells and the negative one, 6 of 9. The running share ends
  // at 8 of 9 because the cell above 1 is in no band.
  EXPECT_EQ(text.substr(0, text.find('\n')), "[0, 0]: 66.6667%");
  EXPECT_NE(text.find("(0.05, 0.1]: 11.1111% [0, 0.1]: 77.7778%\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(0.95, 1]: 11.1111% [0, 1]: 88.8889%\n"), std::string::npos) << text;
}

TEST(StatisticsTest, BuildMatrixReportsIdsBeyondTheMatrix) {
  CBrick reversed(true, true);
  // N-gram 7 is shared by documents 0 and 5, but the matrix has width 2. Id 5 is reported, and the
  // product 1 * 1 still reaches cell (0, 0).
  reversed.Add("L", 7, {{0, 1.0}, {5, 1.0}});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto m = reversed.BuildMatrix(Files(2));
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m->at(0, 0), 1.0f);
  EXPECT_EQ(err, "Matrix error; id: 5 ;matrix width: 2\nMatrix error; id: 5 ;matrix width: 2\n");
}

}  // namespace
}  // namespace clusterizer
