// TPdx: read-only reader of one Paradox table, the ".DB" data file held
// wholly in memory and its ".MB" blob file (when present) kept open for
// shared reading. It presents the table as a dataset: a cursor over records
// numbered from 1 (First/Next/Prior/Last, Eof/Bof, record number), fields by
// name read as integer, float, text or Boolean with their null state, and
// memo/blob fields as memory streams. Text is converted from the table's
// code page (found from its language driver) to the target code page.
//
// Every size, block number and blob location read from the files is checked
// against the bytes present: a damaged table raises EParadoxError, never
// reads out of bounds. Not thread-safe: one reader per thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/pdx_format.h"
#include "core/stream.h"

namespace core {

class EParadoxError : public Exception {
 public:
  using Exception::Exception;
};

// A dataset operation failed ("Error in GetRecord()").
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

enum class TPdxFieldKind {
  fkNone,
  fkString,
  fkDate,
  fkSmallint,
  fkInteger,
  fkCurrency,
  fkFloat,
  fkBoolean,
  fkMemo,
  fkBlob,
  fkFmtMemo,
  fkOle,
  fkGraphic,
  fkTime,
  fkDateTime,
  fkAutoInc,
  fkBCD,
  fkBytes
};

struct TPdxField {
  std::string Name;
  uint8_t FType = 0;
  uint8_t FSize = 0;
  int32_t Offset = 0;  // inside the record
  TPdxFieldKind Kind = TPdxFieldKind::fkNone;
  int32_t Size = 0;  // defined size (text and blob kinds), else 0
};

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TPdx {
 public:
  // Given the reader, the field and the raw text, returns the text to use.
  using TEncodeHook = std::function<std::string(const TPdx&, const TPdxField&, std::string_view)>;

  TPdx();
  ~TPdx();

  // Set by Open when the pipeline's 866 table is enabled, the table's
  // language has code page 866 and CodePage() is exactly "CP1251": text
  // fields are then recoded through ConvertSet (code_page.h) instead of the
  // reader's own conversion.
  bool Convert866To1251 = false;
  // The pipeline's build enables its 866 table; other builds leave it off.
  void SetUse866ConvertSet(bool on) { FUse866ConvertSet = on; }
  TPdx(const TPdx&) = delete;
  TPdx& operator=(const TPdx&) = delete;

  const std::string& TableName() const { return FTableName; }
  // A different name closes an open reader first.
  void SetTableName(const std::string& name);

  void Open();
  void Close();
  bool IsCursorOpen() const { return FIsOpen; }
  bool GetCanModify() const { return false; }

  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  int32_t GetRecordCount() const { return FIsOpen ? FPxHeader.NumRecords : 0; }
  int32_t GetRecNo() const { return rec_index_; }
  // Accepted for 1 <= Value <= record count; otherwise ignored.
  void SetRecNo(int32_t Value);

  int FieldCount() const { return static_cast<int>(FPxFields.size()); }
  const TPdxField& Fields(int i) const { return FPxFields.at(i); }
  // Case-insensitive; null when absent. FieldByName raises EDatabaseError.
  const TPdxField* FindField(std::string_view name) const;
  const TPdxField& FieldByName(std::string_view name) const;

  // The decoded value (little-endian bytes, or zero-terminated text) of the
  // current record; false when the field has no value (null or no kind).
  bool GetFieldData(const TPdxField& Field, std::string* Buffer) const;
  bool IsNull(std::string_view name) const;
  int64_t AsInteger(std::string_view name) const;  // null: 0
  double AsFloat(std::string_view name) const;     // null: 0
  std::string AsString(std::string_view name) const;
  bool AsBoolean(std::string_view name) const;
  // A new stream owned by the caller, positioned at its start.
  std::unique_ptr<TMemoryStream> CreateBlobStream(const TPdxField& Field,
                                                  TBlobStreamMode Mode) const;

  std::string Language() const;
  void SetLanguage(const std::string& value);
  int LanguageID() const { return FLanguageID; }
  const std::string& SortOrderID() const { return FSortOrderID; }
  const std::string& CodePage() const { return FCodePage; }
  void SetCodePage(const std::string& cp) { FCodePage = cp; }
  bool EncodingMemo() const { return FEncodingMemo; }
  void SetEncodingMemo(bool on) { FEncodingMemo = on; }
  void SetOnEncode(TEncodeHook hook) { FOnEncode = std::move(hook); }
  const TPxHeader& Header() const { return FPxHeader; }
  const TPxDataHeader& DataHeader() const { return FPxDataHeader; }

 private:
  enum class TGetMode { gmCurrent, gmNext, gmPrior };
  enum class TGetResult { grOK, grBOF, grEOF, grError };
  [[noreturn]] void Damaged(const std::string& what) const;
  void ReadFieldArea();
  int DetectLanguage() const;
  TGetResult GetRecord(TGetMode mode, bool DoCheck);
  size_t RecordOffset(int32_t recno);
  std::string_view FieldBytes(const TPdxField& f) const;
  std::string EncodingField(const TPdxField& f, std::string_view raw) const;

  std::vector<TDataBlock> DataBlocks;
  std::string FTableName;
  std::string FStream;  // the whole .DB file
  std::unique_ptr<TFileStream> FBlobStream;
  int64_t blob_size_ = 0;
  bool FIsOpen = false;
  int32_t FCursor = 0;
  TPxHeader FPxHeader;
  TPxDataHeader FPxDataHeader;
  std::vector<TPdxField> FPxFields;
  bool FEncrypted = false;
  std::string FSortOrderID;
  int FLanguageID = 0;
  std::string FCodePage;
  bool FEncodingMemo = true;
  TEncodeHook FOnEncode;
  bool FUse866ConvertSet = false;

  // Current record buffer: its number and bytes (a view into FStream).
  int32_t rec_index_ = 0;
  std::string_view record_;
  bool eof_ = true;
  bool bof_ = true;

  // The block chain walked so far: block number and records before it.
  // Records are found by binary search over it, so a full scan is linear
  // in the number of blocks, not quadratic.
  struct ChainEntry {
    int32_t block;
    int32_t first_record;  // records in the blocks before this one
    int32_t count;
  };
  std::vector<ChainEntry> chain_;
  std::vector<bool> chain_visited_;
  int32_t chain_records_ = 0;
  int32_t chain_next_ = 0;
};

}  // namespace core
