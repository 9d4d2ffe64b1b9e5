// Management of index folders below an index root: putting a new index into
// service (the swap, in place with backups or by marking the replaced
// folders), finding the folder of the current index, removing replaced
// folders once no running server holds an in-use marker in them, the
// exclusive-use lock files, and the small file and folder routines the
// index files, the builder and the search service share.
//
// The routines keep no state; processes coordinate only through files:
// marker files, lock files held with flock (LOCK_EX) for as long as they are
// open, and the in-use markers "*.kex.tmp" of running servers. Paths are
// joined with "/" without normalisation; folder arguments come without a
// trailing separator. Thread-safe (no shared data).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace core {
class TFileStream;
class TStringList;
}  // namespace core

namespace idx {

// File names of an index folder and its root.
inline constexpr const char* ResConfDataFile = "idx_descr.txt";
inline constexpr const char* ReadyDataFile = "index.txt";
inline constexpr const char* RenameIdxFile = "exclusive.tmp";
inline constexpr const char* IsOldDataFile = "idx_isold.txt";
inline constexpr const char* IsHistDataFile = "idx_ishist.txt";
// The marker of a new index folder whose swap has not switched "index.txt"
// yet; its "LAST" names the generation that puts it into service. A replaced
// folder waits likewise under "~idx_isold.txt" (the staged marker).
inline constexpr const char* IsNewDataFile = "idx_isnew.txt";
// Key of a pending marker: the "index.txt" whose "LAST" it waits for.
inline constexpr const char* kPendingReadyKey = "READY_FILE";
inline constexpr const char* UnionIndexTmpFile = "union.tmp";
inline constexpr const char* UnionManIndexTmpFile = "union_m.tmp";
inline constexpr const char* LogFileName = "index_log.log";
inline constexpr const char* DocFile1NameDatSrt = "idx_docs.dat";
inline constexpr const char* FeatIdSrtFile1Name = "idx_feats.dat";
inline constexpr const char* DocFeatFile2Name = "idx_feat_docs.dat";
inline constexpr const char* DocSentFile2Name = "idx_docs_data.dat";
inline constexpr const char* DocShift1NameDatSrt = "idx_shift_docs.dat";
inline constexpr const char* DocShiftFile1Name = "idx_shift_info.dat";
inline constexpr const char* DocIdAndLenNameStr = "idx_docs_ids_len.dat";
inline constexpr const char* FeatIndexFileName = "idx_feat_srt.dat";
inline constexpr const char* DocFeatTypeNameStr = "idx_docs_ft.dat";
inline constexpr const char* FeatFullFileName2 = "feat_idx_name.dat";
inline constexpr const char* AllFeatTypesFileName = "feat_types.dat";
inline constexpr int FeatTypeMax = 32000;
// Sub-folder of the index root holding the feature generations when no
// separate feature root is configured.
inline constexpr const char* FeatsSubDir = "FEATS";
// Pause between attempts on a folder's "exclusive.tmp".
inline constexpr int kExclusiveWaitMs = 10000;

// Messages of the swap (Windows-1251, as the system stores them).
std::string MsgMergedIndexDamaged();    // the merged index is damaged
std::string MsgOldIndexDamaged();       // the old index is damaged
std::string MsgCannotRemoveOldIndex();  // the old index cannot be removed
std::string MsgCannotRenameNewIndex();  // the new index cannot take the main names

// "~" + name: the staged name of an index file during a swap.
std::string StagedName(std::string_view name);
// The backup name: extension replaced by ".bak"; a page directory ".spg"
// keeps it (idx_docs.spg.bak).
std::string BackupName(std::string_view name);
// idx_docs_ft_N.dat, N = 0..FeatTypeMax.
std::string FeatTypeFileName(int n);

// In-place swap with backups. folders: index folders being replaced (res_dir
// may be one of them); res_dir holds the new index under staged names.
// Every file it promotes is verified; on any failure the old index is
// restored from its backups, the new one put back under staged names, and
// an exception with one of the four messages is raised.
void RenameDirFiles(const core::TStringList& folders, const std::string& res_dir,
                    const std::string& feat_sync_dir, bool use_class_freq_file);

// Swap by marking: res_dir (not in folders) takes over, the replaced folders
// get "idx_isold.txt", "index.txt" of the feature root names feat_guid, and
// folders no server uses any more are removed. Atomic for readers: the
// rename of "index.txt" switches the dictionary, the new folder and the
// replaced ones at once (pending markers before it, final ones after it);
// killed anywhere, readers see the whole old or the whole new index, and a
// rerun (or the next swap below main_index_dir) finishes the markers.
void RenameDirFilesNew(const core::TStringList& folders, const std::string& res_dir,
                       const std::string& main_index_dir, const std::string& feat_sync_dir,
                       const std::string& feat_guid, bool use_class_freq_file);

// A swap killed after its "index.txt" switch left pending markers: every
// index folder two levels below main_index_dir gets its final ones.
void FinishCommittedSwaps(const std::string& main_index_dir);
// dir holds a description and no pending "idx_isnew.txt" of a generation
// that is not live yet.
bool IsPublishedIndexDir(const std::string& dir);

// Name of the sub-folder of index_dir holding the current index; empty when
// none. with_check_del_old also removes replaced folders no server uses.
std::string GetIndexActualDir(const std::string& index_dir, bool with_check_del_old, bool use_hist);

void CheckAndDeleteIndexDir(const std::string& index_dir);
void CheckAndDeleteIndexFeatDirAll(const std::string& feat_main_dir);
void CheckAndDeleteIndexFeatDir(const std::string& index_dir);
// Moves the swap set of src_dir into res_dir under staged names; returns 0.
int MoveAllFiles(const std::string& src_dir, const std::string& res_dir);

// Opens fn for writing with exclusive use, creating it when missing, and
// empties it once the lock is held; while another process holds it, waits
// timeout_ms between attempts, without limit. A file that cannot be created
// at all (missing folder, no permission) raises core::FileError at once.
std::unique_ptr<core::TFileStream> CreateWaitingFile(const std::string& fn, int timeout_ms);
// True when fn cannot be opened with exclusive use (held elsewhere, or not
// openable); false when it can (the probe is closed at once).
bool CheckFileExclusiveUse(const std::string& fn);
// Deletes fn, retrying each second while it still exists; a missing file
// gives false at once.
bool DeleteFileN(const std::string& fn, int try_cnt);
// Renames fn to new_fn, replacing it; true on success (one attempt).
bool RenameFileN(const std::string& fn, const std::string& new_fn, int try_cnt);
// Appends dir + "/" + name for every entry matching mask ("*", "?", case
// significant), "." and ".." never.
void FindAllDirMaskFiles(const std::string& dir, const std::string& mask, core::TStringList* sl);
int CopyAllFiles(const std::string& src_dir, const std::string& dst_dir,
                 const std::string& minus_file_mask);
int DeleteAllFiles(const std::string& dir);

// Permissions SetFolderChmod gives: group-shared by default, never
// world-writable unless a setting asks for it.
struct TFolderModes {
  mode_t folders = 0775;
  mode_t files = 0664;
};
// Sets the modes on dir and on every entry directly inside it (symbolic
// links are left alone); failures are ignored; always true.
bool SetFolderChmod(const std::string& dir, const TFolderModes& modes = TFolderModes());

int64_t GetFNSize(const std::string& fn);
int64_t GetFileDirSize(const std::string& dir);
// The whole file; empty when missing, unreadable or held with exclusive use.
std::string GetFileText(const std::string& fn);
// Writes str as the whole content of fn; errors are ignored.
void SaveString2File(std::string_view str, const std::string& fn);
// Replaces fn safely: the content goes to "~" + name, the old file to its
// ".bak" name, the new one into place, then the ".bak" file is deleted.
// Raises core::FileError and leaves the old file in place on failure; a
// failed rename raises rename_error instead of the system's reason when the
// caller gives one (callers whose peers expect a fixed message).
void ReplaceFileSafely(const std::string& fn, std::string_view content,
                       const std::string& rename_error = {});

std::string DirWOSladje(std::string_view str);
std::string ExtractParentDir(std::string_view dir);
// A new random GUID from the system's random source:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GetGUID();
// Local time as "yyyy-mm-dd hh:nn:ss.zzz".
std::string NowStamp();

}  // namespace idx
