// The report's grouping stage: fragment numbers, the greedy choice of
// thesaurus concepts with its log, and the fragment clusters with and
// without the clusterizer.
#include "reports/report_clusters.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/testing/temp_dir.h"
#include "core/trth_format.h"
#include "index/testing/test_index_writer.h"

namespace reports {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using core::Cp;

// Fortune words as concepts (type 40) in one index and as terms (type 20)
// in the other, under the same numbers.
class ReportClusters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new core::testing::TempDir;
    rec_ = new idx::test_support::TTestIndexRecord;
    const auto files = collection::testing::SampleFiles("fortunes", 3);
    rec_->FeatType = 40;
    rec_->FeatTypeName = "THES";
    idx::test_support::WriteTestIndex(*dir_ / "main/IDX_0", files, *rec_);
    rec_->FeatType = 20;
    rec_->FeatTypeName = "TERM";
    rec_->FirstDocId = 1001;
    idx::test_support::WriteTestIndex(*dir_ / "main/IDX_1", files, *rec_);
    // A thesaurus over three of the words: the first above the other two.
    const int32_t a = rec_->Ids.at(Cp("аппетит")), b = rec_->Ids.at(Cp("любовь")),
                  c = rec_->Ids.at(Cp("утешение"));
    std::vector<core::TTrthConcept> concepts = {
        {a, 0, false, Cp("АППЕТИТ")}, {b, 0, false, Cp("ЛЮБОВЬ")}, {c, 0, false, Cp("УТЕШЕНИЕ")}};
    std::vector<core::TTrthRelation> rel = {
        {a, b, 30, 0}, {b, a, 10, 0}, {a, c, 30, 0}, {c, a, 10, 0}};
    std::string data = core::EncodeTrth(concepts, rel);
    core::ScrambleTrth(data);
    dir_->Write("prog/BROMMEL/DB/_trth.dat", data);
  }
  static void TearDownTestSuite() {
    delete rec_;
    delete dir_;
  }
  void SetUp() override {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    core::TStringList ini, conn;
    conn.Add("KEX=localhost:1");
    ns_ = std::make_unique<TManyNearSearcher>(*dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                              *dir_ / "main", *dir_ / "prog");
  }
  // A table of n fragments of documents docs, with the given label lists.
  static TReportFragTable Table(const std::vector<int64_t>& docs,
                                const std::vector<std::vector<int32_t>>& labels) {
    TReportFragTable t;
    for (size_t i = 0; i < docs.size(); ++i) {
      t.TxtSL.Add("text " + std::to_string(i));
      t.SL3.Add("");
      t.SL5.Add("");
      t.SLDocId.Add(docs[i]);
      t.Labels.push_back(i < labels.size() ? labels[i] : std::vector<int32_t>{});
      t.SLOrder.Add(-1.0f, static_cast<int32_t>(i));
    }
    return t;
  }
  int32_t Id(const char* utf8) const { return rec_->Ids.at(Cp(utf8)); }

  static core::testing::TempDir* dir_;
  static idx::test_support::TTestIndexRecord* rec_;
  std::unique_ptr<TManyNearSearcher> ns_;
};
core::testing::TempDir* ReportClusters::dir_;
idx::test_support::TTestIndexRecord* ReportClusters::rec_;

TEST_F(ReportClusters, FragmentNumbersPerDocument) {
  TReportFragTable t = Table({5, 5, 7, 5, 5, 5}, {});
  NumberFragments(t);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 1, 1, 2, 3}), t.SLFrNum);
}

TEST_F(ReportClusters, ConceptsChosenGreedily) {
  // Concept 0 deep with one fragment, 1 and 2 one level up with 3 and 5;
  // fragment 9 is flagged for 1 and 2; rubric numbers and out-of-range
  // indexes (a rubricator given as well) are passed over.
  const std::vector<int32_t> conc = {Id("аппетит"), Id("любовь"), Id("утешение")};
  const std::vector<int32_t> level = {2, 1, 1};
  const std::vector<std::vector<int32_t>> labels = {{0}, {1},    {1}, {2, -1000}, {2},
                                                    {2}, {2, 7}, {},  {1},        {1, 2}};
  struct Case {
    int32_t k;
    std::vector<std::string> chosen;  // in step order
  };
  // 10 fragments: K 4 gives the threshold 2.5; -1 and 0 take the first.
  for (const Case& c :
       {Case{4, {"любовь", "утешение", "аппетит"}}, Case{-1, {"аппетит", "любовь", "утешение"}},
        Case{0, {"аппетит", "любовь", "утешение"}}, Case{2, {"утешение", "аппетит", "любовь"}}}) {
    SCOPED_TRACE(c.k);
    TReportFragTable t = Table({1, 1, 1, 2, 2, 2, 2, 3, 3, 3}, labels);
    core::TStringList log, tree;
    GroupFragmentsByConcepts(*ns_, conc[0], conc, level, c.k, t, log, tree);
    std::vector<std::string> chosen;
    for (int i = 0; i < log.Count(); ++i)
      if (log[i].rfind(Cp("<br /><b>Выбран: "), 0) == 0) chosen.push_back(log[i]);
    ASSERT_EQ(3u, chosen.size());
    for (size_t s = 0; s < 3; ++s)
      EXPECT_EQ(0u, chosen[s].find(Cp("<br /><b>Выбран: ") + Cp(c.chosen[s].c_str()) + " (" +
                                   std::to_string(Id(c.chosen[s].c_str())) + ") - "))
          << core::AnsiToUtf8(chosen[s]);
    // Every flagged fragment has one concept's name; fragment 9 the first
    // of its two that was chosen; the unflagged one none.
    EXPECT_EQ("", t.SL5[7]);
    const size_t first_of_9 = std::find(c.chosen.begin(), c.chosen.end(), "любовь") <
                                      std::find(c.chosen.begin(), c.chosen.end(), "утешение")
                                  ? 1
                                  : 2;
    EXPECT_EQ(ns_->GetFeatName(40, conc[first_of_9]), t.SL5[9]);
    EXPECT_EQ(ns_->GetFeatName(40, conc[0]), t.SL5[0]);
    EXPECT_EQ(Cp("аппетит"), t.SL5[0]);
    EXPECT_EQ(Cp("утешение"), t.SL5[4]);
    // The tree shows the fragments under their concepts.
    const std::string tree_text = tree.Text();
    EXPECT_NE(std::string::npos, tree_text.find(Cp("утешение"))) << tree_text;
    EXPECT_NE(std::string::npos,
              tree_text.find("<span class=\"docid-in-tree\">2_1</span><br /><span "
                             "class=\"docid-in-tree\">2_2</span>"))
        << tree_text;
    // The last step finds no candidate.
    EXPECT_EQ(Cp("<h4>Шаг 4:</h4>"), log[log.Count() - 2]);
    EXPECT_EQ(Cp("Варианты концептов:<br />"), log[log.Count() - 1]);
  }
  // The first step's candidate lines, deepest first, then fewer fragments.
  TReportFragTable t = Table({1, 1, 1, 2, 2, 2, 2, 3, 3, 3}, labels);
  core::TStringList log, tree;
  GroupFragmentsByConcepts(*ns_, conc[0], conc, level, 4, t, log, tree);
  ASSERT_GE(log.Count(), 6);
  EXPECT_EQ(Cp("<h4>Шаг 1:</h4>"), log[0]);
  EXPECT_EQ(Cp("аппетит (") + std::to_string(conc[0]) + Cp(") [грубина 2] - <b>1</b><br />"),
            log[2]);
  EXPECT_EQ(Cp("любовь (") + std::to_string(conc[1]) + Cp(") [грубина 1] - <b>4</b><br />"),
            log[3]);
  EXPECT_EQ(Cp("утешение (") + std::to_string(conc[2]) + Cp(") [грубина 1] - <b>5</b><br />"),
            log[4]);
  // No concept: nothing at all.
  TReportFragTable none = Table({1, 2}, {{0}, {1}});
  core::TStringList log2, tree2;
  GroupFragmentsByConcepts(*ns_, -5, conc, level, 4, none, log2, tree2);
  EXPECT_EQ(0, log2.Count());
  EXPECT_EQ("", none.SL5[0]);
}

TEST_F(ReportClusters, EveryFragmentItsOwnClusterWithoutClustering) {
  for (bool save : {false, true}) {
    TReportFragTable t = Table({1, 1, 2}, {});
    int calls = 0;
    TClustSlProc clp = [&](const core::TStringList&, core::TStringList*, int32_t) {
      ++calls;
      return 0;
    };
    // Saving the fragments leaves clustering out even when asked for.
    ClusterReportFragments(*ns_, "q", clp, save, save, 1, t);
    EXPECT_EQ(0, calls);
    ASSERT_EQ(3, t.SLClId.Count());
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(i, t.SLClId[i]);
      EXPECT_EQ(1, t.SLClId.GetObjectAsInt(i));
      EXPECT_EQ(100.0f, t.SLClDocWt[i]);
      EXPECT_EQ("", t.SLClInfo[i]);
      EXPECT_EQ(std::to_string(i) + "=100", t.SLClDocs[i]);
    }
    EXPECT_EQ(3, t.ClusterCount);
  }
}

TEST_F(ReportClusters, ClustersFromTheClusterizer) {
  const std::string answer =
      "<clusters>\n<cluster id=\"1\">\n<doc id=\"3\" weight=\"90\">\n<doc id=\"2\" weight=\"75\">\n"
      "<close_cluster id=\"2\" weight=\"0.4\">\n</cluster>\n<cluster id=\"2\">\n"
      "<doc id=\"4\" weight=\"100\">\n</cluster>\n</clusters>\n";
  TClustSlProc clp = [&](const core::TStringList&, core::TStringList* out, int32_t) {
    out->SetText(answer);
    return 0;
  };
  for (int32_t order_by : {1, 4}) {
    SCOPED_TRACE(order_by);
    TReportFragTable t = Table({1, 1, 2, 3, 4}, {});
    ClusterReportFragments(*ns_, "q", clp, true, false, order_by, t);
    EXPECT_EQ(
        (std::vector<int32_t>{-1, 2, 2, 3, -1}),
        (std::vector<int32_t>{t.SLClId[0], t.SLClId[1], t.SLClId[2], t.SLClId[3], t.SLClId[4]}));
    EXPECT_EQ("1=75\r\n2=90", t.SLClDocs[2]);
    EXPECT_EQ("3=100", t.SLClDocs[3]);
    EXPECT_EQ("", t.SLClDocs[0]);
    EXPECT_EQ("3=0.4\n", t.SLClInfo[2]);
    EXPECT_EQ(2, t.ClusterCount);
    // Equal keys list the last fragment first; order 4 puts the pair's
    // fragments before the single one and the unclustered ones last.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < t.SLOrder.Count(); ++i) order.push_back(t.SLOrder.Frag(i));
    if (order_by == 1)
      EXPECT_EQ((std::vector<int32_t>{4, 3, 2, 1, 0}), order);
    else
      EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 0, 4}), order);
  }
  // No answer: the clustering's error.
  TClustSlProc silent = [](const core::TStringList&, core::TStringList*, int32_t) { return -3; };
  TReportFragTable t = Table({1, 2}, {});
  EXPECT_THROW(ClusterReportFragments(*ns_, "q", silent, true, false, 1, t), core::Exception);
}

TEST_F(ReportClusters, GroupingStageNamesItsPart) {
  TReportParams p;
  p.MakeClust = true;
  core::TStringList log, tree;
  TReportFragTable t = Table({5, 5, 6}, {});
  TClustSlProc empty = [](const core::TStringList&, core::TStringList* out, int32_t) {
    out->SetText("<clusters>\n</clusters>\n");
    return 0;
  };
  GroupReportFragments(*ns_, p, {}, {}, empty, t, log, tree);
  EXPECT_EQ(0, t.ClusterCount);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 1}), t.SLFrNum);
  TClustSlProc silent = [](const core::TStringList&, core::TStringList*, int32_t) { return -3; };
  TReportFragTable t2 = Table({1, 2}, {});
  try {
    GroupReportFragments(*ns_, p, {}, {}, silent, t2, log, tree);
    ADD_FAILURE() << "no error";
  } catch (const core::Exception& e) {
    EXPECT_EQ(0u, std::string(e.what()).find("RepErr part 20: Clusterization Error")) << e.what();
  }
  // Without clustering every fragment is its own cluster.
  p.MakeClust = false;
  TReportFragTable t3 = Table({1, 2}, {});
  GroupReportFragments(*ns_, p, {}, {}, silent, t3, log, tree);
  EXPECT_EQ(2, t3.ClusterCount);
}

}  // namespace
}  // namespace reports
