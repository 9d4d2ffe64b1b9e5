// The result-stream contract of single-index search. A query over one index
// is a tree of TNearSearchRes streams: each yields documents in strictly
// ascending id order and, for the current document, a walk over word
// positions. The current document is one TDocInfo record owned by the stream
// (or by an input the stream owns and stands on) and exposed by pointer
// (valid until the stream moves or is freed).
// TDocSearchRes is the companion contract of a document's feature list.
//
// A stream owns the streams it was handed to filter or combine. A stream and
// everything below it serve one thread at a time.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "index/records_format.h"

namespace search {

using idx::TFeatInfoSmall;

struct TDocInfo;

// A stream that can hand out a record before its first occurrence is read
// (see TNearSearchRes::DeferOccurrences) reads it on request.
class TOccurrenceSource {
 public:
  // Reads the first occurrence of the record's document into MinWinPos and
  // MinWinPosSent, and clears OccFrom. The stream must be alive; where it
  // stands does not matter.
  virtual void ReadFirstOccurrence(TDocInfo& d) const = 0;

 protected:
  ~TOccurrenceSource() = default;
};

// Every field of a document record but its source list. Trivially copyable,
// so a record copies as one block: each node of a query tree copies a record
// per document, and a field-by-field copy was a fifth of a union's step.
struct TDocInfoFields {
  int64_t DocId = 0;
  int32_t PosCnt = 0;
  int16_t SearcherIndex = 0;
  int32_t MinWindow = 0;
  int32_t MinWinPos = 0;
  int32_t MinWinPosSent = 0;
  int32_t MinWinLen = 0;
  int32_t MinWinSentCnt = 0;
  int32_t MaxSentWinLenSoftOrPos = 0;
  int32_t MaxSentWinLenSoftOrNum = 0;
  int32_t MaxPosWinLenSoftOrPos = 0;
  int32_t MaxPosWinLenSoftOrNum = 0;
  uint16_t ElemFeats = 0;
  uint16_t FeatsFound = 0;
  double RankTFIDF = 0;
  double RankNear = 0;
  double RankRes = 0;
  double RankSrt = 0;
  idx::TFeatInfo FromFeat;
  idx::TFeatPLF FromFeatPLF;
  int32_t FromZone = 0;
  double RankQuorum = 0;
  double AvgTF = 0;
  double AvgNTF = 0;
  double AvgIDF = 0;
  // Set while MinWinPos and MinWinPosSent wait for the first occurrence,
  // which OccFrom reads from OccAt (its own offset) on request.
  const TOccurrenceSource* OccFrom = nullptr;
  int64_t OccAt = 0;
};

struct TDocInfo : TDocInfoFields {
  std::vector<TFeatInfoSmall> SourceFeats;
};
static_assert(std::is_trivially_copyable_v<TDocInfoFields>);
// Copies a record: the fields as one block, the source list only when
// either side has one (most queries save none).
inline void CopyDocInfo(TDocInfo& to, const TDocInfo& from) {
  static_cast<TDocInfoFields&>(to) = from;
  if (!to.SourceFeats.empty() || !from.SourceFeats.empty()) to.SourceFeats = from.SourceFeats;
}
using PDocInfo = TDocInfo*;

// The next documents of a stream as a consumer that defers occurrences
// reads them (TNearSearchRes::NextHits), column by column: each record's
// DocId, RankRes, MinWinPos, MinWinLen, OccFrom and OccAt.
struct THitBatch {
  static constexpr int32_t kMax = 256;
  int32_t N = 0;
  int64_t DocId[kMax];
  double RankRes[kMax];
  int32_t MinWinPos[kMax];
  int32_t MinWinLen[kMax];
  const TOccurrenceSource* OccFrom[kMax];
  int64_t OccAt[kMax];
  // Appends record d's fields.
  void Add(const TDocInfo& d) {
    DocId[N] = d.DocId;
    RankRes[N] = d.RankRes;
    MinWinPos[N] = d.MinWinPos;
    MinWinLen[N] = d.MinWinLen;
    OccFrom[N] = d.OccFrom;
    OccAt[N] = d.OccAt;
    ++N;
  }
};

class TNearSearchRes {
 public:
  TNearSearchRes() { FCurrDoc.DocId = -1; }
  virtual ~TNearSearchRes() = default;
  TNearSearchRes(const TNearSearchRes&) = delete;
  TNearSearchRes& operator=(const TNearSearchRes&) = delete;

  // Rewinds and stands on the first document (or at the end).
  virtual void First() = 0;
  // Stands on the next document. min_feat_count_in_doc is a hint (the
  // smallest FeatsFound the caller cares for); streams may ignore it.
  virtual void Next(int32_t min_feat_count_in_doc) = 0;
  [[nodiscard]] virtual bool Eof() = 0;  // (EOF is a C macro)
  // Stands on the first document with an id >= doc_id (or at the end); a
  // stream already there does not move. The documents passed over are those
  // Next would have yielded; a stream may pass them without building their
  // records or reading their positions.
  virtual void SkipTo(int64_t doc_id) {
    while (!Eof() && CurrDocId() < doc_id) Next(0);
  }
  // Asked by a consumer that reads no record's MinWinPos, MinWinPosSent or
  // PosCnt before it has chosen the records it keeps: the stream may then
  // hand out records whose first occurrence is unread (OccFrom set) and the
  // consumer completes the ones it keeps through OccFrom, while the stream
  // is alive. True when the stream will. A dense intersection so spares
  // jumping into every kept document's occurrences.
  virtual bool DeferOccurrences() { return false; }
  // Asked after DeferOccurrences by a consumer that keeps the `keep` best
  // records (by sort rank, then result rank, then the higher id) of those
  // with RankRes >= min_wt and counts them all: the stream may then pass
  // over documents that at least `keep` later ones of its own beat, without
  // yielding them. True when it will; PassedMatches then gives how many of
  // the passed documents reach min_wt.
  virtual bool PassBeyondPage(int32_t /*keep*/, double /*min_wt*/) { return false; }
  [[nodiscard]] virtual int64_t PassedMatches() const { return 0; }
  // Fills b with the current document and those after it, up to b.kMax,
  // as a walk of GetCurrDoc and Next(0) would read them, and stands where
  // that walk would after the last one; b.N is 0 at the end. A list walked
  // in blocks hands a decoded block out at once (a virtual call and a
  // record a document cost most of a one-word drain).
  virtual void NextHits(THitBatch& b);
  // About how many documents the stream yields, for choosing which operand
  // of an intersection leads; the largest value when unknown.
  [[nodiscard]] virtual int64_t CostEstimate() const { return INT64_MAX; }
  // Moves to the next position of the current document; true while one is
  // current.
  virtual bool NextPos() = 0;
  // Copies the current position and the rest of the current document's
  // into pos and sent (room for CurrPosCnt() - CurrPosNumber() + 1 of each)
  // and leaves the walk where NextPos would have; returns how many.
  virtual int32_t TakePositions(int32_t* pos, int32_t* sent) {
    int32_t n = 0;
    while (HasPos()) {
      pos[n] = FCurrPos;
      sent[n] = FCurrSent;
      ++n;
      NextPos();
    }
    return n;
  }
  // One line naming the stream and its inputs, for logs and tests.
  [[nodiscard]] virtual std::string Describe() const = 0;

  // The current record: FCurrDoc, unless the stream hands out the record of
  // the input it stands on (the union of indexes does, sparing a 200-byte
  // copy per document).
  PDocInfo GetCurrDoc() {
    Settle();
    return FCurrDocRef;
  }
  // The current document's id alone: read without completing a record that
  // SkipTo left unbuilt, for aligning streams on a common document.
  [[nodiscard]] int64_t CurrDocId() const { return FCurrDocRef->DocId; }
  [[nodiscard]] bool EofPos() const {
    Settle();
    return FCurrPosCnt < FCurrPosNumber;
  }
  // A position is current (the walk has not run out).
  [[nodiscard]] bool HasPos() const {
    Settle();
    return FCurrPosNumber <= FCurrPosCnt;
  }

  int32_t CurrPos() const {
    Settle();
    return FCurrPos;
  }
  int32_t CurrSent() const {
    Settle();
    return FCurrSent;
  }
  int32_t CurrLen() const {
    Settle();
    return FCurrLen;
  }
  int32_t CurrPosNumber() const {
    Settle();
    return FCurrPosNumber;
  }
  int32_t CurrPosCnt() const {
    Settle();
    return FCurrPosCnt;
  }
  int32_t CurrDopIndexValInt() const { return FCurrDopIndexValInt; }
  int32_t CurrDopIndexValDouble() const { return FCurrDopIndexValDouble; }
  int32_t CurrDopIndexValDateTime() const { return FCurrDopIndexValDouble; }

 protected:
  // A stream that SkipTo left on a document with only its id known (its
  // record and positions unread) sets FPending; every reader of the record
  // or the positions first has Complete build them.
  virtual void Complete() {}
  void Settle() const {
    if (FPending) const_cast<TNearSearchRes*>(this)->Complete();
  }

  bool FPending = false;
  TDocInfo FCurrDoc;
  PDocInfo FCurrDocRef = &FCurrDoc;  // what GetCurrDoc answers
  int32_t FCurrPosCnt = 0;
  int32_t FCurrPos = 0;
  int32_t FCurrSent = 0;
  int32_t FCurrLen = 0;
  int32_t FCurrPosNumber = 0;
  int32_t FCurrDopIndexValInt = 0;
  int32_t FCurrDopIndexValDouble = 0;
};

// A stream that holds no document: stands for an operand the query text
// could not build, and for a saved result that does not exist. Its position
// walk is over from the start: a node that walks an operand's positions
// without first asking whether it holds the document (NON_INCLUDE) must see
// no position rather than one that never moves.
class TEmptySearchRes final : public TNearSearchRes {
 public:
  TEmptySearchRes() {
    FCurrDoc.FromZone = -1;
    FCurrPosNumber = 1;
  }
  void First() override {}
  void Next(int32_t) override {}
  bool Eof() override { return true; }
  void SkipTo(int64_t) override {}
  int64_t CostEstimate() const override { return 0; }
  bool NextPos() override { return false; }
  std::string Describe() const override { return "none"; }
};

// The current feature of a TDocSearchRes.
struct TFeatData {
  int32_t FeatType = 0;
  int32_t FeatId = 0;
  int64_t FromDocId = 0;
  uint8_t RankTFIDF = 0;
  int32_t PosCount = 0;
};

class TDocSearchRes {
 public:
  TDocSearchRes() = default;
  virtual ~TDocSearchRes() = default;
  TDocSearchRes(const TDocSearchRes&) = delete;
  TDocSearchRes& operator=(const TDocSearchRes&) = delete;

  virtual void First() = 0;
  virtual bool Next() = 0;
  virtual TFeatData CurrFeat() = 0;
  [[nodiscard]] virtual bool Eof() = 0;  // (EOF is a C macro)
  virtual bool NextPos() = 0;

  [[nodiscard]] bool EofPos() const { return FCurrFeat.PosCount < FCurrPosNumber; }
  int32_t CurrPos() const { return FCurrPos; }
  int32_t CurrSent() const { return FCurrSent; }
  int32_t CurrFeatLen() const { return FCurrFeatLen; }
  int32_t CurrPosNumber() const { return FCurrPosNumber; }

 protected:
  bool FCurrFTNoPos = false;
  TFeatData FCurrFeat;
  int32_t FCurrSent = 0;
  int32_t FCurrFeatLen = 0;
  int32_t FCurrPos = 0;
  int32_t FCurrPosNumber = 0;
};

// "type_id" of a record's feature, for Describe().
std::string FeatText(const idx::TFeatInfo& fi);

}  // namespace search
