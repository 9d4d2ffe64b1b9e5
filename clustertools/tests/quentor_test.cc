// Quentor after Halvern on sample documents: the matrix checked cell by
// cell by a Python reader of the bricks, first clusters in the beam file,
// and the inputs that must stop a run cleanly.
#include "clustertools/quentor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "clustertools/brick_format.h"
#include "core/testing/temp_dir.h"

namespace clustertools::quentor {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

const std::string kSource = VOSTREL_SOURCE_DIR;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Tool(const TempDir& dir, const char* tool) {
  return Shell("cd '" + dir.path() + "' && '" + tool + "' > out.txt 2>&1");
}

const char* kSettings =
    "[halvern]\r\nIgnoreStopSymbols=0\r\n"
    "[quentor]\r\nFilesTable=.\\FilesTable.tbl\r\nSaveMatrix=1\r\nOutputFile=beam.xml\r\n"
    "FindDoubles=1\r\nSaveLog=1\r\nBandWidth=50\r\nClusterThreshold=0.3\r\nAlpha=1\r\n"
    "LIndexVectorAlpha=0.6\r\nHIndexVectorAlpha=0.4\r\nMatrixThreshold=0.1\r\nTableWidth=0\r\n";

// The cluster id of every doc_id in the beam's clusters part.
std::map<std::string, std::string> ClusterOf(const std::string& beam) {
  std::map<std::string, std::string> out;
  const std::string part = beam.substr(0, beam.find("</clusters>"));
  std::string cluster;
  static const std::regex kCluster("<cluster id=\"(\\d+)\"");
  static const std::regex kDoc("<doc id=\"([^\"]*)\"");
  size_t start = 0;
  while (start < part.size()) {
    size_t end = part.find('\n', start);
    if (end == std::string::npos) end = part.size();
    const std::string line = part.substr(start, end - start);
    std::smatch m;
    if (std::regex_search(line, m, kCluster)) cluster = m[1];
    if (std::regex_search(line, m, kDoc)) out[m[1]] = cluster;
    start = end + 1;
  }
  return out;
}

TEST(QuentorProgramTest, MatrixAndClustersOnSampleDocuments) {
  TempDir dir;
  ASSERT_EQ(Shell("cd '" + dir.path() + "' && python3 '" + kSource +
                  "/scripts/make_cluster_input.py' InputFile.txt '" + kSource +
                  "/data/sample' --count 120"),
            0);
  // A copy of document 5 with a few words changed, same region, type and dates.
  std::string input = ReadFile(dir / "InputFile.txt");
  const size_t at = input.find("<doc_id>5</doc_id>");
  const size_t from = input.rfind("<doc>", at);
  std::string copy = input.substr(from, input.find("</doc>", at) + 8 - from);
  copy.replace(copy.find("<doc_id>5</doc_id>"), 18, "<doc_id>9005</doc_id>");
  for (size_t k = 0, p = copy.find("<text>") + 200; k < 5 && p + 10 < copy.size(); ++k, p += 300)
    copy.replace(p, 4, "\xF1\xEB\xEE\xE2");
  dir.Write("InputFile.txt", input + copy);
  dir.Write("StopSymbols.txt", ".\r\n,\r\n\r\n");
  dir.Write("config.ini", kSettings);
  dir.Write("LogCluster.txt",
            "<cluster id = 1 size = 3 >\r\n<documents>\r\n w^1^x^1\t0\t1\t1\t\t\r\n"
            " w^1^x^2\t0\t1\t2\t\t\r\n w^1^x^3\t0\t1\t3\t\t\r\n</documents>\r\n");
  dir.Write("ReflinkFile.txt",
            "<reflinks>\r\n<link id=\"5\" weight=\"57\">\r\n <text>t</text>\r\n</link>\r\n"
            "<link id=\"77777\">\r\n <text>gone</text>\r\n</link>\r\n</reflinks>\r\n");
  ASSERT_EQ(Tool(dir, HALVERN_TOOL), 0) << ReadFile(dir / "out.txt");
  // Halvern's counter holds the next document id; the cluster builders keep
  // theirs apart, so neither overwrites the other.
  EXPECT_EQ(ReadFile(dir / "CounterFile.txt"), "122\r\n");
  EXPECT_FALSE(fs::exists(dir / "ClusterCounter.txt"));
  ASSERT_EQ(Tool(dir, QUENTOR_TOOL), 0) << ReadFile(dir / "out.txt");
  const std::string out = ReadFile(dir / "out.txt");
  EXPECT_NE(out.find("Band: 3/3\n"), std::string::npos) << out;
  EXPECT_EQ(Shell("python3 '" + kSource + "/clustertools/tests/matrix_check.py' '" + dir.path() +
                  "' 0.1 L=0.6 H=0.4 > '" + (dir / "check.txt") + "'"),
            0)
      << ReadFile(dir / "check.txt");

  const std::string beam = ReadFile(dir / "beam.xml");
  const auto clusterOf = ClusterOf(beam);
  EXPECT_EQ(clusterOf.size(), 121u);
  ASSERT_TRUE(clusterOf.contains("9005"));
  EXPECT_EQ(clusterOf.at("9005"), clusterOf.at("5"));
  // Every record of the copied input carries its cluster.
  size_t inserts = 0;
  for (size_t p = 0; (p = beam.find("\t<cluster_id>", p)) != std::string::npos; ++p) ++inserts;
  EXPECT_EQ(inserts, 121u);
  core::testing::WriteFile(dir / "part.xml", beam.substr(0, beam.find("</clusters>") + 11));
  // Windows-1251 without a declaration: checked as the UTF-8 it converts to.
  EXPECT_EQ(Shell("iconv -f cp1251 -t utf-8 '" + (dir / "part.xml") + "' | xmllint --noout -"), 0);
  // Duplicates and reference links carried to the next run: the link of a
  // document the run does not have is dropped, weight 57 stays 57.
  const std::string doubles = ReadFile(dir / "DoublesOutputFile.txt");
  EXPECT_EQ(doubles.rfind("<one_source>\r\n</one_source>\r\n", 0), 0u) << doubles;
  EXPECT_NE(doubles.find("<decode>\r\n</decode>\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "ReflinkFile.txt"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<reflinks>\r\n"
            "<link id=\"5\" weight=\"57\">\r\n <context></context>\r\n <real></real>\r\n"
            " <text>t</text>\r\n</link>\r\n</reflinks>\r\n");
  // The pair log: the contributions of each logged pair add up to its cell.
  const std::string log = ReadFile(dir / "LogFile.txt");
  THead matrixHead;
  matrixHead.LoadFromFile(dir / "MatrixDir/matrix.head");
  const std::string body = ReadFile(dir / "MatrixDir/matrix.body");
  for (const auto& [a, b] : {std::pair{1, 2}, std::pair{1, 3}, std::pair{2, 3}, std::pair{2, 2}}) {
    SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
    const std::string open = "<" + std::to_string(a) + "," + std::to_string(b) + ">\r\n";
    const size_t from = log.find(open);
    ASSERT_NE(from, std::string::npos);
    const size_t to = log.find("</" + std::to_string(a) + "," + std::to_string(b) + ">", from);
    double sum = 0;
    for (size_t p = log.find(" Weight = ", from); p < to; p = log.find(" Weight = ", p + 1))
      sum += std::stod(log.substr(p + 10, log.find('\r', p) - p - 10));
    const TDeployment where = matrixHead.rows().at(a);
    double cell = -1;
    for (const TWBlock& e :
         DecodeBrickRow(std::string_view(body).substr(where.offset, where.count * kBrickEntry)))
      if (e.id == static_cast<uint32_t>(b)) cell = e.weight;
    ASSERT_GE(cell, 0) << "pair not in the matrix";
    EXPECT_NEAR(sum, cell, 1e-4);
  }
  EXPECT_NE(log.find("<2,1>\r\n</2,1>\r\n"), std::string::npos);  // pairs are kept once, a < b
  // The counter holds the id the next cluster gets.
  std::set<std::string> ids;
  for (const auto& [doc, cluster] : clusterOf) ids.insert(cluster);
  EXPECT_EQ(ReadFile(dir / "ClusterCounter.txt"), std::to_string(ids.size()) + "\r\n");
  EXPECT_EQ(ReadFile(dir / "CounterFile.txt"), "122\r\n");
  // The clusters are kept for the next incremental run, and read back whole.
  TClusters kept;
  kept.LoadFromFile(dir / "OldClusters.txt");
  std::map<std::string, std::string> keptOf;
  for (const TCluster& c : kept.items)
    for (const TClusterDoc& d : c.documents) keptOf[d.doc_id] = std::to_string(c.id);
  EXPECT_EQ(keptOf, clusterOf);

  // Ostrane on the same matrix: the copy and its original merge.
  dir.Write("config.ini",
            std::string(kSettings) + "[ostrane]\r\nThreshold=0.3\r\nOutputFile=agg.xml\r\n");
  ASSERT_EQ(Tool(dir, OSTRANE_TOOL), 0) << ReadFile(dir / "out.txt");
  const std::string agg = ReadFile(dir / "agg.xml");
  const auto merged = ClusterOf(agg);
  EXPECT_EQ(merged.size(), 121u);
  EXPECT_EQ(merged.at("9005"), merged.at("5"));
  EXPECT_NE(agg.find("<close_doc id="), std::string::npos);
  // A Python replay of the merge prints the same trace.
  ASSERT_EQ(Shell("cd '" + dir.path() +
                  "' && grep -E '^(Union|C1|C2)' out.txt > trace.txt && "
                  "python3 '" +
                  kSource + "/clustertools/tests/merge_check.py' . 0.3 > py.txt"),
            0);
  EXPECT_NE(ReadFile(dir / "trace.txt").find("Union: #"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "py.txt"), ReadFile(dir / "trace.txt"));
}

// id → (column id → similarity) of a matrix folder.
std::map<uint32_t, std::map<uint32_t, double>> MatrixRows(const std::string& folder) {
  THead head;
  head.LoadFromFile(folder + "/matrix.head");
  const std::string body = ReadFile(folder + "/matrix.body");
  std::map<uint32_t, std::map<uint32_t, double>> rows;
  for (const auto& [id, where] : head.rows()) {
    auto& row = rows[id];
    for (const TWBlock& e :
         DecodeBrickRow(std::string_view(body).substr(where.offset, where.count * kBrickEntry)))
      row[e.id] = e.weight;
  }
  return rows;
}

TEST(QuentorProgramTest, IncrementalBuildEqualsTheFullBuild) {
  const std::string script = kSource + "/scripts/make_cluster_input.py";
  const std::string sample = kSource + "/data/sample";
  const std::string settings =
      "[halvern]\r\nIgnoreStopSymbols=0\r\n[quentor]\r\nFilesTable=.\\FilesTable.tbl\r\n"
      "SaveMatrix=1\r\nFindDoubles=0\r\nBandWidth=25\r\nAlpha=1\r\nMatrixThreshold=0.1\r\n"
      "TableWidth=0\r\nLIndexVectorAlpha=0.6\r\nHIndexVectorAlpha=0.4\r\nUseOldMatrix=1\r\n"
      // Its own counter: with the shared default, Halvern would number the
      // new documents from the cluster counter.
      "CounterFile=.\\QuentorCounter.txt\r\n";
  // Incremental: 150 documents, then 40 more (two bands of new rows).
  TempDir inc;
  inc.Write("StopSymbols.txt", ".\r\n,\r\n\r\n");
  inc.Write("config.ini", settings);
  ASSERT_EQ(Shell("cd '" + inc.path() + "' && python3 '" + script + "' InputFile.txt '" + sample +
                  "' --count 150"),
            0);
  ASSERT_EQ(Tool(inc, HALVERN_TOOL), 0);
  ASSERT_EQ(Tool(inc, QUENTOR_TOOL), 0) << ReadFile(inc / "out.txt");
  EXPECT_NE(ReadFile(inc / "out.txt").find("Cannot use old matrix; file not exists: "),
            std::string::npos);  // the first run is a full build
  fs::rename(inc / "MatrixDir", inc / "OldMatrixDir");
  inc.Write("OldClusters.txt", "");
  ASSERT_EQ(Shell("cd '" + inc.path() + "' && python3 '" + script + "' InputFile.txt '" + sample +
                  "' --skip 150 --count 40"),
            0);
  ASSERT_EQ(Tool(inc, HALVERN_TOOL), 0);
  ASSERT_EQ(Tool(inc, QUENTOR_TOOL), 0) << ReadFile(inc / "out.txt");
  const std::string out = ReadFile(inc / "out.txt");
  EXPECT_NE(out.find("Combining matrix ..."), std::string::npos) << out;
  EXPECT_NE(out.find("Band: 2/2\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(inc / "MatrixDir/tmp"));

  // Full: all 190 at once.
  TempDir full;
  full.Write("StopSymbols.txt", ".\r\n,\r\n\r\n");
  full.Write("config.ini", settings);
  ASSERT_EQ(Shell("cd '" + full.path() + "' && python3 '" + script + "' InputFile.txt '" + sample +
                  "' --count 190"),
            0);
  ASSERT_EQ(Tool(full, HALVERN_TOOL), 0);
  ASSERT_EQ(Tool(full, QUENTOR_TOOL), 0);

  const auto a = MatrixRows(inc / "MatrixDir");
  const auto b = MatrixRows(full / "MatrixDir");
  ASSERT_EQ(a.size(), 190u);
  ASSERT_EQ(b.size(), 190u);
  for (const auto& [id, row] : b) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(a.contains(id));
    EXPECT_EQ(a.at(id), row);
  }
  // Every new document went into a cluster of the beam file.
  EXPECT_EQ(ClusterOf(ReadFile(inc / "OutputFile.txt")).size(), 40u);
}

TEST(QuentorProgramTest, OldMatricesThatCannotBeUsed) {
  TempDir dir;
  const std::string settings =
      "[halvern]\r\nIgnoreStopSymbols=0\r\n[quentor]\r\nFilesTable=.\\FilesTable.tbl\r\n"
      "SaveMatrix=1\r\nFindDoubles=0\r\nAlpha=1\r\nMatrixThreshold=0.1\r\nTableWidth=0\r\n"
      "UseOldMatrix=1\r\nCounterFile=.\\QuentorCounter.txt\r\n";
  dir.Write("config.ini", settings);
  ASSERT_EQ(Shell("cd '" + dir.path() + "' && python3 '" + kSource +
                  "/scripts/make_cluster_input.py' InputFile.txt '" + kSource +
                  "/data/sample' --count 30"),
            0);
  ASSERT_EQ(Tool(dir, HALVERN_TOOL), 0);
  ASSERT_EQ(Tool(dir, QUENTOR_TOOL), 0);
  const auto before = MatrixRows(dir / "MatrixDir");
  fs::rename(dir / "MatrixDir", dir / "OldMatrixDir");
  dir.Write("OldClusters.txt", "");
  // No new document: no band; the old rows are combined again.
  ASSERT_EQ(Tool(dir, QUENTOR_TOOL), 0);
  std::string out = ReadFile(dir / "out.txt");
  EXPECT_EQ(out.find("Band: "), std::string::npos);
  EXPECT_NE(out.find("Combining matrix ..."), std::string::npos);
  EXPECT_EQ(MatrixRows(dir / "MatrixDir"), before);
  // One folder for the old and the new matrix: refused, full build.
  dir.Write("config.ini", settings + "OldMatrixDir=.\\MatrixDir\r\n");
  ASSERT_EQ(Tool(dir, QUENTOR_TOOL), 0);
  out = ReadFile(dir / "out.txt");
  EXPECT_NE(out.find("Cannot use old matrix; OldMatrixDir is MatrixDir"), std::string::npos) << out;
  EXPECT_EQ(MatrixRows(dir / "MatrixDir"), before);
  // An old body without its head: refused, full build.
  dir.Write("config.ini", settings);
  fs::remove(dir / "OldMatrixDir/matrix.bhead");
  ASSERT_EQ(Tool(dir, QUENTOR_TOOL), 0);
  EXPECT_NE(ReadFile(dir / "out.txt").find("Cannot use old matrix; no rows in its head"),
            std::string::npos);
  EXPECT_EQ(MatrixRows(dir / "MatrixDir"), before);
}

TEST(QuentorProgramTest, BadInputs) {
  TempDir dir;
  dir.Write("config.ini", "[quentor]\r\nFindDoubles=0\r\n");
  EXPECT_EQ(Tool(dir, QUENTOR_TOOL), 2);
  EXPECT_NE(ReadFile(dir / "out.txt").find("Process canceled; File not exists: ./FilesTable.tbl"),
            std::string::npos);
  dir.Write("FilesTable.tbl", "");  // the name the brick builder writes
  EXPECT_EQ(Tool(dir, QUENTOR_TOOL), 2);
  EXPECT_NE(
      ReadFile(dir / "out.txt").find("Process canceled; directory not exists: ./ReverseBrick"),
      std::string::npos);
  fs::create_directory(dir / "ReverseBrick");
  dir.Write("InputFile.txt", "");
  dir.Write("config.ini", "[quentor]\r\nFindDoubles=0\r\nSaveMatrix=1\r\n");
  EXPECT_EQ(Tool(dir, QUENTOR_TOOL), 0) << ReadFile(dir / "out.txt");
  EXPECT_EQ(ReadFile(dir / "out.txt").find("Band: "), std::string::npos);  // no documents
  EXPECT_EQ(fs::file_size(dir / "MatrixDir/matrix.body"), 0u);
  EXPECT_EQ(ReadFile(dir / "OutputFile.txt"), "<clusters>\r\n</clusters>\r\n");
  dir.Write("config.ini", "[quentor]\r\nFindDoubles=0\r\nBandWidth=0\r\n");
  EXPECT_EQ(Tool(dir, QUENTOR_TOOL), 1);
  EXPECT_NE(ReadFile(dir / "out.txt").find("Exception: EMatrixError"), std::string::npos);
  dir.Write("config.ini", "[quentor]\r\nMatrixThreshold=abc\r\n");
  EXPECT_EQ(Tool(dir, QUENTOR_TOOL), 1);
}

TEST(QuentorTest, DatesTypesAndClusterDates) {
  TempDir dir;
  TQuentor q(dir / "none.ini");
  q.CounterFile = dir / "counter.txt";
  TClusterDoc a, seed;
  seed.beg_date = 0, seed.end_date = 10;
  a.beg_date = 5, a.end_date = 5;
  EXPECT_TRUE(q.DatesMatch(a, seed));  // a = 6, b = 6: ratio 1
  a.beg_date = 20, a.end_date = 30;
  EXPECT_FALSE(q.DatesMatch(a, seed));
  a.type = "x", seed.type_ext = " * x * ";
  EXPECT_TRUE(TQuentor::TypesMatch(a, seed));
  a.type = "y";
  EXPECT_FALSE(TQuentor::TypesMatch(a, seed));

  TCluster c;
  TClusterDoc s;
  s.beg_date = 10, s.end_date = 20;
  c.documents.push_back(s);
  EXPECT_EQ((TQuentor::SetDates(c), c.beg_date), 10);  // one document: the seed's dates
  for (double b : {12.0, 12.0, 14.0, 25.0, 25.0, 25.0}) {
    TClusterDoc d;
    d.beg_date = b;
    d.end_date = b + 1;
    c.documents.push_back(d);
  }
  TQuentor::SetDates(c);
  EXPECT_EQ(c.beg_date, 10);  // 25 is most frequent but outside the seed's period
  EXPECT_EQ(c.end_date, 20);
  c.documents.resize(4);  // 12, 12, 14
  TQuentor::SetDates(c);
  EXPECT_EQ(c.beg_date, 12);
  EXPECT_EQ(c.end_date, 13);
}

}  // namespace
}  // namespace clustertools::quentor
