#include "index/dop_ind_reader.h"

#include <limits>
#include <memory>

#include "core/buff_file_stream.h"
#include "core/errors.h"
#include "index/dop_ind_format.h"
#include "index/pack_int.h"

namespace idx {
namespace {

// The largest date-time (31 December 9999 23:59:59.999).
constexpr double kMaxDateTime = 2958465.99999999;

}  // namespace

TDopIndReader::TDopIndReader(const std::string& fn, const std::string& feat_tp,
                             TDocIndex* doc_index, int32_t buff_size)
    : FDocIndex(doc_index) {
  FS = std::make_unique<core::TBuffFileStream>(fn, core::fmOpenRead | core::fmShareDenyWrite,
                                               doc_index != nullptr ? 256 << 10 : buff_size);
  FFeatTp = feat_tp;
  First();
}

TDopIndReader::TDopIndReader(core::TStream* s, const std::string& feat_tp, TDocIndex* doc_index)
    : FDocIndex(doc_index) {
  FS = std::make_unique<core::TBuffFileStream>(s, 1 << 20, false);
  FFeatTp = feat_tp;
  First();
}

TDopIndReader::~TDopIndReader() = default;

void TDopIndReader::First() {
  IsMulty = !FFeatTp.empty() && FFeatTp.front() == 'M';
  IndexType = FFeatTp.empty() ? 'I' : FFeatTp.back();
  Last = 0;
  MinNeedDocId_DocIndNum = 0;
  FS->Seek(0, core::TSeekOrigin::soBeginning);
  FBatchLen = FBatchPos = 0;
  FIndex = -1;
  CurrValInd = -1;
  FValueCnt = 0;
  FEof = false;
  Next(-1);
}

// Inline here: the walk sets a value a document.
inline void TDopIndReader::SetValue(const TDopValue& v, bool single) {
  switch (IndexType) {
    case 'D':
      FCurrValueD = v.F;
      FCurrValueExist = FCurrValueD < kMaxDateTime;
      break;
    case 'F':
      FCurrValueF = v.F;
      FCurrValueExist = FCurrValueF < 1.7e308;
      break;
    case 'L':
      FCurrValueI64 = v.I;
      FCurrValueExist = FCurrValueI64 < std::numeric_limits<int64_t>::max();
      break;
    case 'S':
      FCurrValueI = static_cast<int32_t>(v.I);
      // A multi-valued S value always exists; a single one when not negative.
      FCurrValueExist = !single || FCurrValueI >= 0;
      FCurrValueI64 = FCurrValueI;
      break;
    default:
      FCurrValueI = static_cast<int32_t>(v.I);
      FCurrValueExist = FCurrValueI < std::numeric_limits<int32_t>::max();
      FCurrValueI64 = FCurrValueI;
      break;
  }
  FCurrentRank = v.Rank;
}

void TDopIndReader::ReadValue(bool single) {
  SetValue(ReadDopValue(*FS, IndexType, single ? nullptr : &FPrevValue), single);
}

void TDopIndReader::Next(TDocId) {
  if (FEof) return;
  if (!IsMulty) {
    const int size = DopSingleRecordSize(IndexType);
    if (FBatchPos == FBatchLen) FillBatch(size);
    TDopValue v;
    if (FBatchPos < FBatchLen) {
      const char* p = FBatch.get() + FBatchPos;
      FBatchPos += size;
      FCurrent = DecodeDopDocId(p);
      v = DecodeDopFixedValue(p + kDopDocIdSize, IndexType);
      v.Rank = static_cast<uint8_t>(p[size - kDopRankSize]);
    } else if (!ReadDopSingleRecord(*FS, IndexType, &FCurrent, &v)) {
      // No whole record is left: the stream's end, or a record cut short,
      // which this read reports.
      FEof = true;
      return;
    }
    SetValue(v, true);
    FValueCnt = 1;
    CurrValInd = 0;
    ++FIndex;
    return;
  }
  while (CurrValInd < FValueCnt - 1) ValueNext();
  TDocId delta;
  int32_t count;
  if (!ReadDopMultiHead(*FS, &delta, &count)) {
    FEof = true;
    return;
  }
  Last += delta;
  FCurrent = Last;
  FValueCnt = count;
  CurrValInd = -1;
  FPrevValue = 0;
  ValueNext();
  ++FIndex;
}

void TDopIndReader::FillBatch(int record_size) {
  constexpr int32_t kBatchBytes = 16 << 10;
  if (!FBatch) FBatch = std::make_unique<char[]>(kBatchBytes);
  const int32_t got = FS->Read(FBatch.get(), kBatchBytes / record_size * record_size);
  FBatchLen = got - got % record_size;
  FBatchPos = 0;
  if (got > FBatchLen) FS->Seek(FS->Position() - (got - FBatchLen), core::TSeekOrigin::soBeginning);
}

void TDopIndReader::ValueNext() {
  if (ValueEOF()) return;
  if (CurrValInd + 1 == FValueCnt) {
    ++CurrValInd;
    return;
  }
  if (IsMulty) ReadValue(false);
  ++CurrValInd;
}

TDopIndReaderUnion::TDopIndReaderUnion(std::vector<std::unique_ptr<TDopIndReader>> arr, bool)
    : FArr(std::move(arr)) {
  for (const auto& r : FArr) {
    if (r) {
      FFeatTp = r->CurrIndexType();
      break;
    }
  }
  First();
}

void TDopIndReaderUnion::First() {
  FEof = false;
  FCurrent = -1;
  FCurrentArr = -1;
  for (auto& r : FArr)
    if (r) r->First();
  FIndex = -1;
  Next(-1);
}

// Inline here: it runs once a document.
inline void TDopIndReaderUnion::Take(int32_t winner) {
  FCurrentArr = winner;
  TDopIndReader& w = *FArr[static_cast<size_t>(winner)];
  FCurrent = w.CurrentDoc();
  FValueCnt = w.ValueCnt();
  ++FIndex;
  // Its first value, as ValueNext takes it after a take.
  FValUse = true;
  if (!w.ValueEOF()) CopyValueFrom(w);
}

void TDopIndReaderUnion::Next(TDocId min_need_doc_id) {
  if (FEof) return;
  if (FArr.size() == 1 && FArr[0]) {
    // One index (the usual case): no winner to choose.
    TDopIndReader& r = *FArr[0];
    while (!r.Eof() && r.CurrentDoc() <= FCurrent) r.Next(min_need_doc_id);
    if (r.Eof()) {
      FEof = true;
      return;
    }
    Take(0);
    return;
  }
  for (auto& r : FArr) {
    if (!r) continue;
    while (!r->Eof() && r->CurrentDoc() <= FCurrent) r->Next(min_need_doc_id);
  }
  int32_t winner = -1;
  for (size_t i = 0; i < FArr.size(); ++i) {
    const auto& r = FArr[i];
    if (!r || r->Eof()) continue;
    if (winner < 0 || r->CurrentDoc() <= FArr[static_cast<size_t>(winner)]->CurrentDoc())
      winner = static_cast<int32_t>(i);
  }
  if (winner < 0) {
    FEof = true;
    return;
  }
  Take(winner);
}

void TDopIndReaderUnion::ValueNext() {
  if (FCurrentArr < 0) return;
  TDopIndReader& s = *FArr[static_cast<size_t>(FCurrentArr)];
  if (FValUse) {
    s.ValueNext();
  } else {
    FValUse = true;
  }
  if (s.ValueEOF()) return;
  CopyValueFrom(s);
}

bool TDopIndReaderUnion::ValueEOF() {
  if (FCurrentArr < 0) return true;
  return FArr[static_cast<size_t>(FCurrentArr)]->ValueEOF();
}

}  // namespace idx
