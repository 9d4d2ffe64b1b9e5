// The program in bulk mode over hand-made LPL files: documents known only
// by the ids of their lines, a rerun of the pass, the document files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "builder/tests/test_util.h"
#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "index/feat_find_index.h"
#include "search/near_searcher.h"

namespace builder {
namespace {

using core::Cp;
using core::testing::TempDir;
namespace fs = std::filesystem;

class BulkProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("a.lpl", Cp("\t007\tSLF\tслово\t-1\t99\t1|1|1\n"
                           "\t7\tslf\tдело\t-1\t99\t2|1|1\r\n"
                           "\t8\tNOSUCHTYPE\tx\t-1\t99\t1|1|1\n"
                           "\t2147483648\tSLF\tслово\t-1\t99\t1|1|1\tignored\n"
                           "not an lpl line\n"
                           "\tx\tSLF\tбез\t-1\t99\t1|1|1\n"
                           "\t10\tSLF\tбез черты\t-1\t99\t1|1\n"
                           "\n"));
    dir_.Write("b.lpl", Cp("\t9\tSLF\tдругое\t-1\t99\t3|1|1\n"
                           "NOZONE\t11\tSLF\tслово\t-1\t99\t1|1|1\n"));
    dir_.Write("list.txt", "1\t" + dir_ / "a.lpl" + "\n2\t" + dir_ / "b.lpl" + "\n");
    dir_.Write("b.ini",
               "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
               "SaveDocDateLoad=FALSE\nFEAT_HDR_INFO=100,DATE,date,0,,D\n");
    fs::create_directories(dir_ / "out");
  }
  test_util::TRunResult Run(const std::vector<std::string>& env = {}) {
    return test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", dir_ / "b.ini", "-bulklist", "-i",
                                  dir_ / "list.txt", "-o", dir_ / "out", "-temp", dir_ / "work"},
                                 env);
  }
  std::set<int64_t> Docs(const std::string& utf8_word) {
    const std::string dir = dir_ / "work/Iter_1";
    search::TNearSearcher s(dir, "", false);
    idx::TFeatFindIndex fi(dir + "/idx_feat_srt.spg", dir + "/idx_feat_srt.dat", "", false);
    const int32_t id = fi.FindFeat(core::AnsiUpperCaseN(Cp(utf8_word)), 30);
    std::set<int64_t> out;
    if (id < 0) return out;
    auto r = s.Exec("$30_" + std::to_string(id), "", false, false, false, false, false, false, 0, 0,
                    0, 0, 0, nullptr, false);
    if (r)
      for (r->First(); !r->Eof(); r->Next(0)) out.insert(r->GetCurrDoc()->DocId);
    return out;
  }
  TempDir dir_;
};

TEST_F(BulkProgramTest, DocumentsOfTheLines) {
  const test_util::TRunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("2 end of firstproc"), std::string::npos) << r.output;
  search::TNearSearcher s(dir_ / "work/Iter_1", "", false);
  // 7 ("007" and "7"), 8 (its line names no configured type), 2^31, 9 and
  // 11 (no configured zone); not "x" nor the line without its second bar.
  EXPECT_EQ(s.GetDocCount(), 5);
  EXPECT_EQ(Docs("слово"), (std::set<int64_t>{7, 2147483648}));
  EXPECT_EQ(Docs("дело"), (std::set<int64_t>{7}));
  EXPECT_EQ(Docs("другое"), (std::set<int64_t>{9}));
  EXPECT_TRUE(Docs("без").empty());
}

// A pass cut short after its document files were written is read again
// whole, without writing any document twice.
TEST_F(BulkProgramTest, RerunOfThePass) {
  test_util::TRunResult r = Run({"PEMBRIK_CRASH_POINT=bulk_docs_saved"});
  ASSERT_EQ(r.status, 128 + 9) << r.output;
  r = Run();
  ASSERT_EQ(r.status, 0) << r.output;
  search::TNearSearcher s(dir_ / "work/Iter_1", "", false);
  EXPECT_EQ(s.GetDocCount(), 5);
  EXPECT_EQ(Docs("слово"), (std::set<int64_t>{7, 2147483648}));
}

}  // namespace
}  // namespace builder
