// The first pass when the machine fails while documents are read: every
// file limited to a few kilobytes (as on a full volume), the pass stops with
// the machine's error and blames no document, and a pass with room then
// reads every document.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "builder/first_index.h"
#include "builder/manager.h"
#include "builder/proc_list.h"
#include "builder/proc_list_format.h"
#include "builder/step_log.h"
#include "builder/tests/sample_fixture.h"
#include "core/errors.h"
#include "core/testing/temp_dir.h"

namespace builder {
namespace {

class FirstPassMachineFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_util::SampleDocs().empty())
      GTEST_SKIP() << "VOSTREL_DICTS does not name the built dictionaries";
    std::filesystem::create_directories(dir_ / "in");
    const test_util::TSampleSet set = test_util::MakeSampleArchives(dir_ / "in", 20, 1);
    std::string list;
    for (const std::string& l : set.list_lines) list += l + "\n";
    dir_.Write("list.txt", list);
    std::filesystem::create_directories(work_);
    fd_ = ::open((work_ + "/process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd_, 0);
    TStepLog log(fd_);
    core::TStringList sl;
    TManagerIndex m(sl);
    m.FTempFolder = work_;
    m.FInFile = dir_ / "list.txt";
    m.FInFileFields = "doc_id,plm_file";
    m.FInFileDelimiter = "\t";
    m.FProcessFile = &log;
    m.PrepareDirFileList();
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // The pass in a child, its files limited to limit bytes (0: none): 3 when
  // it stopped with the machine's error, 0 when it finished, else 1 or 2.
  int Pass(rlim_t limit) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (limit > 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit l{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &l);
      }
      TStepLog log(fd_);
      core::TStringList sl;
      TFirstIndex fi(sl, work_, "");
      fi.ResFileDir = fi.TempFileDir = work_;
      // Small buffers: the occurrences reach their file while documents
      // are read, as a large collection's do.
      fi.TEST_SetPosBuffSize(64);
      fi.ProcessFile = &log;
      try {
        fi.FirstProcFileList();
        _exit(0);
      } catch (const core::MachineError&) {
        _exit(3);
      } catch (...) {
        _exit(2);
      }
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return 1;
    return WEXITSTATUS(st);
  }

  std::vector<int16_t> Codes() {
    std::vector<int16_t> codes;
    TProcListFile list(work_, false);
    TDocFileListItem item;
    int64_t index = 0;
    while (list.Next(&item, &index)) codes.push_back(item.Error);
    return codes;
  }

  core::testing::TempDir dir_;
  std::string work_ = dir_ / "work";
  int fd_ = -1;
};

TEST_F(FirstPassMachineFailure, NoDocumentIsBlamedAndTheNextPassReadsThemAll) {
  ASSERT_EQ(Pass(8192), 3);
  const std::vector<int16_t> after_failure = Codes();
  ASSERT_EQ(after_failure.size(), 20u);
  int done = 0;
  for (int16_t c : after_failure) {
    // Read, or not yet (the failing one put back): never set aside, never
    // an attempt counted against it.
    EXPECT_TRUE(c == kDocProcessed || c == 0) << c;
    done += c == kDocProcessed;
  }
  EXPECT_LT(done, 20);  // the limit was met inside the pass

  ASSERT_EQ(Pass(0), 0);
  for (int16_t c : Codes()) EXPECT_EQ(c, kDocProcessed);
}

}  // namespace
}  // namespace builder
