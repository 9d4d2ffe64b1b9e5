// The commit of a union: the staged "~" files of the result folder take the
// plain names under the lock that servers and the builder take on the index
// root, so a server never opens a mix of old and new files.
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "builder/union_idx.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/index_dir.h"
#include "index/posting_heads.h"

namespace builder {
namespace {

constexpr char kDelDocsFile[] = "idx_docs_del.dat";
constexpr char kRetiredSuffix[] = ".retired";

// Index files a reader of the result folder would take for part of the
// index although the union did not write them.
bool IsStaleCandidate(const std::string& name) {
  static const char* const kFixed[] = {
      "idx_feat_srt.dat", "idx_feat_srt.spg", "idx_shift_docs.dat",     "idx_shift_info.dat",
      "idx_docs_str.dat", kDelDocsFile,       idx::PostingHeadsFileName};
  for (const char* f : kFixed)
    if (name == f) return true;
  if (name.rfind("idx_docs_ft_", 0) == 0 && name.size() > 4 &&
      name.compare(name.size() - 4, 4, ".dat") == 0)
    return true;
  return name.rfind("idx_docs_del_feats_freq", 0) == 0;
}

}  // namespace

void TUnionIdx::RenameDirFiles() {
  core::TStringList folders;
  if (DeleteOldIndexAfterUnion)
    for (const std::string& f : FFolders) folders.Add(f);
  const std::string main_dir = idx::ExtractParentDir(FResFolder);
  const std::string feat_sync = FeatSyncPath.empty() ? main_dir : FeatSyncPath;
  const std::string lock_fn = core::JoinPath(main_dir, idx::RenameIdxFile);
  std::unique_ptr<core::TFileStream> lock = idx::CreateWaitingFile(lock_fn, idx::kExclusiveWaitMs);

  // Deletions the servers recorded in the inputs since the union read their
  // lists: documents the result took from those inputs stay deleted.
  std::vector<idx::TDocId> carried;
  for (size_t i = 0; i < FFolders.size(); ++i) {
    const std::string fn = core::JoinPath(FFolders[i], kDelDocsFile);
    if (!core::FileExists(fn)) continue;
    core::TDocIdList l;
    l.LoadFromFile(fn);
    for (int32_t k = 0; k < l.Count(); ++k) {
      const idx::TDocId id = l[k];
      if (std::binary_search(FDelDoc[i].begin(), FDelDoc[i].end(), id)) continue;
      auto it = std::lower_bound(
          NewDocs.begin(), NewDocs.end(), id,
          [](const std::pair<idx::TDocId, int32_t>& a, idx::TDocId v) { return a.first < v; });
      if (it != NewDocs.end() && it->first == id && it->second == static_cast<int32_t>(i))
        carried.push_back(id);
    }
  }

  // Files of an older index in the result folder that the union did not
  // write go with the swap: moved aside now, deleted once it succeeded.
  std::vector<std::string> retired;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(FResFolder, ec)) {
    const std::string name = e.path().filename().string();
    if (!IsStaleCandidate(name)) continue;
    if (core::FileExists(core::JoinPath(FResFolder, idx::StagedName(name)))) continue;
    const std::string from = core::JoinPath(FResFolder, name);
    if (::rename(from.c_str(), (from + kRetiredSuffix).c_str()) != 0) {
      for (const std::string& r : retired) ::rename((r + kRetiredSuffix).c_str(), r.c_str());
      throw core::FileError("Union: cannot retire \"" + from + "\"");
    }
    retired.push_back(from);
  }
  try {
    idx::RenameDirFiles(folders, FResFolder, feat_sync, UnionTermClassFileCreate);
  } catch (...) {
    for (const std::string& r : retired) ::rename((r + kRetiredSuffix).c_str(), r.c_str());
    throw;
  }
  for (const std::string& r : retired) ::unlink((r + kRetiredSuffix).c_str());
  if (!carried.empty()) {
    std::sort(carried.begin(), carried.end());
    core::TDocIdList l;
    for (idx::TDocId id : carried) l.Add(id);
    core::WriteFileAtomic(core::JoinPath(FResFolder, kDelDocsFile), l.GetTextStr());
  }
  ::unlink(lock_fn.c_str());
}

}  // namespace builder
