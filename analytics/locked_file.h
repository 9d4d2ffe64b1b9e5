// Changing a text file that other programs and other server processes read
// and write: the change is made under an exclusive flock on a lock file
// beside it ("<name>.lock"), from the file's present content, and put in
// place by writing a temporary file in the same folder and renaming it over
// the old one. A second writer waits for the first and starts from its
// result, so no change is lost; a crash before the rename leaves the old file
// whole.
//
// Thread-safe: each call takes its own lock (flock locks of two open files
// exclude each other also within one process).
#pragma once

#include <functional>
#include <string>

namespace analytics {

// The lock file guarding path.
std::string LockFileFor(const std::string& path);

// Calls edit(exists, bytes) with the file's present bytes (empty and
// exists false when it is missing) while holding the lock; when edit
// returns true, bytes replace the file (created when missing). Waits at
// most 30 seconds for the lock. Raises core::FileError naming the file when
// the lock cannot be taken or the file cannot be read or written; the file
// is then as it was.
void EditFileLocked(const std::string& path,
                    const std::function<bool(bool exists, std::string& bytes)>& edit);

// Tests: called after the temporary file is written, before the rename.
void TEST_SetBeforeRenameHook(std::function<void()> hook);

}  // namespace analytics
