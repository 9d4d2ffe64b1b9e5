/*
 * Exercises the replacement of one on-disk index by another, with the folder choice, locking and
 * file helpers it rests on. Small text files stand for an index, each holding a tag and its own
 * name, so comparing a folder's whole listing shows which index every file came from. Two ways of
 * swapping are covered: renaming staged "~" files over plain ones with rollback, and leaving the
 * old folder marked while "index.txt" names the new generation. Locks are tested against a forked
 * child process, since they must work between processes.
 */
#include "index/index_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "core/tests/temp_dir.h"

namespace idx {
namespace {

using testing_util::ReadFile;
using testing_util::TempDir;
using testing_util::WriteFile;

// Holds the optional shift tables and posting heads as well as the core files. The two idx_docs_ft
// files stand for per-type files; 32000 is the highest type number the swaps here are expected to
// handle.
const std::vector<std::string> kIndexFiles = {
    "idx_descr.txt",      "idx_docs.dat",         "idx_feats.dat",     "idx_feat_docs.dat",
    "idx_docs_data.dat",  "idx_docs.spg",         "idx_feats.spg",     "idx_shift_docs.dat",
    "idx_shift_info.dat", "idx_docs_ids_len.dat", "idx_docs_ft_7.dat", "idx_docs_ft_32000.dat",
    "idx_feat_heads.dat"};

// ASSERT_EQ returns from this helper alone, so a failure is recorded but the calling test runs on.
// A parent folder must be made before its child, and an existing folder counts as a failure.
void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path; }

// An index whose every file holds tag + ":" + its name, under plain or
// staged names.
void MakeIndex(const std::string& dir, const std::string& tag, bool staged) {
  for (const std::string& name : kIndexFiles)
    WriteFile(dir + "/" + (staged ? "~" : "") + name, tag + ":" + name);
}

// Every file of the folder as name=content, sorted.
std::string Contents(const std::string& dir) {
  // The set puts the lines in byte order whatever order the folder is read in, so that two
  // listings compare as plain strings.
  std::set<std::string> lines;
  core::TStringList files;
  FindAllDirMaskFiles(dir, "*", &files);
  for (int i = 0; i < files.Count(); ++i) {
    // Cuts off the folder and one slash, so dir must be passed without a trailing slash.
    const std::string name = files[i].substr(dir.size() + 1);
    struct stat st;
    stat(files[i].c_str(), &st);
    lines.insert(name + "=" + (S_ISDIR(st.st_mode) ? "<dir>" : ReadFile(files[i])));
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Gives the text Contents returns for a folder made by MakeIndex with the same arguments. Both
// sort whole lines, and "~" sorts after the letters, which is why tests can append a staged line
// at the end or put a plain one in front.
std::string ExpectedIndex(const std::string& tag, bool staged) {
  std::set<std::string> lines;
  for (const std::string& name : kIndexFiles)
    lines.insert((staged ? "~" : "") + name + "=" + tag + ":" + name);
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

core::TStringList List(std::initializer_list<std::string> items) {
  core::TStringList l;
  for (const auto& s : items) l.Add(s);
  return l;
}

// Turns a swap's outcome into a string: the message of a core::Exception, or "" when the swap ends
// normally. Exceptions of other types pass through and fail the test.
std::string SwapMessage(const std::function<void()>& swap) {
  try {
    swap();
  } catch (const core::Exception& e) {
    return e.what();
  }
  return "";
}

TEST(IndexDirTest, InPlaceSwapKeepsOnlyTheNewIndex) {
  TempDir root;
  const std::string f = root / "idx";
  MakeDir(f);
  MakeIndex(f, "old", false);
  MakeIndex(f, "new", true);
  // One past the type 32000 that MakeIndex stages: that file is promoted, this one has to keep its
  // "~" name.
  WriteFile(f + "/~idx_docs_ft_32001.dat", "never touched");
  RenameDirFiles(List({f}), f, root.path(), false);
  EXPECT_EQ(Contents(f), ExpectedIndex("new", false) + "~idx_docs_ft_32001.dat=never touched\n");
}

TEST(IndexDirTest, SwapIntoANewFolderRemovesTheOldFiles) {
  TempDir root;
  const std::string old_dir = root / "a", new_dir = root / "b";
  MakeDir(old_dir);
  MakeDir(new_dir);
  MakeIndex(old_dir, "old", false);
  WriteFile(old_dir + "/other.txt", "kept");
  MakeIndex(new_dir, "new", true);
  RenameDirFiles(List({old_dir}), new_dir, root.path(), false);
  EXPECT_EQ(Contents(new_dir), ExpectedIndex("new", false));
  // Only index files leave the replaced folder; a foreign file stays, and so does the folder
  // around it.
  EXPECT_EQ(Contents(old_dir), "other.txt=kept\n");
}

TEST(IndexDirTest, FailedPromotionRestoresTheOldIndex) {
  TempDir root;
  const std::string old_dir = root / "a", new_dir = root / "b";
  MakeDir(old_dir);
  MakeDir(new_dir);
  MakeIndex(old_dir, "old", false);
  MakeIndex(new_dir, "new", true);
  // A folder in the way: the rename of this one staged file fails, after
  // the core files before it have been promoted.
  MakeDir(new_dir + "/idx_shift_info.dat");
  // Content in the folder means that a plain remove cannot clear the way for the rename either.
  WriteFile(new_dir + "/idx_shift_info.dat/x", "x");
  EXPECT_EQ(SwapMessage([&] { RenameDirFiles(List({old_dir}), new_dir, root.path(), false); }),
            core::Cp("Невозможно переименовать новый индекс в основные файлы!"));
  EXPECT_EQ(Contents(old_dir), ExpectedIndex("old", false));
  // Files already promoted have to get their "~" names back, so that the same swap can be tried
  // again from the start.
  EXPECT_EQ(Contents(new_dir), "idx_shift_info.dat=<dir>\n" + ExpectedIndex("new", true));
}

TEST(IndexDirTest, BrokenBackupChainRollsBack) {
  TempDir root;
  const std::string a = root / "a", b = root / "b", res = root / "res";
  for (const auto& d : {a, b, res}) MakeDir(d);
  MakeIndex(a, "a", false);
  MakeIndex(b, "b", false);
  // The folder a is whole and comes first in the list, so the swap meets the gap only at the
  // second old index and has to undo what it did to the first.
  std::remove((b + "/idx_descr.txt").c_str());
  MakeIndex(res, "new", true);
  EXPECT_EQ(SwapMessage([&] {
              RenameDirFiles(List({a, b}), res, root.path(), false);
            }),
            core::Cp("Невозможно удалить старый индекс!"));
  EXPECT_EQ(Contents(a), ExpectedIndex("a", false));
  std::string expected_b = ExpectedIndex("b", false);
  // Cuts exactly one line out of the expected listing. As the full listing is compared, a leftover
  // backup file in b would show up too.
  expected_b.erase(expected_b.find("idx_descr.txt="),
                   std::string("idx_descr.txt=b:idx_descr.txt\n").size());
  EXPECT_EQ(Contents(b), expected_b);
  EXPECT_EQ(Contents(res), ExpectedIndex("new", true));
}

TEST(IndexDirTest, MissingShiftTablesDoNotStopRetiringAnIndex) {
  // A built index has no shift tables; its retirement must not depend on them.
  TempDir root;
  const std::string a = root / "a", res = root / "res";
  MakeDir(a);
  MakeDir(res);
  MakeIndex(a, "a", false);
  std::remove((a + "/idx_shift_docs.dat").c_str());
  std::remove((a + "/idx_shift_info.dat").c_str());
  MakeIndex(res, "new", true);
  // The empty string means that no exception came.
  EXPECT_EQ(SwapMessage([&] { RenameDirFiles(List({a}), res, root.path(), false); }), "");
  EXPECT_FALSE(core::FileExists(a + "/idx_docs.dat"));
  EXPECT_TRUE(core::FileExists(res + "/idx_docs.dat"));
}

TEST(IndexDirTest, PostingHeadsAreOptionalAndNeverOutliveTheirIndex) {
  // The side file of entry heads is no part of a complete index: a new
  // index without it swaps in, and the replaced index's file goes with the
  // rest of it (in place, where it would otherwise stay beside the new
  // postings), by either way of swapping.
  TempDir root;
  const std::string f = root / "idx";
  MakeDir(f);
  MakeIndex(f, "old", false);
  MakeIndex(f, "new", true);
  std::remove((f + "/~idx_feat_heads.dat").c_str());
  EXPECT_EQ(SwapMessage([&] { RenameDirFiles(List({f}), f, root.path(), false); }), "");
  std::string expected = ExpectedIndex("new", false);
  // The old heads file has no staged successor to overwrite it, so it must be deleted in its own
  // right.
  expected.erase(expected.find("idx_feat_heads.dat="),
                 std::string("idx_feat_heads.dat=new:idx_feat_heads.dat\n").size());
  EXPECT_EQ(Contents(f), expected);

  const std::string next = root / "next";
  MakeDir(next);
  MakeIndex(next, "next", true);
  std::remove((next + "/~idx_feat_heads.dat").c_str());
  // The empty feature folder makes the swap keep its "index.txt" in the root; "{G}" is the
  // generation to be named there.
  EXPECT_EQ(SwapMessage([&] { RenameDirFilesNew(List({f}), next, root.path(), "", "{G}", false); }),
            "");
  EXPECT_FALSE(std::filesystem::exists(next + "/idx_feat_heads.dat"));
  EXPECT_TRUE(std::filesystem::exists(next + "/idx_descr.txt"));

  // A retired folder goes whole, with the temporary file of a writer of
  // the heads that was killed.
  const std::string old_dir = root / "old";
  MakeDir(old_dir);
  MakeIndex(old_dir, "old", false);
  WriteFile(old_dir + "/.idx_feat_heads.dat.tmp123_0", "cut");
  WriteFile(old_dir + "/idx_isold.txt", "DATETIME=x\n");
  CheckAndDeleteIndexDir(old_dir);
  EXPECT_FALSE(std::filesystem::exists(old_dir));
}

TEST(IndexDirTest, DamagedIndexesAreRefused) {
  TempDir root;
  const std::string a = root / "a", res = root / "res";
  MakeDir(a);
  MakeDir(res);
  MakeIndex(a, "old", false);
  MakeIndex(res, "new", true);
  std::remove((res + "/~idx_feats.dat").c_str());
  EXPECT_EQ(SwapMessage([&] { RenameDirFiles(List({a}), res, root.path(), false); }),
            core::Cp("Слитый индекс поврежден!"));
  EXPECT_EQ(SwapMessage([&] { RenameDirFilesNew(List({a}), res, root.path(), "", "{G}", false); }),
            MsgMergedIndexDamaged());
  // Both refusals come before anything is changed: every old file still has its plain name and
  // content.
  EXPECT_EQ(Contents(a), ExpectedIndex("old", false));
  WriteFile(res + "/~idx_feats.dat", "new:idx_feats.dat");

  // An old file missing but its backup there: taken back, the swap goes on.
  std::rename((a + "/idx_docs.dat").c_str(), (a + "/idx_docs.bak").c_str());
  // The file idx_docs.bak is the name BackupName gives for idx_docs.dat, so this is the state an
  // interrupted swap can leave.
  RenameDirFiles(List({a}), res, root.path(), false);
  EXPECT_EQ(Contents(res), ExpectedIndex("new", false));

  // Missing without a backup: the old index is damaged.
  MakeIndex(res, "newer", true);
  // The folder is now both old and new: its plain files came from the swap above and the staged
  // set is "newer". Removing a plain file therefore damages the old side alone.
  std::remove((res + "/idx_feats.dat").c_str());
  EXPECT_EQ(SwapMessage([&] { RenameDirFiles(List({res}), res, root.path(), false); }),
            core::Cp("Старый индекс поврежден!"));
}

// The swap's pending markers count only once "index.txt" names their
// generation: before that a reader finds the old folder, after it the new
// one, and finishing the markers changes nothing a reader sees.
TEST(IndexDirTest, PendingMarkersFollowTheOneSwitchOfIndexTxt) {
  TempDir root;
  const std::string r = root.path();
  MakeDir(r + "/L");
  MakeDir(r + "/L/old");
  MakeIndex(r + "/L/old", "old", false);
  MakeDir(r + "/L/{G}");
  MakeIndex(r + "/L/{G}", "new", false);
  // Names another generation than the markers below, so the swap they describe is still
  // uncommitted.
  WriteFile(r + "/index.txt", "LAST={OLD}\nMANUAL=2\n");
  // Relative to each folder, as the swap writes them.
  const std::string mark = "DATETIME=x\nLAST={G}\nREADY_FILE=../../index.txt\n";
  WriteFile(r + "/L/{G}/idx_isnew.txt", mark);
  // The "~" keeps the retirement pending: the old folder does not count as replaced until the
  // marker takes effect.
  WriteFile(r + "/L/old/~idx_isold.txt", mark);
  EXPECT_EQ(GetIndexActualDir(r + "/L", true, false), "old");
  EXPECT_FALSE(IsPublishedIndexDir(r + "/L/{G}"));
  FinishCommittedSwaps(r);  // not live: nothing to finish
  EXPECT_TRUE(core::FileExists(r + "/L/{G}/idx_isnew.txt"));

  // This single write commits the swap. Both markers name {G}, so they come into force together
  // and no reader can see one without the other.
  WriteFile(r + "/index.txt", "LAST={G}\nMANUAL=2\n");
  EXPECT_EQ(GetIndexActualDir(r + "/L", false, false), "{G}");
  EXPECT_TRUE(IsPublishedIndexDir(r + "/L/{G}"));
  FinishCommittedSwaps(r);
  EXPECT_FALSE(core::FileExists(r + "/L/{G}/idx_isnew.txt"));
  EXPECT_FALSE(core::FileExists(r + "/L/old/~idx_isold.txt"));
  core::TStringList old_mark;
  old_mark.SetText(ReadFile(r + "/L/old/idx_isold.txt"));
  // Finishing gives the marker its plain name and drops the READY_FILE line, so the retirement no
  // longer depends on what "index.txt" says later.
  EXPECT_EQ(old_mark.Text(), "DATETIME=x\nLAST={G}\n");
  EXPECT_EQ(GetIndexActualDir(r + "/L", false, false), "{G}");
}

TEST(IndexDirTest, PlainNamedNewIndexIsStagedAndPromoted) {
  TempDir root;
  const std::string res = root / "res";
  MakeDir(res);
  MakeIndex(res, "new", false);
  // With no old index in the list there is nothing to back up, and files under plain names are
  // accepted as the new index.
  RenameDirFiles(core::TStringList(), res, root.path(), false);
  EXPECT_EQ(Contents(res), ExpectedIndex("new", false));
}

TEST(IndexDirTest, SwapByMarkingTakesOverAndCleansUp) {
  TempDir root;
  const std::string r = root.path();
  MakeDir(r + "/FEATS");
  MakeDir(r + "/FEATS/{G1}");
  WriteFile(r + "/FEATS/{G1}/feat_idx_name.dat", "names 1");
  MakeDir(r + "/i1");
  MakeIndex(r + "/i1", "one", false);
  MakeDir(r + "/i2");
  MakeIndex(r + "/i2", "two", true);

  RenameDirFilesNew(List({r + "/i1"}), r + "/i2", r, "", "{G1}", false);
  core::TStringList ready;
  ready.LoadFromFile(r + "/index.txt");
  // Just the LAST and DATETIME lines, as no earlier file had others to keep.
  EXPECT_EQ(ready.Count(), 2);
  EXPECT_EQ(ready.Values("LAST"), "{G1}");
  EXPECT_EQ(ready.Values("DATETIME").size(), 23u);
  core::TStringList old_mark;
  old_mark.LoadFromFile(r + "/i1/idx_isold.txt");
  EXPECT_EQ(old_mark.Values("LAST"), "{G1}");
  // The old folder's marker carries the same generation and time as "index.txt", which ties the
  // two to one swap.
  EXPECT_EQ(old_mark.Values("DATETIME"), ready.Values("DATETIME"));
  EXPECT_EQ(Contents(r + "/i2"), ExpectedIndex("two", false));
  EXPECT_TRUE(std::filesystem::exists(r + "/i1/idx_docs.dat"));  // no cleanup on the first swap
  // Both folders hold a complete index; i1 is passed over because of its idx_isold.txt.
  EXPECT_EQ(GetIndexActualDir(r, false, false), "i2");

  // Second swap with a new feature generation: the old generation and the
  // replaced folder go, as no server holds a marker in them.
  MakeDir(r + "/FEATS/{G2}");
  MakeDir(r + "/i3");
  MakeIndex(r + "/i3", "three", true);
  // The marker exists but no process has it locked, so it must not keep the folder alive.
  WriteFile(r + "/i2/searcher.kex.tmp", "");  // stale in-use marker
  RenameDirFilesNew(List({r + "/i2"}), r + "/i3", r, "", "{G2}", false);
  ready.LoadFromFile(r + "/index.txt");
  EXPECT_EQ(ready.Values("LAST"), "{G2}");
  EXPECT_FALSE(std::filesystem::exists(r + "/FEATS/{G1}"));
  EXPECT_TRUE(std::filesystem::exists(r + "/FEATS/{G2}"));
  EXPECT_FALSE(std::filesystem::exists(r + "/i2"));
  EXPECT_TRUE(std::filesystem::exists(r + "/i1"));
  // The next reader that looks removes the folder left from the first swap.
  EXPECT_EQ(GetIndexActualDir(r, true, false), "i3");
  EXPECT_FALSE(std::filesystem::exists(r + "/i1"));
}

TEST(IndexDirTest, FeatureNamesSwapWithTheIndex) {
  TempDir root;
  const std::string f = root / "idx", feats = root / "feats";
  MakeDir(f);
  MakeDir(feats);
  MakeIndex(f, "old", false);
  MakeIndex(f, "new", true);
  for (const char* name : {"feat_idx_name.dat", "feat_idx_name.spg"}) {
    WriteFile(feats + "/" + name, std::string("old:") + name);
    WriteFile(feats + "/~" + name, std::string("new:") + name);
  }
  // The last argument brings the feature names into the swap, and the third says where their
  // staged files lie.
  RenameDirFiles(List({f}), f, feats, true);
  EXPECT_EQ(Contents(feats),
            "feat_idx_name.dat=new:feat_idx_name.dat\nfeat_idx_name.spg=new:feat_idx_name.spg\n");
  EXPECT_EQ(Contents(f), ExpectedIndex("new", false));

  // Swap by marking with a separate feature root: its "index.txt" names
  // the generation; the root keeps any other lines.
  const std::string next = root / "next";
  MakeDir(next);
  MakeIndex(next, "next", true);
  MakeDir(feats + "/{G1}");
  WriteFile(feats + "/index.txt", "OTHER=kept\nLAST={G0}\n");
  RenameDirFilesNew(List({f}), next, root.path(), feats, "{G1}", false);
  core::TStringList ready;
  ready.LoadFromFile(feats + "/index.txt");
  EXPECT_EQ(ready.Values("OTHER"), "kept");
  EXPECT_EQ(ready.Values("LAST"), "{G1}");
  // With a separate feature root the switch is made there, so no second "index.txt" may appear
  // beside the index folders.
  EXPECT_FALSE(std::filesystem::exists(root / "index.txt"));
  // The replaced folder held no marker and goes at once.
  EXPECT_FALSE(std::filesystem::exists(f));
}

// Adds one folder at a time and asks again after each, so every answer shows how the newcomer
// ranks against those before it.
TEST(IndexDirTest, ActualDirChoice) {
  TempDir root;
  const std::string r = root.path();
  MakeDir(r + "/merging");
  WriteFile(r + "/merging/idx_descr.txt", "");
  WriteFile(r + "/merging/union.tmp", "");
  // A folder with union.tmp is a last resort: it is chosen while nothing better exists and loses
  // to "live" below.
  EXPECT_EQ(GetIndexActualDir(r, false, false), "merging");
  MakeDir(r + "/hist");
  WriteFile(r + "/hist/idx_descr.txt", "");
  WriteFile(r + "/hist/idx_ishist.txt", "");
  EXPECT_EQ(GetIndexActualDir(r, false, false), "merging");
  // The third argument asks for the history index, which is otherwise left out.
  EXPECT_EQ(GetIndexActualDir(r, false, true), "hist");
  MakeDir(r + "/old");
  WriteFile(r + "/old/idx_descr.txt", "");
  WriteFile(r + "/old/idx_isold.txt", "");
  MakeDir(r + "/empty");
  // Neither a replaced folder nor one without idx_descr.txt may displace the current choice.
  EXPECT_EQ(GetIndexActualDir(r, false, false), "merging");
  MakeDir(r + "/live");
  WriteFile(r + "/live/idx_descr.txt", "");
  EXPECT_EQ(GetIndexActualDir(r, false, false), "live");
  EXPECT_EQ(GetIndexActualDir(r + "/missing", true, false), "");
  // An index kept in the root itself is found under the name ".".
  TempDir flat;
  WriteFile(flat / "idx_descr.txt", "");
  EXPECT_EQ(GetIndexActualDir(flat.path(), false, false), ".");
}

// A forked child that holds a file with an exclusive lock until told to go.
class Holder {
 public:
  // Returns only once the child has the lock. The child reports through the pipe ready and then
  // blocks on the pipe go, which the parent closes to let it leave.
  explicit Holder(const std::string& path) {
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(go[1]);  // else the child never sees the end of the pipe
      close(ready[0]);
      // Opened after the fork, so the lock belongs to the child alone. O_CREAT lets tests name a
      // file that does not exist yet, and existing content is kept.
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
      flock(fd, LOCK_EX);
      char c = 1;
      (void)!write(ready[1], &c, 1);
      (void)!read(go[0], &c, 1);
      // Leaves at once, so the child neither runs the rest of the test nor removes the temporary
      // folders its copy of the objects refers to.
      _exit(0);  // the marker stays behind, unlocked
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // and fail the check instead of blocking for ever.
    close(ready[1]);
    close(go[0]);
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    go_ = go[1];
  }
  ~Holder() { Release(); }
  // Closing the pipe ends the child's read, and waitpid returns only after the child has exited,
  // so the lock is free when this returns. A second call does nothing, which lets the destructor
  // follow an explicit release.
  void Release() {
    if (pid_ <= 0) return;
    close(go_);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // Positive only while there is a child to wait for.
  pid_t pid_ = -1;
  int go_ = -1;
};

TEST(IndexDirTest, ReplacedFolderStaysWhileAServerHoldsItsMarker) {
  TempDir root;
  const std::string d = root / "old";
  MakeDir(d);
  MakeIndex(d, "old", false);
  WriteFile(d + "/idx_isold.txt", "DATETIME=x\n");
  Holder server(d + "/srv.kex.tmp");
  EXPECT_TRUE(CheckFileExclusiveUse(d + "/srv.kex.tmp"));
  CheckAndDeleteIndexDir(d);
  // One held marker protects the entire folder: the data files may not go while the marker stays.
  EXPECT_TRUE(std::filesystem::exists(d + "/idx_docs.dat"));
  EXPECT_TRUE(std::filesystem::exists(d + "/srv.kex.tmp"));
  server.Release();
  // The file is still there, so it is the lock and not the file's existence that counts as use.
  EXPECT_FALSE(CheckFileExclusiveUse(d + "/srv.kex.tmp"));
  CheckAndDeleteIndexDir(d);
  EXPECT_FALSE(std::filesystem::exists(d));
}

TEST(IndexDirTest, WaitingFileWaitsForTheOtherProcess) {
  TempDir root;
  const std::string lock = root / "exclusive.tmp";
  Holder other(lock);
  auto start = std::chrono::steady_clock::now();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Release();
  });
  auto stream = CreateWaitingFile(lock, 50);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Joining first ensures the release on the other thread is finished before the Holder's
  // destructor looks at the same fields.
  release.join();
  // The child is let go after 300 ms; the lower bound leaves 50 ms of tolerance.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  ASSERT_NE(stream, nullptr);
  // A lock held by this very process is reported as well, until the stream is destroyed.
  EXPECT_TRUE(CheckFileExclusiveUse(lock));  // now ours
  stream.reset();
  EXPECT_FALSE(CheckFileExclusiveUse(lock));
  // A missing folder is an error at once, not something to wait for.
  EXPECT_THROW(CreateWaitingFile(root / "missing/exclusive.tmp", 10), core::FileError);
}

TEST(IndexDirTest, WaitingFileNeverFollowsALinkNorEmptiesWhatItDoesNotHold) {
  TempDir root;
  WriteFile(root / "victim", "keep");
  std::filesystem::create_symlink(root / "victim", root / "exclusive.tmp");
  EXPECT_THROW(CreateWaitingFile(root / "exclusive.tmp", 10), core::FileError);
  // Opening through the link and emptying the file would have lost this content.
  EXPECT_EQ(core::testing::ReadFile(root / "victim"), "keep");
  // A lock file left with content is emptied once it is ours.
  WriteFile(root / "union.tmp", "old step log");
  auto s = CreateWaitingFile(root / "union.tmp", 10);
  EXPECT_EQ(s->Size(), 0);
}

TEST(IndexDirTest, FileHelpers) {
  struct Case {
    const char* in;
    const char* wo_slash;
    const char* parent;
  };
  for (const Case& c : {Case{"/a/b/", "/a/b", "/a"}, Case{"/a", "/a", ""}, Case{"", "", ""},
                        Case{"x/y\\/\\//", "x/y", ""}, Case{"a/b/c", "a/b/c", "a/b"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DirWOSladje(c.in), c.wo_slash);
    // The parent given for the mixed-slash case is a filler; that case checks the trimming alone.
    if (std::string(c.in) != "x/y\\/\\//") {
      EXPECT_EQ(ExtractParentDir(c.in), c.parent);
    }
  }
  EXPECT_EQ(BackupName("idx_docs.dat"), "idx_docs.bak");
  EXPECT_EQ(BackupName("idx_descr.txt"), "idx_descr.bak");
  // An .spg name gets .bak added instead of swapped in, or it would share idx_docs.bak with
  // idx_docs.dat and one backup would overwrite the other.
  EXPECT_EQ(BackupName("idx_docs.spg"), "idx_docs.spg.bak");
  EXPECT_EQ(BackupName("idx_docs_ft_7.dat"), "idx_docs_ft_7.bak");
  EXPECT_EQ(FeatTypeFileName(32000), "idx_docs_ft_32000.dat");

  const std::string g1 = GetGUID(), g2 = GetGUID();
  EXPECT_NE(g1, g2);
  // 32 hex digits, 4 dashes and 2 braces make 38.
  ASSERT_EQ(g1.size(), 38u);
  for (size_t i = 0; i < g1.size(); ++i) {
    const char c = g1[i];
    // The opening brace shifts the 8-4-4-4-12 grouping by one: the first dash is at 1 + 8 = 9, the
    // next ones at 14, 19 and 24, and the closing brace at 37.
    if (i == 0)
      EXPECT_EQ(c, '{');
    else if (i == 37)
      EXPECT_EQ(c, '}');
    else if (i == 9 || i == 14 || i == 19 || i == 24)
      EXPECT_EQ(c, '-');
    else
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << g1;
  }

  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(DeleteFileN(dir / "none", 10));
  // A missing file must be reported without going through a long series of retries.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  WriteFile(dir / "a.txt", "12345");
  WriteFile(dir / "b.dat", "12");
  MakeDir(dir / "sub");
  WriteFile(dir / "sub/c.txt", "123");
  EXPECT_EQ(GetFNSize(dir / "a.txt"), 5);
  // Tells a missing file from an empty one.
  EXPECT_EQ(GetFNSize(dir / "none"), -1);
  // 5 + 2 + 3 bytes: the file in the subfolder counts too.
  EXPECT_EQ(GetFileDirSize(dir.path()), 10);
  core::TStringList found;
  FindAllDirMaskFiles(dir.path(), "?.txt", &found);
  // The mask search stays in the one folder, so sub/c.txt is not found.
  EXPECT_EQ(found.Text(), dir / "a.txt" + "\n");
  EXPECT_EQ(GetFileText(dir / "a.txt"), "12345");
  EXPECT_EQ(GetFileText(dir / "none"), "");
  {
    Holder holder(dir / "b.dat");
    EXPECT_EQ(GetFileText(dir / "b.dat"), "");  // held exclusively elsewhere
  }
  // The inner block has ended the Holder, so the file can be written again.
  SaveString2File("xyz", dir / "b.dat");
  EXPECT_EQ(ReadFile(dir / "b.dat"), "xyz");

  TempDir copy;
  // The mask names what to leave out and ignores case: "*.DAT" keeps b.dat from being copied.
  EXPECT_EQ(CopyAllFiles(dir.path(), copy.path(), "*.DAT"), 2);  // a.txt and sub
  EXPECT_EQ(ReadFile(copy / "a.txt"), "12345");
  EXPECT_FALSE(std::filesystem::exists(copy / "b.dat"));
  EXPECT_EQ(DeleteAllFiles(copy.path()), 1);

  ReplaceFileSafely(dir / "a.txt", "new text");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new text");
  // Neither the backup nor the staged copy may outlast a successful replacement.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.bak"));
  EXPECT_FALSE(std::filesystem::exists(dir / "~a.txt"));
  // There is no earlier file to back up here, and the write must still work.
  ReplaceFileSafely(dir / "fresh.txt", "first");
  EXPECT_EQ(ReadFile(dir / "fresh.txt"), "first");
}

TEST(IndexDirTest, FolderModesAreGroupSharedNotWorldWritable) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  MakeDir(dir / "sub");
  TempDir outside;
  WriteFile(outside / "target", "t");
  chmod((outside / "target").c_str(), 0600);
  ASSERT_EQ(symlink((outside / "target").c_str(), (dir / "link").c_str()), 0);
  EXPECT_TRUE(SetFolderChmod(dir.path()));
  auto mode = [](const std::string& p) {
    struct stat st;
    // lstat reports a link itself and not its target; the mask then drops the file-type bits and
    // leaves the permissions.
    lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(dir.path()), 0775u);
  EXPECT_EQ(mode(dir / "sub"), 0775u);
  EXPECT_EQ(mode(dir / "f"), 0664u);
  // The given pair replaces the defaults, folder mode first and file mode second.
  SetFolderChmod(dir / "sub", TFolderModes{0750, 0640});
  EXPECT_EQ(mode(dir / "sub"), 0750u);
  // A link is never followed out of the folder.
  EXPECT_EQ(mode(outside / "target"), 0600u);
}

TEST(IndexDirTest, MoveAllFilesStagesTheMovableSet) {
  TempDir src, res;
  MakeIndex(src.path(), "x", false);
  // Nine of the 13 files arrive, all with "~" names. The two .spg files and the two shift tables
  // are not part of the set.
  EXPECT_EQ(MoveAllFiles(src.path(), res.path()), 0);
  EXPECT_EQ(
      Contents(res.path()),
      "~idx_descr.txt=x:idx_descr.txt\n~idx_docs.dat=x:idx_docs.dat\n~idx_docs_data.dat=x:idx_docs_"
      "data.dat\n"
      "~idx_docs_ft_32000.dat=x:idx_docs_ft_32000.dat\n~idx_docs_ft_7.dat=x:idx_docs_ft_7.dat\n"
      "~idx_docs_ids_len.dat=x:idx_docs_ids_len.dat\n~idx_feat_docs.dat=x:idx_feat_docs.dat\n"
      "~idx_feat_heads.dat=x:idx_feat_heads.dat\n~idx_feats.dat=x:idx_feats.dat\n");
  EXPECT_TRUE(std::filesystem::exists(src / "idx_docs.spg"));
}

}  // namespace
}  // namespace idx
