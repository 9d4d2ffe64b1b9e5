// Run files of occurrence records and their k-way merge. The postings and
// per-document writers sort occurrence records in chunks, write each sorted
// chunk as a run (the packed layout of the position files, plain or grouped
// by document, see pos_file_format.h), then read all runs of a zone back at
// once through a tournament tree that always yields the smallest record.
//
// TSrtUnit reads one run through a 384 KiB byte buffer and a 16,384-record
// batch and deletes the run file when destroyed (a run is consumed once).
// TFeatInfoSearch merges k open runs without owning them. Not thread-safe.
//
// The list writers of the postings and of the document lists merge without
// decoding on the merging thread: each run comes with its directory (the
// stretches of one feature, or of one document, as the writer laid them
// out), the merging thread only walks the directories and hands the pieces
// of a job's lists to a worker, which reads, decodes and orders them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "index/records_format.h"

namespace core {
class TStream;
}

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

// The stretches of a run that hold one key, in the order of the run: the
// records of one feature (feature order, key FeatRunKey) or one document
// group (document order, key the DocId). A stretch holds at most
// kMaxGroupRecords records; a longer one is split (a document then has
// two groups, as the layout allows), so that its bytes fit 32 bits.
struct TRunGroup {
  int64_t Key = 0;
  uint32_t Count = 0;  // records
  uint32_t Bytes = 0;  // encoded, group header included
};
using TRunDir = std::vector<TRunGroup>;
inline constexpr uint32_t kMaxGroupRecords = 1u << 24;

// The key of a feature in the feature order: (type, id) as one number whose
// order is theirs, negative ids below the others; a type outside 0..65535
// (no record has one) keeps its place.
inline int64_t FeatRunKey(int64_t feat_type, int32_t feat_id) {
  return feat_type * 4294967296LL + static_cast<int64_t>(internal::Flip(feat_id));
}
inline int64_t RunKey(const idx::TFeatPosInfo& r, bool doc_group) {
  return doc_group ? r.DocId : FeatRunKey(r.FeatType, r.FeatId);
}

// Writes the records a[order[i]] (a[i] without an order) in the run layout
// of idx::SaveArrayFeatPosInfo (grouped by document, or plain) through a
// buffer of buff_size bytes (at least 4 KiB), appending each stretch it
// writes to *dir. A short write raises core::MachineError "Error write
// FeatPosInfo Buffer!". For a plain run, key_docs (when given) gets for
// each stretch appended to *dir the number of documents whose first record
// of the stretch's key lies in it: summed over a key's stretches, the
// documents that hold the key.
void SaveRun(std::span<const idx::TFeatPosInfo> a, std::span<const uint32_t> order, bool doc_group,
             core::TStream& s, int32_t buff_size, TRunDir* dir,
             std::vector<uint32_t>* key_docs = nullptr);

// A finished run opened for positioned reads from any thread, with its
// directory: the one its writer made, or one read from the file (a step
// that runs again after an interruption). A directory that does not cover
// the file byte for byte, or bytes that break the layout, raise
// core::CorruptionError naming the file; a failed read core::FileError.
// With unlink_now the file's name goes as soon as it is open: its bytes
// stay readable through the object and are freed when it is destroyed,
// and a run killed meanwhile leaves nothing behind.
class TRunFile {
 public:
  TRunFile(std::string path, bool doc_group, TRunDir dir, bool unlink_now);
  TRunFile(std::string path, bool doc_group, bool unlink_now);
  ~TRunFile();
  TRunFile(const TRunFile&) = delete;
  TRunFile& operator=(const TRunFile&) = delete;

  const TRunDir& Dir() const { return dir_; }
  bool DocGroup() const { return doc_group_; }
  const std::string& Path() const { return path_; }
  // All n bytes at offset at.
  void ReadAt(uint64_t at, size_t n, char* out) const;

 private:
  void Open();
  // The directory checked against the file's size, or read from the file.
  void Check();
  std::string path_;
  bool doc_group_;
  bool unlink_now_;
  int fd_ = -1;
  TRunDir dir_;
};

// One stretch of a run that a list takes: run is its index in the list of
// runs that the job's reader is given.
struct TRunPiece {
  uint64_t At = 0;
  uint32_t Run = 0;
  uint32_t Count = 0;
  uint32_t Bytes = 0;
};

// Walks the directories of one zone's runs in step with ascending keys.
class TRunWalk {
 public:
  // The runs of the zone, each with its index for TRunPiece::Run.
  explicit TRunWalk(std::vector<std::pair<const TRunFile*, uint32_t>> runs);
  // Appends the pieces of key, run by run, and returns their records;
  // stretches of smaller keys are passed over (their records belong to no
  // list), larger ones wait. Keys asked must not go down.
  uint64_t Take(int64_t key, std::vector<TRunPiece>* pieces);

 private:
  // Take of one run whose next stretch's key is key or below.
  void TakeRun(size_t i, int64_t key, std::vector<TRunPiece>* pieces, uint64_t* n);
  struct TCursor {
    const TRunFile* File;
    uint32_t Run;
    size_t Next = 0;
    uint64_t At = 0;
  };
  std::vector<TCursor> cursors_;
  // The key of each cursor's next stretch (the largest key past its end),
  // side by side: most runs hold no stretch of a key asked, and their
  // directories were a quarter of the merging threads' time.
  std::vector<int64_t> next_keys_;
};

// Appends to job the lists of its item of every zone under key: each
// zone's pieces from its walk, its records numbered after the job's
// records before. TJob has Pieces, Records and Lists (of
// internal::TJobList).
template <typename TJob>
void TakeZoneLists(std::vector<TRunWalk>& walks, int64_t key, size_t item, TJob* job) {
  for (size_t z = 0; z < walks.size(); ++z) {
    const size_t first = job->Pieces.size();
    const uint64_t n = walks[z].Take(key, &job->Pieces);
    if (n == 0) continue;
    typename decltype(job->Lists)::value_type l{item, static_cast<int32_t>(z), job->Records,
                                                job->Records + static_cast<size_t>(n)};
    l.FirstPiece = first;
    l.PieceCount = job->Pieces.size() - first;
    job->Records = l.End;
    job->Lists.push_back(l);
  }
}

// The bytes of a job's pieces kept for the next job, but for those a very
// frequent word made large (its whole list is read at once).
inline void KeepPieceBytes(std::string* raw) {
  if (raw->capacity() > (size_t{1} << 20)) std::string().swap(*raw);
}

// Reads and decodes the pieces, one after the other, into out (room for
// all their records); *scratch holds the bytes read. The records of one
// piece must all have one key.
void LoadPieces(std::span<const TRunFile* const> runs, std::span<const TRunPiece> pieces,
                idx::TFeatPosInfo* out, std::string* scratch);
// The records of one list as LoadPieces left them, its pieces one after
// the other, each in order: checked to be of key and put in the order of
// type, as the merge of the runs gives them (only equal records tie, so
// the order is the one).
void OrderPieces(idx::TFeatPosInfo* first, std::span<const TRunPiece> pieces, TSrtType type,
                 int64_t key);

// The directories of the document-order runs that the postings' first
// stage wrote, per zone and run number (from 1): the document lists
// written beside the postings read them instead of the files.
struct TDocRunDirs {
  std::vector<std::vector<TRunDir>> Zones;
};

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
