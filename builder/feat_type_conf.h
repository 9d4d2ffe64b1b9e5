// TFeatTypeConf: the feature types of one build. Holds the fixed built-in
// types, adds the types the settings declare (FEAT_HDR_INFO header types,
// FEAT_FILE_INFO entity types, FEAT_RUBR_INFO rubricator types), answers
// which type a name stands for, what the index keeps of each type's
// occurrences and whether its ids are synchronised, and writes the list of
// all types as "feat_types.dat" into the synchronisation folder (replaced by
// one rename, since other builders read it). Created once per first-stage
// index while the caller holds the folder's lock; read-only afterwards apart
// from the one LoadHdrDataField call. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/string_list.h"
#include "core/typed_list.h"

namespace builder {

inline constexpr int kMaxFeatTypeId = 32000;

// Built-in type ids.
inline constexpr uint16_t kFtIndexLoadDate = 1;
inline constexpr uint16_t kFtSent = 2;
inline constexpr uint16_t kFtTrgm = 9;
inline constexpr uint16_t kFtLem = 10;
inline constexpr uint16_t kFtTerm = 20;
inline constexpr uint16_t kFtSlf = 30;
inline constexpr uint16_t kFtTermTree = 40;
inline constexpr uint16_t kFtTermTreeLow = 50;
inline constexpr uint16_t kFtTextEntry = 60;
inline constexpr uint16_t kFtKeyword = 70;
inline constexpr uint16_t kFtRubr = 80;
inline constexpr uint16_t kFtRubrConj = 85;

struct THdrFeat {
  uint16_t FeatType = 0;
  bool FromHdr = true;
  std::string Name;
  std::string HdrName;
  std::string HdrNameWT;
  bool HdrMulty = false;
  int32_t PrevHdrFieldUse = -1;
  char SyncName = '1';
  std::string DopInd;
  bool SavePoss = false;
  bool SaveRank = false;
};

struct TFileFeat {
  uint16_t FeatType = 0;
  bool FromHdr = false;
  std::string Name;
  std::string HdrName;
  std::string HdrNameWT;
  std::string SyncName;
  char DC = 0;
  bool HdrMulty = false;
  std::string Any;
  bool UseOnlyAny = false;
  std::string DopInd;
};

class TFeatTypeConf {
 public:
  // Builds the table and writes sync_dir/feat_types.dat. Throws
  // core::Exception with "ERROR INI FEAT TYPE: <line>" or "ERROR INI
  // RUBR-FEAT TYPE: <line>" for a refused declaration (nothing written then).
  TFeatTypeConf(const core::TStringList& ini_sl, const std::string& sync_dir,
                bool doc_sent_feat_type, bool doc_date_load_feat_type);
  ~TFeatTypeConf();
  TFeatTypeConf(const TFeatTypeConf&) = delete;
  TFeatTypeConf& operator=(const TFeatTypeConf&) = delete;

  // Registers one type; its id or -1 for a duplicate id or type key.
  int32_t AddFeatType(int32_t id, const std::string& name, const std::string& part,
                      const std::string& letter);
  void LoadHdrDataField(const core::TStringList& sl);
  int32_t GetFeatTypeId(const std::string& name) const;
  // GetFeatTypeId(core::AnsiUpperCaseN(text)) without making the string: the
  // type text of every line of a pre-index text is looked up.
  int32_t GetFeatTypeIdOfText(std::string_view text) const;
  const THdrFeat& GetHdrFeat(int index) const { return FHdrFeat.at(static_cast<size_t>(index)); }
  const TFileFeat& GetFileFeat(int index) const { return FFileFeat.at(static_cast<size_t>(index)); }
  int32_t HdrFeatCnt() const { return static_cast<int32_t>(FHdrFeat.size()); }
  int32_t FileFeatCnt() const { return static_cast<int32_t>(FFileFeat.size()); }
  int32_t HdrFeatCheckHdrBegNum() const { return FHdrFeatCheckHdrBegNum; }
  // Index of the first header type reading field_name (-1 when none);
  // *data_field_index: its place among the data fields, -1 when none.
  int32_t GetHdrFieldIndex(const std::string& field_name, int32_t* data_field_index) const;
  int32_t GetRubricatorFeatInfoCount() const { return FRubrFeat.Count(); }
  int32_t GetRubricatorFeatInfoId(int index) const;
  std::string GetRubricatorFeatInfoName(int index) const { return FRubrFeat[index]; }
  std::string GetRubricatorFeatInfoPrefix(int index) const { return FRubrFeatInfo[index]; }
  int32_t GetRubricatorFeatInfoType(int index) const;
  std::vector<bool> GetFeatTypeSaveLen(bool full_index_save_len) const;
  std::vector<bool> GetFeatTypeSavePos(bool full_index_save_pos) const;
  std::vector<bool> GetFeatTypeSaveRank(bool full_index_save_rank) const;
  std::vector<bool> GetFeatTypeSaveSent(bool full_index_save_sent) const;
  std::vector<uint8_t> GetFeatTypeSync() const;
  uint16_t MaxFeatTypeId() const { return FMaxFeatTypeId; }
  int32_t FullFeatList2FileFeatIndex(int id) const;
  const core::TIntegerList& FeatTypeIdsList() const { return FFeatTypeIdsList; }

  core::TStringList FeatTypeSyncList;  // lines of feat_types.dat, object = id
  core::TStringList FeatTypes;         // type key -> id (object)

 private:
  struct THdrField {
    int32_t first_hdr_feat = -1;
    int32_t data_pos = 0;  // position in the data-field list plus one
  };
  void LoadHdrFeats(const core::TStringList& ini_sl);
  void LoadHdrInfo(const std::string& line, const core::TStringList& f);
  void LoadFileInfo(const std::string& line, const core::TStringList& f);
  void LoadRubrInfo(const std::string& line, const core::TStringList& f);

  std::vector<THdrFeat> FHdrFeat;
  std::vector<TFileFeat> FFileFeat;
  core::TStringList FRubrFeat;      // upper-cased name, object = type id
  core::TStringList FRubrFeatInfo;  // upper-cased prefix, object = kind
  // Looked up by a string_view too.
  struct TNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // Bare name -> id, last wins.
  std::unordered_map<std::string, int32_t, TNameHash, std::equal_to<>> FFullFeatList;
  std::unordered_map<std::string, THdrField> FHdrFieldTab;
  uint16_t FMaxFeatTypeId = 0;
  std::vector<int32_t> FFullFeatList2FileFeatIndex;
  core::TIntegerList FFeatTypeIdsList;
  int32_t FHdrFeatCheckHdrBegNum = 0;
  bool FDocDateLoadFeatType = false;
};

}  // namespace builder
