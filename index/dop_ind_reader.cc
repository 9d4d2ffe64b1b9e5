/*
 * Walks value index files one document at a time and merges several of them by document id.
 * Single-valued files are decoded from batches of whole records held in memory, multi-valued ones
 * straight from the stream, block by block. Either way the current value lands in the fields
 * shared through TDopInd, and the union copies those fields from its winning reader. Lookup
 * answers a run of ids in one call, and over one single-valued reader it works directly on that
 * reader's batch. Its ids should ascend, since the walk does not go back.
 */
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
  // The text "MS" gives a multi-valued walk of S values; an empty text gives a single-valued one
  // of 32-bit integers.
  IsMulty = !FFeatTp.empty() && FFeatTp.front() == 'M';
  IndexType = FFeatTp.empty() ? 'I' : FFeatTp.back();
  Last = 0;
  MinNeedDocId_DocIndNum = 0;
  FS->Seek(0, core::TSeekOrigin::soBeginning);
  // The batch has to be dropped together with the seek, or Next would go on delivering records
  // read before the rewind.
  FBatchLen = FBatchPos = 0;
  FIndex = -1;
  CurrValInd = -1;
  FValueCnt = 0;
  FEof = false;
  Next(-1);
}

// Inline here: the walk sets a value a document.
inline void TDopIndReader::SetValueAs(char type, const TDopValue& v, bool single) {
  switch (type) {
    case 'D':
      FCurrValueD = v.F;
      // A NaN also counts as missing, since the comparison is then false.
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

inline void TDopIndReader::TakeSingle(char type, const char* p, TDocId doc) {
  // With a 4-byte value the record takes 13 bytes: id at 0 to 7, value at 8 to 11, rank at 12.
  const int size = DopSingleRecordSize(type);
  FBatchPos += size;
  FCurrent = doc;
  TDopValue v = DecodeDopFixedValue(p + kDopDocIdSize, type);
  v.Rank = static_cast<uint8_t>(p[size - kDopRankSize]);
  SetValueAs(type, v, true);
  FValueCnt = 1;
  CurrValInd = 0;
  ++FIndex;
}

// Inline here: the union's Lookup passes records with it.
inline void TDopIndReader::NextSingle() {
  // Both numbers are multiples of the record size, so equality is enough to tell that the batch is
  // used up.
  if (FBatchPos == FBatchLen) FillBatch(DopSingleRecordSize(IndexType));
  if (FBatchPos < FBatchLen) {
    const char* p = FBatch.get() + FBatchPos;
    TakeSingle(IndexType, p, DecodeDopDocId(p));
    return;
  }
  TDopValue v;
  if (!ReadDopSingleRecord(*FS, IndexType, &FCurrent, &v)) {
    // No whole record is left: the stream's end, or a record cut short,
    // which this read reports.
    FEof = true;
    return;
  }
  SetValue(v, true);
  FValueCnt = 1;
  CurrValInd = 0;
  ++FIndex;
}

// Moves on by one document or to the end. A multi-valued block does not store its byte length, so
// values the caller left unread are read through first to reach the next block's head.
void TDopIndReader::Next(TDocId) {
  if (FEof) return;
  if (!IsMulty) {
    NextSingle();
    return;
  }
  while (CurrValInd < FValueCnt - 1) ValueNext();
  TDocId delta;
  int32_t count;
  if (!ReadDopMultiHead(*FS, &delta, &count)) {
    FEof = true;
    return;
  }
  // Deltas 10, 5, 7 give ids 10, 15, 22.
  Last += delta;
  FCurrent = Last;
  FValueCnt = count;
  CurrValInd = -1;
  // S deltas restart in each block, so the running value must be cleared before the first value is
  // read.
  FPrevValue = 0;
  ValueNext();
  ++FIndex;
}

void TDopIndReader::FillBatch(int record_size) {
  constexpr int32_t kBatchBytes = 16 << 10;
  if (!FBatch) FBatch = std::make_unique<char[]>(kBatchBytes);
  // The request is rounded down to whole records: for 13-byte records, 1260 of them, or 16380 of
  // the 16384 bytes.
  const int32_t got = FS->Read(FBatch.get(), kBatchBytes / record_size * record_size);
  FBatchLen = got - got % record_size;
  FBatchPos = 0;
  // Hands an incomplete tail back to the stream for ReadDopSingleRecord to judge. Of 36 bytes in
  // 13-byte records, 26 stay in the batch and 10 go back, which is an id with a cut value and
  // raises the error there.
  if (got > FBatchLen) FS->Seek(FS->Position() - (got - FBatchLen), core::TSeekOrigin::soBeginning);
}

void TDopIndReader::ValueNext() {
  if (ValueEOF()) return;
  // Stepping past the last value reads nothing, because the bytes that follow belong to the next
  // block. A block with a count of 0 also arrives here, going from -1 to 0 and so straight to
  // ValueEOF.
  if (CurrValInd + 1 == FValueCnt) {
    ++CurrValInd;
    return;
  }
  if (IsMulty) ReadValue(false);
  ++CurrValInd;
}

TDopIndReaderUnion::TDopIndReaderUnion(std::vector<std::unique_ptr<TDopIndReader>> arr, bool)
    : FArr(std::move(arr)) {
  // The first reader present names the type for the whole union, so all readers should be of one
  // type.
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
  // Next passes over ids at or below FCurrent, so this must be back at -1 before the walk
  // restarts.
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
  // A document without values is at its value end at once and has nothing to copy.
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
  // Readers that lost a tie are moved past the delivered id as well, so it cannot come up a second
  // time.
  for (auto& r : FArr) {
    if (!r) continue;
    while (!r->Eof() && r->CurrentDoc() <= FCurrent) r->Next(min_need_doc_id);
  }
  int32_t winner = -1;
  for (size_t i = 0; i < FArr.size(); ++i) {
    const auto& r = FArr[i];
    if (!r || r->Eof()) continue;
    // Accepting equality lets a later reader replace an earlier one. With readers at 4, 7 and 4,
    // reader 0 leads first, then reader 2 takes the document.
    if (winner < 0 || r->CurrentDoc() <= FArr[static_cast<size_t>(winner)]->CurrentDoc())
      winner = static_cast<int32_t>(i);
  }
  if (winner < 0) {
    FEof = true;
    return;
  }
  Take(winner);
}

void TDopIndReaderUnion::Lookup(const TDocId* ids, int32_t n, TStep step, TDopLookup& out) {
  if (FArr.size() == 1 && FArr[0] && !FArr[0]->IsMulty) {
    LookupSingle(ids, n, step, out);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    const TDocId id = ids[i];
    while (!FEof && FCurrent < id) Next(-1);
    const bool on = !FEof && FCurrent == id;
    // For an id not found only On is written; the other arrays keep whatever they held at that
    // place.
    out.On[i] = on;
    if (!on) continue;
    out.Exist[i] = FCurrValueExist;
    out.I64[i] = FCurrValueI64;
    out.D[i] = FCurrValueD;
    out.I[i] = FCurrValueI;
    out.Rank[i] = FCurrentRank;
    // With kAfterExisting the walk stays on a document whose value is missing, so asking for the
    // same id again finds it again. After a step the same id is no longer found.
    if (step == TStep::kAfterFound || (step == TStep::kAfterExisting && FCurrValueExist)) Next(-1);
  }
}

// Chooses the type once for the run instead of once per record. Any other letter passes 0, which
// keeps the reader's own letter and decodes 32-bit integers.
void TDopIndReaderUnion::LookupSingle(const TDocId* ids, int32_t n, TStep step, TDopLookup& out) {
  switch (FArr[0]->IndexType) {
    case 'D':
      return LookupSingleOf<'D'>(ids, n, step, out);
    case 'F':
      return LookupSingleOf<'F'>(ids, n, step, out);
    case 'L':
      return LookupSingleOf<'L'>(ids, n, step, out);
    case 'S':
      return LookupSingleOf<'S'>(ids, n, step, out);
    case 'I':
      return LookupSingleOf<'I'>(ids, n, step, out);
    default:
      return LookupSingleOf<0>(ids, n, step, out);
  }
}

template <char kType>
void TDopIndReaderUnion::LookupSingleOf(const TDocId* ids, int32_t n, TStep step, TDopLookup& out) {
  TDopIndReader& r = *FArr[0];
  const char type = kType != 0 ? kType : r.IndexType;
  // Next's moves, each record's take deferred while the reader stands on
  // it: the reader's values are the taken ones until it leaves them, and
  // the take is made whole (Take) only before it does so without taking
  // the record it reaches (a record at or below the current document, a
  // read outside the read-ahead) and at the end.
  bool pending = false;
  // Take counts the document again, hence the decrement: an FIndex of 6 goes to 5 and back to 6.
  // This works only while the reader still stands on the pending record, whose id and value Take
  // copies.
  auto settle = [&] {
    if (!pending) return;
    pending = false;
    --FIndex;  // counted already
    Take(0);
  };
  auto next = [&] {
    while (!FEof) {
      // Refilling and finding the end are left to the ordinary Next. The pending record is settled
      // first because that call moves the reader off it, and at the end the union must still hold
      // the last document's values.
      if (r.FBatchPos == r.FBatchLen) {
        settle();
        Next(-1);
        return;
      }
      const char* p = r.FBatch.get() + r.FBatchPos;
      const TDocId doc = DecodeDopDocId(p);
      // A repeated id would overwrite the reader's values, so the record already taken is copied
      // into the union before this one is passed.
      if (doc <= FCurrent) {
        settle();
        r.NextSingle();  // passed over, as Next passes it
        continue;
      }
      r.TakeSingle(type, p, doc);
      FCurrent = doc;
      ++FIndex;
      pending = true;
      return;
    }
  };
  for (int32_t i = 0; i < n; ++i) {
    const TDocId id = ids[i];
    while (!FEof && FCurrent < id) next();
    const bool on = !FEof && FCurrent == id;
    out.On[i] = on;
    if (!on) continue;
    // The reader stands on the current document (taken, or about to be).
    out.Exist[i] = r.CurrValueExist();
    out.I64[i] = r.CurrValueI64();
    out.D[i] = r.CurrValueD();
    out.I[i] = r.CurrValueI();
    out.Rank[i] = r.CurrRank();
    if (step == TStep::kAfterFound || (step == TStep::kAfterExisting && r.CurrValueExist())) next();
  }
  // Brings the union's own fields up to date, so Next, ValueNext or another Lookup can follow as
  // after an ordinary walk.
  settle();
}

void TDopIndReaderUnion::ValueNext() {
  if (FCurrentArr < 0) return;
  TDopIndReader& s = *FArr[static_cast<size_t>(FCurrentArr)];
  if (FValUse) {
    s.ValueNext();
  } else {
    FValUse = true;
  }
  // Past the last value the union keeps the value it copied before.
  if (s.ValueEOF()) return;
  CopyValueFrom(s);
}

bool TDopIndReaderUnion::ValueEOF() {
  // No reader has been taken yet, as when all of them are empty, so there are no values to walk.
  if (FCurrentArr < 0) return true;
  return FArr[static_cast<size_t>(FCurrentArr)]->ValueEOF();
}

}  // namespace idx
