// The build driver over the sample list with a small first pass that only
// marks its documents: iterations, the step log, the result report, the
// kept iteration folders, and resumes after a kill at any step.
#include "builder/manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "builder/crash_point.h"
#include "builder/proc_list.h"
#include "builder/step_log.h"
#include "builder/tests/test_util.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"

namespace builder {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

// A first pass that marks up to MaxDocCount consumed items as done and
// writes the ids it processed, then runs the later steps empty.
class TTestPass : public TIterationIndex {
 public:
  // The prev_steps vector belongs to the fixture, so the record outlives this pass and the manager
  // that had it made.
  TTestPass(TManagerIndex& m, std::vector<int>* prev_steps) : m_(m), prev_steps_(prev_steps) {}
  void DelAllFilesInTempDir() override {
    unlink(core::JoinPath(m_.FTempFolder, "idx_test.dat").c_str());
  }
  // The value of prev decides where the work starts: below 3000 the document marking runs, and
  // after it each step whose code is above prev. With prev 4000 the marking and step 4000 are
  // skipped and 5000 is the first to run.
  void CreateIndexFileList(int prev) override {
    prev_steps_->push_back(prev);
    if (prev < 3000) {
      m_.FProcessFile->Begin("FirstIndex");
      TProcListFile list(m_.FTempFolder, true);
      std::string ids;
      TDocFileListItem item;
      int64_t index = 0, consumed = 0, processed = 0;
      while (list.Next(&item, &index)) {
        // Records already reported (200) or failed with a code below -3 are passed over, yet they
        // count as consumed, so the batch borders stay at the same places in the list on every
        // iteration.
        if (item.Error == 200 || item.Error < -3) {
          ++consumed;
          continue;
        }
        // A batch ends at a multiple of FMaxDocCount, but not before something was processed. In
        // the second iteration 200 reported records bring consumed to 200 while processed is 0, so
        // the loop goes on and stops at 400. A limit of 0 or 1 means no limit.
        if (m_.FMaxDocCount > 1 && processed > 0 && consumed % m_.FMaxDocCount == 0) break;
        // Code 100 is the one reported as OK. A record left at 100 by a killed run is not skipped
        // above, so a repeated pass takes the same documents again.
        list.WriteError(index, 100);
        ids += std::to_string(item.DocId) + "\n";
        ++consumed;
        ++processed;
      }
      // The ids are written in one go before the step is closed. A kill in between leaves
      // FirstIndex open, and its repeat replaces the file rather than adding to it.
      core::WriteFileAtomic(core::JoinPath(m_.FTempFolder, "idx_test.dat"), ids);
      m_.FProcessFile->End("FirstIndex");
    }
    for (int code = 4000; code <= 9000; code += 1000) {
      if (prev >= code) continue;
      m_.FProcessFile->Begin(StepName(code));
      m_.FProcessFile->End(StepName(code));
    }
  }

 private:
  TManagerIndex& m_;
  std::vector<int>* prev_steps_;
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> files = test_util::SampleFiles();
    // The counts in the tests rest on this number: 454 documents at 200 each give batches of 200,
    // 200 and 54.
    ASSERT_EQ(files.size(), 454u);
    std::string text;
    for (size_t i = 0; i < files.size(); ++i)
      text += std::to_string(i + 1) + "\t" + files[i] + "\n";
    core::testing::WriteFile(dir_ / "list.txt", text);
    std::filesystem::create_directories(dir_ / "out");
    std::filesystem::create_directories(dir_ / "work");
  }

  // One run of the driver on the work folder, as the program body runs it.
  void Run() {
    // The log is opened without O_TRUNC, because a resumed run has to find the steps that the
    // killed one left there.
    const int fd = open((dir_ / "work/process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    TStepLog log(fd);
    core::TStringList sl;
    TManagerIndex m(sl);
    m.FTempFolder = dir_ / "work";
    m.FMainIndexFolder = dir_ / "out";
    m.FInFile = dir_ / "list.txt";
    m.FInFileFields = "doc_id,plm_file";
    m.FInFileDelimiter = "\t";
    m.FMaxDocCount = 200;
    m.FIndexCount = 3;
    m.FMakeUnionWithMain = false;
    m.FProcessFile = &log;
    // Each pass gets the fixture's vector, so the prev values of all iterations and of repeated
    // runs in this process gather in one list.
    m.iteration_factory = [this](TManagerIndex& mi) {
      return std::make_unique<TTestPass>(mi, &prev_steps_);
    };
    m.FileProc();
    close(fd);
  }

  // Runs the driver in a child that kills itself at the crash point.
  void RunKilledAt(const std::string& point) {
    // The child works on the same folders but on its own copy of memory. What it adds to
    // prev_steps_ is lost to the parent, and only the files carry over.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The variable is set in the child alone, so the parent's later Run is not killed by it.
      setenv(kCrashPointEnv, point.c_str(), 1);
      TEST_ResetCrashPoint();
      Run();
      _exit(0);  // the point was never reached
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // An exit with status 0 fails here too, so a misspelt or unreached point cannot pass as a
    // kill. The assertion leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << point << " status " << st;
  }

  // Everything a finished run leaves: iteration folders, report, list.
  std::string Result() {
    std::string s;
    // The loop looks one folder past the three that the sample needs, so ids kept by a surplus
    // fourth iteration would change the result.
    for (int i = 1; i <= 4; ++i)
      s += "iter" + std::to_string(i) + ":" +
           ReadFile(dir_ / ("work/Iter_" + std::to_string(i) + "/idx_test.dat")) + "|";
    s += ReadFile(dir_ / "list.res") + "|" + ReadFile(dir_ / "work/proclist.dat");
    return s;
  }

  TempDir dir_;
  std::vector<int> prev_steps_;
};

TEST_F(ManagerTest, ThreeIterationsOfTwoHundred) {
  ::testing::internal::CaptureStdout();
  Run();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("TempFolder: " + (dir_ / "work")), std::string::npos);
  EXPECT_NE(out.find("DocListItemCount: 454"), std::string::npos);
  EXPECT_NE(out.find("> Delete temp files\n"), std::string::npos);
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / ("out/Idx_" + std::to_string(i))));
  // A fresh log gives 0. The later iterations start from 2000, since the file list is already
  // made, and being below 3000 they still mark a new batch.
  EXPECT_EQ(prev_steps_, (std::vector<int>{0, 2000, 2000}));
  // Each iteration's index is kept apart.
  auto count_lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_EQ(count_lines(ReadFile(dir_ / "work/Iter_1/idx_test.dat")), 200);
  EXPECT_EQ(count_lines(ReadFile(dir_ / "work/Iter_2/idx_test.dat")), 200);
  EXPECT_EQ(count_lines(ReadFile(dir_ / "work/Iter_3/idx_test.dat")), 54);
  // The second batch starts right after the first 200 documents, with none repeated or left out.
  EXPECT_EQ(ReadFile(dir_ / "work/Iter_2/idx_test.dat").substr(0, 4), "201\n");
  // The report: one line per document, in list order.
  const std::string res = ReadFile(dir_ / "list.res");
  EXPECT_EQ(count_lines(res), 454);
  EXPECT_EQ(res.substr(0, 6), "OK\t1\t/");
  EXPECT_EQ(res.find("Error"), std::string::npos);
  EXPECT_FALSE(FindNotProcDoc(dir_ / "work"));
  // The step log holds only the last iteration.
  EXPECT_EQ(
      ReadFile(dir_ / "work/process.tmp"),
      "ITTERATION=3\r\nACTION=CreateProcFileList...+\r\nACTION=FirstIndex...+\r\n"
      "ACTION=FeatSynhronization...+\r\nACTION=FeatSorting...+\r\nACTION=DocSorting...+\r\n"
      "ACTION=FeatDocIndexWrite...+\r\nACTION=DocFeatIndexWrite...+\r\nACTION=DelTempFiles...+\r\n"
      "ACTION=UpdateOraDocRes...+\r\n");
}

TEST_F(ManagerTest, OpenFeatSortingResumesThere) {
  ::testing::internal::CaptureStdout();
  RunKilledAt("begin_FeatSorting");
  const std::string log = ReadFile(dir_ / "work/process.tmp");
  // The 21 characters are the whole last entry without its closing "+", which is how a step that
  // began but did not end looks in the log.
  EXPECT_EQ(log.substr(log.size() - 21), "ACTION=FeatSorting...");
  // This run's first entry is also the first in prev_steps_, because the killed run recorded its
  // own in the child.
  Run();
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(prev_steps_.empty());
  EXPECT_EQ(prev_steps_[0], 4000);  // sorting and the rest run again
  const std::string res = ReadFile(dir_ / "list.res");
  EXPECT_EQ(std::count(res.begin(), res.end(), '\n'), 454);
}

TEST_F(ManagerTest, EveryKillResumesToTheSameResult) {
  // One undisturbed run gives the result that every killed and resumed pair must match byte for
  // byte.
  Run();
  const std::string expected = Result();
  const char* points[] = {
      "end_CreateIndexDirs", "begin_CreateProcFileList", "end_CreateProcFileList",
      "begin_FirstIndex",    "end_FirstIndex:2",         "begin_DelTempFiles:3",
      "end_DelTempFiles",    "begin_UpdateOraDocRes:2",  "report_item:150",
      "report_journal:2",    "report_appended",          "report_item:333",
      "end_UpdateOraDocRes", "keep_iteration_file",      "step_log_restart:2",
      "iteration_start",     "iteration_start:2"};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    TempDir fresh;
    // Work folder and report are removed before each point, or the run would resume from the
    // previous point's finished state. The out folder stays.
    std::filesystem::remove_all(dir_ / "work");
    std::filesystem::remove(dir_ / "list.res");
    std::filesystem::create_directories(dir_ / "work");
    RunKilledAt(point);
    Run();
    EXPECT_EQ(Result(), expected);
  }
}

TEST_F(ManagerTest, ZonesAreSortedAndChecked) {
  // The braces matter: with round brackets this line would declare a function instead of an
  // object.
  TManagerIndex m{core::TStringList()};
  EXPECT_EQ(m.AddZone("title,<t>,</t>"), 0);
  EXPECT_EQ(m.AddZone("TITLE,<T>,</T>"), 0);  // the same name in capitals
  EXPECT_EQ(m.AddZone("body"), -1);           // a name only
  EXPECT_EQ(m.AddZone("body,,"), -1);         // two empty parts
  EXPECT_EQ(m.AddZone("body,<b>"), -1);       // exactly two parts
  EXPECT_EQ(m.AddZone(" ,<b>,</b>"), -1);     // a blank name
  // The empty third part is allowed because the second is filled, and the fourth is ignored. The
  // result 0 fits the place of ABSTRACT before TITLE in the sorted list.
  EXPECT_EQ(m.AddZone("abstract,<a>,,extra"), 0);
  ASSERT_EQ(m.ZoneNames().Count(), 2);
  EXPECT_EQ(m.ZoneNames()[1], "TITLE");
  // The prefix is still the lower-case one, so adding the same name again neither made a new entry
  // nor replaced the first.
  EXPECT_EQ(m.ZonePrefixes()[1], "<t>");
  EXPECT_EQ(m.ZonePostfixes()[0], "");
  TManagerIndex zud{core::TStringList()};
  // With FZud set, a bare name and a name with two empty parts are accepted, both of which were
  // refused above.
  zud.FZud = true;
  EXPECT_EQ(zud.AddZone("body"), 0);
  EXPECT_EQ(zud.AddZone("head,,"), 1);
}

TEST(ManagerReport, ReportDeletesOnlyPlmAndCifInputs) {
  TempDir dir;
  for (const char* f : {"a.plm", "b.PLM", "c.txt", "a.cif", "c.ald"}) dir.Write(f, "x");
  // Row 1 has a .cif file in the ald_file column, so the checks below can tell deletion by
  // extension from deletion by column. The file of row 4 was not created.
  core::testing::WriteFile(dir / "list.txt", "1\t" + (dir / "a.plm") + "\t" + (dir / "a.cif") +
                                                 "\n2\t" + (dir / "b.PLM") + "\n3\t" +
                                                 (dir / "c.txt") + "\t" + (dir / "c.ald") +
                                                 "\n4\t" + (dir / "d.plm") + "\n");
  const int fd = open((dir / "process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
  TStepLog log(fd);
  TManagerIndex m{core::TStringList()};
  m.FTempFolder = dir.path();
  m.FProcessFile = &log;
  m.FInFile = dir / "list.txt";
  m.FInFileFields = "doc_id,plm_file,ald_file";
  m.FInFileDelimiter = "\t";
  m.FDelInputFilesAfterProc = true;
  ::testing::internal::CaptureStdout();
  m.PrepareDirFileList();
  ::testing::internal::GetCapturedStdout();
  {
    TProcListFile list(dir.path(), true);
    // One code per row: done, failed as too big, done, and not processed yet.
    const int16_t codes[] = {100, -130, 100, 0};
    for (int64_t i = 0; i < 4; ++i) list.WriteError(i, codes[i]);
  }
  m.SetFileResStatus();
  close(fd);
  // Extension alone decides here: b.PLM goes although its document failed, while c.txt and c.ald
  // stay although theirs succeeded.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.plm"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.cif"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.PLM"));  // ".plm" in any case
  EXPECT_TRUE(std::filesystem::exists(dir / "c.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "c.ald"));
  // The report stops at the first unprocessed record.
  EXPECT_EQ(ReadFile(dir / "list.res"), "OK\t1\t" + (dir / "a.plm") + "\r\nError: Big Size!\t2\t" +
                                            (dir / "b.PLM") + "\r\nOK\t3\t" + (dir / "c.txt") +
                                            "\r\n");
  TProcListFile list(dir.path(), false);
  TDocFileListItem item;
  int64_t index = 0;
  std::vector<int16_t> after;
  while (list.Next(&item, &index)) after.push_back(item.Error);
  // Reported records become 200 whether they succeeded or failed, so a later report does not list
  // them again. The fourth keeps its 0.
  EXPECT_EQ(after, (std::vector<int16_t>{200, 200, 200, 0}));
}

TEST(ManagerReport, ErrorTexts) {
  EXPECT_EQ(TManagerIndex::GetProcErroStrById(100), "OK");
  EXPECT_EQ(TManagerIndex::GetProcErroStrById(-110), "Error: File Not Found!");
  EXPECT_EQ(TManagerIndex::GetProcErroStrById(-111), "Error: File Not Found!");
  EXPECT_EQ(TManagerIndex::GetProcErroStrById(-130), "Error: Big Size!");
  EXPECT_EQ(TManagerIndex::GetProcErroStrById(-145), "Error: PlmFile in Archive is EMPTY!");
  EXPECT_EQ(TManagerIndex::GetProcErroStrById(-146), "Error: InputFile in Archive is EMPTY!");
  // A code without a text of its own gets the general one. The test pass above does not skip -3
  // either, since it passes over only codes below it.
  EXPECT_EQ(TManagerIndex::GetProcErroStrById(-3), "Error: Unknown!");
}

}  // namespace
}  // namespace builder
