// The builder's merge into a live index served by a real VostrelCns2: the
// server registers itself in the main folder, the merge commits a new
// batch and sends the reload request, and the server's next answers hold
// the new documents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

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
    m.UnionIndex(9000);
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

}  // namespace
}  // namespace server
