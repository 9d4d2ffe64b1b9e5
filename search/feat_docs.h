// TFeatDocs: the leaf of a result-stream tree. In posting form it yields the
// documents of one feature in one zone from the postings file, with the
// feature's occurrences as positions (read lazily, one per NextPos); it can
// drop deleted documents (a minus list) and keep only occurrences within the
// first or last positions of a document (block limits, which need the
// document lengths of an id-and-length reader). In its value forms it yields
// the documents whose additional value lies in a range or in a list.
//
// Owns the minus list, the id-and-length reader and the value reader; the
// postings or value stream only with free_in_stream. Reading past the end of
// a posting section raises the posting reader's range error. One thread at a
// time.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/typed_list.h"
#include "index/records_format.h"
#include "index/stream_reader.h"
#include "search/doc_ids_and_len.h"
#include "search/list_docs_reader.h"
#include "search/near_search_res.h"

namespace core {
class TStream;
}
namespace idx {
class TDopIndReader;
class TListHeadsReader;
class TPostingHeads;
}  // namespace idx

namespace search {
namespace internal {
class TPostingSkips;
struct TSkipPoint;
}  // namespace internal

class TFeatDocs final : public TNearSearchRes, public TOccurrenceSource {
 public:
  static constexpr uint32_t kCacheSize = 4194304;
  // The cache of a list read with skip points: a jump refills only this
  // much, where the full cache would read megabytes past the target.
  static constexpr uint32_t kSkipCacheSize = 65536;

  // Posting form. ftconf is the posting storage mask (1 rank, 2 positions,
  // 4 sentences, 8 lengths).
  TFeatDocs(const idx::TFeatInfo& afi, const idx::TFeatPLF& afz, int32_t ext_rank, int32_t ftconf,
            bool without_pos, int32_t zone_ind, int32_t pack, int32_t version,
            bool calc_tfidf_as_one, core::TStream* file_feat_docs,
            std::unique_ptr<TListDocsReader> minus_docs,
            std::unique_ptr<TDocIdsAndLen> doc_ids_and_len_reader, bool free_in_stream,
            int32_t pos_from_beg_count, int32_t pos_from_end_count, bool save_sources,
            internal::TPostingSkips* skips = nullptr,
            const idx::TPostingHeads* side_heads = nullptr);
  // Value-range form: documents with a value in [beg_val, end_val] (every
  // document of the value index without check_val).
  TFeatDocs(int32_t feat_type, int32_t zone_ind, int32_t ftconf, bool without_pos,
            const std::string& feat_type_mask, core::TStream* file_dop_index, double beg_val,
            double end_val, bool check_val, std::unique_ptr<TListDocsReader> minus_docs,
            bool free_in_stream, bool save_sources);
  // Value-list form: val_list is hexadecimal text of a little-endian i32
  // count and that many packed deltas of ascending values.
  TFeatDocs(int32_t feat_type, int32_t zone_ind, int32_t ftconf, bool without_pos,
            const std::string& feat_type_mask, core::TStream* file_dop_index,
            const std::string& val_list, std::unique_ptr<TListDocsReader> minus_docs,
            bool free_in_stream, bool save_sources);
  ~TFeatDocs() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  // Inline, as the intersections call them directly on their readers: most
  // of their calls find the reader already at or past the target.
  bool Eof() override { return FDopIndex ? ValuesEof() : FZ.DocCount < CurrNum; }
  void SkipTo(int64_t doc_id) override {
    if (FCurrDoc.DocId >= doc_id) return;
    // Most skips of a dense intersection land a few entries on in the
    // decoded block, on a document nothing can reject.
    if (!FBlockFilter && BlkAt + 1 < BlkN && Heads.DocId[BlkN - 1] >= doc_id) {
      int32_t at = BlkAt + 1;
      while (Heads.DocId[at] < doc_id) ++at;
      if (Heads.DocId[at] < FMinusAhead) {
        LoadEntry(at);
        TakeLazily();
        return;
      }
    }
    SkipForward(doc_id);
  }
  int64_t CostEstimate() const override { return FDopIndex ? INT64_MAX : FZ.DocCount; }
  bool NextPos() override;
  int32_t TakePositions(int32_t* pos, int32_t* sent) override;
  std::string Describe() const override;

  // The current record for an intersection that defers occurrences: a
  // document taken lazily gets every field but MinWinPos and MinWinPosSent,
  // which ReadFirstOccurrence fills later (OccFrom names this stream; a
  // document with no stored occurrence, or an unpositioned reader, needs no
  // read and gets them at once). Anything that reads the record or the
  // positions through the usual calls still completes it.
  const TDocInfo& HeadRecord() {
    if (FPending && FPack != 1) {
      FillHead();
      return FCurrDoc;
    }
    return *GetCurrDoc();
  }
  void ReadFirstOccurrence(TDocInfo& d) const override;
  // A list drained alone (a one-word query) walks the side file's entry
  // heads from here on and hands out records without their first
  // occurrence; the postings are read for the page alone.
  bool DeferOccurrences() override;
  // A deferring list ranks its entries by the stored rank alone: an entry
  // with `keep` later ones of its side block at or above its rank cannot
  // enter the page, and is counted unread (blocks without deleted documents).
  bool PassBeyondPage(int32_t keep, double min_wt) override;
  // A deferring list in the block walk hands out the rest of each decoded
  // block from its heads, as FillHead would make them.
  void NextHits(THitBatch& b) override;
  int64_t PassedMatches() const override { return FPassed; }
  // From the next entry on, Next walks entry heads a block at a time and
  // takes documents lazily: for a reader whose records are taken from heads
  // (HeadRecord), which then never touches its occurrences.
  // Only where the heads come from the side file: decoded from the
  // postings they cost more than the stream walk.
  void WalkHeads() {
    if (Side && !FInBlocks && FZ.DocCount >= CurrNum) EnterBlocks();
  }
  bool HasSideHeads() const { return Side != nullptr; }

  // The block walk's decoded ids, for an intersection that aligns its lists
  // on them and lands on an entry only where they meet: Ids[0..N-1]
  // ascending and Ids[N] INT64_MAX; At is the current entry's index (-1:
  // the current one ended the block before). False unless the reader walks
  // blocks without the block filter or the page pass and stands in a
  // decoded block.
  struct TIdBlock {
    const idx::TDocId* Ids = nullptr;
    int32_t At = -1;
    int32_t N = 0;
  };
  bool IdBlock(TIdBlock& b) const {
    if (!FInBlocks || FBlockFilter || FPassKeep > 0 || BlkN == 0 || FZ.DocCount < CurrNum)
      return false;
    b = {Heads.DocId, BlkAt, BlkN};
    return true;
  }
  // Stands where SkipTo(Ids[at]) would, for BlkAt < at < N of IdBlock,
  // without the scan to it.
  void LandAt(int32_t at) {
    if (Heads.DocId[at] < FMinusAhead) {
      LoadEntry(at);
      TakeLazily();
    } else {
      SkipForward(Heads.DocId[at]);
    }
  }

  // Whether FirstOccurrenceOf can answer: a posting list without the block
  // filter whose heads come from the side file, or a short one.
  bool FindsByDoc() const;
  // What the walk gives on document doc_id, wherever the list stands: its
  // record's PosCnt and first position and sentence (the pseudo-position of
  // an entry that stores none). False when the list does not hold it. For
  // a union that completes the records it keeps after its walk.
  bool FirstOccurrenceOf(int64_t doc_id, int32_t& pos_cnt, int32_t& pos, int32_t& sent) const;

  // The length of the current document in the zone, -1 when unknown.
  int32_t CurrDocPosCount() const {
    Settle();
    return CurrDocPosCount_;
  }

 private:
  void StartValueIndex(int32_t feat_type, const std::string& feat_type_mask,
                       core::TStream* file_dop_index, bool without_pos);
  void NextPosting();
  bool ValuesEof() const;
  // SkipTo's move, the reader standing below doc_id.
  void SkipForward(int64_t doc_id);
  // The stream walk, entry by entry: ReadEntry decodes the next entry's
  // head into DM (false at the end of the list); TakeEntry makes it the
  // current document (false when it is deleted or keeps no position);
  // PassEntry steps over its occurrences unread. A list walked by Next
  // alone (a term, a union, an intersection's lead) reads each entry once,
  // occurrences in place.
  bool ReadEntry();
  // The block walk of packings 0 and 2, from a list's first skip on (a
  // packing-1 list, one zlib stream, is read straight through): entry heads
  // are decoded a block at a time (Heads) and stepped through; an entry
  // kept has its occurrences read by jumping back to them, the rest are
  // never touched again. EnterBlocks leaves the stream walk after its
  // current entry; StepEntry moves to the next entry into DM (false past
  // the end); NextBlock decodes the block after the current one,
  // JumpByPoint moves to the last skip point below doc_id when one lies
  // past the current block.
  void EnterBlocks();
  bool StepEntry();
  bool NextBlock();
  bool JumpByPoint(int64_t doc_id);
  // The side file's block k as the current block, none of it taken.
  void LoadSideBlock(int32_t k);
  void SkipInBlocks(int64_t doc_id);
  void LoadEntry(int32_t at) {
    BlkAt = at;
    CurrNum = BlkFirstNum + at;
    CurrDocPosCount_ = -1;
    FPending = false;
    DM.DocId = Heads.DocId[at];
    if (FRestPending) return;  // NeedRest fills the rest
    DM.PosCnt = Heads.PosCnt[at];
    DM.Rank = Heads.Rank[at];
  }
  // The current entry's count and rank, and its block's occurrence offsets,
  // once a record needs them: most skips of a rare word through a frequent
  // one's side-file blocks land on documents that only have their id read.
  void NeedRest() {
    if (FRestPending) DecodeRest();
  }
  void DecodeRest();
  // Every entry walked: a list that ends short of its section, or runs past
  // it, was decoded from damaged bytes.
  void CheckListEnd(int64_t end_offset) const;
  // A skip point, unless the list's ids or offsets outgrow its 32 bits.
  void RecordPoint(int64_t prev_doc_id, int64_t offset);
  bool TakeEntry(bool lazy = false);
  // The entry in DM as the current document, its record and occurrences
  // unread until someone asks (Complete).
  void TakeLazily() {
    FCurrDoc.DocId = DM.DocId;
    FCurrPosCnt = DM.PosCnt;  // every occurrence unread
    FCurrPosNumber = 0;
    FPending = true;
  }
  void PassEntry();
  // The record and first position of an entry that TakeEntry took lazily
  // (or at once): FillEntry.
  void Complete() override;
  bool FillEntry();
  // FillEntry's record fields that the entry's head alone gives (no
  // occurrence read, nothing rejected).
  void FillHeadFields();
  void FillHead();
  // Inline: most lists keep the stored rank, and every document asks.
  void ApplyExtRank() {
    if (ChangeExtRank) ApplyExtRankTo();
  }
  void ApplyExtRankTo();
  // Passes over the positions of the current document nobody walked, as
  // NextPos would have, without decoding them.
  void SkipUnreadPositions();
  void NextValue();
  bool CurrentValueIsGood();
  // Positions are kept only within the first or last ones of a document.
  bool BlockFilter() const { return FBlockFilter; }
  void ReadOccurrence(int32_t& pos, int32_t& sent, int32_t& len);
  // A reader of the list from `at` (an offset in it) on its own, for
  // `need` bytes: from FOccWindow when the window holds them (or the rest
  // of the list), else after one read of the window from there (a long
  // need, or packing 1, reads the file instead). cache: the reader's.
  std::unique_ptr<idx::TStreamReader> ListReader(int64_t at, int64_t need, uint32_t cache) const;
  // One first occurrence takes a few packed numbers.
  static constexpr int64_t kOccurrenceBytes = 128;
  static constexpr int64_t kListWindow = 1024;
  static constexpr int64_t kListWindowMax = 65536;

  idx::TFeatInfo FI;
  idx::TFeatPLF FZ;
  int32_t FZoneInd = 0;
  int32_t FPack = 0;
  int32_t FVersion = 0;
  int32_t FDocCount = 0;
  int32_t CurrNum = 0;
  core::TStream* FFileFeatDocsIn = nullptr;
  // Bytes of the list from FOccWindowAt on (-1: none yet), read for the
  // first occurrences a page asks of documents passed by: the page's
  // documents of one list mostly lie close together (the best of equal
  // ranks are the last ones), and one read then serves several.
  mutable core::TMemoryStream FOccWindow;
  mutable int64_t FOccWindowAt = -1;
  std::unique_ptr<idx::TStreamReader> ReadSM;
  idx::TDocFeatInfo2 DM;
  int32_t CurrDocPosCount_ = -1;
  std::unique_ptr<TDocIdsAndLen> DocIdsAndLenReader;
  std::unique_ptr<TListDocsReader> FMinusDocs;
  // The deleted document the minus list stands at (INT64_MAX past its end or
  // without one; INT64_MIN before it is asked): entries below it are not
  // deleted, and most skips land on one without asking the list.
  int64_t FMinusAhead = INT64_MAX;
  bool FCalcTFIDF = false;
  bool FDopIndex = false;
  std::vector<int32_t> Poss, PossLen, PossSent;
  std::string FFeatTypeMask;
  std::unique_ptr<idx::TDopIndReader> DIR;
  double ValB = 0, ValE = 0;
  int64_t ValB2 = 0, ValE2 = 0;
  core::TIntegerList FCheckList;
  bool ChangeExtRank = false;
  bool FCheckVal = false;
  bool FListMode = false;
  char MskChar = 'I';
  bool FSaveSources = false;
  int32_t ReadFTConf = 0;
  bool FFreeInStream = false;
  int32_t FExtRank = 0;
  // What the external rank gives for each stored rank (NaN: not yet
  // worked out), filled as ranks come: a list's ranks vary by document.
  std::array<double, 256> FExtRankOf;
  // The result rank FillHead gives each stored rank, set by
  // DeferOccurrences for NextHits.
  std::array<double, 256> FResultRankOf{};
  int32_t FPosFromBegCount = 0;
  int32_t FPosFromEndCount = 0;
  bool FWithoutPos = false;
  // Fixed at construction, read per document: the block filter's switch and
  // the storage mask's bits (1 rank, 2 positions, 4 sentences, 8 lengths).
  bool FBlockFilter = false;
  bool FWithRank = false, FWithPos = false, FWithSent = false, FWithLen = false;
  // The searcher's skip points of this list (null: read through), recorded
  // every SkipEvery entries while reading, used by SkipTo.
  std::vector<internal::TSkipPoint>* Skips = nullptr;
  int32_t SkipEvery = 0;
  // The block walk: entries BlkFirstNum .. BlkFirstNum + BlkN - 1 of the
  // list are decoded, BlkAt is the current one (-1 before the first); the
  // block ends at window offset BlkEnd after the entry with id BlkLastId.
  // Blocks end before entries whose number is a multiple of BlockEvery, so
  // that a skip point always starts one.
  bool FBlocks = false;    // the list can be walked in blocks
  bool FInBlocks = false;  // and is
  // Inline: one allocation fewer per list and query.
  idx::TEntryHeads Heads;
  int32_t BlkN = 0;
  int32_t BlkAt = -1;
  int32_t BlkFirstNum = 1;
  int32_t BlockEvery = 16;
  int64_t BlkEnd = 0;
  int64_t BlkLastId = 0;
  // The reader has left the block's end (to read occurrences, or for a skip
  // point): the next block jumps back first.
  bool FReaderAway = false;
  // The list's heads from the side file (null: decoded from the postings,
  // between their occurrences). Its blocks are the walk's blocks: SideBlk
  // is the one decoded (-1 before the first), and the postings are read
  // for occurrences alone.
  std::unique_ptr<idx::TListHeadsReader> Side;
  int32_t SideBlk = -1;
  // The side block's ids are decoded, its other columns not yet (NeedRest).
  bool FRestPending = false;
  // Records are completed from the heads alone (DeferOccurrences).
  bool FDeferRecords = false;
  // PassBeyondPage: the page size (0: every entry is yielded), whether each
  // stored rank reaches the consumer's min_wt, the passed entries that do;
  // the entries of side block FPassBlk left to yield (FPassTake, FPassAt of
  // FPassN yielded).
  int32_t FPassKeep = 0;
  std::array<bool, 256> FRankReaches{};
  int64_t FPassed = 0;
  int32_t FPassBlk = -1;
  std::array<int8_t, idx::TEntryHeads::kMax> FPassTake{};
  int32_t FPassN = 0;
  int32_t FPassAt = 0;
  // The current side block's entries from `from` on: those to yield, and
  // the count of those passed.
  void MarkPassedEntries(int32_t from);
  // The result rank FillHead gives an entry of this stored rank.
  double ResultRankOf(uint8_t rank);
};

}  // namespace search
