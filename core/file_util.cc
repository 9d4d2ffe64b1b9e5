/*
 * Reads, replaces and locks files through POSIX calls. For a replacement, TAtomicFile writes to a
 * hidden temporary name, syncs it and renames it over the target; its fd_ tells the destructor
 * whether there is still a temporary file to remove. RemoveLeftTempFiles recognises those names by
 * the pattern TempNameFor gives them, so the two must change together. TFileLock takes an flock
 * and then compares the open file with the one at the path, because the lock belongs to the file
 * and not to its name.
 */
#include "core/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace core {

namespace {

std::string SysError(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\" - " + std::strerror(errno);
}

// A full disk or a device error is the machine's failure, not the file's.
[[noreturn]] void ThrowSysError(const std::string& what, const std::string& path) {
  // Taken first, as building the message may change errno, and the error class depends on it.
  const int err = errno;
  ThrowFileError(SysError(what, path), err);
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSysError("Unable to write", path);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The rename is durable only once the folder entry itself is on disk.
void SyncFolderOf(const std::string& path) {
  std::string dir = ExtractFilePath(path);
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened, so failing to sync the folder is not reported.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool SameFile(int fd, const std::string& path) {
  struct stat by_fd, by_path;
  // lstat does not follow a symlink, so a link put at the path counts as a different file.
  if (::fstat(fd, &by_fd) != 0 || ::lstat(path.c_str(), &by_path) != 0) return false;
  return by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

}  // namespace

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string r(dir);
  if (!r.empty() && r.back() != '/') r.push_back('/');
  r.append(name);
  return r;
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  std::string r(path);
  // A dot before the last slash belongs to a folder: "dir.d/file" with ".ext" becomes
  // "dir.d/file.ext".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    r.resize(dot);
  r.append(ext);
  return r;
}

std::string ChangeFileExtAnyDot(std::string_view path, std::string_view ext) {
  const size_t dot = path.rfind('.');
  std::string r(path);
  if (dot == std::string_view::npos || dot == 0)
    r.push_back('.');
  else
    r.resize(dot + 1);
  r.append(ext);
  return r;
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string TempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // In process 42, with the counter at 0, "dir/a.txt" becomes "dir/.a.txt.tmp42_0"; the atomic
  // counter keeps threads apart.
  return ExtractFilePath(path) + "." + ExtractFileName(path) + ".tmp" + std::to_string(::getpid()) +
         "_" + std::to_string(counter++);
}

namespace {
std::atomic<TFsChangeHook> g_fs_change_hook{nullptr};
}  // namespace

void TEST_SetFsChangeHook(TFsChangeHook hook) { g_fs_change_hook.store(hook); }

void FsChangePoint() {
  // Loaded once, so a hook cleared between the test and the call cannot lead to a null call.
  if (const TFsChangeHook hook = g_fs_change_hook.load(std::memory_order_relaxed)) hook();
}

int RemoveLeftTempFiles(const std::string& dir) {
  int removed = 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.push_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : names) {
    // "." + name + ".tmp" + pid + "_" + counter, as TempNameFor writes it.
    if (name.size() < 8 || name[0] != '.') continue;
    // Searched from the end, as the target's own name may contain ".tmp".
    const size_t tmp = name.rfind(".tmp");
    if (tmp == std::string::npos || tmp < 2) continue;
    const std::string tail = name.substr(tmp + 4);
    const size_t under = tail.find('_');
    auto digits = [](std::string_view s) {
      return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // For "42_0", under is 2. At most nine digits are taken before the "_", so the number fits
    // pid_t.
    if (under == std::string::npos || !digits(std::string_view(tail).substr(0, under)) ||
        !digits(std::string_view(tail).substr(under + 1)) || under > 9)
      continue;
    // A writer still running keeps its file (its rename may come yet).
    const pid_t pid = static_cast<pid_t>(std::stol(tail.substr(0, under)));
    // Signal 0 delivers nothing and only tests for the process; EPERM means it exists under
    // another user.
    if (pid != ::getpid() && pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) continue;
    const std::string path = JoinPath(dir, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
      ++removed;
  }
  return removed;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A regular file is read straight into room for its size and one byte
  // more (the end shows at once); anything else, or a file that grows
  // meanwhile, 64 KiB at a time.
  constexpr size_t kStep = 65536;
  size_t room = kStep;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    room = static_cast<size_t>(st.st_size) + 1;
  for (;;) {
    const size_t at = bytes.size();
    bytes.resize(at + room);
    const ssize_t n = ::read(fd, bytes.data() + at, room);
    // Cut back to what arrived; an error counts as 0 bytes, so a retry after EINTR goes on at the
    // same offset.
    bytes.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    room = kStep;
  }
  ::close(fd);
  return true;
}

bool ReadInputFile(const std::string& path, std::string& bytes) {
  if (ReadWholeFile(path, bytes)) return true;
  std::cerr << "Error opening file: " << path << "\n";
  return false;
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  TAtomicFile f(path);
  f.Write(bytes);
  f.Commit();
}

void WriteFileSynced(const std::string& path, std::string_view bytes) {
  FsChangePoint();
  // O_TRUNC drops the old content at once, so a later failure cannot bring it back, unlike with
  // WriteFileAtomic.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) ThrowSysError("Unable to create file", path);
  try {
    WriteAll(fd, bytes, path);
    if (::fsync(fd) != 0) ThrowSysError("Unable to write", path);
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  // Outside the try, so that a failed close is not followed by a second one on a number that may
  // be reused.
  if (::close(fd) != 0) {
    const std::string msg = SysError("Unable to write", path);
    ::unlink(path.c_str());
    throw FileError(msg);
  }
}

TAtomicFile::TAtomicFile(std::string path) : path_(std::move(path)), tmp_(TempNameFor(path_)) {
  // O_EXCL refuses a name already present. If this throws, the destructor does not run, and there
  // is no file of ours to remove.
  fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) ThrowSysError("Unable to create file", tmp_);
}

TAtomicFile::~TAtomicFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(tmp_.c_str());
  }
}

void TAtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) throw FileError("File already committed \"" + path_ + "\"");
  FsChangePoint();
  WriteAll(fd_, bytes, tmp_);
}

void TAtomicFile::Commit() {
  if (fd_ < 0) throw FileError("File already committed \"" + path_ + "\"");
  // Data must reach the disk before the rename, or a crash could leave the target's name with
  // incomplete content. On failure fd_ stays set and the destructor cleans up.
  if (::fsync(fd_) != 0) ThrowSysError("Unable to write", tmp_);
  if (::close(fd_) != 0) {
    fd_ = -1;
    const std::string msg = SysError("Unable to write", tmp_);
    ::unlink(tmp_.c_str());
    throw FileError(msg);
  }
  // From here the destructor does nothing, so a failed rename must remove the temporary file
  // itself.
  fd_ = -1;
  FsChangePoint();
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    const std::string msg =
        "Unable to rename \"" + tmp_ + "\" to \"" + path_ + "\" - " + std::strerror(errno);
    ::unlink(tmp_.c_str());
    throw FileError(msg);
  }
  SyncFolderOf(path_);
}

std::optional<TFileLock> TFileLock::TryLock(const std::string& path, Mode mode, Open open,
                                            int create_mode) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (open == Open::kCreate ? O_CREAT : 0);
  const int op = (mode == Mode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  // A few rounds are enough: each retry means another process replaced the
  // file between our open and our lock, which it does once per lock cycle.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(path.c_str(), flags, create_mode);
    // flock does not need write access, so a file we may only read can still be locked.
    if (fd < 0 && errno == EACCES && open == Open::kExisting)
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    int rc;
    while ((rc = ::flock(fd, op)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
    // A lock on a file already replaced would not exclude those who open the path now, so it is
    // dropped and the round repeated.
    if (SameFile(fd, path)) return TFileLock(path, fd);
    ::close(fd);
    // A vanished file ends the search here, while kCreate makes a new one in the next round.
    if (open == Open::kExisting && ::access(path.c_str(), F_OK) != 0) return std::nullopt;
  }
  errno = EAGAIN;
  return std::nullopt;
}

TFileLock::TFileLock(TFileLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

TFileLock& TFileLock::operator=(TFileLock&& other) noexcept {
  if (this != &other) {
    // Our own lock goes first, or its descriptor would be overwritten and the lock kept.
    Release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TFileLock::~TFileLock() { Release(); }

bool TFileLock::StillAtPath() const { return fd_ >= 0 && SameFile(fd_, path_); }

bool TFileLock::UnlinkAndRelease() {
  // Deleting comes before releasing: a process that opened the old file and locks it afterwards
  // finds in TryLock that the path no longer matches, and so does not take it for the current one.
  const bool ok = StillAtPath() && ::unlink(path_.c_str()) == 0;
  Release();
  return ok;
}

void TFileLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the last descriptor drops the flock
    fd_ = -1;
  }
}

TFd::~TFd() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace core
