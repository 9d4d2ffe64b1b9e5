/*
 * Puts a names dictionary and its page directory in place while holding a lock file. Both
 * installers delete the old targets first, then copy, and build a directory from the copied names
 * when none came with the source. The second one also writes fresh directories for the new index's
 * feature and document files.
 */
#include "index/feat_index_install.h"

#include <cstdio>
#include <memory>

#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "index/doc_index.h"
#include "index/feat_find_index.h"
#include "index/feat_index.h"
#include "index/feat_name_format.h"
#include "index/index_dir.h"
#include "index/page_dir_format.h"

namespace idx {
namespace {

constexpr int kLockWaitMs = 10000;
constexpr int kDeleteTries = 10;

// Copies src to dst through a temporary name in dst's folder, so that dst
// is either the whole new file or absent. A failure raises.
void CopyWhole(const std::string& src, const std::string& dst) {
  core::TFileStream in(src, core::fmOpenRead | core::fmShareDenyWrite);
  core::TAtomicFile out(dst);
  std::string buf(1 << 20, '\0');
  for (;;) {
    const int32_t n = in.Read(buf.data(), static_cast<int32_t>(buf.size()));
    if (n <= 0) break;
    out.Write(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  out.Commit();
}

void Remove(const std::string& fn) {
  // Existence is tested again after the delete, since that is what turns a failed delete into an
  // exception; otherwise an old file could remain beside new ones.
  if (core::FileExists(fn)) DeleteFileN(fn, kDeleteTries);
  if (core::FileExists(fn)) throw core::FileError("Cannot delete \"" + fn + "\"");
}

// Runs body under the lock file lock_fn, then releases and deletes it.
template <typename F>
void UnderLock(const std::string& lock_fn, F body) {
  std::unique_ptr<core::TFileStream> lock = CreateWaitingFile(lock_fn, kLockWaitMs);
  try {
    body();
  } catch (...) {
    // The handle is closed before the delete, because Windows refuses to delete a file that is
    // open without delete sharing; the rethrow passes the body's error on.
    lock.reset();
    DeleteFileN(lock_fn, kDeleteTries);
    throw;
  }
  lock.reset();
  DeleteFileN(lock_fn, kDeleteTries);
}

std::string Spg(const std::string& dat) { return core::ChangeFileExt(dat, kSpgExtension); }

}  // namespace

void CreateFeatIndexFileNew(const std::string& /*main_dir*/, const std::string& feat_sync_dir,
                            const std::string& feat_dir,
                            const std::string& /*dir_with_new_index*/) {
  UnderLock(feat_sync_dir + "/" + kFeatSyncLockFile, [&] {
    const std::string src = feat_sync_dir + "/" + kFeatSrtNameFile;
    // With no source the installed files are left untouched.
    if (!core::FileExists(src)) return;
    const std::string names = feat_dir + "/" + kFeatIdxNameFile;
    const std::string types = feat_dir + "/" + kFeatTypesFile;
    // The old directory goes too: it must never describe the new names.
    Remove(names);
    // The type table is removed even if the source folder has none, so an old table cannot stay
    // with new names.
    Remove(types);
    Remove(Spg(names));
    CopyWhole(src, names);
    if (core::FileExists(feat_sync_dir + "/" + kFeatTypesFile))
      CopyWhole(feat_sync_dir + "/" + kFeatTypesFile, types);
    if (core::FileExists(Spg(src))) CopyWhole(Spg(src), Spg(names));
    // The directory is built from the installed copy, after the names are complete.
    if (!core::FileExists(Spg(names))) TFeatFindIndex(names, "", false).SaveToFile(Spg(names));
  });
}

void CreateFeatIndexFile(const std::string& /*index_dirs*/, const std::string& main_dir,
                         const std::string& /*no_use_folders*/,
                         const std::string& dir_with_new_index) {
  UnderLock(main_dir + "/" + kFeatSyncLockFile, [&] {
    const std::string src = main_dir + "/" + kFeatSrtNameFile;
    if (core::FileExists(src)) {
      const std::string names = main_dir + "/~" + kFeatIdxNameFile;
      Remove(names);
      Remove(Spg(names));
      CopyWhole(src, names);
      if (core::FileExists(Spg(src))) CopyWhole(Spg(src), Spg(names));
      if (!core::FileExists(Spg(names))) TFeatFindIndex(names, "", false).SaveToFile(Spg(names));
    }
    // This part runs even when there was no names file. A file with the ~ prefix wins over the
    // plain one, and its directory keeps the prefix.
    for (const char* base : {kIdxFeatsFileName, kIdxDocsFileName}) {
      std::string fn = dir_with_new_index + "/~" + base;
      if (!core::FileExists(fn)) fn = dir_with_new_index + "/" + base;
      if (!core::FileExists(fn)) continue;
      if (std::string(base) == kIdxFeatsFileName)
        TFeatIndex(fn, false).SaveToFile(Spg(fn));
      else
        TDocIndex(fn, false).SaveToFile(Spg(fn));
    }
  });
}

}  // namespace idx
