// The union's command line: the option scan, the programs "Pembrik_cns
// -unionrun" and Ulvenar over real index folders, their locks and their
// refusals.
#include "builder/union_main.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "builder/tests/test_util.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"

namespace builder {
namespace {

namespace fs = std::filesystem;
namespace ts = idx::test_support;

std::string Slurp(const std::string& fn) {
  std::string s;
  core::ReadWholeFile(fn, s);
  return s;
}

// The description without its time stamp.
std::string DescrWithoutTime(const std::string& dir) {
  std::string out;
  std::string d = Slurp(dir + "/idx_descr.txt");
  size_t at = 0;
  while (at < d.size()) {
    size_t e = d.find('\n', at);
    if (e == std::string::npos) e = d.size();
    const std::string l = d.substr(at, e - at);
    if (l.rfind("CREATE=", 0) != 0) out += l + "\n";
    at = e + 1;
  }
  return out;
}

class UnionMainTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::vector<std::string> files;
    for (const std::string& f : test_util::SampleFiles())
      if (f.find("/fortunes/") != std::string::npos && files.size() < 24) files.push_back(f);
    ts::WriteTestIndex(a_, {files.begin(), files.begin() + 12}, rec_);
    rec_.FirstDocId = 13;
    ts::WriteTestIndex(b_, {files.begin() + 12, files.end()}, rec_);
  }
  test_util::TRunResult Run(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    return test_util::RunProgram(args, {}, tmp_ / "out.txt");
  }

  core::testing::TempDir tmp_;
  std::string a_ = tmp_ / "idx/A", b_ = tmp_ / "idx/B";
  ts::TTestIndexRecord rec_;
};

TEST_F(UnionMainTest, OptionScan) {
  fs::create_directories(tmp_ / "none");
  const TUnionArgs a = ParseUnionArgs(
      {"-unionrun", "-I",        a_,        "-i",      tmp_ / "none", "-i", a_ + "/",
       "-i",        b_,          "-O",      "r1",      "-o",          "r2", "-DEL_OLD",
       "-tcf",      "-Del_List", "Del.txt", "-notify", "-mutex",      "M",  "-i"});
  EXPECT_EQ(a.Inputs, (std::vector<std::string>{a_, b_}));
  EXPECT_EQ(a.Out, "r2");
  EXPECT_TRUE(a.DelOld);
  EXPECT_TRUE(a.Tcf);
  EXPECT_EQ(a.DelList, "Del.txt");
  // A value that spells an option acts as that option too.
  EXPECT_EQ(a.Notify, "-mutex");
  EXPECT_EQ(a.Mutex, "M");
}

TEST_F(UnionMainTest, UlvenarAndUnionRunGiveTheSameIndex) {
  const auto u = Run(ULVENAR_PROGRAM, {"-i", a_, "-i", b_, "-o", tmp_ / "idx/R1"});
  ASSERT_EQ(u.status, 0) << u.output;
  const auto p = Run(PEMBRIK_PROGRAM, {"-unionrun", "-i", a_, "-i", b_, "-o", tmp_ / "idx/R2"});
  ASSERT_EQ(p.status, 0) << p.output;
  EXPECT_NE(u.output.find("> Union Params:"), std::string::npos) << u.output;
  EXPECT_NE(u.output.find("> Union end"), std::string::npos) << u.output;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp_ / "idx/R1"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const char* want : {"idx_descr.txt", "idx_docs.dat", "idx_docs.spg", "idx_docs_data.dat",
                           "idx_docs_ids_len.dat", "idx_feat_docs.dat", "idx_feat_srt.dat",
                           "idx_feat_srt.spg", "idx_feats.dat", "idx_feats.spg"})
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string(want))) << want;
  for (const std::string& n : names) {
    EXPECT_NE(n[0], '~') << n;
    if (n == "idx_descr.txt") continue;
    EXPECT_EQ(Slurp(tmp_ / "idx/R1/" + n), Slurp(tmp_ / "idx/R2/" + n)) << n;
  }
  EXPECT_EQ(DescrWithoutTime(tmp_ / "idx/R1"), DescrWithoutTime(tmp_ / "idx/R2"));
  EXPECT_TRUE(core::FileExists(a_ + "/idx_docs.dat"));  // inputs kept without -del_old
}

TEST_F(UnionMainTest, DelOldRetiresTheInputsOnceTheResultIsComplete) {
  const auto r = Run(ULVENAR_PROGRAM, {"-i", a_, "-i", b_, "-o", tmp_ / "idx/R", "-del_old"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(core::FileExists(tmp_ / "idx/R/idx_descr.txt"));
  for (const std::string& dir : {a_, b_})
    for (const char* f : {"idx_docs.dat", "idx_feats.dat", "idx_feat_docs.dat", "idx_descr.txt"})
      EXPECT_FALSE(core::FileExists(dir + "/" + f)) << dir << "/" << f;
}

TEST_F(UnionMainTest, AWriteFailureCommitsNothing) {
  // An older index lives in R; a folder in place of one output makes the
  // union fail after the documents were written.
  ASSERT_EQ(Run(ULVENAR_PROGRAM, {"-i", a_, "-o", tmp_ / "idx/R"}).status, 0);
  const std::string before = Slurp(tmp_ / "idx/R/idx_feat_docs.dat");
  fs::create_directories(tmp_ / "idx/R/~idx_feat_docs.dat/x");
  const auto r = Run(ULVENAR_PROGRAM, {"-i", a_, "-i", b_, "-o", tmp_ / "idx/R", "-del_old"});
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_EQ(Slurp(tmp_ / "idx/R/idx_feat_docs.dat"), before);
  EXPECT_NE(Slurp(tmp_ / "idx/R/idx_descr.txt").find("DOC_COUNT=12\n"), std::string::npos);
  EXPECT_TRUE(core::FileExists(a_ + "/idx_docs.dat"));
  EXPECT_TRUE(core::FileExists(b_ + "/idx_docs.dat"));
}

TEST_F(UnionMainTest, StaleFilesOfAnOlderIndexAreRetired) {
  // The older index in R has a name list, a value index and a deletion list
  // the new one does not have.
  ASSERT_EQ(Run(ULVENAR_PROGRAM, {"-i", a_, "-o", tmp_ / "idx/R"}).status, 0);
  core::WriteFileAtomic(tmp_ / "idx/R/idx_docs_ft_77.dat", "old");
  core::WriteFileAtomic(tmp_ / "idx/R/idx_docs_del.dat", "3\n");
  core::WriteFileAtomic(tmp_ / "idx/R/idx_docs_str.dat", "old");
  fs::remove(b_ + "/idx_feat_srt.dat");  // so the result has no name list
  const auto r = Run(ULVENAR_PROGRAM, {"-i", a_, "-i", b_, "-o", tmp_ / "idx/R"});
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* f : {"idx_docs_ft_77.dat", "idx_docs_del.dat", "idx_docs_str.dat",
                        "idx_feat_srt.dat", "idx_feat_srt.spg"})
    EXPECT_FALSE(core::FileExists(tmp_ / "idx/R/" + f)) << f;
  EXPECT_NE(Slurp(tmp_ / "idx/R/idx_descr.txt").find("DOC_COUNT=24\n"), std::string::npos);
}

TEST_F(UnionMainTest, TcfSwapsTheClassFrequencyFileOnlyWhenAStagedCopyExists) {
  core::WriteFileAtomic(tmp_ / "idx/feat_idx_name.dat", "names");
  const auto r = Run(ULVENAR_PROGRAM, {"-i", a_, "-i", b_, "-o", tmp_ / "idx/R", "-TCF"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Slurp(tmp_ / "idx/feat_idx_name.dat"), "names");
  EXPECT_TRUE(core::FileExists(tmp_ / "idx/R/idx_descr.txt"));
}

TEST_F(UnionMainTest, RefusedCommandLines) {
  fs::create_directories(tmp_ / "empty");
  core::WriteFileAtomic(tmp_ / "data.txt", "precious");
  fs::create_symlink(tmp_ / "data.txt", tmp_ / "link.lock");
  struct TCase {
    std::string name;
    std::vector<std::string> args;
    std::string message;  // empty: the run succeeds
  };
  const std::vector<TCase> cases = {
      {"no usable input", {"-i", tmp_ / "empty", "-o", tmp_ / "idx/R"}, "no usable -i"},
      {"no result folder", {"-i", a_}, "no result folder"},
      {"unique file in a missing folder",
       {"-i", a_, "-o", tmp_ / "idx/R", "-unique_file", tmp_ / "gone/u.lock"},
       "cannot open lock file"},
      {"unique file a link",
       {"-i", a_, "-o", tmp_ / "idx/R", "-unique_file", tmp_ / "link.lock"},
       "cannot open lock file"},
      {"mutex name too long",
       {"-i", a_, "-o", tmp_ / "idx/R", "-mutex", std::string(300, 'x')},
       "mutex name longer"},
      {"unique file an existing data file",
       {"-i", a_, "-o", tmp_ / "idx/R", "-unique_file", tmp_ / "data.txt"},
       ""},
      {"mutex name with separators", {"-i", a_, "-o", tmp_ / "idx/R", "-mutex", "../a/b/.."}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_ / "idx/R");
    for (const char* program : {ULVENAR_PROGRAM, PEMBRIK_PROGRAM}) {
      std::vector<std::string> args = c.args;
      if (std::string(program) == PEMBRIK_PROGRAM) args.insert(args.begin(), "-unionrun");
      const auto r = Run(program, args);
      if (c.message.empty()) {
        EXPECT_EQ(r.status, 0) << r.output;
      } else {
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(core::FileExists(tmp_ / "idx/R/idx_descr.txt"));
      }
    }
  }
  EXPECT_EQ(Slurp(tmp_ / "data.txt"), "precious");
  EXPECT_FALSE(fs::exists(tmp_ / "idx/exclusive.tmp"));
}

TEST_F(UnionMainTest, HalvesWithSeparateFeatureIdsAreRefused) {
  // A second half written with its own feature numbering, as a build with
  // its own feature-id folder gives it: the same number for other words, or
  // (numbered from far away) other numbers for the same words.
  struct TCase {
    std::string name;
    int32_t first_id;
    std::string message;
  };
  const std::vector<TCase> cases = {
      {"one id, two words", 1, "Union: feature ids disagree: feature 30/"},
      {"one word, two ids", 100000, "Union: feature ids disagree: \""},
  };
  std::vector<std::string> files;
  for (const std::string& f : test_util::SampleFiles())
    if (f.find("/fortunes/") != std::string::npos && files.size() < 30) files.push_back(f);
  ASSERT_EQ(Run(ULVENAR_PROGRAM, {"-i", a_, "-o", tmp_ / "idx/R"}).status, 0);
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(tmp_ / "idx/R"))
    before[e.path().filename().string()] = Slurp(e.path().string());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_ / "idx/C");
    ts::TTestIndexRecord own;
    own.FirstDocId = 100;
    own.NextId = c.first_id;
    // Words of A among them, so that equal names meet under other numbers.
    ts::WriteTestIndex(tmp_ / "idx/C", {files.begin() + 6, files.end()}, own);
    for (const char* program : {ULVENAR_PROGRAM, PEMBRIK_PROGRAM}) {
      std::vector<std::string> args = {"-i", a_, "-i", tmp_ / "idx/C", "-o", tmp_ / "idx/R"};
      if (std::string(program) == PEMBRIK_PROGRAM) args.insert(args.begin(), "-unionrun");
      const auto r = Run(program, args);
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("FeatSyncPath"), std::string::npos) << r.output;
      std::map<std::string, std::string> after;
      for (const auto& e : fs::directory_iterator(tmp_ / "idx/R"))
        after[e.path().filename().string()] = Slurp(e.path().string());
      EXPECT_EQ(after, before);  // nothing staged, nothing replaced
    }
  }
  // Halves numbered against one record merge as before.
  EXPECT_EQ(Run(ULVENAR_PROGRAM, {"-i", a_, "-i", b_, "-o", tmp_ / "idx/R"}).status, 0);
}

// Holds a flock on path until released.
class THeld {
 public:
  explicit THeld(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~THeld() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST_F(UnionMainTest, UniqueFileAndMutexMakeRunsWait) {
  for (const bool use_mutex : {false, true}) {
    SCOPED_TRACE(use_mutex ? "mutex" : "unique file");
    const std::string name = "union test " + std::to_string(::getpid());
    const std::string lock = use_mutex ? MutexLockPath(name) : tmp_ / "u.lock";
    fs::remove_all(tmp_ / "idx/R");
    THeld held(lock);
    TUnionMain m;
    m.UniqueFileWaitMs = 20;
    m.MutexWaitMs = 20;
    std::vector<std::string> args = {"-i", a_, "-o", tmp_ / "idx/R"};
    args.insert(args.end(), {use_mutex ? "-mutex" : "-unique_file", use_mutex ? name : lock});
    std::thread t([&] { m.Union(args); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(tmp_ / "idx/R"));
    held.Release();
    t.join();
    EXPECT_TRUE(core::FileExists(tmp_ / "idx/R/idx_descr.txt"));
    EXPECT_TRUE(core::FileExists(lock));  // never deleted
  }
}

TEST_F(UnionMainTest, AHeldMutexIsReportedWhileTheProgramWaits) {
  const std::string name = "union wait " + std::to_string(::getpid());
  THeld held(MutexLockPath(name));
  test_util::TRunResult r;
  std::thread t([&] {
    r = Run(ULVENAR_PROGRAM, {"-i", a_, "-o", tmp_ / "idx/R", "-mutex", name});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_FALSE(fs::exists(tmp_ / "idx/R"));
  held.Release();
  t.join();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Cannot Create Mutex!!!"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace builder
