// TManagerIndex: the driver of one build run. It creates the level folders
// of the main index, has the process lists written, runs the build in
// iterations of at most MAX_DOC_COUNT_PROC documents (one first-stage index
// each, then its merge into the live index and the result report) and
// finally clears the work folder. Every step is recorded in the step log, so
// an interrupted run resumes after its last finished step.
//
// The program body fills the public settings fields after construction and
// hands over the open step log. The first-stage index of an iteration and
// the merge into the live index are reached through two hooks, so the driver
// can be run with any first pass (tests use a small one). Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/date_time.h"
#include "core/string_list.h"

namespace builder {

class TStepLog;
class TManagerIndex;

// One iteration's first-stage index as the driver sees it.
class TIterationIndex {
 public:
  virtual ~TIterationIndex() = default;
  // Deletes the files an earlier iteration can have left in the work folder.
  virtual void DelAllFilesInTempDir() = 0;
  // Runs the steps 3000..9000 whose codes are above prev_last_good_step.
  virtual void CreateIndexFileList(int prev_last_good_step) = 0;
};

using TIterationFactory = std::function<std::unique_ptr<TIterationIndex>(TManagerIndex& manager)>;
// Merge of the iteration's index into the live index (steps 10000..12000).
using TUnionHook = std::function<void(TManagerIndex& manager, int last_step)>;

class TManagerIndex {
 public:
  explicit TManagerIndex(const core::TStringList& ini_sl);
  TManagerIndex(const TManagerIndex&) = delete;
  TManagerIndex& operator=(const TManagerIndex&) = delete;

  // Runs the whole build.
  void FileProc();
  // The code of the highest finished step in the step log, 0 when none.
  int GetLastStep() const;
  // Adds one zone from the text after "ZONE="; the index of its name in the
  // sorted list, or -1 when the line is ignored.
  int AddZone(const std::string& text);
  // Runs one first-stage index build.
  void ProcFileList(int prev_last_good_step);
  // True when the process list still holds an unprocessed document.
  bool FindNotProcDoc() const;
  // Writes the result report of the processed documents.
  void SetFileResStatus();
  static std::string GetProcErroStrById(int id);
  // Deletes every file of the work folder but the step log.
  void DeleteAllFiles();
  // Step 2000: the process lists of list mode and of Zud mode.
  void PrepareDirFileList();
  void PrepareDirZipFileList();

  int AddIndexFolder(const std::string& folder);
  void DeleteIndexFolder(int index);
  std::string GetIndexFolder(int index) const;
  int GetIndexFolderCount() const;

  // Steps 10000..12000: merges the work folder's new index into the live
  // index below FMainIndexFolder, commits the result and asks the running
  // search servers to reload (prev_last_good_step is below 12000).
  void UnionIndex(int prev_last_good_step);
  // The folders a finished Union step recorded in the step log: appends the
  // merged inputs to res_sl in log order and returns the result folder
  // ('' when none). Every folder must lie below the main index folder (the
  // work folder excepted); anything else raises.
  std::string GetUnitedFolders(core::TStringList* res_sl) const;
  // The feature-synchronisation files of a merge result: FEATS/<guid> of the
  // main folder, or <guid> of FFeatSyncPath when that is set.
  void CreateFeatSyncFile(const std::string& res_index_dir, const std::string& feat_guid_dir);
  // Size in bytes; a missing file raises.
  static int64_t FileSizeByName(const std::string& file_name);

  const core::TStringList& ZoneNames() const { return FZoneName; }
  const core::TStringList& ZonePrefixes() const { return FZonePrefix; }
  const core::TStringList& ZonePostfixes() const { return FZonePostfix; }

  TIterationFactory iteration_factory;
  TUnionHook union_hook;
  // Zud documents the passes of this run took and dropped for want of a
  // document id, summed over the iterations.
  int64_t ZudDocsAdded = 0, ZudDocsDropped = 0;

  // Settings (Part of the program body fills them).
  core::TStringList FIndexDirs;
  bool FCreateLemIndex = false, FCreateTermIndex = false, FCreateFormIndex = false,
       FCreateFromHtm = false;
  int32_t FMaxPercentOfIndexSize = 50;
  std::string FTempFolder;
  core::TStringList* FLog = nullptr;
  bool FMakeNewLemId = false;
  std::string FMainIndexFolder;
  int32_t FIndexCount = 3;
  std::string FDeleteDocsFile;
  bool FUnionAll = false;
  std::string FNotifySearcher;
  std::string FQuorvyIni;
  bool FCreateSentIndex = false;
  int32_t FAvgForm = -1, FAvgLem = -1;
  bool FDelFilesInTembDir = true;
  int32_t FMaxHtmSize = 128000000;
  int32_t FMaxDocCount = 1000000;
  TStepLog* FProcessFile = nullptr;
  int32_t FClassId = -1;
  bool FDelInputFilesAfterProc = false;
  std::string FInFileDelimiter, FInFileFields, FInFile;
  int32_t FAbzPosIncrement = 0;
  std::string FRealFileNamePrefix, FZipFileNamePostfix, FRealFileNamePostfix, FZipFileNamePrefix;
  int32_t FUnionTo = 0;
  bool FMakeNewLemByHttp = false;
  bool FCreateVectorFile = false, FCreateTrmClassFile = false;
  bool FMakeUnionWithMain = true;
  std::string FFeatSyncPath;
  bool FLoadPlus = false, FBulkList = false;
  bool FCreateRubrDopIndex = false, FCreateTreeDopIndex = false, FCreateTermDopIndex = true;
  core::TDateTime FLoadSessionDate = 0;
  int64_t FMaxIndexBlockSize = -1;
  bool FZud = false;
  std::string FUnionToAddition;
  bool FInputSubDirUse = false;
  core::TStringList IniSL;
  // Pause between attempts on a held lock file of the main folder, and the
  // longest wait for a server's answer to the reload request.
  int32_t FLockWaitMs = 10000;
  int32_t FReloadTimeoutMs = 60000;
  // Documents this run reported as not indexed (any result but "OK").
  int64_t FSetAsideCount = 0;

 private:
  void PrepareDirZipFileListIn(const std::string& dir, std::string* list, std::string* names);
  // With the merge off, the finished iteration's index goes to Iter_<n>.
  void KeepIterationIndex(int iteration);
  // Step 3 of the merge: the current manual index (empty when none) and the
  // slot switch, recorded in the step log so that a resume reuses them.
  std::string ManualSlotPhase(int* slot);
  // The merge proper (step 10000); returns the result folder.
  void UnionStep(const std::string& guid, const std::string& manual_input, int slot);
  // Removes the folders that interrupted attempts of this iteration left
  // named by their GUIDs (never the result folder keep_res, nor anything
  // committed).
  void RemoveInterruptedTries(const std::string& keep_res);
  // Raises unless path lies below the main index folder (or is the work
  // folder) after normalisation; returns the normalised path.
  std::string CheckBelowOut(const std::string& path) const;

  core::TStringList FZoneName, FZonePrefix, FZonePostfix;
};

}  // namespace builder
