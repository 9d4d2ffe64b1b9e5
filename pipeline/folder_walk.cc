// The main loop: input archives of a folder tree, newest first, each claimed
// through its lock file "<base>.tmp" (an flock held while the archive is
// worked on) and finished with the done marker "<base>.good".
//
// Why the claim is exact with any number of copies on one folder: an
// archive is worked on only while its lock file is held; a lock file is
// deleted only by a process that holds it and has checked that it is still
// the file at that path; the done marker is created before the lock file is
// deleted, and it is checked again after the lock is taken, so a copy that
// saw neither marker before another copy finished the archive still skips it.
//
// A damaged archive gets the marker "<base>.bad" (holding the reason) in
// place of the done marker, so that no copy takes it up again until the
// marker is removed; other failures leave the archive to the next walk.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>

#include "core/errors.h"
#include "core/file_util.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"
#include "pipeline/internal/archive_io.h"

namespace pipeline {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int CompareMTimeAsc(const core::TStringList& list, int i, int j) {
  const int64_t a = list.Objects(i);
  const int64_t b = list.Objects(j);
  return a < b ? -1 : (a > b ? 1 : 0);
}
int CompareMTimeDesc(const core::TStringList& list, int i, int j) {
  return CompareMTimeAsc(list, j, i);
}

// Creates the empty done marker; a symlink in its place is refused.
void CreateDoneMarker(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (fd < 0)
    throw core::FileError("Unable to create file \"" + path + "\": " + std::strerror(errno));
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) throw core::FileError("Unable to write file \"" + path + "\"");
}

}  // namespace

void TGostrin::SortSLByObjInt(core::TStringList& SL, bool Desc) {
  if (SL.Count() < 2) return;
  SL.CustomSort(Desc ? &CompareMTimeDesc : &CompareMTimeAsc);
}

void TGostrin::FindZipFiles(const std::string& Dir, core::TStringList& OutFileList) const {
  DIR* d = ::opendir(Dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  const char* mask = BuildFromPLMFile ? "*plm.zip" : "*htm.zip";
  if (FindFilesInSubdir) {
    for (const std::string& name : names) {
      if (name == "." || name == "..") continue;
      const std::string path = Dir + "/" + name;
      struct stat st;
      // lstat: a symlinked folder is not followed, so the walk neither loops
      // nor writes results outside the tree.
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) FindZipFiles(path, OutFileList);
    }
  }
  for (const std::string& name : names) {
    if (name == "." || name == ".." || ::fnmatch(mask, name.c_str(), 0) != 0) continue;
    const std::string path = Dir + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    OutFileList.AddObject(path, static_cast<intptr_t>(st.st_mtime));
  }
}

void TGostrin::RunModeRoutine(const std::string& path) {
  if (env_.TEST_ModeRoutine) {
    env_.TEST_ModeRoutine(path);
    return;
  }
  if (CreateTrigram) {
    ProcZipFile2TrigramZUD(path);
  } else if (CreateZUDFile) {
    ProcZipFile2ZUD(path);
  } else {
    ProcZipFile(path);
  }
}

void TGostrin::ProcFilePath(const std::string& Dir) {
  core::TStringList list;
  FindZipFiles(Dir, list);
  Out() << "Find " << list.Count() << " files\n" << std::flush;
  SortSLByObjInt(list, true);
  for (int i = 0; i < list.Count(); ++i) {
    const std::string& A = list[i];
    const std::string lock_path = core::ChangeFileExt(A, ".tmp");
    const std::string good_path = core::ChangeFileExt(A, ".good");
    const std::string bad_path = core::ChangeFileExt(A, ".bad");
    // Stale lock: taken only when nobody holds it, deleted only if it is
    // still the file at the path.
    if (Exists(lock_path)) {
      auto stale = core::TFileLock::TryLock(lock_path, core::TFileLock::Mode::kExclusive,
                                            core::TFileLock::Open::kExisting);
      if (stale) stale->UnlinkAndRelease();
    }
    if (!Exists(A) || Exists(lock_path) || Exists(good_path) || Exists(bad_path)) continue;
    std::optional<core::TFileLock> lock;
    try {
      lock = core::TFileLock::TryLock(lock_path, core::TFileLock::Mode::kExclusive,
                                      core::TFileLock::Open::kCreate);
      if (!lock) {
        // Another copy took it a moment ago: its archive, nothing to say.
        if (errno == EWOULDBLOCK || errno == EAGAIN) continue;
        // A link or something unwritable sits in its place.
        throw core::FileError("Unable to create file \"" + lock_path +
                              "\": " + std::strerror(errno));
      }
      // Another copy may have finished (or set aside) the archive between
      // our checks and our lock; its marker is there by now.
      if (Exists(good_path) || Exists(bad_path)) {
        lock->UnlinkAndRelease();
        continue;
      }
      RunModeRoutine(A);
      if (ShowZIPFileName)
        Out() << "<" << TimeStamp() << "> " << i << " " << A << "\n" << std::flush;
      CreateDoneMarker(good_path);
      lock->UnlinkAndRelease();
    } catch (const std::exception& e) {
      ++failed_archives_;
      std::string damage;
      if (dynamic_cast<const core::CorruptionError*>(&e) != nullptr) {
        damage = ArchiveDamage(A);
        const std::string hdr = A.size() > 7 ? A.substr(0, A.size() - 7) + "hdr.zip" : "";
        if (damage.empty() && !hdr.empty() && hdr != A && Exists(hdr)) damage = ArchiveDamage(hdr);
      }
      if (damage.empty() || !lock) {
        // The lock file stays behind, unheld: the next walk takes the
        // archive up again from the start.
        if (lock) lock->Release();
        Out() << "Error: " << e.what() << "\n" << std::flush;
        continue;
      }
      try {
        core::WriteFileAtomic(bad_path, damage + "\n");
        lock->UnlinkAndRelease();
        Out() << "Error: damaged archive \"" << A << "\" set aside: " << damage << " (remove \""
              << bad_path << "\" to take it up again)\n"
              << std::flush;
      } catch (const std::exception& e2) {
        lock->Release();
        Out() << "Error: " << e.what() << "; " << e2.what() << "\n" << std::flush;
      }
    } catch (...) {
      ++failed_archives_;
      if (lock) lock->Release();
      Out() << "Error: unknown failure\n" << std::flush;
    }
  }
}

}  // namespace pipeline
