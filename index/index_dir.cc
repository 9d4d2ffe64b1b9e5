#include "index/index_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/posting_heads.h"

namespace idx {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Entry names of a folder in listing order; "." and ".." only when asked.
std::vector<std::string> ListDir(const std::string& dir, bool with_dots) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!with_dots && (name == "." || name == "..")) continue;
    names.push_back(name);
  }
  ::closedir(d);
  return names;
}

// The numbers N of the files prefix + "idx_docs_ft_" + N + ext that exist in
// dir, ascending; N written without leading zeros, 0..FeatTypeMax.
std::vector<int> FeatTypeNumbers(const std::string& dir, std::string_view prefix,
                                 std::string_view ext) {
  std::vector<int> found;
  const std::string head = std::string(prefix) + "idx_docs_ft_";
  for (const std::string& name : ListDir(dir, false)) {
    if (name.size() <= head.size() + ext.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - ext.size());
    if (digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (digits.size() > 1 && digits[0] == '0') continue;
    const int n = std::stoi(digits);
    if (n <= FeatTypeMax) found.push_back(n);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string FtBackupName(int n) { return "idx_docs_ft_" + std::to_string(n) + ".bak"; }

const char* const kCoreFiles[] = {ResConfDataFile, DocFile1NameDatSrt, FeatIdSrtFile1Name,
                                  DocFeatFile2Name, DocSentFile2Name};

bool CoreFilesPresent(const std::string& dir) {
  for (const char* name : kCoreFiles)
    if (!Exists(core::JoinPath(dir, name))) return false;
  return true;
}

// The staged file is there, or the plain one is moved to the staged name.
bool CheckFileNew(const std::string& staged, const std::string& plain) {
  if (Exists(staged)) return true;
  if (Exists(plain)) return RenameFileN(plain, staged, 10);
  return false;
}

// The file is there, or its backup is moved back; the backup goes either way.
bool CheckFile(const std::string& dir, std::string_view name) {
  const std::string path = core::JoinPath(dir, name);
  const std::string bak = core::JoinPath(dir, BackupName(name));
  bool ok = Exists(path) || (Exists(bak) && RenameFileN(bak, path, 10));
  DeleteFileN(bak, 10);
  return ok;
}

// Renames of one swap, remembered so a failed swap can be undone.
class Promotions {
 public:
  // Renames from to to when from exists; a missing from is not attempted.
  void Promote(const std::string& from, const std::string& to) {
    if (!Exists(from)) return;
    const bool ok = RenameFileN(from, to, 10) && Exists(to);
    done_.push_back({from, to, ok});
    if (!ok) all_ok_ = false;
  }
  bool AllOk() const { return all_ok_; }
  // Puts every promoted file back under its staged name, last first.
  void Undo() {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it)
      if (it->ok) RenameFileN(it->to, it->from, 10);
  }

 private:
  struct Step {
    std::string from, to;
    bool ok;
  };
  std::vector<Step> done_;
  bool all_ok_ = true;
};

// Step 5 of the swap: staged names of res_dir become the plain ones.
// "idx_descr.txt" goes last: readers take a folder with a description for
// a complete index, so it must not appear before the files it describes.
void PromoteNewIndex(const std::string& res_dir, Promotions* p) {
  auto promote = [&](const char* name) {
    p->Promote(core::JoinPath(res_dir, StagedName(name)), core::JoinPath(res_dir, name));
  };
  for (const char* name : {DocFile1NameDatSrt, "idx_docs.spg", FeatIdSrtFile1Name, "idx_feats.spg",
                           DocFeatFile2Name, DocSentFile2Name, DocShift1NameDatSrt,
                           DocShiftFile1Name, DocIdAndLenNameStr, PostingHeadsFileName})
    promote(name);
  // Each of the pair on its own: a promotion killed between them is
  // finished by the rerun.
  promote(FeatIndexFileName);
  promote("idx_feat_srt.spg");
  for (int n : FeatTypeNumbers(res_dir, "~", ".dat")) promote(FeatTypeFileName(n).c_str());
}

void PromoteDescription(const std::string& res_dir, Promotions* p) {
  p->Promote(core::JoinPath(res_dir, StagedName(ResConfDataFile)),
             core::JoinPath(res_dir, ResConfDataFile));
}

void BackUp(const std::string& dir, std::string_view name) {
  RenameFileN(core::JoinPath(dir, name), core::JoinPath(dir, BackupName(name)), 10);
}

void Restore(const std::string& dir, std::string_view name) {
  RenameFileN(core::JoinPath(dir, BackupName(name)), core::JoinPath(dir, name), 10);
}

// Step 4 of the in-place swap: the old index of one folder back from its backups.
void RestoreOldIndex(const std::string& f) {
  for (const char* name :
       {DocFile1NameDatSrt, FeatIdSrtFile1Name, DocFeatFile2Name, DocSentFile2Name, ResConfDataFile,
        DocShift1NameDatSrt, DocShiftFile1Name, DocIdAndLenNameStr, PostingHeadsFileName})
    Restore(f, name);
  if (Exists(core::JoinPath(f, BackupName(FeatIndexFileName)))) {
    Restore(f, FeatIndexFileName);
    Restore(f, "idx_feat_srt.spg");
  }
  Restore(f, "idx_docs.spg");
  Restore(f, "idx_feats.spg");
  for (int n : FeatTypeNumbers(f, "", ".bak")) Restore(f, FeatTypeFileName(n));
}

void RestoreFeatureNames(const std::string& feat_sync_dir, bool use_class_freq_file) {
  if (use_class_freq_file && Exists(core::JoinPath(feat_sync_dir, BackupName(FeatFullFileName2)))) {
    Restore(feat_sync_dir, FeatFullFileName2);
    Restore(feat_sync_dir, "feat_idx_name.spg");
  }
}

void CheckNewIndex(const std::string& res_dir) {
  for (const char* name : kCoreFiles)
    if (!CheckFileNew(core::JoinPath(res_dir, StagedName(name)), core::JoinPath(res_dir, name)))
      throw core::Exception(MsgMergedIndexDamaged());
}

}  // namespace

std::string MsgMergedIndexDamaged() { return core::Cp("Слитый индекс поврежден!"); }
std::string MsgOldIndexDamaged() { return core::Cp("Старый индекс поврежден!"); }
std::string MsgCannotRemoveOldIndex() { return core::Cp("Невозможно удалить старый индекс!"); }
std::string MsgCannotRenameNewIndex() {
  return core::Cp("Невозможно переименовать новый индекс в основные файлы!");
}

std::string StagedName(std::string_view name) {
  std::string staged(1, '~');
  staged.append(name);
  return staged;
}

std::string BackupName(std::string_view name) {
  if (name.size() >= 4 && name.substr(name.size() - 4) == ".spg") return std::string(name) + ".bak";
  return core::ChangeFileExt(name, ".bak");
}

std::string FeatTypeFileName(int n) { return "idx_docs_ft_" + std::to_string(n) + ".dat"; }

void RenameDirFiles(const core::TStringList& folders, const std::string& res_dir,
                    const std::string& feat_sync_dir, bool use_class_freq_file) {
  // 1. The new index.
  CheckNewIndex(res_dir);

  // 2. The old indexes, mended from their backups where a file is missing.
  bool flag = true;
  for (int i = 0; i < folders.Count(); ++i) {
    const std::string& f = folders[i];
    if (flag) {
      for (const char* name :
           {DocFile1NameDatSrt, FeatIdSrtFile1Name, DocFeatFile2Name, DocSentFile2Name})
        if (!(flag = CheckFile(f, name))) break;
    }
    CheckFile(f, ResConfDataFile);
  }
  if (use_class_freq_file) CheckFile(feat_sync_dir, FeatFullFileName2);
  if (!flag) throw core::Exception(MsgOldIndexDamaged());

  // 3. Backups of the old indexes.
  flag = true;
  for (int i = 0; i < folders.Count(); ++i) {
    const std::string& f = folders[i];
    if (flag) {
      for (const char* name : {DocFile1NameDatSrt, FeatIdSrtFile1Name, DocFeatFile2Name,
                               DocSentFile2Name, ResConfDataFile})
        if (!(flag = RenameFileN(core::JoinPath(f, name), core::JoinPath(f, BackupName(name)), 10)))
          break;
    }
    // The shift tables are optional (a built index has none): their absence
    // must not stop the inputs from being retired.
    BackUp(f, DocShift1NameDatSrt);
    BackUp(f, DocShiftFile1Name);
    BackUp(f, DocIdAndLenNameStr);
    // Optional too; left behind, the old heads would only be found stale.
    BackUp(f, PostingHeadsFileName);
    if (Exists(core::JoinPath(f, FeatIndexFileName))) {
      BackUp(f, FeatIndexFileName);
      BackUp(f, "idx_feat_srt.spg");
    }
    BackUp(f, "idx_docs.spg");
    BackUp(f, "idx_feats.spg");
    for (int n : FeatTypeNumbers(f, "", ".dat")) BackUp(f, FeatTypeFileName(n));
  }
  if (use_class_freq_file && Exists(core::JoinPath(feat_sync_dir, StagedName(FeatFullFileName2)))) {
    BackUp(feat_sync_dir, FeatFullFileName2);
    BackUp(feat_sync_dir, "feat_idx_name.spg");
  }

  // 4. A backup chain that broke: everything back.
  if (!flag) {
    for (int i = 0; i < folders.Count(); ++i) RestoreOldIndex(folders[i]);
    RestoreFeatureNames(feat_sync_dir, use_class_freq_file);
    throw core::Exception(MsgCannotRemoveOldIndex());
  }

  // 5. The new index takes the plain names.
  Promotions promoted;
  PromoteNewIndex(res_dir, &promoted);
  if (use_class_freq_file && Exists(core::JoinPath(feat_sync_dir, StagedName(FeatFullFileName2)))) {
    promoted.Promote(core::JoinPath(feat_sync_dir, StagedName(FeatFullFileName2)),
                     core::JoinPath(feat_sync_dir, FeatFullFileName2));
    promoted.Promote(core::JoinPath(feat_sync_dir, "~feat_idx_name.spg"),
                     core::JoinPath(feat_sync_dir, "feat_idx_name.spg"));
  }
  PromoteDescription(res_dir, &promoted);

  // 6. Every promoted file must have arrived; otherwise the old index comes
  // back whole rather than leaving a mix of old and new files in service.
  if (!promoted.AllOk() || !CoreFilesPresent(res_dir)) {
    promoted.Undo();
    for (int i = 0; i < folders.Count(); ++i) RestoreOldIndex(folders[i]);
    RestoreFeatureNames(feat_sync_dir, use_class_freq_file);
    throw core::Exception(MsgCannotRenameNewIndex());
  }
  for (int i = 0; i < folders.Count(); ++i) {
    const std::string& f = folders[i];
    for (const char* name :
         {"idx_docs.bak", "idx_docs.spg.bak", "idx_feats.bak", "idx_feats.spg.bak",
          "idx_feat_docs.bak", "idx_docs_data.bak", "idx_descr.bak", "idx_shift_docs.bak",
          "idx_shift_info.bak", "idx_docs_ids_len.bak", "idx_feat_heads.bak"})
      DeleteFileN(core::JoinPath(f, name), 10);
    if (Exists(core::JoinPath(f, "idx_feat_srt.bak"))) {
      DeleteFileN(core::JoinPath(f, "idx_feat_srt.bak"), 10);
      DeleteFileN(core::JoinPath(f, "idx_feat_srt.spg.bak"), 10);
    }
    for (int n : FeatTypeNumbers(f, "", ".bak"))
      DeleteFileN(core::JoinPath(f, FtBackupName(n)), 10);
  }
  if (use_class_freq_file && Exists(core::JoinPath(feat_sync_dir, "feat_idx_name.bak"))) {
    DeleteFileN(core::JoinPath(feat_sync_dir, "feat_idx_name.bak"), 10);
    DeleteFileN(core::JoinPath(feat_sync_dir, "feat_idx_name.spg.bak"), 10);
  }
}

namespace {

// A pending marker for folder dir: the generation that makes it true and
// the pointer file ("index.txt" of the feature root) whose "LAST" switches
// to it, named from dir, so the marker holds wherever the root is mounted.
core::TStringList PendingMark(const std::string& dir, const std::string& stamp,
                              const std::string& guid, const std::string& ready_fn) {
  namespace fs = std::filesystem;
  const fs::path rel = fs::path(ready_fn).lexically_relative(fs::absolute(dir).lexically_normal());
  core::TStringList m;
  m.SetValue("DATETIME", stamp);
  m.SetValue("LAST", guid);
  m.SetValue(kPendingReadyKey, rel.empty() ? ready_fn : rel.string());
  return m;
}

// The pointer file a pending marker names, as a path.
std::string PendingReadyFile(const std::string& marker, const std::string& value) {
  if (value.empty() || value[0] == '/') return value;
  return core::JoinPath(std::filesystem::path(marker).parent_path().string(), value);
}

// Key of the new folder's pending marker: the feature folder the switch
// replaces, marked once the switch is made.
constexpr char kPendingOldFeatsKey[] = "OLD_FEATS";

// True when the pending marker's generation is the live one: the pointer
// file it names holds it as "LAST". An unreadable marker or pointer counts
// as not live, so a reader then keeps to the old index.
bool PendingLive(const std::string& marker) {
  core::TStringList m, ready;
  try {
    if (!Exists(marker)) return false;
    m.LoadFromFile(marker);
    const std::string guid = m.Values("LAST");
    const std::string ready_fn = PendingReadyFile(marker, m.Values(kPendingReadyKey));
    if (guid.empty() || ready_fn.empty() || !Exists(ready_fn)) return false;
    ready.LoadFromFile(ready_fn);
    return ready.Values("LAST") == guid;
  } catch (const std::exception&) {
    return false;
  }
}

// A folder retired by a committed swap: its marker, or its pending marker
// whose generation is live.
bool IsRetired(const std::string& dir) {
  return Exists(core::JoinPath(dir, IsOldDataFile)) ||
         PendingLive(core::JoinPath(dir, StagedName(IsOldDataFile)));
}

// Turns the pending markers of a live generation in one index folder into
// the final ones; the readers' view is the same before and after.
void FinishPendingMarks(const std::string& dir) {
  const std::string isnew = core::JoinPath(dir, IsNewDataFile);
  if (Exists(isnew) && PendingLive(isnew)) {
    core::TStringList m, ready;
    m.LoadFromFile(isnew);
    const std::string old_feats = m.Values(kPendingOldFeatsKey);
    if (!old_feats.empty() && IsDir(old_feats) &&
        !Exists(core::JoinPath(old_feats, IsOldDataFile))) {
      // A replaced feature folder holds a copy of the new "index.txt".
      ready.LoadFromFile(PendingReadyFile(isnew, m.Values(kPendingReadyKey)));
      core::WriteFileAtomic(core::JoinPath(old_feats, IsOldDataFile), ready.Text());
    }
    DeleteFileN(isnew, 10);
  }
  const std::string pending = core::JoinPath(dir, StagedName(IsOldDataFile));
  if (!Exists(pending)) return;
  const std::string old = core::JoinPath(dir, IsOldDataFile);
  if (!Exists(old)) {
    if (!PendingLive(pending)) return;
    core::TStringList m;
    m.LoadFromFile(pending);
    core::TStringList marks;
    marks.SetValue("DATETIME", m.Values("DATETIME"));
    marks.SetValue("LAST", m.Values("LAST"));
    core::WriteFileAtomic(old, marks.Text());
  }
  DeleteFileN(pending, 10);
}

}  // namespace

bool IsPublishedIndexDir(const std::string& dir) {
  if (!Exists(core::JoinPath(dir, ResConfDataFile))) return false;
  const std::string isnew = core::JoinPath(dir, IsNewDataFile);
  return !Exists(isnew) || PendingLive(isnew);
}

void FinishCommittedSwaps(const std::string& main_index_dir) {
  for (const std::string& name : ListDir(main_index_dir, false)) {
    const std::string level = core::JoinPath(main_index_dir, name);
    if (!IsDir(level)) continue;
    for (const std::string& sub : ListDir(level, false)) {
      const std::string dir = core::JoinPath(level, sub);
      if (IsDir(dir)) FinishPendingMarks(dir);
    }
  }
}

void RenameDirFilesNew(const core::TStringList& folders, const std::string& res_dir,
                       const std::string& main_index_dir, const std::string& feat_sync_dir,
                       const std::string& feat_guid, bool use_class_freq_file) {
  const std::string feat_root = feat_sync_dir.empty() ? main_index_dir : feat_sync_dir;
  const std::string feat_dirs =
      feat_sync_dir.empty() ? core::JoinPath(main_index_dir, FeatsSubDir) : feat_sync_dir;
  const std::string ready_fn = std::filesystem::absolute(core::JoinPath(feat_root, ReadyDataFile))
                                   .lexically_normal()
                                   .string();
  // The one switch readers see is the rename of "index.txt" with the new
  // "LAST": until then the new folder is hidden by its "idx_isnew.txt" and
  // the replaced folders keep serving with only a pending "~idx_isold.txt",
  // from then on both markers count, so the dictionary and the postings
  // change together. A swap killed after its switch is finished first, so
  // "LAST" never moves on while a marker still waits for it.
  FinishCommittedSwaps(main_index_dir);
  // Markers an interrupted swap left half-written (the folders change only
  // under the caller's "exclusive.tmp").
  core::RemoveLeftTempFiles(res_dir);
  for (int i = 0; i < folders.Count(); ++i) core::RemoveLeftTempFiles(folders[i]);
  core::RemoveLeftTempFiles(feat_root);
  const std::string stamp = NowStamp();
  core::TStringList ready;
  const bool had_ready = Exists(ready_fn);
  if (had_ready) {
    try {
      ready.LoadFromFile(ready_fn);
    } catch (const core::Exception&) {
      ready.Clear();
    }
  }
  const std::string old = ready.Values("LAST");
  const std::string old_feats_dir = old.empty() ? "" : core::JoinPath(feat_dirs, old);
  core::TStringList pending_new = PendingMark(res_dir, stamp, feat_guid, ready_fn);
  if (old != feat_guid && !old_feats_dir.empty())
    pending_new.SetValue(kPendingOldFeatsKey,
                         std::filesystem::absolute(old_feats_dir).lexically_normal().string());
  // A folder an earlier attempt already put into service stays as it is.
  const bool published = Exists(core::JoinPath(res_dir, ResConfDataFile)) &&
                         !Exists(core::JoinPath(res_dir, IsNewDataFile));
  if (!published) {
    CheckNewIndex(res_dir);
    if (use_class_freq_file) CheckFile(feat_sync_dir, FeatFullFileName2);
    // Before its description appears under its own name.
    core::WriteFileAtomic(core::JoinPath(res_dir, IsNewDataFile), pending_new.Text());
    Promotions promoted;
    PromoteNewIndex(res_dir, &promoted);
    PromoteDescription(res_dir, &promoted);
    if (!promoted.AllOk() || !CoreFilesPresent(res_dir)) {
      promoted.Undo();
      DeleteFileN(core::JoinPath(res_dir, IsNewDataFile), 10);
      throw core::Exception(MsgCannotRenameNewIndex());
    }
  } else if (!CoreFilesPresent(res_dir)) {
    throw core::Exception(MsgMergedIndexDamaged());
  }

  core::TStringList marks;
  marks.SetValue("DATETIME", stamp);
  marks.SetValue("LAST", feat_guid);
  std::vector<std::string> retiring;
  for (int i = 0; i < folders.Count(); ++i) {
    if (Exists(core::JoinPath(folders[i], IsOldDataFile))) continue;
    core::WriteFileAtomic(core::JoinPath(folders[i], StagedName(IsOldDataFile)),
                          PendingMark(folders[i], stamp, feat_guid, ready_fn).Text());
    retiring.push_back(folders[i]);
  }
  SetFolderChmod(res_dir);

  // A separate feature root is opened up only once it is in use.
  if (feat_sync_dir.empty() || had_ready) SetFolderChmod(core::JoinPath(feat_dirs, feat_guid));
  ready.SetValue("LAST", feat_guid);
  ready.SetValue("DATETIME", stamp);
  core::WriteFileAtomic(ready_fn, ready.Text());

  // Past the switch: the final markers, each a change readers do not see;
  // the new folder's marker goes last, as it names the replaced dictionary.
  for (const std::string& f : retiring) FinishPendingMarks(f);
  if (!old.empty() && old != feat_guid && IsDir(old_feats_dir))
    core::WriteFileAtomic(core::JoinPath(old_feats_dir, IsOldDataFile), ready.Text());
  FinishPendingMarks(res_dir);

  if (!old.empty()) {
    CheckAndDeleteIndexFeatDirAll(feat_dirs);
    for (int i = 0; i < folders.Count(); ++i) CheckAndDeleteIndexDir(folders[i]);
  }
}

std::string GetIndexActualDir(const std::string& index_dir, bool with_check_del_old,
                              bool use_hist) {
  std::string result;
  std::vector<std::string> old_dirs;
  for (const std::string& name : ListDir(index_dir, true)) {
    const std::string dir = core::JoinPath(index_dir, name);
    if (!IsDir(dir)) continue;
    const bool has_descr = Exists(core::JoinPath(dir, ResConfDataFile));
    const bool is_old = Exists(core::JoinPath(dir, IsOldDataFile));
    // A swap's markers count only once its "index.txt" switch is made.
    if (!has_descr || is_old || IsRetired(dir) || !IsPublishedIndexDir(dir) ||
        (!use_hist && Exists(core::JoinPath(dir, IsHistDataFile)))) {
      if (with_check_del_old && has_descr && is_old) old_dirs.push_back(dir);
      continue;
    }
    if (Exists(core::JoinPath(dir, UnionIndexTmpFile))) {
      if (result.empty()) result = name;
      continue;
    }
    result = name;
    if (!with_check_del_old) break;
  }
  for (const std::string& dir : old_dirs) CheckAndDeleteIndexDir(dir);
  return result;
}

namespace {

// Deletes the in-use markers nobody holds; true when none is held.
bool NoMarkerHeld(const std::string& dir) {
  core::TStringList markers;
  FindAllDirMaskFiles(dir, "*.kex.tmp", &markers);
  int held = 0;
  for (int i = markers.Count() - 1; i >= 0; --i) {
    if (CheckFileExclusiveUse(markers[i])) {
      ++held;
    } else {
      ::unlink(markers[i].c_str());
    }
  }
  return held == 0;
}

}  // namespace

void CheckAndDeleteIndexDir(const std::string& index_dir) {
  try {
    if (!NoMarkerHeld(index_dir) || !Exists(core::JoinPath(index_dir, IsOldDataFile))) return;
    for (const char* name :
         {DocFile1NameDatSrt, "idx_docs.spg", "idx_feats.spg", FeatIdSrtFile1Name, DocFeatFile2Name,
          DocSentFile2Name, ResConfDataFile, DocShift1NameDatSrt, DocShiftFile1Name,
          DocIdAndLenNameStr, PostingHeadsFileName})
      DeleteFileN(core::JoinPath(index_dir, name), 10);
    if (Exists(core::JoinPath(index_dir, FeatIndexFileName))) {
      DeleteFileN(core::JoinPath(index_dir, FeatIndexFileName), 10);
      DeleteFileN(core::JoinPath(index_dir, "idx_feat_srt.spg"), 10);
    }
    DeleteFileN(core::JoinPath(index_dir, IsOldDataFile), 10);
    DeleteFileN(core::JoinPath(index_dir, StagedName(IsOldDataFile)), 10);
    DeleteFileN(core::JoinPath(index_dir, IsNewDataFile), 10);
    core::TStringList ft;
    FindAllDirMaskFiles(index_dir, "idx_docs_ft_*.dat", &ft);
    // And what a writer of the heads killed halfway left under its
    // temporary name.
    FindAllDirMaskFiles(index_dir, "." + std::string(PostingHeadsFileName) + ".tmp*", &ft);
    for (int i = ft.Count() - 1; i >= 0; --i) DeleteFileN(ft[i], 10);
    core::RemoveLeftTempFiles(index_dir);
    ::rmdir(index_dir.c_str());
  } catch (...) {
    // Cleanup is retried by the next caller; a failure here changes nothing.
  }
}

void CheckAndDeleteIndexFeatDir(const std::string& index_dir) {
  try {
    if (!NoMarkerHeld(index_dir) || !Exists(core::JoinPath(index_dir, IsOldDataFile))) return;
    for (const char* name :
         {FeatFullFileName2, AllFeatTypesFileName, "feat_idx_name.spg", IsOldDataFile})
      DeleteFileN(core::JoinPath(index_dir, name), 10);
    core::RemoveLeftTempFiles(index_dir);
    ::rmdir(index_dir.c_str());
  } catch (...) {
  }
}

void CheckAndDeleteIndexFeatDirAll(const std::string& feat_main_dir) {
  std::vector<std::string> marked;
  for (const std::string& name : ListDir(feat_main_dir, false)) {
    const std::string dir = core::JoinPath(feat_main_dir, name);
    if (IsDir(dir) && Exists(core::JoinPath(dir, IsOldDataFile))) marked.push_back(dir);
  }
  for (const std::string& dir : marked) CheckAndDeleteIndexFeatDir(dir);
}

int MoveAllFiles(const std::string& src_dir, const std::string& res_dir) {
  auto move = [&](const std::string& name) {
    RenameFileN(core::JoinPath(src_dir, name), core::JoinPath(res_dir, StagedName(name)), 10);
  };
  for (const char* name : {DocFile1NameDatSrt, FeatIdSrtFile1Name, DocFeatFile2Name,
                           DocSentFile2Name, ResConfDataFile, DocIdAndLenNameStr})
    move(name);
  if (Exists(core::JoinPath(src_dir, PostingHeadsFileName))) move(PostingHeadsFileName);
  if (Exists(core::JoinPath(src_dir, FeatIndexFileName))) {
    move(FeatIndexFileName);
    move("idx_feat_srt.spg");
  }
  for (int n : FeatTypeNumbers(src_dir, "", ".dat")) move(FeatTypeFileName(n));
  return 0;
}

std::unique_ptr<core::TFileStream> CreateWaitingFile(const std::string& fn, int timeout_ms) {
  for (;;) {
    // The open itself must work; only a lock held elsewhere is waited out.
    const int probe = ::open(fn.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (probe < 0)
      throw core::FileError("Unable to create file \"" + fn + "\" - " + std::strerror(errno));
    ::close(probe);
    // Opened without truncation: the file is emptied only through the
    // locked descriptor, once it is known to be the plain file at fn.
    std::unique_ptr<core::TFileStream> s;
    try {
      s = std::make_unique<core::TFileStream>(fn, core::fmOpenReadWrite | core::fmShareExclusive);
    } catch (const core::FileError&) {
      SleepMs(timeout_ms);
      continue;
    }
    struct stat by_name, by_fd;
    if (::lstat(fn.c_str(), &by_name) != 0 || ::fstat(s->Handle(), &by_fd) != 0 ||
        by_name.st_dev != by_fd.st_dev || by_name.st_ino != by_fd.st_ino) {
      if (S_ISLNK(by_name.st_mode))
        throw core::FileError("Unable to create file \"" + fn + "\" - a link stands in its place");
      continue;  // replaced meanwhile: the new file is taken next time
    }
    if (::ftruncate(s->Handle(), 0) != 0)
      throw core::FileError("Unable to create file \"" + fn + "\" - " + std::strerror(errno));
    return s;
  }
}

bool CheckFileExclusiveUse(const std::string& fn) {
  // The probe's lock is released as soon as it is taken.
  return !core::TFileLock::TryLock(fn, core::TFileLock::Mode::kExclusive,
                                   core::TFileLock::Open::kExisting)
              .has_value();
}

bool DeleteFileN(const std::string& fn, int try_cnt) {
  if (Exists(fn)) core::FsChangePoint();
  bool r = ::unlink(fn.c_str()) == 0;
  for (int tries = 0; Exists(fn) && tries < try_cnt; ++tries) {
    SleepMs(1000);
    r = ::unlink(fn.c_str()) == 0;
  }
  return r;
}

bool RenameFileN(const std::string& fn, const std::string& new_fn, int /*try_cnt*/) {
  // The swap takes the first result as final, so there is no retry.
  core::FsChangePoint();
  return ::rename(fn.c_str(), new_fn.c_str()) == 0;
}

void FindAllDirMaskFiles(const std::string& dir, const std::string& mask, core::TStringList* sl) {
  for (const std::string& name : ListDir(dir, false))
    if (::fnmatch(mask.c_str(), name.c_str(), 0) == 0) sl->Add(core::JoinPath(dir, name));
}

int CopyAllFiles(const std::string& src_dir, const std::string& dst_dir,
                 const std::string& minus_file_mask) {
  const std::vector<std::string> names = ListDir(src_dir, false);
  int count = 0;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string path = core::JoinPath(src_dir, *it);
    if (!Exists(path)) continue;
    if (!minus_file_mask.empty() &&
        ::fnmatch(minus_file_mask.c_str(), path.c_str(), FNM_CASEFOLD) == 0)
      continue;
    ++count;
    std::error_code ec;
    std::filesystem::copy_file(path, core::JoinPath(dst_dir, *it),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  return count;
}

int DeleteAllFiles(const std::string& dir) {
  const std::vector<std::string> names = ListDir(dir, false);
  int count = 0;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string path = core::JoinPath(dir, *it);
    if (!Exists(path)) continue;
    ++count;
    ::unlink(path.c_str());
  }
  return count;
}

bool SetFolderChmod(const std::string& dir, const TFolderModes& modes) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ::chmod(dir.c_str(), modes.folders);
  for (const std::string& name : ListDir(dir, false)) {
    const std::string path = core::JoinPath(dir, name);
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? modes.folders : modes.files);
  }
  return true;
}

int64_t GetFNSize(const std::string& fn) { return core::FileSizeOf(fn); }

int64_t GetFileDirSize(const std::string& dir) {
  int64_t total = 0;
  for (const std::string& name : ListDir(dir, false)) {
    const std::string path = core::JoinPath(dir, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      total += GetFileDirSize(path);
    } else {
      const int64_t size = GetFNSize(path);
      if (size > 0) total += size;
    }
  }
  return total;
}

std::string GetFileText(const std::string& fn) {
  try {
    core::TFileStream f(fn, core::fmOpenRead | core::fmShareDenyWrite);
    std::string s(static_cast<size_t>(f.Size()), '\0');
    f.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
    return s;
  } catch (...) {
    return std::string();
  }
}

void SaveString2File(std::string_view str, const std::string& fn) {
  const int fd = ::open(fn.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) return;
  size_t done = 0;
  while (done < str.size()) {
    const ssize_t n = ::write(fd, str.data() + done, str.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void ReplaceFileSafely(const std::string& fn, std::string_view content,
                       const std::string& rename_error) {
  const std::filesystem::path p(fn);
  const std::string dir = p.parent_path().string();
  const std::string name = p.filename().string();
  const std::string tmp = core::JoinPath(dir.empty() ? "." : dir, StagedName(name));
  const std::string bak = core::JoinPath(dir.empty() ? "." : dir, BackupName(name));
  core::WriteFileSynced(tmp, content);
  const bool had_old = Exists(fn);
  if (had_old && ::rename(fn.c_str(), bak.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    if (!rename_error.empty()) throw core::FileError(rename_error);
    throw core::FileError("Unable to rename \"" + fn + "\" to \"" + bak + "\" - " +
                          std::strerror(err));
  }
  if (::rename(tmp.c_str(), fn.c_str()) != 0) {
    const int err = errno;
    if (had_old) ::rename(bak.c_str(), fn.c_str());
    ::unlink(tmp.c_str());
    if (!rename_error.empty()) throw core::FileError(rename_error);
    throw core::FileError("Unable to rename \"" + tmp + "\" to \"" + fn + "\" - " +
                          std::strerror(err));
  }
  if (had_old) DeleteFileN(bak, 10);
}

std::string DirWOSladje(std::string_view str) {
  size_t end = str.size();
  while (end > 0 && (str[end - 1] == '/' || str[end - 1] == '\\')) --end;
  return std::string(str.substr(0, end));
}

std::string ExtractParentDir(std::string_view dir) {
  size_t end = dir.size();
  while (end > 0 && dir[end - 1] == '/') --end;
  const std::string_view trimmed = dir.substr(0, end);
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::string();
  return std::string(trimmed.substr(0, slash));
}

std::string GetGUID() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw core::Exception(std::string("No random source for a GUID - ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char out[40];
  std::snprintf(out, sizeof out,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return out;
}

std::string NowStamp() { return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", core::Now()); }

}  // namespace idx
