// TDescrFile: the description of an index folder, read from its
// "idx_descr.txt" (lines of name=value): version, packing of postings, the
// stored parts of an occurrence (rank, position, sentence, length), zones,
// document classes, stored data fields and feature types with their names,
// additional value index kinds and read masks. The single-index searcher
// derives from it.
//
// Single-valued keys are looked up without regard to case, first line wins;
// ZONE, CLASSES, DOC_DATA_FIELD and FEAT_TYPE repeat and are matched exactly
// in upper case, in file order. Feature types outside 0..32000 are refused
// (they size the per-type tables).
//
// The FEAT_TYPE_SIZE warning is printed only in console programs
// (core/console.h).
//
// Immutable after construction but for MaxDocId, which the searcher fills in
// once. Safe to read from several threads after construction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/string_list.h"

namespace idx {

inline constexpr char kIdxDescrFileName[] = "idx_descr.txt";
inline constexpr int32_t kMaxFeatType = 32000;

class TDescrFile {
 public:
  // Loads index_dir/idx_descr.txt; a missing file raises core::FileError.
  explicit TDescrFile(const std::string& index_dir);
  // Builds from a loaded list; index_dir only names the folder in warnings.
  TDescrFile(const core::TStringList& sl, const std::string& index_dir);
  virtual ~TDescrFile() = default;
  TDescrFile(const TDescrFile&) = delete;
  TDescrFile& operator=(const TDescrFile&) = delete;

  int64_t MaxDocId() const { return FMaxDocId; }
  void SetMaxDocId(int64_t id) { FMaxDocId = id; }
  int32_t IndexPack() const { return FIndexPack; }
  int32_t Version() const { return FVersion; }
  // Index of a feature type in FeatTypes, -1 when not listed.
  int FeatTypeIndex(int32_t feat_type) const;

  std::vector<int32_t> HdrFeatTypes;  // sorted, unique: names ending "*HDR"
  std::vector<bool> IsHdrFeatType;    // by type, 0..largest listed type
  bool DocTextInStrDat = false;
  bool FileNameInStrDat = true;
  std::vector<int32_t> ReadFeatTypeConf;  // read mask by type: 1 rank, 2 pos, 4 sent, 8 len
  int32_t DefFeatTypeRead = 15;
  bool Has_Feat_Sent = false;
  bool Has_Feat_Len = false;
  bool Has_Feat_Pos = false;
  bool Has_Feat_Rank = false;
  core::TStringList DescrSL;                // every line as read
  std::vector<int32_t> DocClasses;          // sorted, unique
  core::TStringList Zones;                  // sorted names, zone number as object
  std::vector<int32_t> FeatTypes;           // sorted
  std::vector<std::string> FeatTypeNames;   // parallel to FeatTypes
  std::vector<std::string> FeatTypeDopInd;  // parallel: value index kind or ""
  core::TStringList DocDataFieldInfo;       // sorted names, field number as object

 private:
  void Build(const core::TStringList& sl, const std::string& index_dir);

  int64_t FMaxDocId = 0;
  int32_t FIndexPack = 0;
  int32_t FVersion = 0;
};

}  // namespace idx
