// The merge into the live index: batches of real sample texts, each written
// as a new first-stage index into the work folder by the test index writer,
// merged by TManagerIndex::UnionIndex into a main folder; the levels, manual
// slots and blocks they land in, the documents the live folders then hold,
// the reload requests a real HTTP listener receives, resumes after kills,
// and the inputs the merge must refuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "builder/crash_point.h"
#include "builder/manager.h"
#include "builder/step_log.h"
#include "builder/tests/test_util.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/descr_file.h"
#include "index/doc_reader.h"
#include "index/index_dir.h"
#include "index/posting_heads.h"
#include "index/testing/test_index_writer.h"

namespace builder {
namespace {

namespace ts = idx::test_support;
namespace fs = std::filesystem;

std::vector<std::string> Fortunes() {
  std::vector<std::string> all;
  for (const std::string& f : test_util::SampleFiles())
    if (f.find("/fortunes/") != std::string::npos) all.push_back(f);
  return all;
}

std::string Slurp(const std::string& fn) {
  std::string s;
  core::ReadWholeFile(fn, s);
  return s;
}

// The document ids of one index folder.
std::set<idx::TDocId> DocIds(const std::string& dir) {
  core::TStringList sl;
  sl.SetText(Slurp(dir + "/idx_descr.txt"));
  idx::TDescrFile descr(sl, dir);
  const std::string str = core::FileExists(dir + "/idx_docs_str.dat") ? dir + "/idx_docs_str.dat"
                                                                      : dir + "/idx_docs_data.dat";
  idx::TDocReader docs(dir + "/idx_docs.dat", str, descr.FileNameInStrDat);
  std::set<idx::TDocId> ids;
  for (; !docs.Eof(); docs.Next()) {
    EXPECT_TRUE(ids.insert(docs.Current().DocId).second) << docs.Current().DocId << " in " << dir;
  }
  return ids;
}

// The sub-folder names of dir (no files), sorted.
std::vector<std::string> SubDirs(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class LiveUnionTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(work_);
    fd_ = ::open((work_ + "/process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd_, 0);
    all_ = Fortunes();
    ASSERT_GE(all_.size(), 40u);
  }
  void TearDown() override { ::close(fd_); }

  // The manager as the program body sets it up, over ini lines.
  void Setup(TManagerIndex& m, TStepLog& log) {
    m.FMainIndexFolder = out_;
    m.FTempFolder = work_;
    m.FIndexCount = index_count_;
    for (int i = 1; i <= index_count_; ++i) {
      const std::string l = out_ + "/Idx_" + std::to_string(i);
      fs::create_directories(l);
      m.FIndexDirs.Add(l);
    }
    m.FProcessFile = &log;
    m.FLockWaitMs = 20;
    m.FReloadTimeoutMs = reload_timeout_ms_;
    m.FUnionAll = union_all_;
    m.FLoadPlus = load_plus_;
    m.FUnionTo = union_to_;
    m.FMaxIndexBlockSize = block_size_;
    m.FDeleteDocsFile = del_doc_file_;
  }

  // A new first-stage index of count sample documents in the work folder,
  // with a fresh step log as a new iteration has.
  void NewBatch(size_t count) {
    for (const auto& e : fs::directory_iterator(work_))
      if (e.path().filename() != "process.tmp") fs::remove_all(e.path());
    std::vector<std::string> files(
        all_.begin() + static_cast<std::ptrdiff_t>(next_ % all_.size()),
        all_.begin() + static_cast<std::ptrdiff_t>(std::min(all_.size(), next_ + count)));
    rec_.FirstDocId = static_cast<idx::TDocId>(next_ + 1);
    ts::WriteTestIndex(work_, files, rec_);
    next_ += files.size();
    TStepLog log(fd_);
    log.Restart("ITTERATION=1\r\nACTION=DelTempFiles...+\r\n");
  }

  // One merge (steps 10000..12000) of the work folder; the console output.
  std::string Merge(int prev_step = 9000) {
    core::TStringList ini = ini_;
    TManagerIndex m(ini);
    TStepLog log(fd_);
    Setup(m, log);
    ::testing::internal::CaptureStdout();
    try {
      m.UnionIndex(prev_step);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  // A merge in a child that kills itself at the crash point; true when it
  // died there.
  bool MergeKilledAt(const char* point) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv(kCrashPointEnv, point, 1);
      TEST_ResetCrashPoint();
      try {
        Merge();
      } catch (...) {
      }
      _exit(0);
    }
    int st = 0;
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
  }

  std::string StepLog() { return Slurp(work_ + "/process.tmp"); }

  // The current index folder of each live folder that has one.
  std::vector<std::string> LiveFolders() {
    std::vector<std::string> out;
    for (const std::string& name : SubDirs(out_)) {
      if (name.rfind("Idx_", 0) != 0) continue;
      const std::string dir = out_ + "/" + name;
      const std::string cur = idx::GetIndexActualDir(dir, false, false);
      if (!cur.empty()) out.push_back(dir + "/" + cur);
    }
    return out;
  }

  // Every live document, each exactly once across the live folders.
  std::set<idx::TDocId> LiveDocs() {
    std::set<idx::TDocId> all;
    for (const std::string& f : LiveFolders())
      for (idx::TDocId id : DocIds(f)) EXPECT_TRUE(all.insert(id).second) << id << " twice";
    return all;
  }

  std::set<idx::TDocId> Range(idx::TDocId from, idx::TDocId to) {
    std::set<idx::TDocId> s;
    for (idx::TDocId i = from; i <= to; ++i) s.insert(i);
    return s;
  }

  core::testing::TempDir tmp_;
  std::string out_ = tmp_ / "out";
  std::string work_ = tmp_ / "out/Temp/work";
  int fd_ = -1;
  std::vector<std::string> all_;
  size_t next_ = 0;
  ts::TTestIndexRecord rec_;
  core::TStringList ini_;
  int index_count_ = 3;
  int reload_timeout_ms_ = 60000;
  bool union_all_ = false, load_plus_ = false;
  int union_to_ = 0;
  int64_t block_size_ = -1;
  std::string del_doc_file_;
};

TEST_F(LiveUnionTest, TenBatchesFillTheLevelsBySize) {
  // The first batch is large, so later small ones stack up above it.
  NewBatch(12);
  const std::string first = Merge();
  EXPECT_NE(first.find("> Move one index without union"), std::string::npos) << first;
  ASSERT_EQ(SubDirs(out_ + "/Idx_1").size(), 1u);
  EXPECT_EQ(SubDirs(out_ + "/Idx_1")[0].size(), 38u);
  EXPECT_TRUE(SubDirs(out_ + "/Idx_2").empty());
  EXPECT_EQ(LiveDocs(), Range(1, 12));
  const std::string log = StepLog();
  EXPECT_NE(log.find("ACTION=Union...+\r\nUNION_FOLDER_RES=" + out_ + "/Idx_1/{"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("UNION_FOLDER=" + work_ + "\r\nACTION=ReplaceUnion...+\r\n"),
            std::string::npos)
      << log;
  // index.txt of the main folder names the feature generation of the merge.
  core::TStringList index_txt;
  index_txt.SetText(Slurp(out_ + "/index.txt"));
  EXPECT_EQ("{" + index_txt.Values("LAST").substr(1), index_txt.Values("LAST"));
  EXPECT_TRUE(fs::is_directory(out_ + "/FEATS/" + index_txt.Values("LAST")));

  // Small batch: below half of level 1, so it waits in level 2 alone.
  NewBatch(2);
  EXPECT_NE(Merge().find("Move one index without union"), std::string::npos);
  EXPECT_EQ(idx::GetIndexActualDir(out_ + "/Idx_2", false, false).size(), 38u);
  // Another: level 2 is four times its size, so it goes to level 3.
  NewBatch(2);
  Merge();
  EXPECT_FALSE(idx::GetIndexActualDir(out_ + "/Idx_3", false, false).empty());
  // Now level 3 (the last) is merged whatever its size; the sum carries on
  // down while it reaches half of the next level.
  for (int batch = 4; batch <= 10; ++batch) {
    NewBatch(3);
    const std::string console = Merge();
    SCOPED_TRACE(batch);
    EXPECT_EQ(LiveDocs(), Range(1, static_cast<idx::TDocId>(next_)));
    EXPECT_NE(StepLog().find("ACTION=ReplaceUnion...+"), std::string::npos);
    // No level keeps more than one index that is not retired.
    for (int i = 1; i <= 3; ++i) {
      const std::string level = out_ + "/Idx_" + std::to_string(i);
      int current = 0;
      for (const std::string& f : SubDirs(level))
        current += fs::exists(level + "/" + f + "/idx_descr.txt") &&
                   !fs::exists(level + "/" + f + "/idx_isold.txt");
      EXPECT_LE(current, 1) << i;
    }
  }
  for (const char* lock : {"union.tmp", "union_m.tmp", "exclusive.tmp"})
    EXPECT_FALSE(fs::exists(out_ + "/" + lock)) << lock;
  // Group-shared, never open to all.
  struct stat st;
  ASSERT_EQ(stat((out_ + "/index.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0002, 0u);
  for (const std::string& f : LiveFolders()) {
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0775u) << f;
    // Moved alone or united, a live index has the heads of its own postings.
    EXPECT_NE(idx::TPostingHeads::Open(f), nullptr) << f;
  }
}

TEST_F(LiveUnionTest, LevelRulesPickTheTarget) {
  struct Case {
    const char* name;
    bool union_all, load_plus;
    int union_to;
    const char* target;  // level folder of the result
    size_t live;         // live folders afterwards
    idx::TDocId last;    // the live documents are 1..last
  };
  // LOADPLUS adds the new index in append state: it brings features of
  // documents already indexed, never documents of its own.
  for (const Case& c : {Case{"size rule", false, false, 0, "Idx_2", 2, 14},
                        Case{"UNION_ALL", true, false, 0, "Idx_1", 1, 14},
                        Case{"LOADPLUS", false, true, 0, "Idx_1", 1, 12},
                        Case{"UNION_TO 2", false, false, 2, "Idx_2", 2, 14},
                        Case{"UNION_TO 1", false, false, 1, "Idx_1", 1, 14}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_ + "/Idx_1");
    fs::remove_all(out_ + "/Idx_2");
    fs::remove_all(out_ + "/Idx_3");
    next_ = 0;
    NewBatch(12);
    Merge();
    NewBatch(2);
    union_all_ = c.union_all;
    load_plus_ = c.load_plus;
    union_to_ = c.union_to;
    Merge();
    union_all_ = load_plus_ = false;
    union_to_ = 0;
    EXPECT_NE(StepLog().find("UNION_FOLDER_RES=" + out_ + "/" + c.target + "/{"), std::string::npos)
        << StepLog();
    EXPECT_EQ(LiveFolders().size(), c.live);
    EXPECT_EQ(LiveDocs(), Range(1, c.last));
  }
}

TEST_F(LiveUnionTest, ManualRunsAndTheSlotSwitch) {
  ini_.Add("MANUAL=True");
  NewBatch(3);
  Merge();  // index.txt missing: slot 1
  ASSERT_EQ(SubDirs(out_ + "/Idx_M1").size(), 1u);
  EXPECT_FALSE(fs::exists(out_ + "/Idx_M2"));
  NewBatch(2);
  Merge();  // merged with the slot's current index, in the same slot
  EXPECT_EQ(DocIds(out_ + "/Idx_M1/" + idx::GetIndexActualDir(out_ + "/Idx_M1", false, false)),
            Range(1, 5));

  // A regular run takes the manual index in and switches the slot.
  ini_.Clear();
  NewBatch(3);
  Merge();
  core::TStringList index_txt;
  index_txt.SetText(Slurp(out_ + "/index.txt"));
  EXPECT_EQ(index_txt.Values("MANUAL"), "2");
  EXPECT_FALSE(index_txt.Values("LAST").empty());  // the commit's key stays
  EXPECT_NE(StepLog().find("UNION_MANUAL=1," + out_ + "/Idx_M1/{"), std::string::npos);
  EXPECT_EQ(LiveDocs(), Range(1, 8));

  // The next manual run writes into slot 2; a regular run with the switch
  // off merges it but leaves the slot.
  ini_.Add("MANUAL=True");
  NewBatch(1);
  Merge();
  EXPECT_EQ(SubDirs(out_ + "/Idx_M2").size(), 1u);
  ini_.Clear();
  ini_.Add("UNION_MANUAL=false");
  NewBatch(1);
  Merge();
  index_txt.SetText(Slurp(out_ + "/index.txt"));
  EXPECT_EQ(index_txt.Values("MANUAL"), "2");
  EXPECT_EQ(LiveDocs(), Range(1, 10));
}

TEST_F(LiveUnionTest, ResumeReusesTheRecordedSlotAndNeverSwitchesTwice) {
  fs::create_directories(out_);
  ini_.Add("MANUAL=True");
  NewBatch(2);
  Merge();
  ini_.Clear();
  NewBatch(2);
  // Killed right after the switch: the rerun merges the same manual index
  // and leaves "MANUAL" at 2.
  ASSERT_TRUE(MergeKilledAt("manual_switched"));
  core::TStringList index_txt;
  index_txt.SetText(Slurp(out_ + "/index.txt"));
  ASSERT_EQ(index_txt.Values("MANUAL"), "2");
  fs::remove(out_ + "/union.tmp");  // a stale lock file is taken over; tidier
  Merge();
  index_txt.SetText(Slurp(out_ + "/index.txt"));
  EXPECT_EQ(index_txt.Values("MANUAL"), "2");
  EXPECT_EQ(LiveDocs(), Range(1, 4));
}

TEST_F(LiveUnionTest, BlockSplitTakesTheNextFreeNumber) {
  NewBatch(12);
  Merge();
  fs::create_directories(out_ + "/Idx__0001");
  block_size_ = 1000;
  union_all_ = true;
  NewBatch(2);
  Merge();
  ASSERT_EQ(SubDirs(out_ + "/Idx__0002").size(), 1u);
  EXPECT_EQ(SubDirs(out_ + "/Idx__0002")[0].size(), 38u);
  EXPECT_NE(StepLog().find("UNION_FOLDER_RES=" + out_ + "/Idx__0002/{"), std::string::npos);
  EXPECT_EQ(LiveDocs(), Range(1, 14));
  EXPECT_EQ(idx::GetIndexActualDir(out_ + "/Idx_1", false, false), "");
}

TEST_F(LiveUnionTest, EmptyIndexAndMissingLevels) {
  NewBatch(3);
  index_count_ = 0;
  EXPECT_THROW(Merge(), core::Exception);
  EXPECT_EQ(StepLog().find("ReplaceUnion"), std::string::npos);
  index_count_ = 3;
  ASSERT_EQ(truncate((work_ + "/idx_feat_docs.dat").c_str(), 0), 0);
  EXPECT_NE(Merge().find("Warning: TEMP Index is Empty!"), std::string::npos);
  EXPECT_NE(StepLog().find("ACTION=ReplaceUnion...+\r\n"), std::string::npos);
  fs::remove(work_ + "/idx_feat_docs.dat");
  NewBatch(1);
  fs::remove(work_ + "/idx_feat_docs.dat");
  EXPECT_THROW(Merge(), core::Exception);  // a missing postings file is no empty index
}

TEST_F(LiveUnionTest, BothDeletionListsAreApplied) {
  NewBatch(12);
  Merge();
  core::WriteFileAtomic(tmp_ / "del.txt", "3\r\n4\r\n");
  del_doc_file_ = tmp_ / "del.txt";
  NewBatch(2);
  core::WriteFileAtomic(work_ + "/delete_docs.txt", "7\n13\n");
  Merge();
  std::set<idx::TDocId> want = Range(1, 14);
  for (idx::TDocId id : {3, 4, 7, 13}) want.erase(id);
  EXPECT_EQ(LiveDocs(), want);
  // delete_docs.txt merges every level into level 1.
  EXPECT_EQ(LiveFolders().size(), 1u);
}

// The same documents merged again are never counted twice: where the levels
// hold them every level is merged and the new copies replace the old; where
// a folder outside the merge holds them the batch is refused.
TEST_F(LiveUnionTest, ABatchAlreadyLiveReplacesItsDocumentsOrIsRefused) {
  NewBatch(12);
  Merge();
  next_ = 0;
  NewBatch(12);
  EXPECT_NE(std::string::npos, Merge().find("The new index holds 12 documents of "));
  EXPECT_EQ(LiveDocs(), Range(1, 12));
  EXPECT_EQ(LiveFolders().size(), 1u);
  // Part of a batch again, beside new documents: the size rule alone would
  // have put it into a level of its own.
  next_ = 10;
  NewBatch(4);
  EXPECT_NE(std::string::npos, Merge().find("The new index holds 2 documents of "));
  EXPECT_EQ(LiveDocs(), Range(1, 14));
  EXPECT_EQ(LiveFolders().size(), 1u);
  // New documents only: the size rule as ever.
  NewBatch(2);
  EXPECT_EQ(std::string::npos, Merge().find("The new index holds"));
  EXPECT_EQ(LiveDocs(), Range(1, 16));
  EXPECT_EQ(LiveFolders().size(), 2u);

  // A block folder is never merged again: a batch it holds is refused, and
  // nothing of the live index changes.
  fs::remove_all(out_ + "/Idx_1");
  fs::remove_all(out_ + "/Idx_2");
  next_ = 0;
  block_size_ = 1;
  NewBatch(6);
  Merge();
  block_size_ = -1;
  ASSERT_TRUE(fs::is_directory(out_ + "/Idx__0001"));
  next_ = 4;
  NewBatch(3);
  try {
    Merge();
    ADD_FAILURE() << "merged twice";
  } catch (const core::Exception& e) {
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("holds 2 documents that the live index"))
        << e.what();
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Idx__0001")) << e.what();
  }
  std::set<idx::TDocId> in_block;
  for (const std::string& name : SubDirs(out_ + "/Idx__0001"))
    for (idx::TDocId id : DocIds(out_ + "/Idx__0001/" + name)) in_block.insert(id);
  EXPECT_EQ(in_block, Range(1, 6));
  EXPECT_EQ(LiveDocs(), Range(1, 6));
}

TEST_F(LiveUnionTest, FoldersReadBackFromTheLogStayBelowOut) {
  NewBatch(2);
  Merge();
  for (const std::string& forged :
       std::vector<std::string>{"UNION_FOLDER=/etc", "UNION_FOLDER=" + out_ + "/../elsewhere",
                                "UNION_FOLDER_RES=" + tmp_.path(), "UNION_FOLDER_RES=" + out_,
                                "UNION_FOLDER_RES=" + work_, "UNION_MANUAL=1,/tmp"}) {
    SCOPED_TRACE(forged);
    TStepLog log(fd_);
    log.Restart("ITTERATION=1\r\nACTION=Union...+\r\nUNION_FOLDER_RES=" + out_ +
                "/Idx_1/{X}\r\nUNION_FOLDER=" + work_ + "\r\n" + forged + "\r\n");
    const std::set<idx::TDocId> before = LiveDocs();
    EXPECT_THROW(Merge(10000), core::Exception);
    EXPECT_EQ(LiveDocs(), before);
    EXPECT_TRUE(fs::exists("/etc/passwd"));
  }
}

// A reload listener on 127.0.0.1: records the requests it gets.
class Listener {
 public:
  explicit Listener(bool answer) {
    server_.Get(".*", [this, answer](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> l(mu_);
        requests_.push_back(req.path + "?" + req.get_param_value("index_action") + "&" +
                            req.get_param_value("id"));
      }
      if (!answer) {
        for (int i = 0; i < 300 && !stop_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      res.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Listener() {
    stop_ = true;
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> l(mu_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::string> requests_;
};

// A registration file as a server writes it, held with a shared lock.
int HoldRegistration(const std::string& fn, const std::string& text) {
  const int fd = ::open(fn.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0664);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_SH), 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  return fd;
}

TEST_F(LiveUnionTest, EveryRegisteredServerGetsOneReload) {
  Listener a(true), b(true), silent(false);
  fs::create_directories(out_);
  const std::string ka = "127.0.0.1:" + std::to_string(a.port());
  const std::string kb = "127.0.0.1:" + std::to_string(b.port());
  std::vector<int> held = {
      // Two registrations of one host:port: one request.
      HoldRegistration(out_ + "/1.kex.tmp", "KEX=" + ka + "\r\nPID=1\r\nBaseUrl=/srch\r\n"),
      HoldRegistration(out_ + "/2.kex.tmp", "KEX=" + ka + "\r\nBaseUrl=/srch\r\n"),
      // A foreign first address: the next KEX line is tried.
      HoldRegistration(out_ + "/3.kex.tmp", "KEX=192.0.2.7:" + std::to_string(b.port()) +
                                                "\r\nKEX=" + kb + "\r\nBaseUrl=\r\n"),
      // Forged: a foreign host only, a base that is no path.
      HoldRegistration(out_ + "/4.kex.tmp", "KEX=example.com:80\r\n"),
      HoldRegistration(out_ + "/5.kex.tmp", "KEX=" + kb + "\r\nBaseUrl=/x\rHost: evil\r\n"),
      HoldRegistration(out_ + "/6.kex.tmp", "KEX=" + kb + "\r\nBaseUrl=http://evil/\r\n"),
      // A server that never answers costs one read timeout.
      HoldRegistration(out_ + "/7.kex.tmp",
                       "KEX=127.0.0.1:" + std::to_string(silent.port()) + "\r\n")};
  // Not held: its server is gone.
  core::WriteFileAtomic(out_ + "/8.kex.tmp", "KEX=" + kb + "\r\nBaseUrl=/gone\r\n");

  reload_timeout_ms_ = 1000;
  NewBatch(2);
  const auto start = std::chrono::steady_clock::now();
  const std::string console = Merge();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_NE(console.find("> Restart searchers"), std::string::npos);
  const std::string guid = SubDirs(out_ + "/Idx_1").at(0);
  EXPECT_EQ(a.Requests(), std::vector<std::string>{"/srch?reload_index&" + guid});
  EXPECT_EQ(b.Requests(), std::vector<std::string>{"/?reload_index&" + guid});
  EXPECT_EQ(silent.Requests().size(), 1u);
  for (int fd : held) ::close(fd);
}

// Killed at every step of the merge, the live folders keep the old or the
// new documents, and the rerun completes with the new ones.
TEST_F(LiveUnionTest, KilledAnywhereTheRerunCompletes) {
  for (const char* point :
       {"begin_Union", "union_written", "end_Union", "feat_sync_file", "begin_ReplaceUnion",
        "commit_start", "commit_done", "end_ReplaceUnion", "manual_recorded"}) {
    SCOPED_TRACE(point);
    ::close(fd_);
    fs::remove_all(out_);
    fs::create_directories(work_);
    fd_ = ::open((work_ + "/process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd_, 0);
    next_ = 0;
    NewBatch(12);
    Merge();
    NewBatch(3);
    union_all_ = true;
    const std::set<idx::TDocId> old_docs = Range(1, 12), new_docs = Range(1, 15);
    ASSERT_TRUE(MergeKilledAt(point));
    const std::set<idx::TDocId> seen = LiveDocs();
    EXPECT_TRUE(seen == old_docs || seen == new_docs) << seen.size();
    TStepLog log(fd_);
    if (log.GetLastStep() < 12000) Merge(log.GetLastStep());
    union_all_ = false;
    EXPECT_EQ(LiveDocs(), new_docs);
    // Nothing half-written stays (no staged file anywhere in the levels),
    // and the feature folder of the live generation is the only one.
    for (const auto& e : fs::recursive_directory_iterator(out_))
      EXPECT_NE(e.path().filename().string()[0], '~') << e.path();
    EXPECT_EQ(SubDirs(out_ + "/FEATS").size(), 1u);
    EXPECT_NE(StepLog().find("ACTION=ReplaceUnion...+"), std::string::npos);
    for (const std::string& f : LiveFolders()) EXPECT_NE(idx::TPostingHeads::Open(f), nullptr) << f;
  }
}

// Killed at every change on disk of a live merge (each write, rename and
// deletion that the count of the "fs_change" point sees, the named points
// besides), a reader that opens the live index then, as a restarting or
// reloading server does, finds the old documents with the old dictionary or
// the new documents with the new one: never new postings with the old
// dictionary, never a document twice or missing. The merge unites indexes
// of two levels, so it retires folders in both. The rerun completes.
TEST_F(LiveUnionTest, KilledAtEveryWriteReadersSeeOldOrNewNeverAMix) {
  // Each merge's dictionary is the names of its own batch, so the
  // generation a reader opens tells which merge it belongs to.
  auto merge_with_names = [&] {
    for (const char* ext : {".dat", ".spg"})
      fs::copy_file(work_ + "/idx_feat_srt" + ext, out_ + "/feat_srt_name" + ext,
                    fs::copy_options::overwrite_existing);
    Merge();
  };
  NewBatch(6);
  merge_with_names();
  NewBatch(1);
  merge_with_names();  // small: waits in level 2
  ASSERT_FALSE(idx::GetIndexActualDir(out_ + "/Idx_2", false, false).empty());
  const std::string old_names = Slurp(out_ + "/feat_srt_name.dat");
  NewBatch(2);
  for (const char* ext : {".dat", ".spg"})
    fs::copy_file(work_ + "/idx_feat_srt" + ext, out_ + "/feat_srt_name" + ext,
                  fs::copy_options::overwrite_existing);
  const std::string new_names = Slurp(out_ + "/feat_srt_name.dat");
  ASSERT_NE(old_names, new_names);
  union_all_ = true;
  const std::set<idx::TDocId> old_docs = Range(1, 7), new_docs = Range(1, 9);
  auto last = [&] {
    core::TStringList sl;
    sl.SetText(Slurp(out_ + "/index.txt"));
    return sl.Values("LAST");
  };
  const std::string old_last = last();
  ASSERT_EQ(LiveDocs(), old_docs);
  const std::string base = tmp_ / "base";
  fs::copy(out_, base, fs::copy_options::recursive);

  int kills = 0;
  for (int n = 1; n < 400; ++n) {
    SCOPED_TRACE(n);
    ::close(fd_);
    fs::remove_all(out_);
    fs::copy(base, out_, fs::copy_options::recursive);
    fd_ = ::open((work_ + "/process.tmp").c_str(), O_RDWR, 0644);
    ASSERT_GE(fd_, 0);
    if (!MergeKilledAt(("fs_change:" + std::to_string(n)).c_str())) break;
    ++kills;
    const std::set<idx::TDocId> seen = LiveDocs();
    const std::string g = last();
    const std::string names = Slurp(out_ + "/FEATS/" + g + "/feat_idx_name.dat");
    if (g == old_last) {
      EXPECT_EQ(seen, old_docs);
      EXPECT_TRUE(names == old_names);
    } else {
      EXPECT_EQ(seen, new_docs);
      EXPECT_TRUE(names == new_names);
    }
    TStepLog log(fd_);
    if (log.GetLastStep() < 12000) Merge(log.GetLastStep());
    EXPECT_EQ(LiveDocs(), new_docs);
    EXPECT_NE(last(), old_last);
    // No pending marker outlives the rerun.
    for (const auto& e : fs::recursive_directory_iterator(out_)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name != idx::IsNewDataFile && name != "~idx_isold.txt" && name[0] != '~' &&
                  !(name[0] == '.' && name.find(".tmp") != std::string::npos))
          << e.path();
    }
  }
  // The merge passes a good many writes and renames; every one was a kill.
  EXPECT_GT(kills, 20);
  std::printf("live merge: killed at %d changes on disk\n", kills);
}

}  // namespace
}  // namespace builder
