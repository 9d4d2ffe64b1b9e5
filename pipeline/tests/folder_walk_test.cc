/*
 * Checks how a folder of archives is walked, first inside the test process and then with real
 * copies of the program. In process, a recording routine takes the place of the archive work, so a
 * test sees which archives were chosen and in what order. The process tests read the same facts
 * from the program's log. Both rely on marker files beside each archive: ".tmp" is the lock,
 * ".good" means done and ".bad" means set aside as damaged. The walk goes by modification time,
 * newest first, so archives are created with explicit times.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "core/errors.h"
#include "core/file_util.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"
#include "pipeline/tests/gostrin_fixture.h"

// POSIX leaves this declaration to the program; it is passed on so that child processes inherit
// the test's environment.
extern char** environ;

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::testing::ReadFile;
using core::testing::TempDir;

// Sets both the access and the modification time, in whole seconds. ASSERT_EQ returns from this
// helper only, so a failure here is recorded but the calling test runs on.
void SetMTime(const std::string& path, time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Writes an archive with the single entry "a.htm" and returns its full path. The name may contain
// subfolders, which are created on the way.
std::string MakeArchive(const TempDir& dir, const std::string& name, time_t mtime,
                        const std::string& text = "text") {
  core::TZipFile z;
  z.AddFile("a.htm");
  z.SetUncompressed(0, text);
  const std::string path = dir / name;
  fs::create_directories(fs::path(path).parent_path());
  z.SaveToFile(path);
  // The time is set last, because saving the file would overwrite it.
  SetMTime(path, mtime);
  return path;
}

// Runs the walk in this process with a mode routine that records the order.
struct Walk {
  testing::GostrinHarness h;
  std::vector<std::string> seen;
  std::string fail_on;

  // Adds the settings to the harness, starts it and walks the folder once. The tests create a new
  // Walk for each further pass, so the recorded paths belong to one pass only.
  void Run(const std::string& dir, std::initializer_list<std::string> settings = {}) {
    TGostrinEnv env;
    // The routine captures this, so the Walk must stay where it is for as long as the harness can
    // call it.
    env.TEST_ModeRoutine = [this](const std::string& path) {
      // The path is recorded before the possible throw, so a failing archive still counts as
      // visited.
      seen.push_back(path);
      if (path == fail_on) throw core::Exception("broken archive");
    };
    h.ini.Add("MorphDLLPath=none");
    for (const std::string& s : settings) h.ini.Add(s);
    ASSERT_EQ(h.Start({}, std::move(env)), "");
    h.g->ProcFilePath(dir);
  }
};

// The times 300, 200 and 100 are spread over three folder levels, so the expected order can only
// come from one list sorted across all of them, not from folder by folder. The "plm" archive is
// the newest of all and must still be left out, as must the name that merely contains "htm.zip".
TEST(FolderWalk, NewestFirstAcrossSubfolders) {
  TempDir dir;
  MakeArchive(dir, "1htm.zip", 100);
  MakeArchive(dir, "sub/2htm.zip", 300);
  MakeArchive(dir, "sub/deeper/3htm.zip", 200);
  MakeArchive(dir, "4plm.zip", 400);
  dir.Write("5htm.zip.bak", "x");
  Walk w;
  w.Run(dir.path(), {"FindFilesInSubdir=TRUE"});
  ASSERT_EQ(w.seen.size(), 3u);
  EXPECT_EQ(w.seen[0], dir / "sub/2htm.zip");
  EXPECT_EQ(w.seen[1], dir / "sub/deeper/3htm.zip");
  EXPECT_EQ(w.seen[2], dir / "1htm.zip");
  const std::string out = w.h.out.str();
  // The count is the very first output, and each archive is then announced with its index from 0,
  // so the last of three has index 2.
  EXPECT_EQ(out.rfind("Find 3 files\n", 0), 0u) << out;
  EXPECT_NE(out.find("> 0 " + (dir / "sub/2htm.zip") + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("> 2 " + (dir / "1htm.zip") + "\n"), std::string::npos) << out;
  for (const char* n : {"1htm", "sub/2htm", "sub/deeper/3htm"}) {
    EXPECT_TRUE(fs::exists(dir / (std::string(n) + ".good"))) << n;
    EXPECT_FALSE(fs::exists(dir / (std::string(n) + ".tmp"))) << n;
  }
}

// Without the subfolder setting only the top folder is read. The second walk shows that the PLM
// setting switches the wanted name from "htm.zip" to "plm.zip" and does not add to it.
TEST(FolderWalk, SubfoldersOnlyOnRequestAndPlmMode) {
  TempDir dir;
  MakeArchive(dir, "1htm.zip", 100);
  MakeArchive(dir, "sub/2htm.zip", 300);
  MakeArchive(dir, "3plm.zip", 50);
  Walk plain;
  plain.Run(dir.path());
  ASSERT_EQ(plain.seen.size(), 1u);
  EXPECT_EQ(plain.seen[0], dir / "1htm.zip");

  Walk plm;
  plm.Run(dir.path(), {"USE_PLM_FROM_ZIP=TRUE"});
  ASSERT_EQ(plm.seen.size(), 1u);
  EXPECT_EQ(plm.seen[0], dir / "3plm.zip");
  EXPECT_TRUE(fs::exists(dir / "3plm.good"));
}

TEST(FolderWalk, FailingArchivePrintsErrorAndTheWalkGoesOn) {
  TempDir dir;
  // The times are 400, 300, 200 and 100, so the archives are visited in the order of their numbers
  // and the failing third one still has a successor.
  for (int i = 1; i <= 4; ++i) MakeArchive(dir, std::to_string(i) + "htm.zip", 500 - i * 100);
  Walk w;
  w.fail_on = dir / "3htm.zip";
  w.Run(dir.path());
  ASSERT_EQ(w.seen.size(), 4u);
  EXPECT_NE(w.h.out.str().find("Error: broken archive\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "4htm.good"));
  EXPECT_FALSE(fs::exists(dir / "3htm.good"));
  EXPECT_TRUE(fs::exists(dir / "3htm.tmp"));  // unheld: stale for the next walk

  // The three finished archives are skipped because of their ".good" files. The third has only a
  // ".tmp" that nobody holds, which does not block a new attempt.
  Walk again;
  again.Run(dir.path());
  ASSERT_EQ(again.seen.size(), 1u);
  EXPECT_EQ(again.seen[0], dir / "3htm.zip");
  EXPECT_FALSE(fs::exists(dir / "3htm.tmp"));
  EXPECT_TRUE(fs::exists(dir / "3htm.good"));
}

// What counts is whether the lock is held, not whether its file exists: "heldhtm" and "stalehtm"
// both have a ".tmp", and only the second is processed. A ".good" file outranks both states.
TEST(FolderWalk, HeldLockSkippedStaleLockTakenDoneMarkerRespected) {
  TempDir dir;
  MakeArchive(dir, "heldhtm.zip", 100);
  MakeArchive(dir, "stalehtm.zip", 200);
  MakeArchive(dir, "donehtm.zip", 300);
  dir.Write("stalehtm.tmp", "");
  dir.Write("donehtm.good", "");
  dir.Write("donehtm.tmp", "");
  // The lock lasts as long as this object, so it has to stay in scope during the walk. It is taken
  // in the same process, and the walk must still see it as held.
  auto held = core::TFileLock::TryLock(dir / "heldhtm.tmp", core::TFileLock::Mode::kExclusive,
                                       core::TFileLock::Open::kCreate);
  ASSERT_TRUE(held);
  Walk w;
  w.Run(dir.path());
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(w.seen[0], dir / "stalehtm.zip");
  EXPECT_TRUE(fs::exists(dir / "heldhtm.tmp"));
  EXPECT_FALSE(fs::exists(dir / "heldhtm.good"));
  EXPECT_FALSE(fs::exists(dir / "donehtm.tmp"));  // stale lock removed, archive still skipped
  // A held lock is a normal condition and must not be reported as an error.
  EXPECT_EQ(w.h.out.str().find("Error"), std::string::npos) << w.h.out.str();
}

// Were the lock opened through the link, locking and later removal would act on a file that has
// nothing to do with the archive. The archive is passed over instead, and both link and target
// remain.
TEST(FolderWalk, SymlinkedLockRefusedAndItsTargetUntouched) {
  TempDir dir;
  MakeArchive(dir, "1htm.zip", 100);
  const std::string victim = dir.Write("victim.txt", "keep me");
  fs::create_symlink(victim, dir / "1htm.tmp");
  Walk w;
  w.Run(dir.path());
  EXPECT_TRUE(w.seen.empty());
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir / "1htm.tmp"));
}

// One link leads out of the tree and the other back to its root, where following it would enter
// the same folders again and again. The real subfolder "in" is still entered, so the single result
// comes from refusing links, not from staying at the top.
TEST(FolderWalk, SymlinkedFoldersAreNotFollowed) {
  TempDir dir;
  TempDir outside;
  MakeArchive(dir, "in/1htm.zip", 100);
  MakeArchive(outside, "2htm.zip", 200);
  fs::create_directory_symlink(outside.path(), dir / "in/link");
  fs::create_directory_symlink(dir.path(), dir / "in/loop");
  Walk w;
  w.Run(dir.path(), {"FindFilesInSubdir=TRUE"});
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(w.seen[0], dir / "in/1htm.zip");
  EXPECT_FALSE(fs::exists(outside / "2htm.good"));
}

// The first time fits in a signed 32-bit integer, whose maximum is 2147483647, and the second does
// not. Cut to 32 bits it would become -192522496 and the newer archive would sort last.
TEST(FolderWalk, ModificationTimesPast2038SortCorrectly) {
  TempDir dir;
  MakeArchive(dir, "oldhtm.zip", 2000000000);
  MakeArchive(dir, "newhtm.zip", 4102444800);  // 2100-01-01
  Walk w;
  w.Run(dir.path());
  ASSERT_EQ(w.seen.size(), 2u);
  EXPECT_EQ(w.seen[0], dir / "newhtm.zip");
}

// --- Real processes --------------------------------------------------------

// The program copied into a private folder with its settings beside it.
class Program {
 public:
  // Each object has its own copy of the executable, so that the settings file beside it affects no
  // other test.
  explicit Program(const std::string& settings) {
    exe_ = dir_ / "Tolvask";
    fs::copy_file(TOLVASK_EXE, exe_);
    dir_.Write("Tolvask.ini", settings);
  }
  // Starts the program without waiting and returns its process id, or -1 if it could not be
  // started. Every started process has to be passed to Wait. An empty folder still arrives as an
  // argument, as an empty string.
  pid_t Start(const std::string& folder, const std::string& out_file) const {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This must follow the open action: descriptor 2 copies whatever descriptor 1 is at that
    // moment, so in the reverse order error output would go to the test's own output.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> argv = {const_cast<char*>(exe_.c_str()), const_cast<char*>(folder.c_str()),
                               nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe_.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
  }
  // Returns the raw wait status, to be read with WIFEXITED and WEXITSTATUS. A wait interrupted by
  // a signal is repeated.
  static int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string exe_;
};

// The archives are packed once for the whole suite, and the shared tree is only read from. Each
// test works on its own copy, since the program leaves marker files and results behind.
class SampleArchives : public ::testing::Test {
 protected:
  // The script's last argument is the number of archives, which the first test compares with what
  // it finds. A failed script stops the set-up here.
  static void SetUpTestSuite() {
    packed_ = new TempDir;
    const std::string cmd = std::string(PACK_SAMPLE_SCRIPT) + " " + packed_->path() + " 200";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete packed_;
    packed_ = nullptr;
  }
  // A fresh copy of the packed tree (times kept) for one test.
  std::string CopyTree() {
    const std::string to = work_ / "tree";
    fs::copy(packed_->path(), to, fs::copy_options::recursive);
    // fs::copy does not keep times; the walk orders by them.
    for (const auto& e : fs::recursive_directory_iterator(packed_->path())) {
      if (!e.is_regular_file()) continue;
      // The path relative to the packed tree locates the matching file in the copy.
      const fs::path rel = fs::relative(e.path(), packed_->path());
      fs::last_write_time(fs::path(to) / rel, e.last_write_time());
    }
    return to;
  }
  // Walks the tree and notes for each "htm.zip" archive whether its done marker and its lock file
  // exist. The suffix is 7 characters long, which is where the 7 comes from.
  static std::map<std::string, std::pair<bool, bool>> Markers(const std::string& tree) {
    std::map<std::string, std::pair<bool, bool>> m;  // archive -> (good, tmp)
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
      const std::string p = e.path().string();
      if (p.size() > 7 && p.compare(p.size() - 7, 7, "htm.zip") == 0)
        m[p] = {fs::exists(core::ChangeFileExt(p, ".good")),
                fs::exists(core::ChangeFileExt(p, ".tmp"))};
    }
    return m;
  }
  // Collects the paths from log lines of the form "<time> index path" and ignores other lines. A
  // multiset keeps repeats, so an archive processed twice counts as 2.
  static std::multiset<std::string> Processed(const std::string& log) {
    std::multiset<std::string> s;
    static const std::regex line(R"(^<[^>]+> \d+ (.*)$)");
    std::smatch m;
    size_t from = 0;
    while (from < log.size()) {
      size_t to = log.find('\n', from);
      // A last line without a line end is still read, which matters for the log of a killed
      // process.
      if (to == std::string::npos) to = log.size();
      const std::string l = log.substr(from, to - from);
      if (std::regex_match(l, m, line)) s.insert(m[1]);
      from = to + 1;
    }
    return s;
  }

  static TempDir* packed_;
  TempDir work_;
};
TempDir* SampleArchives::packed_ = nullptr;

constexpr const char* kWalkSettings = "FindFilesInSubdir=TRUE\nMorphDLLPath=none\n";

// Three processes compete for one tree, so only the lock files divide the work. The logs are
// merged, and a count of 1 for each archive rules out both a skipped archive and one done twice.
TEST_F(SampleArchives, ThreeCopiesProcessEveryArchiveExactlyOnce) {
  const std::string tree = CopyTree();
  // The whole archive mode runs, over the small stand-in of the morphology.
  Program prog(
      std::string("FindFilesInSubdir=TRUE\nPLMCreate=TRUE\nPRECreate=TRUE\nMorphDLLPath=") +
      STUB_MORPH_DIR + "\nMorphVocsPath=/\n");
  std::vector<pid_t> pids;
  // All copies are started before any is waited for; otherwise the first could finish the tree
  // alone and nothing would compete.
  for (int i = 0; i < 3; ++i) pids.push_back(prog.Start(tree, work_ / ("out" + std::to_string(i))));
  for (pid_t pid : pids) {
    ASSERT_GT(pid, 0);
    const int status = Program::Wait(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::multiset<std::string> all;
  for (int i = 0; i < 3; ++i) {
    const std::string log = ReadFile(work_ / ("out" + std::to_string(i)));
    EXPECT_NE(log.find("Memory free.\n"), std::string::npos) << log;
    // Meeting another copy's lock is no error.
    EXPECT_EQ(log.find("\nError: "), std::string::npos) << log;
    for (const std::string& p : Processed(log)) all.insert(p);
  }
  const auto markers = Markers(tree);
  ASSERT_EQ(markers.size(), 200u);
  for (const auto& [archive, m] : markers) {
    SCOPED_TRACE(archive);
    EXPECT_TRUE(m.first);
    EXPECT_FALSE(m.second);
    EXPECT_EQ(all.count(archive), 1u);
    // Every document has its pre-index entry.
    core::TZipFile in, pre;
    in.LoadFromFile(archive);
    // The result's name replaces the last 7 characters, so "12htm.zip" gives "12pre.zip".
    pre.LoadFromFile(archive.substr(0, archive.size() - 7) + "pre.zip");
    EXPECT_EQ(pre.Count(), in.Count());
  }
  // With each of the 200 archives counted once above, this total rules out log lines for other
  // paths.
  EXPECT_EQ(all.size(), 200u);
}

TEST_F(SampleArchives, KilledCopyLeavesAStaleLockThatTheNextRunTakesUp) {
  const std::string tree = CopyTree();
  // The newest archive is large, so the kill lands while it is worked on.
  const std::string big =
      MakeArchive(work_, "tree/999htm.zip", 4102444800, std::string(48 << 20, 'x'));
  // The time in 2100 puts the large archive first in the walk, so its lock is the one to watch
  // for.
  const std::string big_lock = core::ChangeFileExt(big, ".tmp");
  Program prog(kWalkSettings);
  bool caught = false;
  // Whether the kill lands in time depends on scheduling, so it gets three attempts. Only a lock
  // file without a done marker counts as caught.
  for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
    const pid_t pid = prog.Start(tree, work_ / "killed");
    ASSERT_GT(pid, 0);
    // The deadline keeps the loop from spinning forever if the child never creates the lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(big_lock) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, SIGKILL);
    // The child has to be gone before the files are examined, because only then can it no longer
    // change them and its lock is released.
    Program::Wait(pid);
    caught = fs::exists(big_lock) && !fs::exists(core::ChangeFileExt(big, ".good"));
    if (!caught) {
      // Without this an archive finished too early would be skipped by the next attempt, and its
      // lock would never appear again.
      fs::remove(core::ChangeFileExt(big, ".good"));
      fs::remove(big_lock);
    }
  }
  ASSERT_TRUE(caught) << "the copy always finished the large archive before the kill";
  // Whatever else was caught mid-way is taken up again as well.
  std::set<std::string> stale;
  for (const auto& [archive, m] : Markers(tree))
    if (m.second && !m.first) stale.insert(archive);
  ASSERT_TRUE(stale.count(big));

  // The log of this run is a new file, so its counts contain nothing from the killed copies.
  const pid_t pid = prog.Start(tree, work_ / "rerun");
  ASSERT_GT(pid, 0);
  const int status = Program::Wait(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto processed = Processed(ReadFile(work_ / "rerun"));
  for (const std::string& a : stale) EXPECT_EQ(processed.count(a), 1u) << a;
  for (const auto& [archive, m] : Markers(tree)) {
    SCOPED_TRACE(archive);
    EXPECT_TRUE(m.first);
    EXPECT_FALSE(m.second);
  }
}

// The folder is passed as an empty string. The usage text is found whichever output stream it goes
// to, since both end in the log.
TEST(Program, NoFolderPrintsUsageAndFails) {
  Program prog(kWalkSettings);
  TempDir out;
  const pid_t pid = prog.Start("", out / "log");
  ASSERT_GT(pid, 0);
  const int status = Program::Wait(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_NE(ReadFile(out / "log").find("Usage: Tolvask FOLDER"), std::string::npos);
}

TEST(Program, StartMessagesInOrder) {
  TempDir tree;
  MakeArchive(tree, "1htm.zip", 100);
  Program prog(kWalkSettings);
  const pid_t pid = prog.Start(tree.path(), tree / "log");
  ASSERT_GT(pid, 0);
  const int status = Program::Wait(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string log = ReadFile(tree / "log");
  // The whole log has to match, not just a part. "[^]*" also crosses line ends and covers the free
  // stretches, while "." stops at a line end, so the lines between the start and end of processing
  // must follow each other directly.
  const std::regex shape(
      "Load vocs: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\n"
      "[^]*Begin processing: [-0-9 :.]+\n"
      "Find 1 files\n"
      "[-0-9 :.]+ .*/1htm\\.zip\n"
      "[-0-9 :.]+ .*/1htm\\.zip - Zip OK \\[1 files\\]\n"
      "<[-0-9 :.]+> 0 .*/1htm\\.zip\n"
      "End processing: [-0-9 :.]+\n"
      "[^]*Memory free\\.\n");
  EXPECT_TRUE(std::regex_match(log, shape)) << log;
}

// A damaged archive gets a ".bad" file holding the reason and is then left alone. The two runs
// check both halves: the first names each one and exits with 1, the second is silent and exits
// with 0.
TEST(Program, DamagedArchivesAreNamedOnceAndSetAside) {
  TempDir tree;
  MakeArchive(tree, "1htm.zip", 100);
  MakeArchive(tree, "5htm.zip", 500);
  // damage receives the archive's path and returns the bytes to put in its place; reason is the
  // text expected both in the log and in the ".bad" file.
  struct TCase {
    std::string name;
    std::function<std::string(const std::string& archive)> damage;
    std::string reason;
  };
  const std::vector<TCase> cases = {
      {"no archive at all", [](const std::string&) { return std::string("no zip here"); },
       "Not a zip archive"},
      {"an entry's bytes changed",
       [](const std::string& a) {
         std::string d = ReadFile(a);
         d[100] = static_cast<char>(d[100] ^ 0x55);  // inside the entry's data
         return d;
       },
       "\"a.htm\""},
  };
  // Text that deflate cannot shrink much, so that byte 100 is entry data.
  std::string text;
  // A fixed start value makes the text the same on every run; unsigned arithmetic wraps without
  // undefined behaviour. The first step gives 1103527590, whose upper half is 16838, and 16838 %
  // 26 = 16 selects 'q'.
  uint32_t x = 1;
  for (int i = 0; i < 4000; ++i) {
    x = x * 1103515245 + 12345;
    text += static_cast<char>('a' + (x >> 16) % 26);
  }
  int n = 2;
  for (const TCase& c : cases) {
    const std::string a = MakeArchive(tree, std::to_string(n) + "htm.zip", 200 + n, text);
    ++n;
    const std::string d = c.damage(a);
    // Guards against a damage function that changes nothing, which would make the later checks
    // meaningless.
    ASSERT_NE(d, ReadFile(a)) << c.name;
    // Rewriting the file sets its time to now, so the damaged archives come before "5htm" and
    // "1htm" in the walk, and those two show that it carried on.
    tree.Write(fs::path(a).filename().string(), d);
  }
  Program prog(kWalkSettings);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string log_path = tree / ("log" + std::to_string(run));
    const pid_t pid = prog.Start(tree.path(), log_path);
    ASSERT_GT(pid, 0);
    const int status = Program::Wait(pid);
    const std::string log = ReadFile(log_path);
    // Named on the first walk only, which fails; the second has nothing left.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (run == 0 ? 1 : 0)) << log;
    EXPECT_NE(log.find("Memory free.\n"), std::string::npos) << log;
    // The numbering restarts so that the names built below match the archives created above.
    n = 2;
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string a = tree / (std::to_string(n++) + "htm.zip");
      const std::string line = "Error: damaged archive \"" + a + "\" set aside: ";
      const size_t at = log.find(line);
      if (run == 0) {
        ASSERT_NE(at, std::string::npos) << log;
        // The search begins at the error line, so the reason cannot be matched by earlier output.
        // The next check looks for a second such line, which must not exist.
        EXPECT_NE(log.find(c.reason, at), std::string::npos) << log;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
      } else {
        EXPECT_EQ(at, std::string::npos) << log;
      }
      EXPECT_NE(ReadFile(core::ChangeFileExt(a, ".bad")).find(c.reason), std::string::npos);
      EXPECT_FALSE(fs::exists(core::ChangeFileExt(a, ".tmp")));
      EXPECT_FALSE(fs::exists(core::ChangeFileExt(a, ".good")));
      // A damaged archive must not leave a result archive behind, not even a partial one.
      EXPECT_FALSE(fs::exists(a.substr(0, a.size() - 7) + "pre.zip"));
    }
    for (const char* good : {"1htm", "5htm"}) {
      EXPECT_TRUE(fs::exists(tree / (std::string(good) + ".good"))) << good;
      EXPECT_FALSE(fs::exists(tree / (std::string(good) + ".tmp"))) << good;
    }
  }
}

// The folder is valid, so the failure comes from the setting alone. The log shows the user part of
// the address masked, and the program stops before the walk begins.
TEST(Program, HttpDocIdStopsTheStart) {
  TempDir tree;
  Program prog("SetHTTPDocId=http://a:b@x/\n");
  const pid_t pid = prog.Start(tree.path(), tree / "log");
  ASSERT_GT(pid, 0);
  const int status = Program::Wait(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  const std::string log = ReadFile(tree / "log");
  EXPECT_NE(log.find("HTTPREQ:http://***@x/\nError: Error HTTP text!\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Begin processing"), std::string::npos);
}

}  // namespace
}  // namespace pipeline
