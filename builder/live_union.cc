// The merge of an iteration's new index into the live index below OUT: the
// choice of the level (or manual slot, or addition folder) by the level
// rules, the union, the block split, the commit under "exclusive.tmp" and
// the reload requests to the running search servers.
//
// Crash safety: the work folder is never emptied before the commit (the new
// index reaches its result folder by links, not by moves), so a Union step
// killed anywhere is simply repeated; what a finished Union step chose is
// read back from the step log, and the manual-slot switch is recorded there
// before "index.txt" changes, so a resume never switches twice.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "builder/crash_point.h"
#include "builder/manager.h"
#include "builder/settings.h"
#include "builder/step_log.h"
#include "builder/union_idx.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/control/server_control.h"
#include "index/doc_index.h"
#include "index/doc_reader.h"
#include "index/feat_index_install.h"
#include "index/index_dir.h"
#include "index/posting_heads.h"

namespace builder {
namespace {

constexpr char kPostingsFile[] = "idx_feat_docs.dat";
constexpr char kDocsStrFile[] = "idx_docs_str.dat";
constexpr char kDeleteDocsFile[] = "delete_docs.txt";
// Both deletion lists in one, when a run has both.
constexpr char kBothDelListsFile[] = "union_del_docs.txt";
constexpr char kFolderRes[] = "UNION_FOLDER_RES=";
constexpr char kFolder[] = "UNION_FOLDER=";
// "<slot>," + the manual input folder: what the manual-slot phase chose.
constexpr char kManualRecord[] = "UNION_MANUAL=";
// The GUID of an attempt, written before it creates folders named by it, so
// that a rerun removes what an interrupted attempt left half-written.
constexpr char kTryRecord[] = "UNION_TRY=";

bool IsGuid(const std::string& s) {
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const char c = s[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string TimeStamp() { return "<" + core::FormatDateTime("hh:nn:ss.zzz", core::Now()) + "> "; }

std::string Normal(const std::string& path) {
  std::error_code ec;
  std::string s = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec).string();
  if (ec) s = std::filesystem::absolute(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Creates the folder (and missing parents) group-shared, never open to all.
void MakeDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path p(dir);
  std::vector<std::filesystem::path> missing;
  for (; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0775) != 0 && errno != EEXIST)
      throw core::FileError("Cannot create folder \"" + it->string() + "\": " + strerror(errno));
    ::chmod(it->c_str(), 0775);
  }
  if (!IsDir(dir)) throw core::FileError("Cannot create folder \"" + dir + "\"");
}

// A lock file of the main folder, held from construction to destruction;
// deleted while still held, so nobody else's lock is ever removed.
class TMainLock {
 public:
  TMainLock(const std::string& fn, int32_t wait_ms)
      : fn_(fn), stream_(idx::CreateWaitingFile(fn, wait_ms)) {
    ::chmod(fn.c_str(), 0664);
  }
  ~TMainLock() { Release(); }
  TMainLock(const TMainLock&) = delete;
  TMainLock& operator=(const TMainLock&) = delete;
  void Release() {
    if (!stream_) return;
    ::unlink(fn_.c_str());
    stream_.reset();
  }

 private:
  std::string fn_;
  std::unique_ptr<core::TFileStream> stream_;
};

bool HasPostings(const std::string& dir) {
  return !dir.empty() && IsFile(core::JoinPath(dir, kPostingsFile));
}

// The current index of a level or addition folder (old ones no server uses
// removed on the way) when it has postings; '' otherwise or on any error.
std::string CurrentIndex(const std::string& dir) {
  try {
    if (!IsDir(dir)) return "";
    const std::string name = idx::GetIndexActualDir(dir, true, false);
    const std::string path = name.empty() ? "" : core::JoinPath(dir, name);
    return HasPostings(path) ? path : "";
  } catch (const std::exception&) {
    return "";
  }
}

// The document ids of an index folder, ascending (its document pages hold
// them in that order).
std::vector<idx::TDocId> IndexDocIds(const std::string& dir) {
  std::string str = core::JoinPath(dir, "idx_docs_str.dat");
  if (!IsFile(str)) str = core::JoinPath(dir, idx::DocSentFile2Name);
  idx::TDocReader r(core::JoinPath(dir, idx::DocFile1NameDatSrt), str, false);
  std::vector<idx::TDocId> ids;
  for (r.First(); !r.Eof(); r.Next()) ids.push_back(r.Current().DocId);
  return ids;
}

// How many ids the two ascending lists share, and the first of them.
size_t SharedIds(const std::vector<idx::TDocId>& a, const std::vector<idx::TDocId>& b,
                 idx::TDocId* first) {
  if (a.empty() || b.empty() || a.back() < b.front() || b.back() < a.front()) return 0;
  size_t n = 0;
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      if (n++ == 0) *first = a[i];
      ++i;
      ++j;
    }
  }
  return n;
}

// Every live index below out that the servers search: the current index of
// each level, manual slot and addition folder, and every block folder.
std::vector<std::string> LiveIndexes(const std::string& out) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(out, ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_directory(ec) || name.rfind("Idx_", 0) != 0) continue;
    if (name.rfind("Idx__", 0) == 0) {
      for (const auto& b : std::filesystem::directory_iterator(e.path(), ec))
        if (HasPostings(b.path().string())) found.push_back(b.path().string());
      continue;
    }
    try {
      const std::string cur = idx::GetIndexActualDir(e.path().string(), false, false);
      const std::string path = cur.empty() ? "" : core::JoinPath(e.path().string(), cur);
      if (HasPostings(path)) found.push_back(path);
    } catch (const std::exception&) {
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The files a new index hands to its result folder, under their staged
// names. Linked, not moved: a run killed halfway still finds the whole new
// index in the work folder. A link across file systems falls back to a copy.
void LinkIndexFiles(const std::string& src_dir, const std::string& res_dir) {
  std::vector<std::string> names = {
      idx::DocFile1NameDatSrt,  idx::FeatIdSrtFile1Name,   idx::DocFeatFile2Name,
      idx::DocSentFile2Name,    idx::ResConfDataFile,      idx::DocIdAndLenNameStr,
      idx::DocShift1NameDatSrt, idx::DocShiftFile1Name,    idx::FeatIndexFileName,
      "idx_feat_srt.spg",       idx::PostingHeadsFileName, kDocsStrFile};
  core::TStringList ft;
  idx::FindAllDirMaskFiles(src_dir, "idx_docs_ft_*.dat", &ft);
  for (int i = 0; i < ft.Count(); ++i)
    names.push_back(std::filesystem::path(ft[i]).filename().string());
  for (const std::string& name : names) {
    const std::string from = core::JoinPath(src_dir, name);
    if (!IsFile(from)) continue;
    // Stored data kept apart from the document lists is read under its own
    // name; without a description beside it nobody takes it for an index.
    const std::string to =
        core::JoinPath(res_dir, name == kDocsStrFile ? name : idx::StagedName(name));
    ::unlink(to.c_str());
    if (::link(from.c_str(), to.c_str()) == 0) continue;
    std::error_code ec;
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    ec))
      throw core::FileError("Cannot place \"" + from + "\" in \"" + res_dir +
                            "\": " + ec.message());
  }
}

std::string ManualSlotDir(const std::string& out, int slot) {
  return core::JoinPath(out, "Idx_M" + std::to_string(slot));
}

core::TStringList LoadIndexTxt(const std::string& fn) {
  core::TStringList sl;
  if (IsFile(fn)) sl.LoadFromFile(fn);
  return sl;
}

int SlotOf(const core::TStringList& index_txt) {
  int64_t n = 0;
  // Only the two slots exist; anything else is the default slot.
  if (core::TryStrToInt64(core::Trim(index_txt.Values("MANUAL")), &n) && (n == 1 || n == 2))
    return static_cast<int>(n);
  return 1;
}

// The block folder name: "Idx__" + k, at least four digits.
std::string BlockName(int k) {
  std::string digits = std::to_string(k);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  return "Idx__" + digits;
}

}  // namespace

int64_t TManagerIndex::FileSizeByName(const std::string& file_name) {
  core::TFileStream f(file_name, core::fmOpenRead | core::fmShareDenyWrite);
  return f.Size();
}

std::string TManagerIndex::CheckBelowOut(const std::string& path) const {
  const std::string p = Normal(path);
  const std::string root = Normal(FMainIndexFolder);
  if (p == Normal(FTempFolder)) return p;
  if (root.empty() || p.size() <= root.size() + 1 || p.compare(0, root.size(), root) != 0 ||
      (root != "/" && p[root.size()] != '/'))
    throw core::Exception("Union: folder \"" + path + "\" is not below the main index folder \"" +
                          FMainIndexFolder + "\"");
  return p;
}

std::string TManagerIndex::GetUnitedFolders(core::TStringList* res_sl) const {
  core::TStringList lines;
  lines.SetText(FProcessFile->ReadAll());
  std::string res;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind(kFolder, 0) == 0) {
      const std::string f = l.substr(sizeof kFolder - 1);
      CheckBelowOut(f);
      res_sl->Add(f);
    } else if (l.rfind(kFolderRes, 0) == 0) {
      res = l.substr(sizeof kFolderRes - 1);
    }
  }
  if (!res.empty() && Normal(res) == Normal(FTempFolder))
    throw core::Exception("Union: the result folder is the work folder");
  if (!res.empty()) CheckBelowOut(res);
  return res;
}

void TManagerIndex::CreateFeatSyncFile(const std::string& res_index_dir,
                                       const std::string& feat_guid_dir) {
  if (!FFeatSyncPath.empty()) {
    const std::string dir = core::JoinPath(FFeatSyncPath, feat_guid_dir);
    MakeDir(dir);
    idx::CreateFeatIndexFileNew(FMainIndexFolder, FFeatSyncPath, dir, res_index_dir);
  } else {
    const std::string dir =
        core::JoinPath(core::JoinPath(FMainIndexFolder, idx::FeatsSubDir), feat_guid_dir);
    MakeDir(dir);
    idx::CreateFeatIndexFileNew(FMainIndexFolder, FMainIndexFolder, dir, res_index_dir);
  }
}

std::string TManagerIndex::ManualSlotPhase(int* slot) {
  *slot = 1;
  if (!FUnionToAddition.empty()) return "";
  const std::string out = FMainIndexFolder;
  const bool manual = SettingOn(IniSL, "MANUAL");
  const bool with_switch = !manual && SettingNotOff(IniSL, "UNION_MANUAL");

  // What an interrupted run of this iteration chose, when it got that far.
  core::TStringList log;
  log.SetText(FProcessFile->ReadAll());
  std::optional<std::string> recorded;
  for (int i = 0; i < log.Count(); ++i)
    if (log[i].rfind(kManualRecord, 0) == 0) recorded = log[i].substr(sizeof kManualRecord - 1);

  // Lock order: the union lock (held), "union_m.tmp", then "exclusive.tmp".
  std::optional<TMainLock> manual_lock;
  if (with_switch) manual_lock.emplace(core::JoinPath(out, idx::UnionManIndexTmpFile), FLockWaitMs);
  TMainLock exclusive(core::JoinPath(out, idx::RenameIdxFile), FLockWaitMs);
  const std::string index_txt_fn = core::JoinPath(out, idx::ReadyDataFile);
  core::TStringList index_txt = LoadIndexTxt(index_txt_fn);

  std::string input;
  if (recorded) {
    const size_t comma = recorded->find(',');
    int32_t n = 0;
    if (comma == std::string::npos || !ParseInt32(recorded->substr(0, comma), &n) ||
        (n != 1 && n != 2))
      throw core::Exception("Union: damaged manual-slot line in the step log");
    *slot = n;
    input = recorded->substr(comma + 1);
    if (!input.empty()) {
      CheckBelowOut(input);
      // Gone when an interrupted commit already retired it.
      if (!IsFile(core::JoinPath(input, idx::ResConfDataFile))) input.clear();
    }
  } else {
    *slot = SlotOf(index_txt);
    const std::string dir = ManualSlotDir(out, *slot);
    if (IsDir(dir)) {
      const std::string s = idx::GetIndexActualDir(dir, false, false);
      if (!s.empty() && IsFile(core::JoinPath(core::JoinPath(dir, s), idx::ResConfDataFile)))
        input = core::JoinPath(dir, s);
    }
    // Recorded before "index.txt" changes: a resume applies the same switch.
    FProcessFile->Write(kManualRecord + std::to_string(*slot) + "," + input + "\r\n");
    CrashPoint("manual_recorded");
  }
  if (with_switch && !input.empty()) {
    const std::string other = *slot == 1 ? "2" : "1";
    if (index_txt.Values("MANUAL") != other) {
      index_txt.SetValue("MANUAL", other);
      core::WriteFileAtomic(index_txt_fn, index_txt.Text());
      ::chmod(index_txt_fn.c_str(), 0664);
    }
    CrashPoint("manual_switched");
  }
  exclusive.Release();
  if (manual_lock) manual_lock->Release();
  return input;
}

void TManagerIndex::UnionStep(const std::string& guid, const std::string& manual_input, int slot) {
  const std::string out = FMainIndexFolder;
  const std::string work = FTempFolder;
  const bool manual = SettingOn(IniSL, "MANUAL");
  FProcessFile->Begin("Union");
  const int64_t new_size = FileSizeByName(core::JoinPath(work, kPostingsFile)) / 3;
  std::vector<std::string> del_lists;
  if (!FDeleteDocsFile.empty() && IsFile(FDeleteDocsFile)) del_lists.push_back(FDeleteDocsFile);

  TUnionIdx u(IniSL);
  u.Calc_Has_Feat_Params = false;
  u.HAS_FEAT_LEN = SettingNotOff(IniSL, "SaveFeatLen", TTrim::kYes);
  u.HAS_FEAT_SENT = SettingNotOff(IniSL, "SaveFeatSent", TTrim::kYes);
  u.HAS_FEAT_POS = SettingNotOff(IniSL, "SaveFeatPoss", TTrim::kYes);
  u.HAS_FEAT_RANK = SettingNotOff(IniSL, "SaveFeatRank", TTrim::kYes);
  u.Log = FLog;
  u.FeatSyncPath = FFeatSyncPath;
  u.NotifySearcher = FNotifySearcher;
  u.ClearFolders();
  u.DeleteOldIndexAfterUnion = false;
  u.RenameDir = false;

  std::vector<std::string> inputs = {work};
  std::string target;
  std::optional<std::vector<idx::TDocId>> new_ids;
  auto NewIds = [&]() -> const std::vector<idx::TDocId>& {
    if (!new_ids) new_ids = IndexDocIds(work);
    return *new_ids;
  };
  auto level = [&](int i) { return core::JoinPath(out, "Idx_" + std::to_string(i)); };
  if (!FUnionToAddition.empty()) {
    target = core::JoinPath(out, FUnionToAddition);
    CheckBelowOut(target);
    MakeDir(target);
    if (const std::string cur = CurrentIndex(target); !cur.empty()) inputs.push_back(cur);
  } else {
    if (!manual_input.empty()) inputs.push_back(manual_input);
    if (manual) {
      target = ManualSlotDir(out, slot);
      MakeDir(target);
    } else if (FUnionTo > 0) {
      target = level(FUnionTo);
      MakeDir(target);
      if (const std::string cur = CurrentIndex(target); !cur.empty()) inputs.push_back(cur);
    } else if (IsFile(core::JoinPath(work, kDeleteDocsFile))) {
      del_lists.push_back(core::JoinPath(work, kDeleteDocsFile));
      for (int i = FIndexCount; i >= 1; --i)
        if (const std::string cur = CurrentIndex(level(i)); !cur.empty()) inputs.push_back(cur);
      target = level(1);
    } else {
      // A batch the levels hold already (the same documents merged again)
      // merges every level: the union keeps each id once, the new copy.
      bool union_all = FUnionAll;
      for (int i = FIndexCount; i >= 1 && !union_all; --i)
        if (const std::string cur = CurrentIndex(level(i)); !cur.empty()) {
          idx::TDocId first = 0;
          if (const size_t n = SharedIds(NewIds(), IndexDocIds(cur), &first); n > 0) {
            PrintLine(TimeStamp() + "The new index holds " + std::to_string(n) + " documents of " +
                      cur + " (the first " + std::to_string(first) +
                      "): every level is merged, the new documents replace them");
            union_all = true;
          }
        }
      int64_t size = new_size;
      target = level(FIndexCount);
      for (int i = FIndexCount; i >= 1; --i) {
        const std::string cur = CurrentIndex(level(i));
        if (cur.empty()) {
          target = level(i);
          continue;
        }
        const int64_t l = FileSizeByName(core::JoinPath(cur, kPostingsFile));
        if (!FLoadPlus && static_cast<double>(size) < FMaxPercentOfIndexSize * double(l) / 100 &&
            i != FIndexCount && !union_all)
          break;
        size += l;
        target = level(i);
        inputs.push_back(cur);
      }
    }
  }
  // The documents of the new index that a live index outside this union
  // holds would be counted twice: the batch is refused before anything is
  // written.
  {
    std::vector<std::string> merged;
    for (const std::string& in : inputs) merged.push_back(Normal(in));
    for (const std::string& live : LiveIndexes(out)) {
      if (std::find(merged.begin(), merged.end(), Normal(live)) != merged.end()) continue;
      idx::TDocId first = 0;
      if (const size_t n = SharedIds(NewIds(), IndexDocIds(live), &first); n > 0)
        throw core::Exception("Union: the new index holds " + std::to_string(n) +
                              " documents that the live index " + live +
                              " holds already (the first " + std::to_string(first) +
                              "); delete them there first, or merge into that folder");
    }
  }
  // Both lists count; the union takes one file, so they go in one.
  if (del_lists.size() == 1) {
    u.DelDocList(del_lists[0]);
  } else if (del_lists.size() == 2) {
    std::string both;
    for (const std::string& fn : del_lists) {
      std::string text;
      if (!core::ReadWholeFile(fn, text))
        throw core::FileError("Union: cannot read deletion list \"" + fn + "\"");
      both += text + "\n";
    }
    const std::string fn = core::JoinPath(work, kBothDelListsFile);
    core::WriteFileAtomic(fn, both);
    u.DelDocList(fn);
  }

  std::string res = core::JoinPath(target, guid);
  if (inputs.size() == 1) {
    PrintLine(TimeStamp() + "Move one index without union");
    MakeDir(res);
    LinkIndexFiles(work, res);
    idx::CreateIndexSpgFile(res, "~");
    // A work folder the builder finished without the heads (they are
    // optional) has them made here, staged like the rest.
    if (!IsFile(core::JoinPath(res, idx::StagedName(idx::PostingHeadsFileName))))
      idx::WritePostingHeads(res, "~");
  } else {
    for (auto it = inputs.rbegin(); it != inputs.rend(); ++it)
      u.AddFolder(*it, (it + 1 == inputs.rend() && FLoadPlus) ? 1 : 0);
    u.UnionVectorFileCreate = false;
    u.UnionTermClassFileCreate = false;
    u.UnionIndex(res);
  }
  CrashPoint("union_written");

  if (FMaxIndexBlockSize > 0 &&
      core::AnsiUpperCaseN(std::filesystem::path(target).filename().string()) == "IDX_1" &&
      idx::GetFileDirSize(res) > FMaxIndexBlockSize) {
    int k = 1;
    while (k < 100000 && IsDir(core::JoinPath(out, BlockName(k)))) ++k;
    if (k >= 100000) throw core::Exception("Error rename files to Block index folder! " + res);
    const std::string block_parent = core::JoinPath(out, BlockName(k));
    const std::string block = core::JoinPath(block_parent, guid);
    MakeDir(block);
    std::vector<std::string> moved;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(res, ec)) {
      const std::string name = e.path().filename().string();
      const std::string from = core::JoinPath(res, name);
      if (::rename(from.c_str(), core::JoinPath(block, name).c_str()) != 0) {
        for (const std::string& m : moved)
          ::rename(core::JoinPath(block, m).c_str(), core::JoinPath(res, m).c_str());
        ::rmdir(block.c_str());
        ::rmdir(block_parent.c_str());
        throw core::Exception("Error rename files to Block index folder! " + from);
      }
      moved.push_back(name);
      CrashPoint("block_file");
    }
    ::rmdir(res.c_str());
    res = block;
  }

  // One write: a kill leaves the step unfinished or finished with its folders.
  std::string done = "+\r\n" + std::string(kFolderRes) + res + "\r\n";
  for (auto it = inputs.rbegin(); it != inputs.rend(); ++it) done += kFolder + *it + "\r\n";
  FProcessFile->Write(done);
  CrashPoint("end_Union");
}

void TManagerIndex::RemoveInterruptedTries(const std::string& keep_res) {
  const std::string out = FMainIndexFolder;
  core::TStringList log;
  log.SetText(FProcessFile->ReadAll());
  core::TStringList index_txt;
  const std::string feat_root = FFeatSyncPath.empty() ? out : FFeatSyncPath;
  index_txt = LoadIndexTxt(core::JoinPath(feat_root, idx::ReadyDataFile));
  const std::string feat_dirs =
      FFeatSyncPath.empty() ? core::JoinPath(out, idx::FeatsSubDir) : FFeatSyncPath;
  const std::string keep = keep_res.empty() ? "" : Normal(keep_res);
  for (int i = 0; i < log.Count(); ++i) {
    if (log[i].rfind(kTryRecord, 0) != 0) continue;
    const std::string guid = log[i].substr(sizeof kTryRecord - 1);
    if (!IsGuid(guid)) throw core::Exception("Union: damaged attempt line in the step log");
    std::error_code ec;
    // A result folder never committed: no description under its own name,
    // or one still hidden by a marker whose swap never switched "index.txt".
    // Work folders ("Temp") are named by GUIDs too and are never results.
    for (const auto& e : std::filesystem::directory_iterator(out, ec)) {
      const std::string name = e.path().filename().string();
      if (!e.is_directory() || e.is_symlink() || name == "Temp") continue;
      const std::string dir = core::JoinPath(e.path().string(), guid);
      if (!IsDir(dir) || Normal(dir) == keep || idx::IsPublishedIndexDir(dir)) continue;
      std::filesystem::remove_all(dir, ec);
      // An emptied block folder would hold its number for nothing.
      if (name.rfind("Idx__", 0) == 0) ::rmdir(e.path().c_str());
    }
    const std::string feats = core::JoinPath(feat_dirs, guid);
    if (guid != index_txt.Values("LAST") && IsDir(feats)) std::filesystem::remove_all(feats, ec);
  }
}

void TManagerIndex::UnionIndex(int prev_last_good_step) {
  const std::string out = FMainIndexFolder;
  if (prev_last_good_step < 10000) {
    // Without levels a merge has nowhere to go; the index must not be
    // dropped as empty while its documents are reported done.
    if (FIndexCount < 1 || FIndexDirs.Count() < 1)
      throw core::Exception("Union: no index levels (INDEX_COUNT below 1)");
    if (FileSizeByName(core::JoinPath(FTempFolder, kPostingsFile)) == 0) {
      PrintLine("Warning: TEMP Index is Empty!");
      FProcessFile->Write("ACTION=ReplaceUnion...+\r\n");
      return;
    }
  }
  const bool manual = SettingOn(IniSL, "MANUAL");
  TMainLock union_lock(
      core::JoinPath(out, manual ? idx::UnionManIndexTmpFile : idx::UnionIndexTmpFile),
      FLockWaitMs);
  const std::string guid = idx::GetGUID();
  int slot = 1;
  const std::string manual_input = ManualSlotPhase(&slot);
  if (prev_last_good_step < 10000) {
    RemoveInterruptedTries("");
    FProcessFile->Write(kTryRecord + guid + "\r\n");
    UnionStep(guid, manual_input, slot);
  }

  core::TStringList inputs;
  const std::string res = GetUnitedFolders(&inputs);
  if (res.empty()) throw core::Exception("Union: the step log names no result folder");
  if (prev_last_good_step >= 10000) {
    RemoveInterruptedTries(res);
    FProcessFile->Write(kTryRecord + guid + "\r\n");
  }
  PrintLine(TimeStamp() + "Create feat fync file");
  CreateFeatSyncFile(res, guid);
  CrashPoint("feat_sync_file");
  PrintLine(TimeStamp() + "Rename dir files");

  FProcessFile->Begin("ReplaceUnion");
  std::vector<idx::TServerRegistration> servers;
  {
    TMainLock exclusive(core::JoinPath(out, idx::RenameIdxFile), FLockWaitMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Read under the lock: the servers that may hold the old folders now.
    servers = idx::ReadRegistrations(out, true);
    // An interrupted commit may have removed retired inputs already.
    core::TStringList present;
    for (int i = 0; i < inputs.Count(); ++i)
      if (IsDir(inputs[i])) present.Add(inputs[i]);
    CrashPoint("commit_start");
    idx::RenameDirFilesNew(present, res, out, FFeatSyncPath, guid, FCreateTrmClassFile);
    CrashPoint("commit_done");
  }
  PrintLine(TimeStamp() + "Restart searchers");
  idx::TServerControlTimings timings;
  timings.read_timeout_ms = FReloadTimeoutMs;
  timings.remote_hosts = idx::SplitHostList(SettingValue(IniSL, "NotifyHosts"));
  idx::SendReloadRequests(servers, guid, timings);
  FProcessFile->End("ReplaceUnion");
}

}  // namespace builder
