// The lock file "feat_sync.tmp" of a feature-synchronisation folder: held
// by every process that reads or replaces the folder's dictionary or its
// type list, waited for without limit (one try every 10 seconds), and
// deleted on release while it is still the locked file.
#pragma once

#include <optional>
#include <string>

#include "core/file_util.h"

namespace builder {

inline constexpr char kFeatSyncLockFile[] = "feat_sync.tmp";

class TSyncLock {
 public:
  // holder, when not empty, is written into the file (the result folder
  // of the build that holds the lock, for whoever finds the lock taken).
  explicit TSyncLock(const std::string& dir, const std::string& holder = "");
  ~TSyncLock();
  TSyncLock(const TSyncLock&) = delete;
  TSyncLock& operator=(const TSyncLock&) = delete;

 private:
  std::optional<core::TFileLock> lock_;
};

}  // namespace builder
