/*
 * Opens the index folders below one main folder as a row of searchers and merges their zones,
 * fields and feature types into shared lists. The constructor works under the folder lock: it
 * registers the process with a locked file, reads the settings, opens the feature index and then
 * the folders; further look-up tables follow once the lock is gone. Searchers are given the
 * registration file's name, so registration comes first. DocDelete raises a flag, on which
 * PlusUser calls ReOpenMinus when the first user arrives, and that drops the cached counts.
 * Release undoes the opening, after a failed start too.
 */
#include "collection/many_near_searcher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "collection/other_searcher.h"
#include "collection/replace_mask.h"
#include "collection/rubricator.h"
#include "collection/settings_keys.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/memory_trees.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "index/doc_data_fields.h"
#include "index/feat_find_index.h"
#include "index/index_dir.h"
#include "search/doc_ids_and_len.h"
#include "search/near_searcher.h"

namespace collection {

namespace fs = std::filesystem;

namespace {

// An upper bound for each single pause in TakeFolderLock, not for the whole wait. Atomic, because
// it can be changed while another thread is waiting.
std::atomic<int> folder_lock_wait_ms{idx::kExclusiveWaitMs};

void ConsoleLine(const std::string& line) {
  if (core::IsConsoleProgram()) std::printf("%s\n", line.c_str());
}

// The error code form makes a missing or unreachable path read as false instead of throwing;
// IsFile does the same.
bool IsDir(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool IsFile(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The main folder as every file name below it is built from: absolute (a
// later change of the working folder must not move it), without trailing
// separators, then one "/".
std::string NormalizeMainDir(const std::string& dir) {
  std::string d = dir;
  while (!d.empty() && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  // A path made of separators only, such as "/", is empty by now and is refused like an unset one.
  if (d.empty())
    throw core::FileError("Index folder is not set or does not exist: \"" + dir + "\"");
  std::error_code ec;
  fs::path abs = fs::absolute(d, ec);
  // Normalizing can put a separator back: "/data/x/." becomes "/data/x/". Hence the second
  // trimming before the one "/" is added.
  if (!ec) d = abs.lexically_normal().string();
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d + "/";
}

// "IDX_" in any letter case followed by digits only.
bool IsIdxFolderName(const std::string& name, int64_t* number) {
  // A bare "IDX_" is too short to count. "Idx_M1" fails at the "M", which keeps the manual folders
  // out of the numbered listing.
  if (name.size() <= 4 || core::AnsiUpperCaseN(name.substr(0, 4)) != "IDX_") return false;
  int64_t n = 0;
  for (size_t i = 4; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    // Digits beyond this bound are still checked but no longer added, so a name with a very long
    // number cannot overflow n. The largest possible result stays near 11 * 10^12.
    if (n < (int64_t{1} << 40)) n = n * 10 + (name[i] - '0');
  }
  *number = n;
  return true;
}

// Time plus a random number makes a clash unlikely, not impossible; TakeRegistration relies on the
// exclusive create and draws again when the name is taken.
std::string RandomKex() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<int> dist(0, 999999);
  return core::FormatDateTime("yymmdd_hhnnss_zzz", core::Now()) + "_" + std::to_string(dist(gen));
}

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The folder lock of the main folder, waited for without limit while another
// process holds it. A file that cannot be created at all is an error at once.
// The tries come close together (from 5 ms, doubling, to at most 100 ms): a
// merge holds the lock for the moment of its commit, and a rebuild that slept
// the full pause between tries kept the requests behind it waiting 10 s.
core::TFileLock TakeFolderLock(const std::string& path) {
  constexpr int kFirstPauseMs = 5, kLongestPauseMs = 100;
  int pause = kFirstPauseMs;
  for (;;) {
    std::optional<core::TFileLock> lock = core::TFileLock::TryLock(
        path, core::TFileLock::Mode::kExclusive, core::TFileLock::Open::kCreate);
    if (lock) return std::move(*lock);
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR)
      throw core::FileError("Unable to create file \"" + path + "\" - " + std::strerror(errno));
    // The pauses run 5, 10, 20, 40, 80, 100, 100 ms. With folder_lock_wait_ms at 20 they run 5,
    // 10, 20, 20, since the smallest of the three values counts.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::min({pause, kLongestPauseMs, folder_lock_wait_ms.load()})));
    pause = std::min(2 * pause, kLongestPauseMs);
  }
}

}  // namespace

void TManyNearSearcher::TEST_SetFolderLockWaitMs(int ms) { folder_lock_wait_ms.store(ms); }

TManyNearSearcher::TManyNearSearcher(const std::string& ini_fn, const core::TStringList& ini_sl,
                                     const core::TStringList& conn_info_sl, int32_t max_docs,
                                     const std::string& main_index_dir,
                                     const std::string& program_dir)
    : FMaxDocs(max_docs), FIniFN(ini_fn), FProgramDir(program_dir) {
  ExternalSearcher.SetSorted(true);
  ExternalSearcher.SetDuplicates(core::TDuplicates::dupAccept);
  MainFeatTypeListSorted.SetSorted(true);
  FBrommelDir = core::JoinPath(program_dir, kDataFolder);
  FModulesDir = core::JoinPath(FBrommelDir, "modules");
  FThesDir = core::JoinPath(FBrommelDir, "DB");
  FDigestDir = core::JoinPath(FBrommelDir, "DIGEST");
  FMainIndexDir = NormalizeMainDir(main_index_dir);
  FGoodDocsDir = FMainIndexDir + "GoodDocs";

  // Held from the registration until the index folders are open, so a process that commits under
  // the same lock cannot change the folders in between. A failure to take it throws before the try
  // block, when there is nothing to release yet.
  std::optional<core::TFileLock> folder_lock = TakeFolderLock(FMainIndexDir + kFolderLockFile);
  try {
    HdrFeatTypeIds.SetSorted(true);
    RubrFeatTypesIds.SetSorted(true);
    RubrFeatTypesIds.Add(kRubrFeatType);
    AnnoMustBeInSent.SetSorted(true);
    AnnoMustNotBeInSent.SetSorted(true);
    AnnoMestoim.SetSorted(true);
    FRubricatorInfo.SetSorted(true);
    ClustObjectIndexFile.SetSorted(true);
    LoadClusterization();
    ClustStopList.SetSorted(true);
    // Must come before OpenFeatFindIndex and OpenIndexFolders: both hand FUseFN to the objects
    // they create.
    TakeRegistration(conn_info_sl);

    Zones.SetSorted(true);
    DocFields.SetSorted(true);
    Rubricator.SetSorted(true);
    FeatTypeIdIndex.SetSorted(true);
    FeatTypes.SetSorted(true);
    Synonyms.SetSorted(true);
    // Settings come before the opening steps because those use them: FeatSyncPath picks the
    // feature index folder, and Load2Memory, MaxQueryNodes and the document field names go to each
    // searcher.
    ReadKeys(ini_sl);
    // Also sets FManualFlag, which OpenIndexFolders needs to order the two manual folders.
    OpenFeatFindIndex();
    MainFeatTypeSyn.SetSorted(true);
    FeatTypesSynFull.SetSorted(true);
    FeatTypesSynFull.SetDuplicates(core::TDuplicates::dupAccept);
    LoadDataLists();
    LoadReportReqLists(FReportReqList, core::JoinPath(FBrommelDir, "REPORTS"));
    LoadRubricatorConj();
    OpenIndexFolders(ini_sl);
    // The index folders are open, so other processes need not wait for the tables built below. The
    // reset matters to the handler at the end: it releases the lock only while folder_lock still
    // holds one.
    folder_lock->UnlinkAndRelease();
    folder_lock.reset();

    FFIO_DicPath = KeyValue(ini_sl, "FIODicPath");
    FORG_DicPath = KeyValue(ini_sl, "ORGDicPath");
    ClustIdFtId = GetFeatTypeId(KeyValue(ini_sl, "ClusterIdFeatType"));
    ClustWtFtId = GetFeatTypeId(KeyValue(ini_sl, "ClusterRankFeatType"));
    ClustStFtId = GetFeatTypeId(KeyValue(ini_sl, "ClusterStatusFeatType"));
    LoadRubricatorList();
    BuildRegistryIndexes();
    LoadExtFtRubricator();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the registration file, its descriptor
    // and the searchers opened so far have to be given back here.
    if (folder_lock) folder_lock->UnlinkAndRelease();
    Release();
    throw;
  }
}

TManyNearSearcher::~TManyNearSearcher() { Release(); }

void TManyNearSearcher::Release() {
  // Searchers first: each removes its copy of the registration file and then
  // may delete its index folder when it is marked obsolete.
  NSR.clear();
  // Additions and AdditionsFT hold searcher addresses as plain integers, so they are emptied
  // before FAdditionSearchers destroys the objects behind them.
  Additions.Clear();
  AdditionsFT.Clear();
  FAdditionSearchers.clear();
  FDopValueTables.clear();
  FFeatCounts.clear();
  LastDocDataFields = nullptr;
  FeatFindIndex.reset();
  if (FUseFd >= 0) {
    // The name is removed while the descriptor still holds its lock, so no other process finds the
    // file unlocked in between. Setting FUseFd to -1 afterwards makes a second Release skip this
    // part.
    idx::DeleteFileN(FMainIndexDir + FUseFN, 10);
    ::close(FUseFd);
    FUseFd = -1;
  }
}

void TManyNearSearcher::ReadKeys(const core::TStringList& ini_sl) {
  FCalcDocCountMerg = BoolKey(ini_sl, "CalcDocCountMerge", false);
  FDebug = BoolKey(ini_sl, "DEBUG", false);
  FUseBasket = BoolKey(ini_sl, "BASKET", true);
  ShowCalendar = BoolKey(ini_sl, "ShowCalendar", false);
  IndexName = KeyValue(ini_sl, "IndexName");
  AnnoLyambda = FloatKey(ini_sl, "AnnoLyambda", 0.6, true);
  AnnoSentMinWordLen = IntKey(ini_sl, "AnnoSentMinWordLen", 5, true);
  MaxSubReqItems = IntKey(ini_sl, "MaxSubReqItems", 10000, true);
  GraphMaxNodes = IntKey(ini_sl, "GraphMaxNodes", 2000, true);
  MaxExportDocs = IntKey(ini_sl, "MaxExportDocs", 100000, true);
  MinMaskPrefix = IntKey(ini_sl, "MinMaskPrefix", 1, true);
  MaxMaskTerms = IntKey(ini_sl, "MaxMaskTerms", 10000, true);
  GraphMaxUsers = IntKey(ini_sl, "GraphMaxUsers", 2000, true);
  AnnoSentMaxSymLen = IntKey(ini_sl, "AnnoSentMaxSymLen", 450, true);
  TrigrammIndex = BoolKey(ini_sl, "Trigramm", false);
  AnnoCheckIntersectPercent = IntKey(ini_sl, "AnnoCheckIntersectPercent", 40, true);
  AnnoCheckFirstWordCount = IntKey(ini_sl, "AnnoCheckFirstWordCount", 3, true);
  Load2Memory = BoolKey(ini_sl, "LoadToMemory", false);
  MaxQueryNodes = IntKey(ini_sl, "MaxQueryNodes", search::TNearSearcher::kDefMaxQueryNodes, true);
  RepDopFindCoef = FloatKey(ini_sl, "RepDopFindCoef", 2.0, false);
  ReportFrSave = BoolKey(ini_sl, "ReportFrSave", false);
  if (std::string v = KeyValue(ini_sl, "BaseUrl"); !v.empty()) FBaseUrl = v;
  // The protocol follows from the folder alone: an unset SSLPath, or one that is no directory,
  // gives "http".
  FBaseProtocol = IsDir(KeyValue(ini_sl, "SSLPath")) ? "https" : "http";
  EmptyFormAction = BoolKey(ini_sl, "EmptyFormAction", false);
  MinusInNextIndex = BoolKey(ini_sl, "MinusInNextIndex", true);
  FOneSearcherThreadCount = IntKey(ini_sl, "OneUserThreadCount", 0, false);
  FOneUserThreadTimeoutOpen = IntKey(ini_sl, "OneUserThreadTimeoutOpen", 0, false);
  // The document export writes and reads only below this folder: its paths
  // come from requests.
  FExportRoot = KeyValue(ini_sl, "ExportRoot");
  if (FExportRoot.empty()) FExportRoot = core::JoinPath(FBrommelDir, "EXPORT");
  {
    std::error_code ec;
    // Works on the text of the path, so the folder need not exist yet: with the working folder
    // "/srv", "exp/../out/" becomes "/srv/out". The loop below takes off the last separator, but
    // leaves a lone "/".
    FExportRoot = fs::absolute(FExportRoot, ec).lexically_normal().string();
    while (FExportRoot.size() > 1 && FExportRoot.back() == '/') FExportRoot.pop_back();
  }
  // The folder clustering page reads only below this folder: its "dir"
  // comes from requests.
  FClustFolderRoot = KeyValue(ini_sl, "ClustFolderRoot");
  if (FClustFolderRoot.empty()) FClustFolderRoot = core::JoinPath(FBrommelDir, "CLUSTFOLDER");
  {
    std::error_code ec;
    FClustFolderRoot = fs::absolute(FClustFolderRoot, ec).lexically_normal().string();
    while (FClustFolderRoot.size() > 1 && FClustFolderRoot.back() == '/')
      FClustFolderRoot.pop_back();
  }
  // Requests to other search servers: a read timeout and a bound on the answer.
  {
    const TSubReqSettings sub = ReadSubReqSettings(ini_sl);
    SubReqTimeoutMs = sub.TimeoutMs;
    SubReqMaxBytes = sub.MaxBytes;
    SubReqCAFile = sub.CAFile;
  }
  FSaveQueryPath = KeyValue(ini_sl, "SaveQueryPath");
  FSavedQueryBound.Max = IntKey(ini_sl, "MaxSavedQueries", FSavedQueryBound.Max, true);
  // Minutes are clamped before the multiplication: the upper bound of 525600 minutes is 365 days
  // and gives 31536000 seconds, which fits 32 bits. Without the key, 60 minutes give 3600 seconds.
  FSavedQueryBound.KeepSeconds =
      60 * std::clamp(IntKey(ini_sl, "SavedQueryKeepMinutes", 60, true), 0, 525600);
  if (!FSaveQueryPath.empty()) {
    std::error_code ec;
    FSaveQueryPath = fs::absolute(FSaveQueryPath, ec).lexically_normal().string();
    fs::create_directories(FSaveQueryPath, ec);
  }
  // Anything but "GET", a missing key included, gives "POST".
  FormMethod = core::AnsiUpperCaseN(KeyValue(ini_sl, "HttpFormMethod")) == "GET" ? "GET" : "POST";
  FShowIndexInDocument = BoolKey(ini_sl, "ShowIndexInDocument", false);
  FeatSyncPath = KeyValue(ini_sl, "FeatSyncPath");
  UseHist = BoolKey(ini_sl, "IsHistory", false);
  FeatsSynLstFileName = KeyValue(ini_sl, "FeatsSynFileName");
  // A configured name that leads to no file falls back to the list in the data folder, just as a
  // missing key does.
  if (FeatsSynLstFileName.empty() || !IsFile(FeatsSynLstFileName))
    FeatsSynLstFileName = core::JoinPath(FBrommelDir, "feats_syn.lst");
  DocZglBeg = KeyValue(ini_sl, "DocZglBegStr");
  DocZglEnd = KeyValue(ini_sl, "DocZglEndStr");
  DocDateBeg = KeyValue(ini_sl, "DocDateBegStr");
  DocDateEnd = KeyValue(ini_sl, "DocDateEndStr");
  DocSrcBeg = KeyValue(ini_sl, "DocSrcBegStr");
  DocSrcEnd = KeyValue(ini_sl, "DocSrcEndStr");
  SplitAtComma(KeyValue(ini_sl, "DocZglFeatTypes"), DocZglFeatType);
  SplitAtComma(KeyValue(ini_sl, "DocSrcFeatTypes"), DocSrcFeatType);
  SplitAtComma(KeyValue(ini_sl, "DocDateFeatTypes"), DocDateFeatType);
  DocZglField = KeyValue(ini_sl, "DocZglField");
  DocSrcField = KeyValue(ini_sl, "DocSrcField");
  DocImgURLField = KeyValue(ini_sl, "DocImgURLField");
  DocDateField = KeyValue(ini_sl, "DocDateField");
  DocPageField = KeyValue(ini_sl, "DocPageField");
  DocCardField = KeyValue(ini_sl, "DocCardField");
  FSynFile = KeyValue(ini_sl, "SynFile");
  FStopFile = KeyValue(ini_sl, "StopFile");
  FMinusDocsFile = KeyValue(ini_sl, "MinusDocsFile");
}

// Clears the files of ended servers, then creates this process's own file and fills it with the
// connection lines. On success FUseFd stays open with its shared lock until Release; that lock is
// what tells other processes the server is alive.
void TManyNearSearcher::TakeRegistration(const core::TStringList& conn_info_sl) {
  DelKex(FMainIndexDir);
  const std::string content = conn_info_sl.Text();
  for (;;) {
    const std::string name = RandomKex() + kRegistrationExt;
    const std::string path = FMainIndexDir + name;
    // Created new, locked and then written on the same descriptor: no moment
    // in which another process could take it for a stale file and delete it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      const std::string msg = "Unable to create file \"" + path + "\" - " + std::strerror(errno);
      std::printf("%s\n", msg.c_str());
      throw core::FileError(msg);
    }
    // Stored before the lock and the write: if either fails and throws, the constructor's handler
    // calls Release, which can then delete the file and close the descriptor.
    FUseFd = fd;
    FUseFN = name;
    break;
  }
  int rc;
  // A shared lock is enough to make the exclusive attempt of another process's DelKex fail. A
  // signal can interrupt the call, which is then repeated.
  while ((rc = ::flock(FUseFd, LOCK_SH)) != 0 && errno == EINTR) {
  }
  size_t done = 0;
  // A write may take only part of the data: of 5000 bytes the first call might take 4096, and the
  // next starts there with the remaining 904. A result of 0 counts as failure, or the loop could
  // run forever. The loop is skipped when the lock failed, which leaves errno as flock set it for
  // the message.
  while (rc == 0 && done < content.size()) {
    const ssize_t n = ::write(FUseFd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      rc = -1;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (rc != 0) {
    const std::string msg =
        "Unable to write file \"" + FMainIndexDir + FUseFN + "\" - " + std::strerror(errno);
    std::printf("%s\n", msg.c_str());
    throw core::FileError(msg);
  }
}

// Cleaning up is optional: when the listing fails, the method returns and the start goes on. Files
// are opened only if they still exist, so one that another process has just removed is not created
// again.
void TManyNearSearcher::DelKex(const std::string& dir) {
  core::TStringList files;
  try {
    idx::FindAllDirMaskFiles(idx::DirWOSladje(dir), std::string("*") + kRegistrationExt, &files);
  } catch (const std::exception&) {
    return;
  }
  for (int i = 0; i < files.Count(); ++i) {
    // A file no process holds can be locked exclusively: its server is gone.
    std::optional<core::TFileLock> lock = core::TFileLock::TryLock(
        files[i], core::TFileLock::Mode::kExclusive, core::TFileLock::Open::kExisting);
    if (lock) lock->UnlinkAndRelease();
  }
}

void TManyNearSearcher::OpenFeatFindIndex() {
  // The standard sub-folder is taken only when its ready file exists; otherwise FeatSyncPath stays
  // empty and the search below starts from the main folder.
  if (FeatSyncPath.empty() && IsFile(FMainIndexDir + idx::FeatsSubDir + "/" + idx::ReadyDataFile))
    FeatSyncPath = FMainIndexDir + idx::FeatsSubDir;
  // Without a ready file GUID and FManualFlag keep their values. With one, a MANUAL entry that is
  // missing or no number sets the flag to -1, so the manual folders are not swapped.
  auto read_ready = [this](const std::string& folder) {
    const std::string fn = core::JoinPath(folder, idx::ReadyDataFile);
    if (!IsFile(fn)) return;
    core::TStringList sl;
    sl.LoadFromFile(fn);
    GUID = sl.Values("LAST");
    int64_t v = 0;
    FManualFlag = core::TryStrToInt64(sl.Values("MANUAL"), &v) ? static_cast<int32_t>(v) : -1;
  };
  // Tries one folder, with its page directory and then without.
  auto try_open = [this](const std::string& dir, const std::string& use_fn, bool paged_only,
                         const char* with_spg_msg) {
    const std::string f = core::JoinPath(dir, idx::FeatFullFileName2);
    const std::string spg = core::ChangeFileExt(f, ".spg");
    if (IsFile(spg) && IsFile(f)) {
      FeatFindIndex = std::make_unique<idx::TFeatFindIndex>(spg, f, use_fn, Load2Memory);
      ConsoleLine(with_spg_msg + f);
      return true;
    }
    // Reached when the ".spg" file is missing. With paged_only set the index is then refused,
    // which lets the caller look for a paged one first.
    if (!paged_only && IsFile(f)) {
      FeatFindIndex = std::make_unique<idx::TFeatFindIndex>(f, use_fn, Load2Memory);
      ConsoleLine("FeatFindIndex open without spg(create spg now): " + f);
      return true;
    }
    return false;
  };
  bool opened = false;
  if (!FeatSyncPath.empty()) {
    read_ready(FeatSyncPath);
    opened =
        try_open(core::JoinPath(FeatSyncPath, GUID), FUseFN, false, "FeatFindIndex with spg: ");
  } else {
    read_ready(FMainIndexDir);
    const std::string d = FMainIndexDir + idx::FeatsSubDir + "/" + GUID;
    // The folder named by GUID is tried before the main folder, each with its page file first and
    // then without. The || chain stops at the first success, so FeatFindIndex is created once. For
    // the main folder an empty registration name is passed.
    opened = try_open(d, FUseFN, true, "FeatFindIndex open with spg: ") ||
             try_open(d, FUseFN, false, "FeatFindIndex open with spg: ") ||
             try_open(FMainIndexDir, "", true, "FeatFindIndex open with spg: ") ||
             try_open(FMainIndexDir, "", false, "FeatFindIndex open with spg: ");
  }
  // A collection without a feature index still opens. The return is needed because the lines below
  // use FeatFindIndex, which is not set in this case.
  if (!opened) {
    ConsoleLine("FeatFindIndex file not found!");
    return;
  }
  const std::string conc = core::JoinPath(FBrommelDir, idx::kConcTeListFile);
  if (IsFile(conc)) FeatFindIndex->LoadTE_ConcIndex(conc);
}

void TManyNearSearcher::OpenIndexFolders(const core::TStringList& ini_sl) {
  const int32_t index_count = IntKey(ini_sl, "IndexCount", -1, false);
  // Added before the first searcher: MergeFeatTypes keeps the entry it finds, so "TAG" has the
  // number 1 whatever number an index gives it.
  int p = FeatTypes.AddObject("TAG", 1);
  // FeatTypeDopInd runs parallel to the sorted FeatTypes: the value must go in at the position the
  // sorted list returned, or all later pairs would be shifted. The synonym lists and their Val
  // lists are kept in step the same way.
  FeatTypeDopInd.Insert(p, "");
  const std::string tag_name = core::Cp("ТЕГ");
  p = FeatTypesSynFull.Add(tag_name);
  FeatTypesSynFullVal.Insert(p, "TAG");
  if (!MainFeatTypeSyn.Find("TAG", &p)) {
    p = MainFeatTypeSyn.Add("TAG");
    MainFeatTypeSynVal.Insert(p, tag_name);
  }

  if (index_count < 1) {
    // The folder listing's order is not stable across file systems; by number
    // the same collection always opens in the same order.
    std::vector<std::pair<int64_t, std::string>> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(FMainIndexDir, ec)) {
      const std::string name = e.path().filename().string();
      int64_t n = 0;
      if (IsIdxFolderName(name, &n) && e.is_directory(ec)) found.emplace_back(n, name);
    }
    // Pairs compare by number first, so Idx_2 comes before Idx_10, which a sort by name would
    // reverse. Equal numbers, as in Idx_2 and Idx_02, are ordered by name.
    std::sort(found.begin(), found.end());
    for (const auto& [n, name] : found) AddSearcher(FMainIndexDir + name);
  } else {
    // With IndexCount set, the names are built and not searched for, so the spelling has to be
    // exactly "Idx_1", "Idx_2" and so on. A number without a usable index is skipped in
    // AddSearcher.
    for (int32_t n = 1; n <= index_count; ++n)
      AddSearcher(FMainIndexDir + "Idx_" + std::to_string(n));
  }
  // The manual folders come after the numbered ones, and a flag of 1 puts Idx_M2 before Idx_M1.
  // The order counts for the step below, which treats searchers by their position.
  const char* manual[2] = {"Idx_M1", "Idx_M2"};
  if (FManualFlag == 1) std::swap(manual[0], manual[1]);
  for (const char* m : manual)
    if (IsDir(FMainIndexDir + m)) AddSearcher(FMainIndexDir + m);

  // Needs all main searchers open, since each is given those that follow it. With three, the first
  // gets the second and third, the second gets the third, and the last is not reopened.
  if (MinusInNextIndex) {
    const int32_t cnt = Count();
    for (int32_t i = 0; i + 1 < cnt; ++i) {
      std::vector<search::TNearSearcher*> after;
      for (int32_t j = i + 1; j < cnt; ++j) after.push_back(NSR[j].get());
      NSR[i]->ReOpenMinus(after.data(), cnt - i - 1, i + 1);
    }
  }
  if (!FMinusDocsFile.empty()) AddMinusDocs(FMinusDocsFile);

  AdditionsFT.SetSorted(true);
  ReadExternalSearchers(ini_sl, ExternalSearcher, ExternalSearcherVal);
  for (int i = 0; i < ini_sl.Count(); ++i) {
    const std::string& line = ini_sl[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = core::AnsiUpperCaseN(line.substr(0, eq));
    const std::string value = line.substr(eq + 1);
    // The lines are walked one by one because ADDITION may appear several times, each with its own
    // folder.
    if (name == "ADDITION") {
      std::string dir = value;
      // A value that starts with "/" or contains a drive such as "C:\" is taken as it is; "extra"
      // is looked for below the main folder.
      if (!dir.empty() && dir[0] != '/' && dir.find(":\\") == std::string::npos)
        dir = FMainIndexDir + dir;
      if (!dir.empty() && IsDir(dir)) AddAdditionSearcher(dir);
    }
  }
}

namespace {

// The current sub-folder of an index folder, or the folder itself when its
// files lie directly in it; empty when it holds no usable index.
std::string UsableIndexDir(const std::string& idx_dir, bool use_hist) {
  std::string sub = idx::GetIndexActualDir(idx_dir, true, use_hist);
  if (sub == ".") sub.clear();  // the files lie in the folder itself
  const std::string dir = idx_dir + "/" + sub;
  // Both tests must pass: an index with its kResConfDataFile present is still refused when
  // kIsOldDataFile lies beside it.
  if (!IsFile(core::JoinPath(dir, idx::ResConfDataFile)) ||
      IsFile(core::JoinPath(dir, idx::IsOldDataFile)))
    return {};
  return dir;
}

}  // namespace

// Appends to NSR, so the order of calls fixes the position by which GetFeat and DocDelete refer to
// a searcher. A folder without a usable index adds nothing, and later searchers move up.
void TManyNearSearcher::AddSearcher(const std::string& idx_dir) {
  const std::string dir = UsableIndexDir(idx_dir, UseHist);
  if (dir.empty()) return;
  ConsoleLine("IndexOpen: " + dir);
  NSR.push_back(std::make_unique<search::TNearSearcher>(dir, FUseFN, Load2Memory));
  search::TNearSearcher& s = *NSR.back();
  s.SetPairAlpha(FPairAlpha);
  s.SetMaxQueryNodes(MaxQueryNodes);
  s.SetNearAlpha(FNearAlpha);
  s.SetTFIDFAlpha(FTfIdfAlpha);
  s.SetDocInfoFields(DocZglField, DocSrcField, DocDateField, DocPageField, DocCardField,
                     DocImgURLField);
  s.ReOpenMinus();
  FCollectionMaxDocId = std::max(FCollectionMaxDocId, s.MaxDocId());
  for (int i = 0; i < s.Zones.Count(); ++i) {
    int p;
    // The first searcher that has a zone decides the number kept with it.
    if (!Zones.Find(s.Zones[i], &p)) Zones.AddObject(s.Zones[i], s.Zones.Objects(i));
  }
  for (int i = 0; i < s.DocDataFieldInfo.Count(); ++i) {
    const std::string& f = s.DocDataFieldInfo[i];
    int p;
    // The number beside a field is how many searchers have it: 1 when first seen, 2 after a second
    // index with the same field.
    if (DocFields.Find(f, &p))
      DocFields.PutObjectAsInt(p, DocFields.GetObjectAsInt(p) + 1);
    else
      DocFields.AddDbl(f, 1);
  }
  MergeFeatTypes(s, true);
}

// Opens a searcher outside NSR: it adds no documents to DocCount, no zones and no fields, and is
// left out of ReOpenMinus. Only its feature types join the shared lists.
void TManyNearSearcher::AddAdditionSearcher(const std::string& idx_dir) {
  const std::string dir = UsableIndexDir(idx_dir, false);
  if (dir.empty()) return;
  FAdditionSearchers.push_back(std::make_unique<search::TNearSearcher>(dir, FUseFN, Load2Memory));
  search::TNearSearcher* s = FAdditionSearchers.back().get();
  s->SetPairAlpha(FPairAlpha);
  s->SetMaxQueryNodes(MaxQueryNodes);
  s->SetNearAlpha(FNearAlpha);
  s->SetTFIDFAlpha(FTfIdfAlpha);
  s->SetDocInfoFields(DocZglField, DocSrcField, DocDateField, DocPageField, DocCardField,
                      DocImgURLField);
  // The address stays valid while FAdditionSearchers grows, because the vector moves its
  // unique_ptr entries and not the searchers themselves.
  Additions.AddObject(dir, reinterpret_cast<intptr_t>(s));
  std::vector<int32_t> filled;
  s->GetFillFeatTypes(filled);
  for (int32_t ft : filled) {
    int32_t p;
    // When several additions have the same feature type filled, the one opened first is kept for
    // it.
    if (!AdditionsFT.Find(ft, &p)) AdditionsFT.AddObject(ft, reinterpret_cast<intptr_t>(s));
  }
  MergeFeatTypes(*s, false);
}

void TManyNearSearcher::MergeFeatTypes(const search::TNearSearcher& s, bool rubr_rule) {
  for (size_t i = 0; i < s.FeatTypes.size(); ++i) {
    const std::string& name = s.FeatTypeNames[i];
    const std::string& kind = s.FeatTypeDopInd[i];
    int p;
    // The first searcher to bring a name fixes its number. A later one can only fill in a kind
    // that was still empty, never change one.
    if (FeatTypes.Find(name, &p)) {
      if (FeatTypeDopInd[p].empty() && !kind.empty()) FeatTypeDopInd.Put(p, kind);
      continue;
    }
    // Applies to main searchers only; an addition passes false, so its "*RUBR" types are listed
    // without being registered as rubricator types.
    if (rubr_rule && EndsWith(name, "*RUBR")) RubrFeatTypesIds.Add(s.FeatTypes[i]);
    p = FeatTypes.AddObject(name, s.FeatTypes[i]);
    FeatTypeDopInd.Insert(p, kind);
    const std::string upper = core::AnsiUpperCaseN(name);
    p = FeatTypesSynFull.Add(upper);
    FeatTypesSynFullVal.Insert(p, upper);
    if (EndsWith(name, "*HDR")) HdrFeatTypeIds.Add(s.FeatTypes[i]);
  }
}

// Has to run after the last MergeFeatTypes: the tables store positions in the sorted FeatTypes,
// and a later insertion would shift them.
void TManyNearSearcher::BuildRegistryIndexes() {
  int32_t max_id = -1;
  for (int i = 0; i < FeatTypes.Count(); ++i) {
    const int32_t id = static_cast<int32_t>(FeatTypes.Objects(i));
    FeatTypeIdIndex.AddObject(id, i);
    max_id = std::max(max_id, id);
  }
  if (max_id >= 0) {
    // A flag per number from 0 to the largest one, so a test needs no search: with the types 3 and
    // 7 the table has 8 entries. Numbers outside that range are skipped when it is filled.
    IsHdrFeatType.assign(static_cast<size_t>(max_id) + 1, false);
    for (int32_t i = 0; i < HdrFeatTypeIds.Count(); ++i)
      if (HdrFeatTypeIds[i] >= 0 && HdrFeatTypeIds[i] <= max_id)
        IsHdrFeatType[HdrFeatTypeIds[i]] = true;
  }
  // Static because its address is passed on: the list outlives the object created with it.
  static const core::TStringList kNoFields;
  NullDocDataFields = std::make_unique<idx::TDocDataFields>(Zones.Count(), false, true, &kNoFields);

  for (int i = 0; i < FeatTypes.Count(); ++i) {
    const std::string& n = FeatTypes[i];
    int p;
    if (MainFeatTypeSyn.Find(core::AnsiUpperCaseN(n), &p)) {
      const std::string& shown = MainFeatTypeSynVal[p];
      // An empty display name, or one that starts with "#" or ";", keeps the type out of the main
      // list.
      if (shown.empty() || shown[0] == '#' || shown[0] == ';') continue;
      // When two types share a display name, the first takes it and the second is listed under its
      // own name. If A and B are both shown as "Name", the list holds "Name" for A and "B" for B.
      if (MainFeatTypeListSorted.Find(shown, &p)) {
        if (!MainFeatTypeListSorted.Find(n, &p)) MainFeatTypeListSorted.AddDbl(n, i);
      } else {
        MainFeatTypeListSorted.AddDbl(shown, i);
      }
    } else if (!MainFeatTypeListSorted.Find(n, &p)) {
      MainFeatTypeListSorted.AddDbl(n, i);
    }
  }
}

int64_t TManyNearSearcher::DocCount() {
  // The count is kept until ReOpenMinus sets it back to -1.
  if (FCurrDocCount >= 0) return FCurrDocCount;
  int64_t count = 0;
  // Merges the ascending document numbers of all searchers so that a document in several indexes
  // counts once. Readers at 1, 3 and 3, 5 give b = 1, 3, 5 and then -1; n is 4 by then and the
  // result 3, where the plain sum below gives 4.
  if (FCalcDocCountMerg) {
    std::vector<std::unique_ptr<search::TDocIdsAndLen>> readers;
    for (auto& s : NSR) {
      readers.push_back(s->GetDocIdReader());
      readers.back()->First();
    }
    int64_t b = -1;
    int64_t n = 0;
    do {
      // Every reader standing on the number just counted moves on, which is what removes the
      // duplicates. In the first pass b is -1, so none moves and no first document is lost.
      for (auto& r : readers)
        if (!r->Eof() && r->GetCurrDoc()->DocId <= b) r->Next(0);
      b = -1;
      for (auto& r : readers)
        if (!r->Eof() && (b == -1 || r->GetCurrDoc()->DocId < b)) b = r->GetCurrDoc()->DocId;
      ++n;
    } while (b != -1);
    count = n - 1;
  } else {
    for (auto& s : NSR) count += s->GetDocCount();
  }
  FCurrDocCount = count;
  return count;
}

int32_t TManyNearSearcher::PlusUser() {
  const int32_t n = ++FUserCount;
  // Rereads only when the count rises from 0 to 1, so searchers are not reopened under users
  // already at work. While users overlap, the flag stays set and the reread waits.
  if (n == 1 && FNeedReopenMinus.load()) ReOpenMinus();
  return n;
}

int32_t TManyNearSearcher::MinusUser() { return --FUserCount; }

void TManyNearSearcher::ReOpenMinus() {
  core::TFileLock lock = TakeFolderLock(FMainIndexDir + kFolderLockFile);
  // Releases the lock on leaving the method, also when a searcher throws while reopening.
  struct Release {
    core::TFileLock& l;
    ~Release() { l.UnlinkAndRelease(); }
  } release{lock};
  // Cleared before the reread, so a deletion flagged during it leaves the flag set and leads to
  // another reread.
  FNeedReopenMinus.store(false);
  for (auto& s : NSR) s->ReOpenMinus();
  FCurrDocCount = -1;
  // Deleted documents no longer count: the kept counts were read before.
  FFeatCounts.clear();
  // A document remembered from before may be deleted now: its lookup must
  // ask the indexes again.
  LastFindDoc = TLastFindDoc();
  // -1 marks that no document is remembered.
  LastFindDoc.Doc.DocId = -1;
  LastDocDataFields = nullptr;
}

// Returns 1 when a searcher holds the document and 0 when none does. The look-up runs under the
// folder lock as well, so the searcher found and the deletion belong to the same locked step.
int32_t TManyNearSearcher::DocDelete(int64_t doc_id) {
  int32_t res = 0;
  {
    core::TFileLock lock = TakeFolderLock(FMainIndexDir + kFolderLockFile);
    struct Release {
      core::TFileLock& l;
      TManyNearSearcher& ns;
      ~Release() {
        l.UnlinkAndRelease();
        // Set on every way out, also when no document was found or the deletion threw; the cost is
        // at most one reread more than needed.
        ns.FNeedReopenMinus.store(true);
      }
    } release{lock, *this};
    int32_t i = -1;
    if (FindDocIndexById(doc_id, i)) {
      NSR[i]->DocDelete(doc_id);
      res = 1;
    }
  }
  return res;
}

// Asks the searchers in their order and stops at the first that knows the feature, so an earlier
// index wins. When none does, srch_index keeps the caller's value and the result has NewFeatId -1,
// which is what callers should test.
idx::TFeatInfo TManyNearSearcher::GetFeat(int32_t feat_type, int32_t feat_id, int32_t& srch_index) {
  for (int32_t i = 0; i < static_cast<int32_t>(NSR.size()); ++i) {
    if (!NSR[i]) continue;
    idx::TFeatPLF plf;
    const idx::TFeatInfo fi = NSR[i]->GetFeat(feat_type, feat_id, 0, plf);
    if (fi.NewFeatId >= 0) {
      srch_index = i;
      return fi;
    }
  }
  idx::TFeatInfo none;
  none.FeatType = 0;
  none.FeatId = -1;
  none.NewFeatId = -1;
  none.FeatStrPos = -1;
  return none;
}

void TManyNearSearcher::DebugWrite(const std::string& text) {
  if (FDebug && FWriteLogProc)
    FWriteLogProc("<" + core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", core::Now()) + "> " + text,
                  false);
}

}  // namespace collection
