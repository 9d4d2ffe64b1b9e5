// The builder's merge into a live index served by a real VostrelCns2: the
// server registers itself in the main folder, the merge commits a new
// batch and sends the reload request, and the server's next answers hold
// the new documents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "builder/crash_point.h"
#include "builder/manager.h"
#include "builder/step_log.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "index/testing/test_index_writer.h"
#include "server/tests/server_fixture.h"

namespace server {
namespace {

namespace fs = std::filesystem;
namespace ts = idx::test_support;
using testing::TServerFolder;
using testing::TServerProcess;
using testing::XmlIds;

class LiveReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(folder_.Dir() + "/idx/IDX_1");
    fs::create_directories(work_);
    files_ = testing::SampleFiles("fortunes", 10);
  }

  // Sample files [from, to) as the new index of the work folder, merged
  // into the live index as a build iteration does.
  void MergeBatch(size_t from, size_t to) {
    PrepareBatch(from, to);
    RunUnion(9000);
  }

  // The new index of sample files [from, to) in the work folder, with the
  // step log of a finished first stage.
  void PrepareBatch(size_t from, size_t to) {
    for (const auto& e : fs::directory_iterator(work_)) fs::remove_all(e.path());
    rec_.FirstDocId = static_cast<idx::TDocId>(from + 1);
    std::vector<std::string> part(files_.begin() + static_cast<std::ptrdiff_t>(from),
                                  files_.begin() + static_cast<std::ptrdiff_t>(to));
    ts::WriteTestIndex(work_, part, rec_);
    for (size_t k = 0; k < part.size(); ++k)
      for (const auto& w : ts::SplitTestText(core::testing::ReadFile(part[k])))
        docs_[w.Word].insert(static_cast<int64_t>(from + k + 1));
    const int fd = ::open((work_ + "/process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    builder::TStepLog log(fd);
    log.Restart("ITTERATION=1\r\nACTION=DelTempFiles...+\r\n");
    ::close(fd);
  }

  // The merge of the work folder from the step after prev_step (the last
  // finished one of its step log when prev_step is negative).
  void RunUnion(int prev_step) {
    const int fd = ::open((work_ + "/process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    builder::TStepLog log(fd);
    if (prev_step < 0) prev_step = log.GetLastStep();
    if (prev_step >= 12000) {
      ::close(fd);
      return;
    }
    core::TStringList ini;
    builder::TManagerIndex m(ini);
    m.FMainIndexFolder = main_;
    m.FTempFolder = work_;
    m.FIndexCount = 3;
    for (int i = 1; i <= 3; ++i) {
      fs::create_directories(main_ + "/Idx_" + std::to_string(i));
      m.FIndexDirs.Add(main_ + "/Idx_" + std::to_string(i));
    }
    m.FProcessFile = &log;
    m.FLockWaitMs = 50;
    m.UnionIndex(prev_step);
    ::close(fd);
  }

  std::set<int64_t> Found(TServerProcess& p, const std::string& utf8_word) {
    const std::string term = "%2430_" + std::to_string(rec_.Ids.at(core::Utf8ToAnsi(utf8_word)));
    auto r = p.Client().Get("/?req=" + term + "&show=xml&doccnt=1000");
    return r ? XmlIds(r->body) : std::set<int64_t>{-1};
  }

  TServerFolder folder_;
  std::string main_ = folder_.Dir() + "/idx";
  std::string work_ = folder_.Dir() + "/idx/Temp/work";
  std::vector<std::string> files_;
  ts::TTestIndexRecord rec_;
  std::map<std::string, std::set<int64_t>> docs_;
};

TEST_F(LiveReloadTest, TheServerAnswersWithTheMergedDocumentsAfterTheReload) {
  MergeBatch(0, 5);
  const int port = folder_.WriteIni("ThreadCount=2\n");
  TServerProcess p(folder_, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  const std::string word = "что";
  ASSERT_TRUE(docs_.count(core::Utf8ToAnsi(word)));
  EXPECT_EQ(Found(p, word), docs_[core::Utf8ToAnsi(word)]);

  MergeBatch(5, 10);
  const std::set<int64_t> all = docs_[core::Utf8ToAnsi(word)];
  ASSERT_GT(*all.rbegin(), 5);  // the word is in the new batch too
  EXPECT_EQ(Found(p, word), all) << p.Log();
  EXPECT_NE(p.Log().find("reload_index"), std::string::npos) << p.Log();
}

// One merge after another, each killed at another of its changes on disk
// (the write-counting crash point, points 1 to 60 in steps of 7, so both
// the union and the commit are cut), and the running server reloaded then:
// its answers are those of the live index before the merge or after it,
// for every word alike, never a mix; the rerun of the merge completes and
// the server then answers with the new documents.
TEST_F(LiveReloadTest, KilledMergesLeaveTheServerOldOrNewAnswers) {
  files_ = testing::SampleFiles("fortunes", 40);
  ASSERT_GE(files_.size(), 30u);
  MergeBatch(0, 4);
  const int port = folder_.WriteIni("ThreadCount=2\n");
  TServerProcess p(folder_, port);
  ASSERT_TRUE(p.WaitReady()) << p.Log();
  auto answers = [&](const std::vector<std::string>& words) {
    std::map<std::string, std::set<int64_t>> a;
    for (const std::string& w : words) a[w] = Found(p, w);
    return a;
  };
  auto expected = [&](const std::vector<std::string>& words) {
    std::map<std::string, std::set<int64_t>> a;
    for (const std::string& w : words) a[w] = docs_[core::Utf8ToAnsi(w)];
    return a;
  };
  auto reload = [&] {
    auto r = p.Client().Get("/?index_action=reload_index");
    ASSERT_TRUE(r) << p.Log();
  };
  const std::vector<std::string> words = {"что", "и", "не", "в", "на"};
  int killed = 0;
  for (size_t next = 4, i = 0; next + 1 < files_.size() && i < 26; ++next, ++i) {
    const int point = 1 + static_cast<int>(i * 7 % 60);
    SCOPED_TRACE(point);
    const auto before = expected(words);
    PrepareBatch(next, next + 1);
    const auto after = expected(words);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv(builder::kCrashPointEnv, ("fs_change:" + std::to_string(point)).c_str(), 1);
      builder::TEST_ResetCrashPoint();
      try {
        RunUnion(9000);
      } catch (...) {
      }
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    if (WIFSIGNALED(st)) {
      ++killed;
      reload();
      const auto seen = answers(words);
      EXPECT_TRUE(seen == before || seen == after) << p.Log();
      RunUnion(-1);
    }  // else the merge has fewer changes than that and is complete
    reload();
    EXPECT_EQ(answers(words), after) << p.Log();
  }
  EXPECT_GE(killed, 15);
  std::printf("merges killed under a running server: %d\n", killed);
}

}  // namespace
}  // namespace server
