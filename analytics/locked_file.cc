#include "analytics/locked_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "core/errors.h"
#include "core/file_util.h"

namespace analytics {
namespace {

constexpr auto kLockWait = std::chrono::seconds(30);
constexpr auto kLockRetry = std::chrono::milliseconds(5);

std::function<void()>& BeforeRenameHook() {
  static std::function<void()> hook;
  return hook;
}

core::TFileLock TakeLock(const std::string& path) {
  const std::string lock = LockFileFor(path);
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    std::optional<core::TFileLock> l = core::TFileLock::TryLock(
        lock, core::TFileLock::Mode::kExclusive, core::TFileLock::Open::kCreate);
    if (l) return std::move(*l);
    const int err = errno;
    if (err != EWOULDBLOCK && err != EAGAIN && err != EINTR)
      throw core::FileError("Unable to lock file \"" + path + "\": " + std::strerror(err));
    if (std::chrono::steady_clock::now() >= deadline)
      throw core::FileError("Unable to lock file \"" + path + "\": another writer holds it");
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace

std::string LockFileFor(const std::string& path) { return path + ".lock"; }

void EditFileLocked(const std::string& path,
                    const std::function<bool(bool exists, std::string& bytes)>& edit) {
  core::TFileLock lock = TakeLock(path);
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  std::string bytes;
  if (exists && !core::ReadWholeFile(path, bytes))
    throw core::FileError("Unable to read file \"" + path + "\": " + std::strerror(errno));
  if (!edit(exists, bytes)) return;
  core::TAtomicFile out(path);
  out.Write(bytes);
  if (BeforeRenameHook()) BeforeRenameHook()();
  out.Commit();
}

void TEST_SetBeforeRenameHook(std::function<void()> hook) { BeforeRenameHook() = std::move(hook); }

}  // namespace analytics
