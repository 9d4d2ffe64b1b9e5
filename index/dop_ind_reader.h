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
  void ReadValue(bool single);
  void SetValue(const TDopValue& v, bool single);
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

class TDopIndReaderUnion final : public TDopInd {
 public:
  // Takes ownership of the readers; empty entries are allowed.
  TDopIndReaderUnion(std::vector<std::unique_ptr<TDopIndReader>> arr, bool use_any_val_exist);

  void Next(TDocId min_need_doc_id) override;
  void First() override;
  void ValueNext() override;
  bool ValueEOF() override;

 private:
  // Makes reader `winner`'s document the current one.
  void Take(int32_t winner);

  std::vector<std::unique_ptr<TDopIndReader>> FArr;
  int32_t FCurrentArr = -1;
  bool FValUse = false;
};

}  // namespace idx
