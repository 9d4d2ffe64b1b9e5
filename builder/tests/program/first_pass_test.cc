// The first pass through the program over pipeline archives made from the
// sample: a run killed at any document resumes to the same first-stage
// files as an uninterrupted run, and a document that always kills the run is
// tried MaxErrorCount times and then skipped.
#include <gtest/gtest.h>

#include <set>

#include "builder/proc_list.h"
#include "builder/proc_list_format.h"
#include "builder/run_records_format.h"
#include "builder/tests/sample_fixture.h"
#include "builder/tests/test_util.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"
#include "index/records_format.h"

namespace builder {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

class FirstPassTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (test_util::SampleDocs().empty()) return;
    data_ = new TempDir();
    const test_util::TSampleSet set = test_util::MakeSampleArchives(data_->path(), 30, 2);
    std::string list;
    for (const std::string& l : set.list_lines) list += l + "\n";
    data_->Write("list.txt", list);
    data_->Write("t.ini",
                 "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
                 "SaveDocDateLoad=FALSE\nFEAT_HDR_INFO=100,TITLE,title,0\nHDR_DOC_FIELD=title\n");
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  void SetUp() override {
    if (data_ == nullptr) GTEST_SKIP() << "VOSTREL_DICTS does not name the built dictionaries";
    std::filesystem::create_directories(dir_ / "out");
  }
  // Every run stops (is killed) once the first pass is done, so that its
  // files can be compared.
  test_util::TRunResult Run(const std::string& work, const std::string& crash = "") {
    std::vector<std::string> env;
    env.push_back(std::string("PEMBRIK_CRASH_POINT=begin_FeatSynhronization") +
                  (crash.empty() ? "" : "," + crash));
    return test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", *data_ / "t.ini", "-i",
                                  *data_ / "list.txt", "-o", dir_ / "out", "-temp", work},
                                 env);
  }
  // The first-stage files of a finished pass; the feature list compared as
  // a set of entries (its order is the hash table's).
  static std::string Result(const std::string& work) {
    std::string s;
    for (const char* f : {"et1docs.dat", "et1shift.dat", "et1_dop_doc.dat", "idx_docs_str.dat",
                          "idx_shift_info.dat", "et1_dop_doc_ind.dat", "et1doc_feats.txt.z0"})
      s += std::string(f) + ":" + ReadFile(work + "/" + f) + "|";
    const std::string feats = ReadFile(work + "/et1_feats_info.dat");
    std::multiset<std::string> entries;
    const char* p = feats.data();
    const char* end = p + feats.size();
    idx::TFeatInfo fi;
    while (const char* q = idx::DecodeFeatInfo(p, end, &fi)) {
      entries.insert(std::string(p, static_cast<size_t>(q - p + fi.FeatStrPos)));
      p = q + fi.FeatStrPos;
    }
    for (const std::string& e : entries) s += e;
    return s;
  }
  static int16_t Code(const std::string& work, int64_t doc_id) {
    TProcListFile list(work, false);
    TDocFileListItem item;
    int64_t index = 0;
    while (list.Next(&item, &index))
      if (item.DocId == doc_id) return item.Error;
    return 1;
  }

  static TempDir* data_;
  TempDir dir_;
};

TempDir* FirstPassTest::data_ = nullptr;

TEST_F(FirstPassTest, KilledRunsResumeToTheSameFiles) {
  const test_util::TRunResult whole = Run(dir_ / "whole");
  ASSERT_NE(ReadFile(dir_ / "whole/process.tmp").find("ACTION=FirstIndex...+"), std::string::npos)
      << whole.output;
  const std::string expected = Result(dir_ / "whole");
  ASSERT_EQ(ReadFile(dir_ / "whole/et1docs.dat").size(), 28u * 30);
  for (int64_t id = 1; id <= 30; ++id) EXPECT_EQ(Code(dir_ / "whole", id), 100) << id;

  struct Case {
    const char* name;
    std::vector<std::string> kills;  // one killed run per entry, then a whole run
  } cases[] = {
      {"first document", {"first_pass_doc"}},
      {"middle, twice: resumes from the checkpoint before it",
       {"first_pass_doc_15", "first_pass_doc_15"}},
      {"at the checkpoint's feature list", {"first_pass_doc_15", "checkpoint_feats"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string work = dir_ / (std::string("k_") + std::to_string(&c - cases));
    for (const std::string& k : c.kills) EXPECT_EQ(Run(work, k).status, 128 + SIGKILL);
    const test_util::TRunResult last = Run(work);
    EXPECT_EQ(Result(work), expected) << last.output;
    for (int64_t id = 1; id <= 30; ++id) EXPECT_EQ(Code(work, id), 100) << id;
  }
}

TEST_F(FirstPassTest, DocumentThatAlwaysKillsIsSkippedAfterMaxErrorCount) {
  const std::string work = dir_ / "w";
  int kills = 0;
  for (; kills < 6; ++kills) {
    Run(work, "first_pass_doc_10");
    if (ReadFile(work + "/process.tmp").find("ACTION=FirstIndex...+") != std::string::npos) break;
  }
  EXPECT_EQ(kills, 4);  // attempts -1 .. -4; the fifth run skips it
  EXPECT_EQ(Code(work, 10), -4);
  EXPECT_NE(ReadFile(work + "/process.tmp").find("ACTION=FirstIndex...+"), std::string::npos);
  const std::string docs = ReadFile(work + "/et1docs.dat");
  std::set<int64_t> ids;
  for (size_t i = 0; i + 28 <= docs.size(); i += 28) ids.insert(DecodeDoc2(docs.data() + i).DocId);
  EXPECT_EQ(ids.count(10), 0u);
  EXPECT_EQ(ids.size(), 29u);
}

}  // namespace
}  // namespace builder
