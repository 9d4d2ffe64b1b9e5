// TDocDataFields: the stored data record of one document at a time - file
// name and path, and per zone its text, data fields and position-shift
// table (layout in index/doc_data_format.h) - and the answers the result
// pages, cards and exports ask of it. TDocShifts walks one shift table.
//
// The field-name list belongs to the caller (the index description) and must
// outlive the object. Field values are decoded lazily, once per zone and
// document. Stored data that does not inflate raises core::CorruptionError.
// Not thread-safe: one object per single-index searcher.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/string_list.h"
#include "index/doc_data_format.h"
#include "index/records_format.h"

namespace idx {

class TStreamReader;

class TDocShifts {
 public:
  explicit TDocShifts(const std::string& data);
  ~TDocShifts();
  TDocShifts(const TDocShifts&) = delete;
  TDocShifts& operator=(const TDocShifts&) = delete;

  void First();
  void Next();
  bool Eof() const { return FEof; }
  int32_t Count() const { return PosCount; }
  int32_t Pos() const { return FPos; }
  int32_t Shift() const { return FShift; }

 private:
  int32_t PosCount = 0;
  core::TMemoryStream S;
  bool FEof = true;
  int32_t FPos = 0;
  int32_t FShift = 0;
  std::unique_ptr<TStreamReader> ReadSM;
};

class TDocDataFields {
 public:
  TDocDataFields(int32_t zone_count, bool doc_text_str_in_dat, bool file_name_in_dat,
                 const core::TStringList* field_name2id);
  virtual ~TDocDataFields() = default;
  TDocDataFields(const TDocDataFields&) = delete;
  TDocDataFields& operator=(const TDocDataFields&) = delete;

  // Reads the record of doc_id at s_pos of ss; max_len is the record's length
  // (-1: unknown, a 32 KiB buffer). A record that runs past max_len or past
  // the stream raises core::CorruptionError. Returns true.
  bool LoadFromStream(core::TStream& ss, int64_t s_pos, TDocId doc_id, bool doc_text_str_in_dat,
                      int32_t max_len);
  void SetMainFieldNum(int32_t zgl, int32_t src, int32_t date, int32_t page, int32_t card,
                       int32_t img_url);

  const std::string& GetData(int32_t zone, int32_t kind) const;
  int32_t GetRealDataLen(int32_t zone, int32_t kind) const;
  std::string GetRealData(int32_t zone, int32_t kind) const;
  std::string GetDocText(int32_t zone) const { return GetRealData(zone, kDocText); }
  int32_t GetZoneShift(int32_t zone) const;
  std::unique_ptr<TDocShifts> GetDocShift(int32_t zone) const;
  std::string GetFieldStrByNum(int32_t zone, int32_t fnum);
  std::string GetFieldStrByName(int32_t zone, const std::string& field_name);
  std::string GetTitleStr(int32_t zone) { return GetFieldStrByNum(zone, FZglNum); }
  std::string GetSourceStr(int32_t zone) { return GetFieldStrByNum(zone, FSrcNum); }
  std::string GetDateStr(int32_t zone) { return GetFieldStrByNum(zone, FDateNum); }
  std::string GetPagesStr(int32_t zone) { return GetFieldStrByNum(zone, FPageNum); }
  std::string GetCardStr(int32_t zone) { return GetFieldStrByNum(zone, FCardNum); }
  std::string GetImgUrlStr(int32_t zone) { return GetFieldStrByNum(zone, FImgUrlNum); }
  // The zone's data fields renumbered through old_data_fields_map (entry
  // n - 1 gives the merged number of source field n; pairs numbered below 1
  // are dropped), deflated when shorter; new_len receives the plain length
  // (-1 and "" when the zone has no such item). A field number without a map
  // entry raises core::CorruptionError.
  std::string GetDataWithChangeFieldNumOnUnion(int32_t zone, int32_t kind,
                                               const std::vector<int32_t>& old_data_fields_map,
                                               int32_t& new_len) const;

  TDocId DocId() const { return FDocId; }
  const std::string& FileName() const { return FFileName; }
  const std::string& FilePath() const { return FFilePath; }
  bool DocTextStrInDat() const { return FDocTextStrInDat; }
  bool Loaded() const { return FLoaded; }

 private:
  struct Blob {
    std::string data;
    int32_t plain_len = -1;
  };
  struct Zone {
    Blob text, fields, shifts;
    int32_t shift = -1;
    bool decoded = false;
    std::vector<std::string> values;
  };
  const Blob* Item(int32_t zone, int32_t kind) const;
  // Reads the record's fields and items from in (index/doc_data_fields.cc).
  template <typename In, typename Damaged>
  void ParseRecord(In& in, Damaged damaged);

  const core::TStringList* FFieldName2Id;
  int32_t FZoneCount;
  std::vector<Zone> zones_;
  std::string FFileName, FFilePath;
  bool FLoaded = false;
  TDocId FDocId = -1;
  int32_t FZglNum = 0, FSrcNum = 0, FDateNum = 0, FPageNum = 0, FCardNum = 0, FImgUrlNum = 0;
  bool FDocTextStrInDat;
  bool FFileNameInDat;
  std::string record_;  // the last record's bytes, reused
};

}  // namespace idx
