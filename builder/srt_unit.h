// Run files of occurrence records and their k-way merge. The postings and
// per-document writers sort occurrence records in chunks, write each sorted
// chunk as a run (the packed layout of the position files, plain or grouped
// by document, see pos_file_format.h), then read all runs of a zone back at
// once through a tournament tree that always yields the smallest record.
//
// TSrtUnit reads one run through a 384 KiB byte buffer and a 16,384-record
// batch and deletes the run file when destroyed (a run is consumed once).
// TFeatInfoSearch merges k open runs without owning them. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "index/records_format.h"

namespace builder {

enum class TSrtType { stDocFeatPos = 0, stFeatDocPos = 1 };

// Strict key order: document order (DocId, FeatType, FeatId, Pos, SentNum)
// or feature order (FeatType, FeatId, DocId, Pos, SentNum), then Len and
// Rank, so that only equal records tie. Pairs of fields are compared as one
// unsigned number (signed ones with their sign bit flipped): the sorts of
// the postings spend most of their time here.
namespace internal {
inline uint64_t Flip(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }
inline uint64_t TypeAndId(const idx::TFeatPosInfo& r) {
  return (uint64_t{r.FeatType} << 32) | Flip(r.FeatId);
}
inline uint64_t PosAndSent(const idx::TFeatPosInfo& r) {
  return (Flip(r.Pos) << 32) | Flip(r.SentNum);
}
inline uint32_t LenAndRank(const idx::TFeatPosInfo& r) { return (uint32_t{r.Len} << 8) | r.Rank; }
}  // namespace internal

inline bool FeatOrderLess(const idx::TFeatPosInfo& a, const idx::TFeatPosInfo& b) {
  using namespace internal;
  if (TypeAndId(a) != TypeAndId(b)) return TypeAndId(a) < TypeAndId(b);
  if (a.DocId != b.DocId) return a.DocId < b.DocId;
  if (PosAndSent(a) != PosAndSent(b)) return PosAndSent(a) < PosAndSent(b);
  return LenAndRank(a) < LenAndRank(b);
}

inline bool DocOrderLess(const idx::TFeatPosInfo& a, const idx::TFeatPosInfo& b) {
  using namespace internal;
  if (a.DocId != b.DocId) return a.DocId < b.DocId;
  if (TypeAndId(a) != TypeAndId(b)) return TypeAndId(a) < TypeAndId(b);
  if (PosAndSent(a) != PosAndSent(b)) return PosAndSent(a) < PosAndSent(b);
  return LenAndRank(a) < LenAndRank(b);
}

inline bool FeatPosLess(const idx::TFeatPosInfo& a, const idx::TFeatPosInfo& b, TSrtType type) {
  return type == TSrtType::stDocFeatPos ? DocOrderLess(a, b) : FeatOrderLess(a, b);
}

// Threads that sort and write the runs, or encode the lists, beside the
// one reading or merging.
size_t SortWorkers();

// In-place sorts of the first cnt records, feature order and document order.
bool SortFeatPosInfo2(int32_t cnt, std::vector<idx::TFeatPosInfo>& a);
bool SortFeatSentInfo2(int32_t cnt, std::vector<idx::TFeatPosInfo>& a);
// For the first cnt records, in document order, the order in which to take
// them to have them in feature order: the same records in the same order as
// SortFeatPosInfo2 gives. Where the feature ids of each type lie close
// together (as the ids of one batch do), by counting each (type, id), a
// stable order by (type, id) that keeps the document order within it, the
// records left where they are; otherwise the records are sorted in place by
// SortFeatPosInfo2 and the order is 0, 1, 2, ... Takes 4 bytes a record and
// at most as many for the counts.
// The document order may also be given as spans of records (each span
// sorted, the spans in document order), as DocOrderBySpans leaves them.
struct TDocSpan {
  uint32_t Begin = 0, End = 0;
};
std::vector<uint32_t> FeatOrderOfDocOrder(int32_t cnt, std::vector<idx::TFeatPosInfo>& a,
                                          std::span<const TDocSpan> doc_order = {});

// The document order of the first cnt records without moving a document:
// when each document's records lie in one stretch (the position file's
// groups), each stretch is sorted where it lies and the stretches are
// answered in document order. Otherwise the records are sorted in place as
// SortFeatSentInfo2 sorts them and the one span is all of them. Either
// way, the spans taken in turn give the records of SortFeatSentInfo2.
std::vector<TDocSpan> DocOrderBySpans(int32_t cnt, std::vector<idx::TFeatPosInfo>& a);
// The spans as an order of record indexes, or none (empty) when they follow
// each other in place.
std::vector<uint32_t> SpansAsOrder(std::span<const TDocSpan> spans);

class TSrtUnit {
 public:
  // Per open run: a merge holds one per run, and a small sort buffer makes
  // many runs, so these stay small (under 1 MiB a run).
  static constexpr int kCurrBuffMaxCnt = 16384;
  static constexpr size_t kBuffSize = 393216;

  // Opens the run and makes its first record current (IsEof at once for an
  // empty file). Throws core::FileError.
  // The run file is deleted with the object unless delete_file is false
  // (a step that may run again keeps its runs).
  TSrtUnit(const std::string& tmp_file, bool doc_group, bool delete_file = true);
  ~TSrtUnit();
  TSrtUnit(const TSrtUnit&) = delete;
  TSrtUnit& operator=(const TSrtUnit&) = delete;

  // The next record; false (and IsEof, Current kept) at the end.
  bool Next();
  bool IsEof() const { return FIsEof; }
  const idx::TFeatPosInfo& Current() const { return FCurr; }
  // The records decoded already after the current one (valid until the
  // next call that moves the run), and a step over the first n of them:
  // Current stays until the next Next, which gives the record after them.
  std::span<const idx::TFeatPosInfo> Ahead() const {
    return std::span<const idx::TFeatPosInfo>(CurrBuff).subspan(static_cast<size_t>(CurrBuffPos));
  }
  void SkipAhead(size_t n) { CurrBuffPos += static_cast<int32_t>(n); }

 private:
  void ReadBuff();
  bool Refill();

  bool FIsEof = false;
  int fd_ = -1;
  std::string TmpFn;
  idx::TFeatPosInfo FCurr;
  std::vector<idx::TFeatPosInfo> CurrBuff;
  int32_t CurrBuffPos = 0;
  int64_t ReadSize = 0, XFileSize = 0;
  uint32_t LastDocIdCnt = 0, LastDocIdRead = 0;
  int64_t LastDocId = -1;
  std::string Buff;
  size_t BuffPos = 0;
  bool FDocGroup = false;
  bool FDeleteFile = true;
};

class TFeatInfoSearch {
 public:
  // runs: the open runs (not owned; they outlive the merge).
  TFeatInfoSearch(const std::vector<TSrtUnit*>& runs, TSrtType sort_type);
  void Next();
  bool Eof() const { return FEof; }
  const idx::TFeatPosInfo& Current() const { return *FCurr; }
  // Appends to out every record from the current one on while same holds
  // (same must test a leading part of the sort key: the feature of the
  // feature order, the document of the document order), and leaves the
  // first record past them current. Takes the winning run's decoded records
  // as one stretch up to the best of the other runs, instead of a match a
  // record: the merges spent a quarter of their time on Next and Less.
  template <class TSame>
  void TakeWhile(const TSame& same, std::vector<idx::TFeatPosInfo>* out);
  // Entries of the tree for k runs: 1 for k <= 2, 3 for k = 3 or 4, 6 for 5.
  static int32_t GetFullIndexCount(int32_t k);

 private:
  void SetNewItem(int32_t i);
  bool Less(int32_t a, int32_t b) const;
  // Sets FChallenger for the run at the root.
  void FindChallenger(int32_t winner);

  std::vector<TSrtUnit*> FSrt;
  int32_t FCnt = 0;
  std::vector<bool> FEofBuff;
  std::vector<int32_t> FArr;          // the tree, level 1 upwards; the root last
  std::vector<int32_t> level_start_;  // offset of each level (from level 1) in FArr
  std::vector<int32_t> level_size_;
  bool FEof = true;
  const idx::TFeatPosInfo* FCurr = nullptr;
  int32_t FChallenger = -1;  // the run with the smallest record but the root's; -1: none
  TSrtType FSortType;
};

template <class TSame>
void TFeatInfoSearch::TakeWhile(const TSame& same, std::vector<idx::TFeatPosInfo>* out) {
  while (!FEof && same(*FCurr)) {
    TSrtUnit& run = *FSrt[static_cast<size_t>(FArr.back())];
    out->push_back(run.Current());
    const std::span<const idx::TFeatPosInfo> ahead = run.Ahead();
    size_t n = 0;
    // The best of the others is no smaller than the winner's record; with
    // another leading key it is larger than every record that has this one.
    const idx::TFeatPosInfo* other =
        FChallenger < 0 ? nullptr : &FSrt[static_cast<size_t>(FChallenger)]->Current();
    if (other == nullptr || !same(*other)) {
      while (n < ahead.size() && same(ahead[n])) ++n;
    } else {
      while (n < ahead.size() && same(ahead[n]) && !FeatPosLess(*other, ahead[n], FSortType)) ++n;
    }
    out->insert(out->end(), ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(n));
    run.SkipAhead(n);
    Next();
  }
}

}  // namespace builder
