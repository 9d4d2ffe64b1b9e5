/*
 * Constructing the object blocks until the folder's lock file is held exclusively, and destroying
 * it unlinks the file and gives up the lock, so the protected work must fall within the object's
 * lifetime.
 */
#include "builder/sync_lock.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/errors.h"

namespace builder {
namespace {

constexpr int kSyncLockRetryMs = 10000;

}  // namespace

TSyncLock::TSyncLock(const std::string& dir, const std::string& holder) {
  const std::string path = core::JoinPath(dir, kFeatSyncLockFile);
  while (!(lock_ = core::TFileLock::TryLock(path, core::TFileLock::Mode::kExclusive,
                                            core::TFileLock::Open::kCreate, 0644))) {
    // A lock held elsewhere or an interrupted call leads to another try after the sleep; other
    // errors throw.
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR)
      throw core::FileError("Cannot create lock file \"" + path + "\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(kSyncLockRetryMs));
  }
  if (!holder.empty()) {
    // Only a note for people; a short write loses nothing.
    if (ftruncate(lock_->Fd(), 0) == 0) {
      const ssize_t n = pwrite(lock_->Fd(), holder.data(), holder.size(), 0);
      (void)n;
    }
  }
}

TSyncLock::~TSyncLock() { lock_->UnlinkAndRelease(); }

}  // namespace builder
