// File and path helpers every program shares: one way to replace a file that
// another process may read (temporary name in the same folder, fsync, one
// rename), path joining and extension changes with the original's rules, and
// the advisory lock that the server, the builder and the pipeline all take on
// their marker files, so they see each other's locks.
//
// Thread-safety: the functions are reentrant; a TFileLock belongs to one owner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// dir + "/" + name, without doubling a slash that dir already ends with; an
// empty dir gives name unchanged.
std::string JoinPath(std::string_view dir, std::string_view name);

// The extension is everything from the last "." of the last path component;
// ext replaces it (ext carries its own dot, or is empty to drop it). A name
// without a dot gets ext appended.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// The older rule the morphology tool names its result files by: ext (without
// its dot) follows the path up to and including its last "." anywhere in the
// path, folder names included, unless that "." is the first byte; a path
// without such a dot gets "." and ext appended. "dir.d/file" gives "dir.ext",
// ".hidden" gives ".hidden.ext".
std::string ChangeFileExtAnyDot(std::string_view path, std::string_view ext);

// The last path component, and everything before it (with its trailing "/").
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);

// The temporary name a replacement of path is written under: a hidden name in
// the same folder, unique to this process, so a rename into place is atomic.
std::string TempNameFor(const std::string& path);

// Removes from dir the temporary files TempNameFor made there that no
// rename put in place, left by a process that is gone (or by this one, which
// must have no whole-file write in progress there); returns how many.
int RemoveLeftTempFiles(const std::string& dir);

// Test hook: called before each change the whole-file writers here and the
// index folder routines make on disk (a write, a rename, a deletion), so a
// test can stop a program at every one of them. No hook: one load and test.
using TFsChangeHook = void (*)();
void TEST_SetFsChangeHook(TFsChangeHook hook);
void FsChangePoint();

// Reads the whole file into bytes. False, with errno set, when it cannot be
// opened or read (a folder included); bytes then holds what was read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// The same for an input a program or library loads: a failure also writes
// the system's usual line "Error opening file: <path>" to standard error.
bool ReadInputFile(const std::string& path, std::string& bytes);

// Writes bytes to TempNameFor(path), fsyncs it, renames it over path and
// fsyncs the folder. Throws core::FileError naming the file; on failure the
// old file is untouched and no temporary file is left behind.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// Writes bytes as the whole content of path (created, or emptied first) and
// fsyncs it; no rename. For the staged names of a protocol that renames the
// file into place itself (the "~" names of the index folders). Throws
// core::FileError naming the file; a file that could not be written whole is
// removed.
void WriteFileSynced(const std::string& path, std::string_view bytes);

// A file written in pieces and put in place whole: bytes go to a temporary
// file in the target's folder, Commit() fsyncs and renames it into place.
// Destroyed without Commit(), the temporary file is removed and the target is
// untouched. Not copyable.
class TAtomicFile {
 public:
  explicit TAtomicFile(std::string path);  // throws core::FileError
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  void Write(std::string_view bytes);  // throws core::FileError
  void Commit();                       // throws core::FileError
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string tmp_;
  int fd_ = -1;
};

// An flock(2) on a marker or lock file, opened with O_NOFOLLOW | O_CLOEXEC (a
// symlink in its place is refused). After the lock is taken the open file is
// checked to still be the file at the path (same device and inode), so a file
// deleted or replaced by another process meanwhile is never trusted: the open
// and lock are retried on the new file. The lock is released when the object
// is destroyed.
class TFileLock {
 public:
  enum class Mode { kShared, kExclusive };
  enum class Open { kExisting, kCreate };

  // Returns the held lock, or nothing when another process holds a
  // conflicting lock, the file is missing (kExisting) or cannot be opened.
  // errno is left from the failing call.
  static std::optional<TFileLock> TryLock(const std::string& path, Mode mode, Open open,
                                          int create_mode = 0664);

  TFileLock(TFileLock&& other) noexcept;
  TFileLock& operator=(TFileLock&& other) noexcept;
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  ~TFileLock();

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // True while the locked file is still the one at the path.
  bool StillAtPath() const;
  // Deletes the file at the path while the lock is still held, but only if
  // it is the locked file; then releases the lock.
  bool UnlinkAndRelease();
  void Release();

 private:
  TFileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

// An open descriptor closed on every way out.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd();
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace core
