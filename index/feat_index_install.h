// Installing a feature-name dictionary for the search service: the index
// builder's synchronised names file (with its directory and the feature-type
// table) is copied into the dictionary folder under the names the service
// opens, all under the synchronisation lock "feat_sync.tmp".
//
// Stateless; processes coordinate through the lock file. A copy that fails
// raises core::FileError: a dictionary folder is never left with a missing
// or partial names file that the service would take as current.
#pragma once

#include <string>

namespace idx {

// The lock file of the feature-synchronisation folder.
inline constexpr char kFeatSyncLockFile[] = "feat_sync.tmp";

// Copies feat_srt_name.dat, feat_types.dat and feat_srt_name.spg of
// feat_sync_dir into feat_dir as feat_idx_name.dat, feat_types.dat and
// feat_idx_name.spg (building the directory when the synchronisation folder
// has none). main_dir and dir_with_new_index are not used.
void CreateFeatIndexFileNew(const std::string& main_dir, const std::string& feat_sync_dir,
                            const std::string& feat_dir, const std::string& dir_with_new_index);

// The older install: ~feat_idx_name.dat and ~feat_idx_name.spg in main_dir,
// then the page directories of the new index in dir_with_new_index.
void CreateFeatIndexFile(const std::string& index_dirs, const std::string& main_dir,
                         const std::string& no_use_folders, const std::string& dir_with_new_index);

}  // namespace idx
