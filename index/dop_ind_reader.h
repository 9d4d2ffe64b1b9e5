// Walkers over the additional value indexes (format in
// index/dop_ind_format.h). TDopIndReader walks one file in document order
// and yields each document's values with their rank bytes; TDopIndReaderUnion
// walks the files of one type in several indexes as one sequence (on equal
// document ids the reader with the highest number wins).
//
// A walker stands on its first document when created; Next moves forward
// only, First starts over; the values of the current document are walked
// with ValueNext / ValueEOF, the first one already current after Next.
// Damaged files (a value cut short, a count beyond the file) raise
// core::CorruptionError. Each walker belongs to one caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/records_format.h"

namespace core {
class TStream;
class TBuffFileStream;
}  // namespace core

namespace idx {

class TDocIndex;
struct TDopValue;

class TDopInd {
 public:
  virtual ~TDopInd() = default;
  // min_need_doc_id >= 0: the smallest id the caller still needs (-1: any);
  // documents still come in ascending order.
  virtual void Next(TDocId min_need_doc_id) = 0;
  virtual void First() = 0;
  virtual void ValueNext() = 0;
  virtual bool ValueEOF() = 0;

  bool Eof() const { return FEof; }
  TDocId CurrentDoc() const { return FCurrent; }
  int32_t CurrIndex() const { return FIndex; }
  const std::string& CurrIndexType() const { return FFeatTp; }
  int32_t ValueCnt() const { return FValueCnt; }
  double CurrValueD() const { return FCurrValueD; }
  double CurrValueF() const { return FCurrValueF; }
  int64_t CurrValueI64() const { return FCurrValueI64; }
  int32_t CurrValueI() const { return FCurrValueI; }
  int32_t CurrValueS() const { return FCurrValueI; }
  int32_t CurrRank() const { return FCurrentRank; }
  bool CurrValueExist() const { return FCurrValueExist; }

 protected:
  void CopyValueFrom(const TDopInd& o) {
    FCurrentRank = o.FCurrentRank;
    FCurrValueF = o.FCurrValueF;
    FCurrValueI = o.FCurrValueI;
    FCurrValueI64 = o.FCurrValueI64;
    FCurrValueD = o.FCurrValueD;
    FCurrValueExist = o.FCurrValueExist;
  }

  bool FEof = true;
  TDocId FCurrent = -1;
  int32_t FIndex = -1;
  std::string FFeatTp;
  int32_t FValueCnt = 0;
  double FCurrValueD = 0;
  double FCurrValueF = 0;
  int64_t FCurrValueI64 = 0;
  int32_t FCurrValueI = 0;
  int32_t FCurrentRank = 0;
  bool FCurrValueExist = false;
};

// Final, so that the union's calls for every document are direct.
class TDopIndReader final : public TDopInd {
 public:
  // Opens fn (read, writers denied) through a 256 KiB buffer when a document
  // index is given, else buff_size bytes.
  TDopIndReader(const std::string& fn, const std::string& feat_tp, TDocIndex* doc_index,
                int32_t buff_size);
  // Reads the caller's open stream through a 1 MiB buffer.
  TDopIndReader(core::TStream* s, const std::string& feat_tp, TDocIndex* doc_index);
  ~TDopIndReader() override;

  void Next(TDocId min_need_doc_id) override;
  void First() override;
  void ValueNext() override;
  bool ValueEOF() override { return CurrValInd == FValueCnt; }

 private:
  // The union's Lookup walks a single-valued file's read-ahead records.
  friend class TDopIndReaderUnion;
  // Next of a single-valued file.
  void NextSingle();
  void ReadValue(bool single);
  void SetValue(const TDopValue& v, bool single) { SetValueAs(IndexType, v, single); }
  // SetValue for a file of this type character (a constant folds the
  // choice away).
  void SetValueAs(char type, const TDopValue& v, bool single);
  // Takes the read-ahead record at p of document doc, of a file of this
  // type character, as NextSingle would.
  void TakeSingle(char type, const char* p, TDocId doc);
  // Reads the next whole single-valued records into FBatch; bytes of a
  // record cut short by the file's end are left in the stream.
  void FillBatch(int record_size);

  std::unique_ptr<core::TBuffFileStream> FS;
  // Single-valued records read ahead: a read of the stream a record cost
  // as much as decoding it.
  std::unique_ptr<char[]> FBatch;
  int32_t FBatchLen = 0;
  int32_t FBatchPos = 0;
  int32_t CurrValInd = -1;
  TDocIndex* FDocIndex;
  TDocId Last = 0;
  int32_t FPrevValue = 0;
  int32_t MinNeedDocId_DocIndNum = 0;
  bool IsMulty = false;
  char IndexType = 'I';
};

// What a walk finds for a run of documents (TDopIndReaderUnion::Lookup):
// for each, whether the walk stood on it and, where it did, the first
// value as CurrValueExist, CurrValueI64, CurrValueD, CurrValueI and
// CurrRank give it.
struct TDopLookup {
  static constexpr int32_t kMax = 256;
  bool On[kMax];
  bool Exist[kMax];
  int64_t I64[kMax];
  double D[kMax];
  int32_t I[kMax];
  int32_t Rank[kMax];
};

class TDopIndReaderUnion final : public TDopInd {
 public:
  // When Lookup steps past a document it stood on.
  enum class TStep { kNever, kAfterFound, kAfterExisting };

  // Takes ownership of the readers; empty entries are allowed.
  TDopIndReaderUnion(std::vector<std::unique_ptr<TDopIndReader>> arr, bool use_any_val_exist);

  void Next(TDocId min_need_doc_id) override;
  void First() override;
  void ValueNext() override;
  bool ValueEOF() override;
  // For ids[0..n) (n <= TDopLookup::kMax) in turn: moves on while
  // CurrentDoc() < id, notes into out whether it stands on id and its
  // value, then moves on once as step says (after any document it stood
  // on, or one whose value exists). One call for a run, where a walk of
  // its own paid two calls a record.
  void Lookup(const TDocId* ids, int32_t n, TStep step, TDopLookup& out);

 private:
  // Makes reader `winner`'s document the current one.
  void Take(int32_t winner);
  // Lookup over one single-valued reader.
  void LookupSingle(const TDocId* ids, int32_t n, TStep step, TDopLookup& out);
  // LookupSingle for a file of type character kType (0: the reader's).
  template <char kType>
  void LookupSingleOf(const TDocId* ids, int32_t n, TStep step, TDopLookup& out);

  std::vector<std::unique_ptr<TDopIndReader>> FArr;
  int32_t FCurrentArr = -1;
  bool FValUse = false;
};

}  // namespace idx
