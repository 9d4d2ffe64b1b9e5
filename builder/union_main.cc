/*
 * Turns a command line into one run of TUnionIdx. ParseUnionArgs collects the options,
 * TUnionMain::Union checks them, takes up to two file locks and starts the union, and
 * RunUnionProgram turns exceptions into a printed message and an exit code. The locks are advisory
 * flock locks, so they hold back only programs that lock the same files. The unique file is locked
 * before the mutex, and both stay held until the union returns.
 */
#include "builder/union_main.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "builder/settings.h"
#include "builder/union_idx.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "core/string_list.h"

namespace builder {
namespace {

using core::TFd;

// Each byte becomes two hex digits in the file name, so 120 bytes make 247 characters with "m_"
// and ".lock", within the usual limit of 255.
constexpr size_t kMaxMutexName = 120;

// Reports the current errno, so it must be called right after the failed call or after setting
// errno by hand.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw core::FileError("Union: " + what + " \"" + path + "\" - " + std::strerror(errno));
}

// Opens a lock file for locking only: never truncated, never a link, only
// a regular file.
int OpenLockFile(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot open lock file", path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // After a successful fstat errno says nothing about the file type, and close may change it, so
    // it is set for the message.
    errno = EINVAL;
    Fail("lock file is no regular file", path);
  }
  return fd;
}

// Waits until the lock on fd is ours; on_wait runs before every pause.
template <typename OnWait>
void LockWaiting(int fd, const std::string& path, int32_t wait_ms, OnWait on_wait) {
  for (;;) {
    // Tries without blocking so that on_wait can run between attempts. A busy lock and an
    // interrupted call both lead to another try; there is no limit on the number of tries.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) Fail("cannot lock", path);
    on_wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  }
}

// Makes spellings comparable: "/a/b/" and "/a/./b" both give "/a/b". Symbolic links are not
// resolved.
std::string Normal(const std::string& p) {
  std::string s = std::filesystem::absolute(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

TUnionArgs ParseUnionArgs(const std::vector<std::string>& args) {
  TUnionArgs a;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string opt = core::AnsiLowerCaseN(args[i]);
    const bool has_value = i + 1 < args.size();
    const std::string value = has_value ? args[i + 1] : std::string();
    if (opt == "-i" && has_value) {
      // Folders without a description are skipped silently; Union complains only if none is left.
      if (!core::FileExists(core::JoinPath(value, "idx_descr.txt"))) continue;
      bool seen = false;
      // A folder given twice would otherwise be merged with itself.
      for (const std::string& f : a.Inputs) seen = seen || Normal(f) == Normal(value);
      if (!seen) a.Inputs.push_back(value);
    } else if (opt == "-o" && has_value) {
      a.Out = value;
    } else if (opt == "-del_list" && has_value) {
      a.DelList = value;
    } else if (opt == "-notify" && has_value) {
      a.Notify = value;
    } else if (opt == "-mutex" && has_value) {
      a.Mutex = value;
    } else if (opt == "-unique_file" && has_value) {
      a.UniqueFile = value;
    } else if (opt == "-del_old") {
      a.DelOld = true;
    } else if (opt == "-tcf") {
      a.Tcf = true;
    }
  }
  return a;
}

std::string MutexLockPath(const std::string& name) {
  if (name.size() > kMaxMutexName)
    throw core::Exception("Union: mutex name longer than " + std::to_string(kMaxMutexName) +
                          " bytes");
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const std::string dir = core::JoinPath(base, "vostrel_mutex_" + std::to_string(::getuid()));
  // An existing folder is fine at this point; the checks below decide whether it may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) Fail("cannot create folder", dir);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) Fail("cannot examine folder", dir);
  // Another user's folder, or one open to others, could hold planted locks.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    errno = EPERM;
    Fail("mutex folder is not private", dir);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string file = "m_";
  // Hex keeps a '/' in the name from acting as a path separator and gives different names
  // different files: "ab" becomes "m_6162.lock".
  for (unsigned char c : name) {
    file += kHex[c >> 4];
    file += kHex[c & 15];
  }
  return core::JoinPath(dir, file + ".lock");
}

void TUnionMain::Union(const std::vector<std::string>& args) {
  const TUnionArgs a = ParseUnionArgs(args);
  core::TStringList settings;
  TUnionIdx u(settings);
  u.DeleteOldIndexAfterUnion = a.DelOld;
  u.UnionTermClassFileCreate = a.Tcf;
  for (const std::string& f : a.Inputs) u.AddFolder(f, 0);
  if (!a.DelList.empty()) u.DelDocList(a.DelList);
  // Both checks come before any lock is taken or anything written.
  if (a.Inputs.empty())
    throw core::Exception("Union: no usable -i index folder (one holding idx_descr.txt)");
  if (a.Out.empty()) throw core::Exception("Union: no result folder given (-o)");

  // Declared at function level so that the lock lasts through UnionIndex.
  std::optional<TFd> unique;
  const std::string unique_fn = core::Trim(a.UniqueFile);
  if (!unique_fn.empty()) {
    unique.emplace(OpenLockFile(unique_fn, 0664));
    LockWaiting(unique->Get(), unique_fn, UniqueFileWaitMs, [] {});
  }
  // Asking for a notification also turns on the deletion of the old index, even without -del_old.
  if (!a.Notify.empty()) {
    u.NotifySearcher = a.Notify;
    u.DeleteOldIndexAfterUnion = true;
  }
  std::optional<TFd> mutex;
  if (!a.Mutex.empty()) {
    const std::string path = MutexLockPath(a.Mutex);
    mutex.emplace(OpenLockFile(path, 0600));
    LockWaiting(mutex->Get(), path, MutexWaitMs, [] { PrintLine("Cannot Create Mutex!!!"); });
  }
  u.UnionIndex(a.Out);
}

int RunUnionProgram(const std::vector<std::string>& args) {
  try {
    TUnionMain m;
    m.Union(args);
    return 0;
  } catch (const std::exception& e) {
    PrintLine(e.what());
    return 1;
  }
}

}  // namespace builder
