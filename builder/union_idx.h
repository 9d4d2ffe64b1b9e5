// TUnionIdx: merges finished index folders into one new index folder. Ids
// are kept: documents and features (already synchronised across indexes)
// carry their own ids; zones, stored-data fields and feature types are
// reconciled by name or id and renumbered for the result. The result's
// files are written under "~" names in the result folder; the commit into
// place is the caller's (RenameDir).
//
// An input must be consistent before anything is written: its description
// is validated, its document ids must ascend, and every count, offset and
// length read from it is checked against the bytes that remain. Missing
// additional value indexes of kinds "S" and "MS" are rebuilt inside the
// input folders (staged and renamed into place).
//
// One union per object. The document and the feature steps write their
// files on two threads at once; the protocol is written by the caller's. The protocol goes to Log
// (not owned, may be null) and, in console programs, to standard output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "index/records_format.h"

namespace core {
class TStringList;
}
namespace idx {
class TDescrFile;
}

namespace builder {

class TUnionIdx {
 public:
  // ini_sl: settings lines (DocHeadSize, FeatHeadSize, ZipDocHead, ZipFeatHead).
  explicit TUnionIdx(const core::TStringList& ini_sl);
  ~TUnionIdx();
  TUnionIdx(const TUnionIdx&) = delete;
  TUnionIdx& operator=(const TUnionIdx&) = delete;

  void AddFolder(const std::string& folder, int32_t append_state);
  void ClearFolders();
  void DelDocList(const std::string& file_name);
  // The whole union into res_folder; returns 0, raises on any failure.
  int32_t UnionIndex(const std::string& res_folder);

  void LogWrite(const std::string& str);
  // Windows-1251 Cyrillic letters to code page 866 (console output).
  static std::string EncodeString(std::string_view str);

  // Settings.
  bool RenameDir = true;
  core::TStringList* Log = nullptr;
  std::string NotifySearcher;
  bool DeleteOldIndexAfterUnion = false;
  bool UnionTermClassFileCreate = false;
  bool UnionVectorFileCreate = false;
  std::string FeatSyncPath;
  bool Calc_Has_Feat_Params = true;
  bool SaveDocFileName = false;
  bool ZipDocHead = false;
  bool ZipFeatHead = false;
  int32_t DocHeadSize = 16000;
  int32_t FeatHeadSize = 16000;
  bool HAS_FEAT_SENT = false;
  bool HAS_FEAT_LEN = false;
  bool HAS_FEAT_POS = false;
  bool HAS_FEAT_RANK = false;

  // The reconciliation, readable once UnionIndex has run its first steps.
  const std::vector<std::string>& Folders() const { return FFolders; }
  int32_t AppendIndex() const { return AppInd; }
  std::vector<std::string> NewZones;  // sorted without regard to case
  // [folder][result zone] = own zone number or -1; last: the folder's zone count.
  std::vector<std::vector<int32_t>> OldZones;
  // [folder][own field - 1] = result field (from 1) or -1; last: field count.
  std::vector<std::vector<int32_t>> OldDocDataField;
  std::vector<std::string> NewDocDataField;  // sorted without regard to case
  std::vector<int32_t> NewFeatTypes;         // ascending
  std::vector<std::string> NewFeatType;      // parallel names
  std::vector<std::string> NewFeatTypeDop;   // parallel kinds ("" none)
  // [folder][result type index] = position among the folder's own types, or
  // -1; last: the folder's FEAT_TYPE line count.
  std::vector<std::vector<int32_t>> OldFeatType;
  std::vector<int32_t> NewReadFeatTypeConf;  // by type id
  std::vector<std::vector<int32_t>> OldReadFeatTypeConf;
  std::vector<int32_t> VR;
  std::vector<int32_t> Pack;
  bool DocTextInIndex = false;
  // Written documents in ascending id, each with the folder it came from.
  std::vector<std::pair<idx::TDocId, int32_t>> NewDocs;
  std::vector<idx::TDocId> FDelDocs;              // sorted, unique
  std::vector<std::vector<idx::TDocId>> FDelDoc;  // per folder, sorted, unique
  int64_t StrAndShiftSize = 0;
  int64_t DocCount = 0;
  int64_t FeatCount = 0;

  // The steps, in the order UnionIndex runs them (tests call them alone).
  void ReadDeletionLists();
  void LoadDescriptions();
  // Refuses inputs that give one feature id to different names, or one
  // name different ids: halves built against separate feature-id folders
  // would merge unrelated features and split equal ones.
  void CheckFeatIdsAgree();
  void UnionZones();
  void UnionFeatTypes();
  void UnionDocDataFields();
  // items: (kind "S" or "MS", type id) of the value indexes to build.
  void CheckAndCreateNeededDopFeatType(int32_t folder_index,
                                       const std::vector<std::pair<std::string, int32_t>>& items);
  // The documents the union keeps, into NewDocs; before UnionDocs and
  // UnionFeats, which both follow it.
  void SelectDocs();
  int32_t UnionDocs();
  int32_t UnionFeats();
  void UnionFeatStrs();
  void WriteDescrFile();
  // The commit: under the index root's "exclusive.tmp" the "~" files take
  // the plain names, files of an older index the union did not write are
  // retired with them, and deletions recorded meanwhile are carried over.
  void RenameDirFiles();

 private:
  // "<hh:nn:ss.zzz> " + str.
  void LogTime(const std::string& str);
  // The folder whose documents' stored data lives in "idx_docs_str.dat" or,
  // without it, "idx_docs_data.dat".
  std::string StoredDataFile(int32_t folder) const;
  bool FastCopyAllowed(int32_t folder) const;
  // UnionFeats without its protocol lines: it runs beside UnionDocs.
  int32_t WriteFeats();

  std::vector<std::string> FFolders;
  std::vector<int32_t> FFoldersAS;
  std::string FResFolder;
  std::string FDelDocListFN;
  int32_t AppInd = -1;
  std::vector<std::vector<std::string>> DescrLines;  // each folder's "idx_descr.txt" lines
  std::vector<std::unique_ptr<idx::TDescrFile>> OldDescrs;
  std::vector<std::vector<int32_t>> FolderFeatTypes;  // each folder's own types, ascending
};

}  // namespace builder
