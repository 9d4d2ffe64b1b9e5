/*
 * Tests the file helpers: path rules, whole-file reading, two ways of replacing a file, and
 * advisory locks tied to a path. The atomic write puts a finished file in the target's place, so
 * an interrupted one leaves the old contents; the synced write changes the named file itself. A
 * lock belongs to the file that was opened, not to its name, so its holder must ask whether that
 * file is still the one at the path.
 */
#include "core/file_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/errors.h"
#include "core/testing/temp_dir.h"

namespace core {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

TEST(FileUtil, PathRules) {
  struct Case {
    const char* path;
    const char* ext;
    const char* want;
  } cases[] = {
      {"a/b.zip", ".tmp", "a/b.tmp"}, {"a/b", ".tmp", "a/b.tmp"}, {"a.d/b", ".x", "a.d/b.x"},
      {"a/b.c.d", "", "a/b.c"},       {"b.", ".good", "b.good"},  {"", ".x", ".x"},
  };
  // Only a dot in the last path component starts an extension, so "a.d/b" becomes "a.d/b.x", and
  // only the last such dot counts: "a/b.c.d" with an empty extension gives "a/b.c". The new
  // extension brings its own dot.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ChangeFileExt(c.path, c.ext), c.want);
  }
  const std::pair<std::string, std::string> any_dot[] = {
      {"text.txt", "text.plm"},
      {"a.b.c", "a.b.plm"},
      {"noext", "noext.plm"},
      {".hidden", ".hidden.plm"},
      {"", ".plm"},
      // The search for the dot does not stop at the folder separator.
      {"dir.d/file", "dir.plm"},
  };
  // Here the extension is given without its dot. A dot at the very start does not count, so
  // ".hidden" is extended and not replaced.
  for (const auto& [path, expected] : any_dot) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ChangeFileExtAnyDot(path, "plm"), expected);
  }
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_EQ(JoinPath("a/", "b"), "a/b");
  // An empty folder adds no separator; "/b" would point to the root.
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(ExtractFileName("x/y/z.txt"), "z.txt");
  // The trailing slash stays, so folder and file name put together give the path again.
  EXPECT_EQ(ExtractFilePath("x/y/z.txt"), "x/y/");
  EXPECT_EQ(ExtractFilePath("z.txt"), "");
}

TEST(FileUtil, ReadWholeFile) {
  TempDir dir;
  // Earlier contents of the buffer must be replaced, not added to.
  std::string bytes = "old";
  const std::string big(200000, 'x');
  ASSERT_TRUE(ReadWholeFile(dir.Write("big", big), bytes));
  EXPECT_EQ(bytes, big);
  EXPECT_TRUE(ReadWholeFile(dir.Write("empty", ""), bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(ReadWholeFile(dir / "missing", bytes));
  // The reason is handed over in errno, so nothing the function does after the failure may
  // overwrite it.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(ReadWholeFile(dir.path(), bytes));  // a folder reads as an error, not a throw
  EXPECT_EQ(errno, EISDIR);
  // A file whose size says 0 but that has contents (the kernel's) reads
  // whole all the same; so does a regular file of several 64 KiB steps.
  ASSERT_TRUE(ReadWholeFile("/proc/self/maps", bytes));
  // The stack's mapping stands close to the end of the list, so finding it shows that reading did
  // not stop early.
  EXPECT_NE(bytes.find("[stack]"), std::string::npos);
  std::string all;
  // Runs of different letters reveal a step that is lost, repeated or out of order, which a single
  // repeated letter would hide.
  for (int i = 0; i < 20; ++i) all += std::string(5000, static_cast<char>('a' + i));
  const std::string path = dir.Write("steps", all);
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  EXPECT_EQ(all, bytes);
}

TEST(FileUtil, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  TempDir dir;
  const std::string fn = dir / "f.txt";
  WriteFileAtomic(fn, "old");
  WriteFileAtomic(fn, "new contents");
  EXPECT_EQ(ReadFile(fn), "new contents");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(FileUtil, UncommittedFileLeavesTargetUntouched) {
  TempDir dir;
  const std::string fn = dir / "f.txt";
  WriteFileAtomic(fn, "kept");
  {
    // The scope ends without a commit, so the destructor has to drop the half-written file before
    // the target is read.
    TAtomicFile f(fn);
    f.Write("half");
  }
  EXPECT_EQ(ReadFile(fn), "kept");
  EXPECT_THROW(WriteFileAtomic(dir / "missing/f.txt", "x"), FileError);
}

TEST(FileUtil, SyncedWriteReplacesTheContentInPlace) {
  TempDir dir;
  const std::string fn = dir / "~f.txt";
  WriteFileSynced(fn, "longer old contents");
  // Shorter than the old contents, so a tail left behind for want of truncation would show.
  WriteFileSynced(fn, "new");
  EXPECT_EQ(ReadFile(fn), "new");
  EXPECT_THROW(WriteFileSynced(dir / "missing/f.txt", "x"), FileError);
  // A symbolic link in the staged name's place is refused, its target kept.
  const std::string target = dir / "target.txt";
  WriteFileSynced(target, "target");
  std::filesystem::create_symlink(target, dir / "~link.txt");
  EXPECT_THROW(WriteFileSynced(dir / "~link.txt", "x"), FileError);
  EXPECT_EQ(ReadFile(target), "target");
}

TEST(FileUtil, LockExcludesAndFollowsReplacement) {
  TempDir dir;
  const std::string fn = dir / "x.tmp";
  // All handles here belong to one process, so the refusals below also hold between two parts of
  // the same program; classic per-process record locks would let them through.
  auto a = TFileLock::TryLock(fn, TFileLock::Mode::kExclusive, TFileLock::Open::kCreate);
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(
      TFileLock::TryLock(fn, TFileLock::Mode::kExclusive, TFileLock::Open::kExisting).has_value());
  EXPECT_FALSE(
      TFileLock::TryLock(fn, TFileLock::Mode::kShared, TFileLock::Open::kExisting).has_value());
  // Another process deletes the file and makes a new one: the old lock no
  // longer guards the path, and a new lock is taken on the new file.
  ASSERT_EQ(::unlink(fn.c_str()), 0);
  EXPECT_FALSE(a->StillAtPath());
  // This succeeds while a is still held, because a's lock is on the unlinked file and not on the
  // new one.
  auto b = TFileLock::TryLock(fn, TFileLock::Mode::kExclusive, TFileLock::Open::kCreate);
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(b->StillAtPath());
  EXPECT_FALSE(a->UnlinkAndRelease());  // not the file at the path: left alone
  EXPECT_TRUE(std::filesystem::exists(fn));
  EXPECT_TRUE(b->UnlinkAndRelease());
  EXPECT_FALSE(std::filesystem::exists(fn));
}

TEST(FileUtil, LockRefusesSymlinkAndMissingFile) {
  TempDir dir;
  const std::string target = dir.Write("target", "");
  const std::string link = dir / "link.tmp";
  // The target exists and is not locked, so the refusal can only come from the link itself.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(
      TFileLock::TryLock(link, TFileLock::Mode::kExclusive, TFileLock::Open::kCreate).has_value());
  EXPECT_FALSE(
      TFileLock::TryLock(dir / "none", TFileLock::Mode::kShared, TFileLock::Open::kExisting)
          .has_value());
}

TEST(FileUtil, SharedLocksCoexist) {
  TempDir dir;
  const std::string fn = dir.Write("s", "");
  auto a = TFileLock::TryLock(fn, TFileLock::Mode::kShared, TFileLock::Open::kExisting);
  auto b = TFileLock::TryLock(fn, TFileLock::Mode::kShared, TFileLock::Open::kExisting);
  EXPECT_TRUE(a.has_value() && b.has_value());
  // Both shared locks are still held here.
  EXPECT_FALSE(
      TFileLock::TryLock(fn, TFileLock::Mode::kExclusive, TFileLock::Open::kExisting).has_value());
}

}  // namespace
}  // namespace core
