#include "search/feat_docs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/coding.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/common.h"
#include "index/dop_ind_reader.h"
#include "index/index_dir.h"
#include "index/pack_int.h"
#include "index/posting_heads.h"
#include "index/stream_reader.h"
#include "search/doc_ids_and_len.h"
#include "search/internal/posting_skips.h"
#include "search/list_docs_reader.h"

namespace search {

namespace {

// Rounding to one decimal, ties to even.
double RoundTo1(double v) { return std::nearbyint(v * 10) / 10; }

// The stored rank byte as a weight: the single-precision quotient rank / 100,
// from a table (the division's latency sat on every document's path).
double RankShare(uint8_t rank) {
  static const auto* table = [] {
    auto* t = new std::array<double, 256>;
    for (int r = 0; r < 256; ++r) (*t)[r] = static_cast<float>(r) / 100.0f;
    return t;
  }();
  return (*table)[rank];
}

}  // namespace

TFeatDocs::TFeatDocs(const idx::TFeatInfo& afi, const idx::TFeatPLF& afz, int32_t ext_rank,
                     int32_t ftconf, bool without_pos, int32_t zone_ind, int32_t pack,
                     int32_t version, bool calc_tfidf_as_one, core::TStream* file_feat_docs,
                     std::unique_ptr<TListDocsReader> minus_docs,
                     std::unique_ptr<TDocIdsAndLen> doc_ids_and_len_reader, bool free_in_stream,
                     int32_t pos_from_beg_count, int32_t pos_from_end_count, bool save_sources,
                     internal::TPostingSkips* skips, const idx::TPostingHeads* side_heads)
    : FI(afi),
      FZ(afz),
      FZoneInd(zone_ind),
      FPack(pack),
      FVersion(version),
      FDocCount(afz.DocCount),
      FFileFeatDocsIn(file_feat_docs),
      DocIdsAndLenReader(std::move(doc_ids_and_len_reader)),
      FMinusDocs(std::move(minus_docs)),
      FCalcTFIDF(calc_tfidf_as_one),
      Poss(1),
      PossLen(1),
      PossSent(1),
      ChangeExtRank(ext_rank >= 1 && (afi.FeatType == 10 || afi.FeatType == 30)),
      FSaveSources(save_sources),
      ReadFTConf(ftconf),
      FFreeInStream(free_in_stream),
      FExtRank(ext_rank),
      FPosFromBegCount(pos_from_beg_count),
      FPosFromEndCount(pos_from_end_count),
      FWithoutPos(without_pos),
      FBlockFilter(DocIdsAndLenReader && (pos_from_beg_count > 0 || pos_from_end_count > 0)),
      FWithRank((ftconf & 1) != 0),
      FWithPos((ftconf & 2) != 0),
      FWithSent((ftconf & 4) != 0),
      FWithLen((ftconf & 8) != 0) {
  // Packing 1 is one zlib stream: it cannot be entered in the middle, nor
  // go back to an entry's occurrences.
  FBlocks = pack != 1;
  if (ChangeExtRank) FExtRankOf.fill(std::numeric_limits<double>::quiet_NaN());
  if (side_heads && FBlocks && FI.NewFeatId != -1) {
    // Only a list the side file holds as the feature index describes it
    // (its block count was checked against its entries when the file was
    // opened).
    if (const idx::TPostingHeads::TList* list =
            side_heads->Find(FZ.DocFirstPos, FZ.Len, FZ.DocCount))
      Side = std::make_unique<idx::TListHeadsReader>(*side_heads, *list);
  }
  if (skips && FBlocks && !Side && FI.NewFeatId != -1) {
    Skips = skips->ForList(FZ.DocFirstPos, FZ.DocCount);
    SkipEvery = skips->Every();
    BlockEvery = SkipEvery;
  }
  First();
}

TFeatDocs::TFeatDocs(int32_t feat_type, int32_t zone_ind, int32_t ftconf, bool without_pos,
                     const std::string& feat_type_mask, core::TStream* file_dop_index,
                     double beg_val, double end_val, bool check_val,
                     std::unique_ptr<TListDocsReader> minus_docs, bool free_in_stream,
                     bool save_sources)
    : FZoneInd(zone_ind),
      FFileFeatDocsIn(file_dop_index),
      FMinusDocs(std::move(minus_docs)),
      FDopIndex(true),
      Poss(1),
      PossLen(1),
      PossSent(1),
      FFeatTypeMask(feat_type_mask),
      ValB(beg_val),
      ValE(end_val),
      ValB2(std::llrint(beg_val)),
      ValE2(std::llrint(end_val)),
      FCheckVal(check_val),
      FSaveSources(save_sources),
      ReadFTConf(ftconf),
      FFreeInStream(free_in_stream),
      FWithoutPos(without_pos) {
  StartValueIndex(feat_type, feat_type_mask, file_dop_index, without_pos);
}

TFeatDocs::TFeatDocs(int32_t feat_type, int32_t zone_ind, int32_t ftconf, bool without_pos,
                     const std::string& feat_type_mask, core::TStream* file_dop_index,
                     const std::string& val_list, std::unique_ptr<TListDocsReader> minus_docs,
                     bool free_in_stream, bool save_sources)
    : FZoneInd(zone_ind),
      FFileFeatDocsIn(file_dop_index),
      FMinusDocs(std::move(minus_docs)),
      FDopIndex(true),
      Poss(1),
      PossLen(1),
      PossSent(1),
      FFeatTypeMask(feat_type_mask),
      FCheckVal(true),
      FListMode(true),
      FSaveSources(save_sources),
      ReadFTConf(ftconf),
      FFreeInStream(free_in_stream),
      FWithoutPos(without_pos) {
  // The list: a count and that many packed deltas; a count beyond the bytes
  // that remain is a damaged list.
  core::TMemoryStream ms;
  idx::LoadStreamFromCodedString(ms, val_list);
  const std::string& b = ms.Data();
  if (b.size() < 4) throw core::CorruptionError("Value list too short");
  const int32_t n = static_cast<int32_t>(core::DecodeFixed32(b.data()));
  const char* p = b.data() + 4;
  const char* end = b.data() + b.size();
  if (n < 0 || n > end - p) throw core::CorruptionError("Value list count beyond its data");
  FCheckList.SetSorted(true);
  int32_t value = 0;
  for (int32_t i = 0; i < n; ++i) {
    value += idx::ReadPackIntFromBuff(p, end);
    FCheckList.Add(value);
  }
  StartValueIndex(feat_type, feat_type_mask, file_dop_index, without_pos);
}

// The value-range and value-list forms read the value index the same way; only
// the test of each value differs.
void TFeatDocs::StartValueIndex(int32_t feat_type, const std::string& feat_type_mask,
                                core::TStream* file_dop_index, bool without_pos) {
  DIR = std::make_unique<idx::TDopIndReader>(file_dop_index, feat_type_mask, nullptr);
  MskChar = feat_type_mask.empty() ? 'I' : feat_type_mask.back();
  FDocCount = -1;
  FI.FeatType = feat_type;
  FI.NewFeatId = -1;
  FI.FeatId = -1;
  FI.FeatStrPos = 0;
  FZ.DocCount = 1;
  FCurrPos = FCurrSent = without_pos ? 0 : 1;
  FCurrLen = 1;
  First();
}

TFeatDocs::~TFeatDocs() {
  ReadSM.reset();
  DIR.reset();
  if (FFreeInStream) delete FFileFeatDocsIn;
}

void TFeatDocs::First() {
  FPending = false;
  if (FMinusDocs) FMinusDocs->First();
  FMinusAhead = FMinusDocs ? INT64_MIN : INT64_MAX;
  Poss.resize(1);
  if ((!FDopIndex && (FI.NewFeatId == -1 || FZ.DocCount == 0)) || (FDopIndex && FZ.DocCount == 0)) {
    CurrNum = FZ.DocCount + 1;
    return;
  }
  CurrNum = 0;
  BlkN = 0;
  BlkAt = -1;
  BlkFirstNum = 1;
  BlkEnd = 0;
  BlkLastId = 0;
  FReaderAway = false;
  FInBlocks = false;
  SideBlk = -1;
  FRestPending = false;
  FCurrLen = 1;
  FCurrDoc.FromFeat = FI;
  FCurrDoc.FromFeatPLF = FZ;
  FCurrDoc.FromZone = FZoneInd;
  FCurrDoc.MinWindow = 0;
  FCurrDoc.RankNear = 0;
  FCurrDoc.RankQuorum = 1;
  FCurrDoc.ElemFeats = 1;
  FCurrDoc.FeatsFound = 1;
  FCurrDoc.MinWinLen = 1;
  FCurrDoc.SourceFeats.clear();
  if (FSaveSources) FCurrDoc.SourceFeats.resize(1);
  const float lg = static_cast<float>(std::log10(static_cast<double>(FZ.DocCount)));
  FCurrDoc.AvgIDF = 1 - 0.16 * std::max(1.0, static_cast<double>(lg));
  if (FDopIndex) {
    DIR->First();
    FCurrDoc.DocId = -1;
    Next(0);
    return;
  }
  ReadSM = std::make_unique<idx::TStreamReader>(
      idx::TDataAction::daRead, FFileFeatDocsIn, FZ.DocFirstPos, FZ.Len,
      static_cast<uint8_t>(FPack), FVersion, Skips || Side ? kSkipCacheSize : kCacheSize);
  // Such a list is mostly skipped through: its first fill holds the first
  // entry, not 16 KiB of what the skips pass over.
  if (Skips || Side) ReadSM->ExpectJumps();
  Next(0);
}

bool TFeatDocs::ValuesEof() const { return DIR->Eof(); }

void TFeatDocs::Next(int32_t) {
  if (FDopIndex)
    NextValue();
  else
    NextPosting();
}

inline void TFeatDocs::SkipUnreadPositions() {
  if (FCurrPosCnt < FCurrPosNumber) return;
  // The occurrences after the current one are stored and unread, unless the
  // block filter buffered them all or the entry stored none (a
  // pseudo-position).
  if (!BlockFilter() && DM.PosCnt > 0 && FCurrPosCnt > FCurrPosNumber)
    ReadSM->SkipDocPosSentLen(FCurrPosCnt - FCurrPosNumber, FWithSent, FWithLen);
  // Where the position walk would have ended.
  FCurrPosNumber = FCurrPosCnt + 1;
  FCurrPos = FCurrSent = FCurrLen = -1;
}

void TFeatDocs::ReadOccurrence(int32_t& pos, int32_t& sent, int32_t& len) {
  const idx::TDocPosSentLen o = ReadSM->ReadDocPosSentLen(FWithSent, FWithLen);
  pos = o.Pos;
  sent = o.Sent;
  len = o.Len;
}

void TFeatDocs::NextPosting() {
  if (FInBlocks) {
    if (FPassKeep > 0) {
      for (;;) {
        if (FPassBlk == SideBlk) {
          while (FPassAt < FPassN) {
            LoadEntry(FPassTake[FPassAt++]);
            if (TakeEntry(true)) return;
          }
          // The rest of the block is passed: on as if it had been stepped
          // through.
          BlkAt = BlkN - 1;
          CurrNum = BlkFirstNum + BlkAt;
        }
        if (!StepEntry()) return;
        MarkPassedEntries(BlkAt);
      }
    }
    // Taken lazily where nothing can reject it: an intersection's lead moves
    // on at once when the others do not hold the document.
    while (StepEntry())
      if (TakeEntry(true)) return;
    return;
  }
  while (ReadEntry())
    if (TakeEntry()) return;
}

void TFeatDocs::CheckListEnd(int64_t end_offset) const {
  if (end_offset != FZ.Len)
    throw core::CorruptionError(std::string("Damaged index file \"") + idx::DocFeatFile2Name +
                                "\": the postings of feature " + std::to_string(FI.FeatType) + "_" +
                                std::to_string(FI.FeatId) + " take " + std::to_string(end_offset) +
                                " of their " + std::to_string(FZ.Len) + " bytes");
}

void TFeatDocs::LoadSideBlock(int32_t k) {
  BlkN = Side->DecodeIds(k, &Heads);
  FRestPending = true;
  SideBlk = k;
  BlkFirstNum = k * idx::TPostingHeads::kBlockEntries + 1;
  BlkAt = -1;
  BlkEnd = Side->BlockEndOffset(k);
  BlkLastId = Heads.DocId[BlkN - 1];
}

void TFeatDocs::DecodeRest() {
  Side->DecodeRest(&Heads);
  FRestPending = false;
  DM.PosCnt = Heads.PosCnt[BlkAt];
  DM.Rank = Heads.Rank[BlkAt];
  // As TakeLazily leaves it: every occurrence unread.
  FCurrPosCnt = DM.PosCnt;
}

bool TFeatDocs::NextBlock() {
  if (Side) {
    if (SideBlk + 1 >= Side->BlockCount()) {
      CurrNum = FDocCount + 1;
      return false;
    }
    LoadSideBlock(SideBlk + 1);
    return true;
  }
  const int32_t first = BlkFirstNum + BlkN;
  if (first > FDocCount) {
    if (CurrNum <= FDocCount) {
      CurrNum = FDocCount + 1;
      CheckListEnd(BlkEnd);
    }
    return false;
  }
  if (Skips && static_cast<int64_t>(first) == static_cast<int64_t>(Skips->size() + 1) * SkipEvery)
    RecordPoint(BlkLastId, BlkEnd);
  // Up to the entry before the next multiple of BlockEvery.
  const int32_t to_point = BlockEvery - first % BlockEvery;
  const int32_t want = std::min({to_point, FDocCount - first + 1, idx::TEntryHeads::kMax});
  // Back after the block, if a kept entry's occurrences were read, or on to
  // a skip point.
  if (FReaderAway) {
    ReadSM->JumpToEntry(BlkEnd, BlkLastId);
    FReaderAway = false;
  }
  BlkN = ReadSM->DecodeEntryHeads(want, FWithRank, FWithPos, FWithSent, FWithLen, &Heads);
  BlkFirstNum = first;
  BlkAt = -1;
  BlkEnd = ReadSM->ReadOffset();
  BlkLastId = Heads.DocId[BlkN - 1];
  return true;
}

bool TFeatDocs::StepEntry() {
  if (CurrNum > FDocCount) return false;
  if (BlkAt + 1 >= BlkN && !NextBlock()) return false;
  LoadEntry(BlkAt + 1);
  return true;
}

bool TFeatDocs::JumpByPoint(int64_t doc_id) {
  if (Side) {
    const int32_t k = Side->FindBlock(doc_id, SideBlk + 1);
    if (k <= SideBlk + 1) return false;  // the next block anyway
    // As if the block before had just ended.
    SideBlk = k - 1;
    BlkN = 0;
    BlkAt = -1;
    return true;
  }
  if (!Skips) return false;
  // The first point past the block: points lead to entries (k + 1) *
  // SkipEvery, and blocks end before them.
  const size_t ahead = static_cast<size_t>((BlkFirstNum + BlkN - 1) / SkipEvery);
  const internal::TSkipPoint* pts = Skips->data();
  const size_t n = Skips->size();
  if (ahead >= n || pts[ahead].PrevDocId >= doc_id) return false;
  // The last point below doc_id, galloping from the one ahead: targets
  // mostly lie a few points on, where a search of the whole rest would
  // touch points far away first.
  size_t lo = ahead, step = 1, hi = ahead + 1;
  while (hi < n && pts[hi].PrevDocId < doc_id) {
    lo = hi;
    step *= 2;
    hi = lo + step;
  }
  const internal::TSkipPoint* it =
      std::lower_bound(pts + lo + 1, pts + std::min(hi, n), doc_id,
                       [](const internal::TSkipPoint& p, int64_t t) { return p.PrevDocId < t; });
  --it;
  // As if the block before the point had just ended.
  BlkFirstNum = static_cast<int32_t>(it - pts + 1) * SkipEvery;
  BlkN = 0;
  BlkEnd = it->Offset;
  BlkLastId = it->PrevDocId;
  FReaderAway = true;
  return true;
}

void TFeatDocs::SkipInBlocks(int64_t doc_id) {
  if (FZ.DocCount < CurrNum) return;
  for (;;) {
    if (BlkAt + 1 >= BlkN || Heads.DocId[BlkN - 1] < doc_id) {
      // Nothing of this block is left for doc_id.
      JumpByPoint(doc_id);
      if (!NextBlock()) return;
    }
    int32_t at = BlkAt + 1;
    const idx::TDocId* ids = Heads.DocId;
    while (ids[at] < doc_id) ++at;  // the one after the last stops it
    if (at >= BlkN) {
      BlkAt = BlkN - 1;
      continue;
    }
    LoadEntry(at);
    // Landed: the record waits until someone reads it; an intersection
    // often moves on at once.
    if (DM.DocId < FMinusAhead && !BlockFilter()) {
      // Nothing can reject it: TakeEntry's lazy case, on every skip.
      TakeLazily();
      return;
    }
    if (TakeEntry(true)) return;
  }
}

void TFeatDocs::SkipForward(int64_t doc_id) {
  if (FDopIndex) {
    TNearSearchRes::SkipTo(doc_id);
    return;
  }
  // Past the end, or a feature the index does not hold (no reader at all).
  if (FZ.DocCount < CurrNum) return;
  if (FBlocks) {
    if (!FInBlocks) EnterBlocks();
    SkipInBlocks(doc_id);
    return;
  }
  for (;;) {
    if (!ReadEntry()) return;
    if (DM.DocId < doc_id) {
      // Passed over: only the entry's head is decoded, its occurrences are
      // stepped over unread.
      PassEntry();
      continue;
    }
    if (TakeEntry(true)) return;
  }
}

bool TFeatDocs::ReadEntry() {
  CurrDocPosCount_ = -1;
  FPending = false;
  if (CurrNum > FDocCount) return false;
  if (CurrNum > 0) SkipUnreadPositions();
  if (++CurrNum > FDocCount) {
    // The offsets of one zlib stream say nothing of the list's section.
    if (FPack != 1) CheckListEnd(ReadSM->ReadOffset());
    return false;
  }
  if (Skips && CurrNum == static_cast<int64_t>(Skips->size() + 1) * SkipEvery) {
    // The next point, in order: DM still holds the entry before.
    RecordPoint(DM.DocId, ReadSM->ReadOffset());
  }
  DM = ReadSM->ReadDocFeatInfo2(FWithRank, FWithPos);
  return true;
}

void TFeatDocs::RecordPoint(int64_t prev_doc_id, int64_t offset) {
  if (offset <= UINT32_MAX && prev_doc_id >= 0 && prev_doc_id <= UINT32_MAX)
    Skips->push_back(
        {.PrevDocId = static_cast<uint32_t>(prev_doc_id), .Offset = static_cast<uint32_t>(offset)});
}

void TFeatDocs::EnterBlocks() {
  FInBlocks = true;
  if (Side) {
    // The block of the next entry, standing on the current one (BlkAt -1
    // when it ended the block before). The stream is left where it is: the
    // postings are read for occurrences alone from here on.
    const int32_t k = CurrNum / idx::TPostingHeads::kBlockEntries;
    FReaderAway = true;
    if (k >= Side->BlockCount()) {
      SideBlk = Side->BlockCount() - 1;
      BlkN = 0;
      BlkAt = -1;
      return;
    }
    LoadSideBlock(k);
    BlkAt = CurrNum - BlkFirstNum;
    return;
  }
  // The rest of the current entry is passed in the stream; blocks start at
  // the next one.
  if (CurrNum > 0) SkipUnreadPositions();
  BlkFirstNum = CurrNum + 1;
  BlkN = 0;
  BlkAt = -1;
  BlkEnd = CurrNum > 0 ? ReadSM->ReadOffset() : 0;
  BlkLastId = CurrNum > 0 ? DM.DocId : 0;
  FReaderAway = false;
  FInBlocks = true;
}

void TFeatDocs::PassEntry() {
  FCurrDoc.DocId = DM.DocId;
  // The block walk never comes back to an entry's occurrences.
  if (!FInBlocks) ReadSM->SkipDocPosSentLen(DM.PosCnt, FWithSent, FWithLen);
  FCurrPosCnt = 0;
  FCurrPosNumber = 1;
}

bool TFeatDocs::TakeEntry(bool lazy) {
  if (FMinusDocs && DM.DocId >= FMinusAhead) {
    FMinusDocs->SkipTo(DM.DocId);
    FMinusAhead = FMinusDocs->Eof() ? INT64_MAX : FMinusDocs->CurrDocId();
    if (FMinusAhead == DM.DocId) {
      // A deleted document: its occurrences are read past here, since the
      // block filter's position walk would not read them.
      PassEntry();
      return false;
    }
  }
  // Without the block filter every entry that is not deleted is a document
  // (the rest of FillEntry cannot reject it), so it may wait.
  if (lazy && !BlockFilter()) {
    TakeLazily();
    return true;
  }
  return FillEntry();
}

void TFeatDocs::Complete() {
  FPending = false;
  if (FDeferRecords && FInBlocks) {
    FillHead();
    return;
  }
  FillEntry();
}

bool TFeatDocs::DeferOccurrences() {
  // Only where the heads come from the side file: decoded from the
  // postings, the block walk costs more than the stream walk reading each
  // entry once. A block filter needs every occurrence to keep a document.
  if (FDopIndex || !Side || BlockFilter()) return false;
  FDeferRecords = true;
  for (int r = 0; r < 256; ++r) FResultRankOf[r] = ResultRankOf(static_cast<uint8_t>(r));
  WalkHeads();
  return true;
}

void TFeatDocs::NextHits(THitBatch& b) {
  if (!FDeferRecords || !FInBlocks || FPassKeep > 0) {
    TNearSearchRes::NextHits(b);
    return;
  }
  b.N = 0;
  while (b.N < THitBatch::kMax && !Eof()) {
    // The current entry through its record: it may have been completed
    // before the walk entered the blocks, or stand before the block.
    b.Add(*GetCurrDoc());
    const int32_t from = BlkAt + 1;
    const int32_t to = std::min(BlkN, from + (THitBatch::kMax - b.N));
    // A block that may hold a deleted document goes entry by entry.
    if (from < to && !(FMinusDocs && Heads.DocId[to - 1] >= FMinusAhead)) {
      if (FRestPending) {
        Side->DecodeRest(&Heads);
        FRestPending = false;
      }
      const int32_t min_win_len = FCurrDoc.MinWinLen;
      const int32_t no_pos = FWithoutPos ? 0 : 1;
      for (int32_t at = from; at < to; ++at) {
        const int32_t i = b.N++;
        b.DocId[i] = Heads.DocId[at];
        b.RankRes[i] = FResultRankOf[Heads.Rank[at]];
        b.MinWinLen[i] = min_win_len;
        // As FillHead: an entry without a stored occurrence, or a reader
        // without positions, needs no read.
        if (Heads.PosCnt[at] == 0 || FWithoutPos) {
          b.MinWinPos[i] = Heads.PosCnt[at] == 0 ? no_pos : 0;
          b.OccFrom[i] = nullptr;
          b.OccAt[i] = 0;
        } else {
          b.MinWinPos[i] = 0;
          b.OccFrom[i] = this;
          b.OccAt[i] = Heads.OccOffset[at];
        }
      }
      // The last one handed out is the current entry; Next leaves it.
      LoadEntry(to - 1);
    }
    Next(0);
  }
}

bool TFeatDocs::PassBeyondPage(int32_t keep, double min_wt) {
  if (!FDeferRecords || !FInBlocks || keep <= 0 || keep >= idx::TPostingHeads::kBlockEntries)
    return false;
  for (int r = 0; r < 256; ++r) FRankReaches[r] = ResultRankOf(static_cast<uint8_t>(r)) >= min_wt;
  FPassKeep = keep;
  FPassBlk = -1;
  FPassed = 0;
  return true;
}

double TFeatDocs::ResultRankOf(uint8_t rank) {
  // As FillHeadFields and ApplyExtRankTo set RankRes.
  const double share = RankShare(rank);
  if (!ChangeExtRank) return share;
  const double tfidf = FCalcTFIDF ? 1 : share;
  const float ext = static_cast<float>(FExtRank) / 10.0f;
  return 0.6 * (RoundTo1(tfidf) / 10 + std::nearbyint(static_cast<double>(ext)) / 10) + 0.4;
}

void TFeatDocs::MarkPassedEntries(int32_t from) {
  NeedRest();
  FPassBlk = SideBlk;
  FPassN = 0;
  FPassAt = 0;
  if (FMinusDocs && Heads.DocId[BlkN - 1] >= FMinusAhead) {
    // A block holding a deleted document is yielded whole: a deleted entry
    // neither counts nor beats another.
    FMinusDocs->SkipTo(Heads.DocId[0]);
    FMinusAhead = FMinusDocs->Eof() ? INT64_MAX : FMinusDocs->CurrDocId();
    if (FMinusAhead <= Heads.DocId[BlkN - 1]) {
      for (int32_t i = from; i < BlkN; ++i) FPassTake[FPassN++] = static_cast<int8_t>(i);
      return;
    }
  }
  // Walking back, the `keep` highest ranks of the later entries, ascending:
  // an entry at or below the lowest of them is beaten by all of them (the
  // sort and result ranks rise with the stored rank, and a tie goes to the
  // higher id).
  std::array<uint8_t, idx::TPostingHeads::kBlockEntries> top;
  int32_t filled = 0;
  const int32_t keep = FPassKeep;
  for (int32_t i = BlkN - 1; i >= from; --i) {
    const uint8_t r = Heads.Rank[i];
    if (filled == keep) {
      if (r <= top[0]) {
        FPassed += FRankReaches[r];
        continue;
      }
      int32_t k = 0;
      for (; k + 1 < keep && top[k + 1] < r; ++k) top[k] = top[k + 1];
      top[k] = r;
    } else {
      int32_t k = filled++;
      for (; k > 0 && top[k - 1] > r; --k) top[k] = top[k - 1];
      top[k] = r;
    }
    FPassTake[FPassN++] = static_cast<int8_t>(i);
  }
  std::reverse(FPassTake.begin(), FPassTake.begin() + FPassN);
}

void TFeatDocs::FillHeadFields() {
  FCurrDoc.DocId = DM.DocId;
  FCurrDoc.RankTFIDF = RankShare(DM.Rank);
  FCurrDoc.PosCnt = DM.PosCnt;
  FCurrDoc.OccFrom = nullptr;
  if (FSaveSources) {
    if (FCurrDoc.SourceFeats.empty()) FCurrDoc.SourceFeats.resize(1);
    FCurrDoc.SourceFeats[0] = {static_cast<uint16_t>(FI.FeatType), FI.NewFeatId};
  }
  // The result ranks keep the stored one when every weight counts as one.
  FCurrDoc.RankRes = FCurrDoc.RankSrt = FCurrDoc.RankTFIDF;
  FCurrDoc.AvgTF = DM.PosCnt;
  if (FCalcTFIDF) FCurrDoc.RankTFIDF = 1;
  FCurrDoc.AvgNTF = 0;
}

void TFeatDocs::FillHead() {
  NeedRest();
  FillHeadFields();
  if (DM.PosCnt == 0 || FWithoutPos) {
    // What the position walk would give without a read.
    FCurrDoc.MinWinPos = FCurrDoc.MinWinPosSent = DM.PosCnt == 0 && !FWithoutPos ? 1 : 0;
  } else {
    FCurrDoc.OccFrom = this;
    FCurrDoc.OccAt = FInBlocks ? Heads.OccOffset[BlkAt] : ReadSM->ReadOffset();
    FCurrDoc.MinWinPos = FCurrDoc.MinWinPosSent = 0;
  }
  ApplyExtRank();
}

void TFeatDocs::ReadFirstOccurrence(TDocInfo& d) const {
  if (d.OccFrom != this) return;
  d.OccFrom = nullptr;
  // The stream's own reader when nothing depends on where it stands: past
  // the end, or in the block walk before the current entry is read (which
  // jumps to its occurrences anyway, and the next block back to its start).
  // Its cache mostly holds the page already: the best of equal ranks are
  // the last documents.
  auto& self = const_cast<TFeatDocs&>(*this);
  if (ReadSM && (CurrNum > FDocCount || (FInBlocks && FPending)) &&
      ReadSM->JumpToEntry(d.OccAt, d.DocId)) {
    self.FReaderAway = true;
    const idx::TDocPosSentLen o = ReadSM->ReadDocPosSentLen(FWithSent, FWithLen);
    d.MinWinPos = o.Pos;
    d.MinWinPosSent = o.Sent;
    return;
  }
  // Else a reader of its own.
  const idx::TDocPosSentLen o = ListReader(d.OccAt, kOccurrenceBytes, kOccurrenceBytes)
                                    ->ReadDocPosSentLen(FWithSent, FWithLen);
  d.MinWinPos = o.Pos;
  d.MinWinPosSent = o.Sent;
}

std::unique_ptr<idx::TStreamReader> TFeatDocs::ListReader(int64_t at, int64_t need,
                                                          uint32_t cache) const {
  // The deltas start from 0, as after an entry head (or at the list's start).
  const auto pack = static_cast<uint8_t>(FPack);
  const int64_t end = FOccWindowAt + FOccWindow.Size();
  const bool held = FOccWindowAt >= 0 && at >= FOccWindowAt && (at + need <= end || end == FZ.Len);
  if (!held && (FPack == 1 || need > kListWindowMax)) {
    // One zlib stream cannot start anywhere but at its beginning; a long
    // list is not held.
    return std::make_unique<idx::TStreamReader>(idx::TDataAction::daRead, FFileFeatDocsIn,
                                                FZ.DocFirstPos + at, FZ.Len - at, pack, FVersion,
                                                cache);
  }
  if (!held) {
    std::string& bytes = FOccWindow.MutableData();
    bytes.resize(
        static_cast<size_t>(std::clamp<int64_t>(FZ.Len - at, 0, std::max(need, kListWindow))));
    const int64_t got = core::ReadStreamAt(*FFileFeatDocsIn, FZ.DocFirstPos + at, bytes.data(),
                                           static_cast<int64_t>(bytes.size()));
    // A short read (a damaged file) leaves a window that ends before the
    // list: the reader meets its end there as it would the file's.
    bytes.resize(static_cast<size_t>(got));
    FOccWindowAt = at;
  }
  const int64_t from = at - FOccWindowAt;
  return std::make_unique<idx::TStreamReader>(idx::TDataAction::daRead, &FOccWindow, from,
                                              FOccWindow.Size() - from, pack, FVersion, cache);
}

bool TFeatDocs::FindsByDoc() const {
  return !FDopIndex && !FBlockFilter && FI.NewFeatId != -1 &&
         (Side || FZ.DocCount < idx::TPostingHeads::kMinDocs);
}

bool TFeatDocs::FirstOccurrenceOf(int64_t doc_id, int32_t& pos_cnt, int32_t& pos,
                                  int32_t& sent) const {
  if (!FindsByDoc()) return false;
  std::unique_ptr<idx::TStreamReader> r;
  if (Side) {
    int64_t occ_at = 0;
    if (!Side->FindEntry(doc_id, &pos_cnt, &occ_at)) return false;
    if (pos_cnt > 0) r = ListReader(occ_at, kOccurrenceBytes, kOccurrenceBytes);
  } else {
    // A short list: read from its start (whole, as every page document of
    // the list asks again).
    r = ListReader(0, FZ.Len, 4096);
    for (int32_t k = 0;; ++k) {
      if (k >= FZ.DocCount) return false;
      const idx::TDocFeatInfo2 e = r->ReadDocFeatInfo2(FWithRank, FWithPos);
      if (e.DocId > doc_id) return false;
      if (e.DocId == doc_id) {
        pos_cnt = e.PosCnt;
        break;
      }
      if (e.PosCnt > 0) r->SkipDocPosSentLen(e.PosCnt, FWithSent, FWithLen);
    }
  }
  if (pos_cnt == 0) {
    pos = sent = FWithoutPos ? 0 : 1;
    return true;
  }
  const idx::TDocPosSentLen o = r->ReadDocPosSentLen(FWithSent, FWithLen);
  pos = FWithoutPos ? 0 : o.Pos;
  sent = FWithoutPos ? 0 : o.Sent;
  return true;
}

void TFeatDocs::ApplyExtRankTo() {
  // A function of the stored rank alone (the external rank is fixed), and
  // RankTFIDF holds what FillHeadFields made of it: two roundings a
  // document were a sixth of a one-word drain.
  double& to = FExtRankOf[DM.Rank];
  if (std::isnan(to)) {
    const float ext = static_cast<float>(FExtRank) / 10.0f;
    to = 0.6 * (RoundTo1(FCurrDoc.RankTFIDF) / 10 + std::nearbyint(static_cast<double>(ext)) / 10) +
         0.4;
  }
  FCurrDoc.RankTFIDF = to;
  FCurrDoc.RankRes = FCurrDoc.RankTFIDF;
}

bool TFeatDocs::FillEntry() {
  NeedRest();
  // The block walk has passed this entry's occurrences: back to them.
  if (FInBlocks && DM.PosCnt > 0) {
    ReadSM->JumpToEntry(Heads.OccOffset[BlkAt], DM.DocId);
    FReaderAway = true;
  }
  FCurrPosCnt = DM.PosCnt == 0 ? 1 : DM.PosCnt;
  FCurrPosNumber = 0;
  FillHeadFields();
  if (DocIdsAndLenReader) {
    DocIdsAndLenReader->SkipTo(DM.DocId);
    if (!DocIdsAndLenReader->Eof() && DocIdsAndLenReader->GetCurrDoc()->DocId == DM.DocId)
      CurrDocPosCount_ = DocIdsAndLenReader->GetCurrDoc()->PosCnt;
  }
  if (BlockFilter()) {
    const size_t need = static_cast<size_t>(std::max(DM.PosCnt, 1));
    if (Poss.size() < need) {
      Poss.resize(need);
      PossLen.resize(need);
      PossSent.resize(need);
    }
    int32_t kept = 0;
    for (int32_t k = 0; k < DM.PosCnt; ++k) {
      int32_t p, s, l;
      ReadOccurrence(p, s, l);
      if ((FPosFromBegCount == 0 || p <= FPosFromBegCount) &&
          (FPosFromEndCount == 0 || p > CurrDocPosCount_ - FPosFromEndCount)) {
        Poss[kept] = p;
        PossLen[kept] = l;
        PossSent[kept] = s;
        ++kept;
      }
    }
    FCurrDoc.PosCnt = kept;
    FCurrPosCnt = kept;
    FCurrPosNumber = 0;
  }
  if (FCurrPosCnt <= 0) {
    FCurrPosNumber = 1;
    return false;
  }
  if (DM.PosCnt == 0) {
    FCurrPosNumber = 1;
    FCurrPos = FCurrSent = FWithoutPos ? 0 : 1;
    FCurrLen = 1;
  } else {
    NextPos();
  }
  FCurrDoc.MinWinPos = FCurrPos;
  FCurrDoc.MinWinPosSent = FCurrSent;
  ApplyExtRank();
  return true;
}

bool TFeatDocs::CurrentValueIsGood() {
  if (!FCheckVal) return true;
  for (;;) {
    if (DIR->ValueEOF()) return false;
    bool good = false;
    if (FListMode && MskChar != 'I' && MskChar != 'S') return false;
    switch (MskChar) {
      case 'D':
        good = ValB <= DIR->CurrValueD() && DIR->CurrValueD() <= ValE;
        break;
      case 'F':
        good = ValB <= DIR->CurrValueF() && DIR->CurrValueF() <= ValE;
        break;
      case 'L':
        good = ValB <= static_cast<double>(DIR->CurrValueI64()) &&
               static_cast<double>(DIR->CurrValueI64()) <= ValE;
        break;
      case 'I':
      case 'S': {
        const int32_t v = DIR->CurrValueI();
        if (FListMode) {
          int32_t at;
          good = FCheckList.Find(v, &at);
        } else {
          good = ValB2 <= v && v <= ValE2;
        }
        break;
      }
      default:
        return false;
    }
    if (good) return true;
    DIR->ValueNext();
  }
}

void TFeatDocs::NextValue() {
  CurrDocPosCount_ = -1;
  for (;;) {
    while (!DIR->Eof()) {
      if (DIR->CurrentDoc() > FCurrDoc.DocId && CurrentValueIsGood()) break;
      DIR->Next(-1);
    }
    if (DIR->Eof()) return;
    if (FMinusDocs) {
      while (!FMinusDocs->Eof() && FMinusDocs->GetCurrDoc()->DocId < DIR->CurrentDoc())
        FMinusDocs->Next(0);
      if (!FMinusDocs->Eof() && FMinusDocs->GetCurrDoc()->DocId == DIR->CurrentDoc()) {
        FCurrDoc.DocId = DIR->CurrentDoc();
        continue;
      }
    }
    break;
  }
  FCurrPosCnt = 0;
  FCurrPosNumber = 0;
  FCurrDoc.DocId = DIR->CurrentDoc();
  FCurrDoc.RankTFIDF = DIR->CurrRank() / 100.0;
  FCurrDoc.PosCnt = 0;
  FCurrDoc.RankRes = FCurrDoc.RankSrt = FCurrDoc.RankTFIDF;
  FCurrDoc.MinWinPos = 1;
  FCurrDoc.MinWinPosSent = 1;
  if (FSaveSources) {
    if (FCurrDoc.SourceFeats.empty()) FCurrDoc.SourceFeats.resize(1);
    FCurrDoc.SourceFeats[0] = {static_cast<uint16_t>(FI.FeatType), FI.NewFeatId};
  }
}

bool TFeatDocs::NextPos() {
  // A lazily taken document first stands on its first position.
  if (FPending) Complete();
  ++FCurrPosNumber;
  if (FCurrPosNumber > FCurrPosCnt) {
    FCurrPos = FCurrSent = FCurrLen = -1;
    return false;
  }
  if (FDopIndex) return true;
  if (!BlockFilter()) {
    const idx::TDocPosSentLen o = ReadSM->ReadDocPosSentLen(FWithSent, FWithLen);
    FCurrPos = o.Pos;
    FCurrSent = o.Sent;
    FCurrLen = o.Len;
    if (FWithoutPos) FCurrPos = FCurrSent = 0;
  } else {
    FCurrPos = Poss[FCurrPosNumber - 1];
    FCurrSent = PossSent[FCurrPosNumber - 1];
    FCurrLen = PossLen[FCurrPosNumber - 1];
  }
  return true;
}

int32_t TFeatDocs::TakePositions(int32_t* pos, int32_t* sent) {
  Settle();
  if (FDopIndex || BlockFilter() || FWithoutPos || FCurrPosNumber > FCurrPosCnt)
    return TNearSearchRes::TakePositions(pos, sent);
  // The stored occurrences in one loop, without a call per position.
  int32_t n = 0;
  pos[n] = FCurrPos;
  sent[n] = FCurrSent;
  ++n;
  for (; FCurrPosNumber < FCurrPosCnt; ++FCurrPosNumber, ++n) {
    const idx::TDocPosSentLen o = ReadSM->ReadDocPosSentLen(FWithSent, FWithLen);
    pos[n] = o.Pos;
    sent[n] = o.Sent;
  }
  ++FCurrPosNumber;
  FCurrPos = FCurrSent = FCurrLen = -1;
  return n;
}

std::string TFeatDocs::Describe() const {
  if (FDopIndex)
    return "VALUES(" + std::to_string(FI.FeatType) + (FListMode ? ", list" : ", range") + ")";
  std::string s = FeatText(FI);
  if (FZoneInd != 0) s.append("#").append(std::to_string(FZoneInd));
  if (FPosFromBegCount > 0) s.append("~B").append(std::to_string(FPosFromBegCount));
  if (FPosFromEndCount > 0) s.append("~E").append(std::to_string(FPosFromEndCount));
  return s;
}

}  // namespace search
