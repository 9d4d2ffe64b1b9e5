#include "search/top_docs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "core/quick_sort.h"
#include "core/stream.h"
#include "core/typed_list.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
#include "search/internal/doc_info_store.h"
#include "search/internal/large_block.h"
#include "search/save_query_format.h"

namespace search {

namespace {

// a is worse than b: lower sort rank, then lower result rank, then lower id.
bool Worse(const TDocInfo& a, const TDocInfo& b) {
  if (a.RankSrt != b.RankSrt) return a.RankSrt < b.RankSrt;
  if (a.RankRes != b.RankRes) return a.RankRes < b.RankRes;
  return a.DocId < b.DocId;
}

// A record's order key beside the slot that holds the record (and its
// FeatsFound, for the hint a stream is given).
struct TRankKey {
  double Srt;
  double Res;
  int64_t Id;
  int32_t Slot;
  uint16_t Feats;
  bool Better(const TRankKey& o) const {
    if (Srt != o.Srt) return Srt > o.Srt;
    if (Res != o.Res) return Res > o.Res;
    return Id > o.Id;
  }
};

TRankKey KeyOf(const TDocInfo& d, int32_t slot) {
  return {d.RankSrt, d.RankRes, d.DocId, slot, d.FeatsFound};
}

// KeyOf(d, any).Better(k), read from the record: most documents fail it.
bool Beats(const TDocInfo& d, const TRankKey& k) {
  if (d.RankSrt != k.Srt) return d.RankSrt > k.Srt;
  if (d.RankRes != k.Res) return d.RankRes > k.Res;
  return d.DocId > k.Id;
}

// The best `keep` records of those offered, by Worse, for a page-sized keep.
// The keys of the kept records lie sorted, worst first, in a window of an
// array twice the keep: the worst is the bar a document must pass, and an
// accepted one takes the worst's slot and key place with a shift of the
// shorter side of the window. Streams yield ascending ids, so under equal
// ranks (the higher id wins a tie) every document is accepted and lands at
// the best end: the window slides by one at no shifting cost, and the
// records are copied once each into a fixed set of slots.
class TSortedTop {
 public:
  static constexpr size_t kMaxKeep = 256;  // a shift moves at most half of it

  explicit TSortedTop(size_t keep) : keep_(keep), keys_(2 * keep + 64) { recs_.reserve(keep_); }
  TSortedTop(const TSortedTop&) = delete;
  TSortedTop& operator=(const TSortedTop&) = delete;
  void Offer(const TDocInfo& d) {
    if (!full_)
      Fill(d);
    else if (Beats(d, *worst_))
      Replace(d);
  }
  // The N-th best's FeatsFound once N are kept, else 0.
  uint16_t Hint() const { return worst_->Feats; }
  // The kept records, in no particular order.
  const std::vector<TDocInfo>& Best() const { return recs_; }

 private:
  void Replace(const TDocInfo& d) {
    const TRankKey k = KeyOf(d, keys_[begin_].Slot);
    CopyDocInfo(recs_[k.Slot], d);
    // The worst leaves; the new key goes before the first kept key that
    // beats it.
    const size_t lo = begin_ + 1;
    size_t q = UpperPlace(k, lo);
    if (end_ - q <= q - lo) {
      if (end_ == keys_.size()) {
        // The window reached the array's end: back to its start, once per
        // keep + 64 slides.
        std::move(keys_.begin() + begin_, keys_.begin() + end_, keys_.begin());
        q -= begin_;
        end_ -= begin_;
        begin_ = 0;
      }
      std::move_backward(keys_.begin() + q, keys_.begin() + end_, keys_.begin() + end_ + 1);
      keys_[q] = k;
      ++begin_;
      ++end_;
    } else {
      std::move(keys_.begin() + lo, keys_.begin() + q, keys_.begin() + begin_);
      keys_[q - 1] = k;
    }
    worst_ = &keys_[begin_];
  }
  void Fill(const TDocInfo& d) {
    const TRankKey k = KeyOf(d, static_cast<int32_t>(recs_.size()));
    recs_.push_back(d);
    const size_t q = UpperPlace(k, begin_);
    std::move_backward(keys_.begin() + q, keys_.begin() + end_, keys_.begin() + end_ + 1);
    keys_[q] = k;
    ++end_;
    full_ = end_ == keep_;
    if (full_) worst_ = &keys_[begin_];
  }
  // The first place in [from, end_) whose key beats k (end_ when none
  // does); the best end is tried first.
  size_t UpperPlace(const TRankKey& k, size_t from) const {
    if (from == end_ || k.Better(keys_[end_ - 1])) return end_;
    size_t lo = from, hi = end_ - 1;  // keys_[hi] beats k
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (keys_[mid].Better(k))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  }

  size_t keep_;
  std::vector<TDocInfo> recs_;  // slot -> record
  std::vector<TRankKey> keys_;  // [begin_, end_) sorted, worst first
  size_t begin_ = 0;
  size_t end_ = 0;
  bool full_ = false;
  TRankKey none_{};
  // &keys_[begin_] once full (the bar, read per document), else &none_.
  const TRankKey* worst_ = &none_;
};

// The best `keep` records of those offered, by Worse, for any keep (up to
// every document): candidates that beat the N-th best of the last selection
// are gathered (a copy each), and when the batch is full the N best of it
// are selected again.
class TBatchTop {
 public:
  explicit TBatchTop(size_t keep) : keep_(keep), batch_(keep_ + std::max<size_t>(keep_, 64)) {
    // Room grows with what is offered: a count of "all documents" (up to
    // 2^31) must not be reserved up front.
    cand_.reserve(std::min<size_t>(batch_, kInitialRoom));
    keys_.reserve(std::min<size_t>(batch_, kInitialRoom));
  }
  void Offer(const TDocInfo& d) {
    if (have_threshold_ && !Worse(threshold_, d)) return;
    cand_.push_back(d);
    keys_.push_back(KeyOf(d, static_cast<int32_t>(cand_.size() - 1)));
    if (cand_.size() == batch_) Select();
  }
  uint16_t Hint() const { return have_threshold_ ? threshold_.FeatsFound : 0; }
  // The kept records, in no particular order.
  const std::vector<TDocInfo>& Best() {
    if (cand_.size() > keep_) Select();
    return cand_;
  }

 private:
  static constexpr size_t kInitialRoom = 1 << 16;
  void Select() {
    std::nth_element(keys_.begin(), keys_.begin() + static_cast<ptrdiff_t>(keep_ - 1), keys_.end(),
                     [](const TRankKey& a, const TRankKey& b) { return a.Better(b); });
    keys_.resize(keep_);
    spare_.clear();
    spare_.reserve(cand_.size());
    for (TRankKey& k : keys_) {
      spare_.push_back(std::move(cand_[k.Slot]));
      k.Slot = static_cast<int32_t>(spare_.size() - 1);
    }
    cand_.swap(spare_);
    // The N-th best (nth_element put it last of the kept): the bar for
    // every later document.
    threshold_ = cand_[keys_[keep_ - 1].Slot];
    have_threshold_ = true;
  }

  size_t keep_;
  size_t batch_;
  std::vector<TDocInfo> cand_;
  std::vector<TDocInfo> spare_;  // the next cand_, kept to spare allocations
  std::vector<TRankKey> keys_;
  TDocInfo threshold_;
  bool have_threshold_ = false;
};

// The selection of a top-N form: the sorted window for a page, batches
// beyond.
class TTopSelection {
 public:
  explicit TTopSelection(int32_t keep) {
    const auto n = static_cast<size_t>(keep);
    if (n <= TSortedTop::kMaxKeep)
      sorted_.emplace(n);
    else
      batch_.emplace(n);
  }
  void Offer(const TDocInfo& d) {
    if (sorted_)
      sorted_->Offer(d);
    else
      batch_->Offer(d);
  }
  // For the stream's Next: the N-th best's FeatsFound once there is one.
  uint16_t Hint() const { return sorted_ ? sorted_->Hint() : batch_->Hint(); }
  const std::vector<TDocInfo>& Best() { return sorted_ ? sorted_->Best() : batch_->Best(); }

 private:
  std::optional<TSortedTop> sorted_;
  std::optional<TBatchTop> batch_;
};

// Rounding to the nearest multiple of 0.0001, ties to even.
double RoundTo4(double v) { return std::nearbyint(v * 10000) / 10000; }

// The minimum date-time value: day one of year one.
constexpr double kMinDateTime = -693593.0;

// A document of the feature-cluster form as the weighing reads it: every
// pass over all documents reads these 16 bytes alone (a 40-byte record
// read twice and written once was most of the grouping's time at 10^6
// hits; the work there is bound by memory traffic).
struct TGrouped {
  int64_t ClustId;
  float Wt;
  float Date;
};
using TGroupedStore = internal::TBlockStore<TGrouped>;

// The rest of a document of the feature-cluster form, read only for the
// members kept and the documents of id -1: written once, in the drain.
struct TGroupedTail {
  int64_t DocId;
  int64_t OccAt;  // where its first occurrence waits (From >= 0)
  int32_t MWP;
  int32_t MWL;
  int32_t Source;
  int32_t From;  // its occurrence source (TOccurrenceSources), or -1
};

// The occurrence sources of a stream that defers first occurrences, by a
// small number: a document keeps the number instead of a pointer (there
// are a few sources, one a list of an index, and a run of documents
// mostly shares one).
class TOccurrenceSources {
 public:
  // The stream is asked to defer; no source is kept when it does not.
  explicit TOccurrenceSources(TNearSearchRes* n) : on_(n && n->DeferOccurrences()) {}
  // The number of from (-1 for null, or when the stream does not defer).
  int32_t Of(const TOccurrenceSource* from) {
    if (!on_ || from == nullptr) return -1;
    if (from == last_) return last_at_;
    auto it = std::find(sources_.begin(), sources_.end(), from);
    last_at_ = static_cast<int32_t>(it - sources_.begin());
    if (it == sources_.end()) sources_.push_back(from);
    last_ = from;
    return last_at_;
  }
  // The first position of a document: taken, or read now through its
  // source (the stream must still be alive).
  int32_t Pos(const TGroupedTail& t) const {
    if (t.From < 0) return t.MWP;
    TDocInfo d;
    d.DocId = t.DocId;
    d.OccFrom = sources_[static_cast<size_t>(t.From)];
    d.OccAt = t.OccAt;
    d.OccFrom->ReadFirstOccurrence(d);
    return d.MinWinPos;
  }

 private:
  bool on_;
  std::vector<const TOccurrenceSource*> sources_;
  const TOccurrenceSource* last_ = nullptr;
  int32_t last_at_ = -1;
};

// Whether flags[0..n) are all true, read eight at a time.
bool AllSet(const bool* flags, int32_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  uint64_t off = 0;
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, flags + k, sizeof w);
    off |= w ^ kOnes;
  }
  for (; k < n; ++k) off |= flags[k] ? 0 : 1;
  return off == 0;
}

// Each place of a run of hits, and a source of none for each.
constexpr auto kEvery = [] {
  std::array<int32_t, THitBatch::kMax> a{};
  for (int32_t i = 0; i < THitBatch::kMax; ++i) a[static_cast<size_t>(i)] = i;
  return a;
}();
constexpr auto kNoSources = [] {
  std::array<int32_t, THitBatch::kMax> a{};
  a.fill(-1);
  return a;
}();

// The tails of the documents, a run of hits at a time: a run whose
// window, first position, source and occurrence source are each one value
// keeps them once and each document's id and offset as 32-bit steps up
// from its first document's (8 bytes a document instead of 32: writing
// fresh memory was the drain's main cost after the reads); any other run
// keeps its tails whole. Owns its blocks; not thread-safe.
class TGroupedTails {
 public:
  // The tails of documents sel[0..n) of run h, their sources src[0..n),
  // ids ascending.
  void Append(const THitBatch& h, const int32_t* sel, const int32_t* src, int32_t n,
              TOccurrenceSources& occ) {
    if (n == 0) return;
    // Every document of the run (sel is then 0, 1, 2, ...): read straight.
    if (n == h.N)
      AppendOf(
          h, [](int32_t j) { return j; }, src, n, occ);
    else
      AppendOf(
          h, [sel](int32_t j) { return sel[j]; }, src, n, occ);
  }
  [[nodiscard]] TGroupedTail operator[](int32_t d) const {
    // The last run that starts at or before d.
    int32_t lo = 0, hi = heads_.Size() - 1;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo + 1) / 2;
      if (heads_[mid].First <= d)
        lo = mid;
      else
        hi = mid - 1;
    }
    const THead& h = heads_[lo];
    const int32_t at = h.At + (d - h.First);
    if (h.Whole) return whole_[at];
    const TStep& s = steps_[at];
    return {h.DocBase + static_cast<int64_t>(s.Doc),
            h.OccBase + static_cast<int64_t>(s.Occ),
            h.Same.MWP,
            h.Same.MWL,
            h.Same.Source,
            h.Same.From};
  }

 private:
  template <class Sel>
  void AppendOf(const THitBatch& h, Sel sel, const int32_t* src, int32_t n,
                TOccurrenceSources& occ) {
    const int32_t i0 = sel(0);
    const TOccurrenceSource* from = h.OccFrom[i0];
    THead head{size_,
               0,
               h.DocId[i0],
               h.OccAt[i0],
               TGroupedTail{0, 0, h.MinWinPos[i0], h.MinWinLen[i0], src[0], occ.Of(from)},
               false};
    const auto doc0 = static_cast<uint64_t>(head.DocBase);
    const auto occ0 = static_cast<uint64_t>(head.OccBase);
    // Each test an integer reduction of its own column: for a whole run
    // they vectorize.
    uint64_t beyond = 0;  // a step above 32 bits (or below the first)
    for (int32_t j = 1; j < n; ++j) beyond |= (static_cast<uint64_t>(h.DocId[sel(j)]) - doc0) >> 32;
    for (int32_t j = 1; j < n; ++j) beyond |= (static_cast<uint64_t>(h.OccAt[sel(j)]) - occ0) >> 32;
    uint32_t differ = 0;
    for (int32_t j = 1; j < n; ++j)
      differ |= static_cast<uint32_t>(h.MinWinPos[sel(j)] ^ head.Same.MWP);
    for (int32_t j = 1; j < n; ++j)
      differ |= static_cast<uint32_t>(h.MinWinLen[sel(j)] ^ head.Same.MWL);
    for (int32_t j = 1; j < n; ++j) differ |= static_cast<uint32_t>(src[j] ^ head.Same.Source);
    uintptr_t other = 0;
    for (int32_t j = 1; j < n; ++j)
      other |= reinterpret_cast<uintptr_t>(h.OccFrom[sel(j)]) ^ reinterpret_cast<uintptr_t>(from);
    const bool fit = beyond == 0 && differ == 0 && other == 0;
    head.Whole = !fit;
    head.At = fit ? steps_.Size() : whole_.Size();
    heads_.PushBack(head);
    size_ += n;
    if (fit) {
      steps_.Append(n, [&](int32_t j) {
        const int32_t i = sel(j);
        return TStep{static_cast<uint32_t>(static_cast<uint64_t>(h.DocId[i]) - doc0),
                     static_cast<uint32_t>(static_cast<uint64_t>(h.OccAt[i]) - occ0)};
      });
      return;
    }
    for (int32_t j = 0; j < n; ++j) {
      const int32_t i = sel(j);
      whole_.PushBack(
          {h.DocId[i], h.OccAt[i], h.MinWinPos[i], h.MinWinLen[i], src[j], occ.Of(h.OccFrom[i])});
    }
  }

  struct THead {
    int32_t First;  // its first document
    int32_t At;     // its first in steps_ or whole_
    int64_t DocBase;
    int64_t OccBase;
    TGroupedTail Same;  // the shared fields (DocId and OccAt unused)
    bool Whole;
  };
  struct TStep {
    uint32_t Doc;
    uint32_t Occ;
  };

  int32_t size_ = 0;
  internal::TBlockStore<THead> heads_;
  internal::TBlockStore<TStep> steps_;
  internal::TBlockStore<TGroupedTail> whole_;
};

// What a run of documents gives when read in some order: the highest
// weight (the first read of equal ones), the sum of the squared weights in
// that order and the latest date.
struct TRunValues {
  double Sum = 0;
  // The first weight read is the highest so far (no weight is NaN: a NaN
  // rank fails the floor).
  float Max = -std::numeric_limits<float>::infinity();
  float MaxDt = static_cast<float>(kMinDateTime);
  int32_t Size = 0;
  bool PosZero = false;  // a weight of +0 was read
  bool NegZero = false;  // a weight of -0 was read
  void Add(const TGrouped& g) {
    Max = std::max(Max, g.Wt);
    Sum += static_cast<double>(g.Wt) * g.Wt;
    MaxDt = std::max(MaxDt, g.Date);
    if (g.Wt == 0) (std::signbit(g.Wt) ? NegZero : PosZero) = true;
    ++Size;
  }
};

// Places [Beg, End) of the documents sorted by cluster id.
struct TSpan {
  int32_t Beg;
  int32_t End;
};

// The distinct cluster ids of the documents, ascending, each with its
// values read in document order and its places in the sorted order. Ids
// within about the document count of each other are gathered in one pass
// into a table by id, others placed by a sorted copy.
class TClusterIds {
 public:
  // 32 bytes: the table is written, then read, once an id.
  struct TInfo {
    TRunValues V;
    int32_t Less;   // documents of lower ids (set by Walk)
    int32_t First;  // its first document
  };
  static_assert(std::is_trivially_copyable_v<TInfo> && sizeof(TInfo) == 32);

  // lo and hi: the least and the greatest id.
  TClusterIds(const TGroupedStore& docs, int64_t lo, int64_t hi) : lo_(lo) {
    const int32_t n = docs.Size();
    if (n == 0) return;
    const uint64_t range = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
    // An entry of the table by id is 32 bytes: as much as one a document
    // at most.
    dense_ = range < static_cast<uint64_t>(n) + 4096;
    if (dense_) {
      size_ = static_cast<int32_t>(range + 1);
      table_.emplace(range + 1);
      TInfo* t = table_->Data();
      std::fill_n(t, range + 1, TInfo{});
      docs.ForEach([&](int32_t i, const TGrouped& g) {
        Gather(t[static_cast<uint64_t>(g.ClustId - lo)], i, g);
      });
      return;
    }
    ids_.emplace(static_cast<size_t>(n));
    int64_t* ids = ids_->Data();
    docs.ForEach([&](int32_t i, const TGrouped& g) { ids[i] = g.ClustId; });
    std::sort(ids, ids + n);
    size_ = static_cast<int32_t>(std::unique(ids, ids + n) - ids);
    table_.emplace(static_cast<size_t>(size_));
    TInfo* t = table_->Data();
    std::fill_n(t, size_, TInfo{});
    docs.ForEach([&](int32_t i, const TGrouped& g) { Gather(t[PlaceOf(g.ClustId)], i, g); });
  }

  // At most this many distinct ids.
  [[nodiscard]] int32_t Bound() const { return size_; }
  // f(c, id, info) for each distinct id, ascending, c its handle: the one
  // pass over the table, which sets each Less on the way.
  template <class F>
  void Walk(F&& f) {
    if (size_ == 0) return;
    TInfo* t = table_->Data();
    int32_t less = 0;
    for (int32_t c = 0; c < size_; ++c) {
      TInfo& info = t[c];
      if (info.V.Size == 0) continue;  // (an id of no document: dense only)
      info.Less = less;
      less += info.V.Size;
      f(c, dense_ ? lo_ + c : (*ids_)[c], std::as_const(info));
    }
  }
  [[nodiscard]] int64_t Id(int32_t c) const { return dense_ ? lo_ + c : (*ids_)[c]; }
  [[nodiscard]] const TInfo& Info(int32_t c) const { return (*table_)[static_cast<size_t>(c)]; }
  [[nodiscard]] TSpan Span(int32_t c) const {
    const TInfo& i = Info(c);
    return {i.Less, i.Less + i.V.Size};
  }
  // The documents of id -1: how many, and the first of them.
  [[nodiscard]] int32_t NoClusterCount() const {
    const TInfo* e = NoClusterEntry();
    return e ? e->V.Size : 0;
  }
  [[nodiscard]] int32_t FirstNoCluster() const { return NoClusterEntry()->First; }
  // Cluster c is kept at place k (a later Select of c moves it).
  void Select(int32_t c, int32_t k) {
    place_[c] = k;
    selected_.push_back({c, k});
  }
  // The documents of each selected cluster, in document order, by its place.
  void ListSelected(const TGroupedStore& docs, std::vector<std::vector<int32_t>>* listed) const {
    // Each cluster from its first document on, until its count is read,
    // where those spans hold fewer documents than all (a pass over every
    // document was a tenth of the collector at 10^6 hits in clusters of
    // three).
    int64_t spanned = 0;
    for (const TPick& p : selected_) {
      if (place_.at(p.Cl) != p.Place) continue;  // selected again, at a later place
      const TInfo& i = Info(p.Cl);
      const int64_t id = Id(p.Cl);
      int32_t d = i.First;
      for (int32_t seen = 0; seen < i.V.Size && spanned < docs.Size(); ++d, ++spanned)
        seen += docs[d].ClustId == id ? 1 : 0;
    }
    if (spanned < docs.Size()) {
      for (const TPick& p : selected_) {
        if (place_.at(p.Cl) != p.Place) continue;
        const TInfo& i = Info(p.Cl);
        const int64_t id = Id(p.Cl);
        auto& out = (*listed)[p.Place];
        for (int32_t d = i.First; static_cast<int32_t>(out.size()) < i.V.Size; ++d)
          if (docs[d].ClustId == id) out.push_back(d);
      }
      return;
    }
    std::vector<int32_t> place(static_cast<size_t>(size_), -1);
    for (const auto& [c, k] : place_) place[static_cast<size_t>(c)] = k;
    docs.ForEach([&](int32_t i, const TGrouped& g) {
      const int32_t k = place[static_cast<size_t>(PlaceOf(g.ClustId))];
      if (k >= 0) (*listed)[k].push_back(i);
    });
  }

 private:
  static void Gather(TInfo& info, int32_t i, const TGrouped& g) {
    info.First = info.V.Size == 0 ? i : info.First;
    info.V.Add(g);
  }
  // The entry of id -1 when a document holds it, else null.
  [[nodiscard]] const TInfo* NoClusterEntry() const {
    if (size_ == 0) return nullptr;
    size_t at = 0;
    if (dense_) {
      at = static_cast<size_t>(uint64_t{0} - 1 - static_cast<uint64_t>(lo_));
      if (lo_ > -1 || at >= static_cast<size_t>(size_)) return nullptr;
    } else {
      at = PlaceOf(-1);
      if (at == static_cast<size_t>(size_) || (*ids_)[at] != -1) return nullptr;
    }
    const TInfo& e = (*table_)[at];
    return e.V.Size > 0 ? &e : nullptr;
  }
  // The handle of an id the documents hold.
  [[nodiscard]] size_t PlaceOf(int64_t id) const {
    if (dense_) return static_cast<uint64_t>(id) - static_cast<uint64_t>(lo_);
    const int64_t* ids = ids_->Data();
    return static_cast<size_t>(std::lower_bound(ids, ids + size_, id) - ids);
  }

  int64_t lo_;
  bool dense_ = false;
  int32_t size_ = 0;  // of the table
  // Dense: entries by id - lo. Else: entries by place among ids_, the
  // distinct ids ascending.
  std::optional<internal::TLargeArray<TInfo>> table_;
  std::optional<internal::TLargeArray<int64_t>> ids_;
  struct TPick {
    int32_t Cl;
    int32_t Place;
  };
  std::vector<TPick> selected_;                 // every Select
  std::unordered_map<int32_t, int32_t> place_;  // the last place of each
};

// Keys (each with the slot of its document) sorted with the list quick sort
// only in the parts that hold asked-for places: the rest waits, unsorted,
// and a later request that reaches it finishes it as the whole sort would
// have. Before(a, b) is -1, 0 or 1 as key a goes before, beside or after b.
template <class TKey, class Before>
class TLazySort {
 public:
  // n keys, which fill(keys) sets.
  template <class Fill>
  TLazySort(int32_t n, Fill fill) : keys_(static_cast<size_t>(n)) {
    fill(keys_.Data());
    if (n >= 2) pending_.push_back({0, n - 1});
  }
  // Sorts every waiting part [l, r] that wanted(l, r).
  template <class Wanted>
  void Sort(Wanted wanted) {
    std::vector<TSpan> waiting;  // [Beg, End] here
    auto want = [&](int32_t l, int32_t r) {
      if (wanted(l, r)) return true;
      waiting.push_back({l, r});
      return false;
    };
    for (const TSpan& part : pending_)
      core::QuickSortParts(
          part.Beg, part.End, want,
          [this](int32_t i, int32_t j) { return Before{}(keys_[i], keys_[j]); },
          [this](int32_t i, int32_t j) { std::swap(keys_[i], keys_[j]); });
    pending_.swap(waiting);
  }
  // Every place of s holds its final key.
  [[nodiscard]] bool Sorted(TSpan s) const {
    return std::none_of(pending_.begin(), pending_.end(),
                        [&s](const TSpan& part) { return part.Beg < s.End && part.End >= s.Beg; });
  }
  [[nodiscard]] int32_t Slot(int32_t place) const { return keys_[place].Slot; }

 private:
  internal::TLargeArray<TKey> keys_;
  std::vector<TSpan> pending_;  // unsorted parts [Beg, End]
};

// The documents by cluster id, ascending.
struct TIdKey {
  int64_t Clust;
  int32_t Slot;
};
struct TIdBefore {
  int operator()(const TIdKey& a, const TIdKey& b) const {
    return a.Clust < b.Clust ? -1 : (b.Clust < a.Clust ? 1 : 0);
  }
};
class TLazyIdSort : public TLazySort<TIdKey, TIdBefore> {
 public:
  explicit TLazyIdSort(TGroupedStore& docs)
      : TLazySort(docs.Size(), [&docs](TIdKey* keys) {
          docs.ForEach([keys](int32_t i, const TGrouped& g) { keys[i] = {g.ClustId, i}; });
        }) {}
  // Sorts every waiting part that holds a place of spans.
  void Ensure(std::vector<TSpan> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const TSpan& a, const TSpan& b) { return a.Beg < b.Beg; });
    // [l, r] meets one of spans (sorted, disjoint).
    Sort([&spans](int32_t l, int32_t r) {
      auto it = std::lower_bound(spans.begin(), spans.end(), l,
                                 [](const TSpan& s, int32_t v) { return s.End <= v; });
      return it != spans.end() && it->Beg <= r;
    });
  }
  [[nodiscard]] int32_t Doc(int32_t place) const { return Slot(place); }
};

// A document of the value-cluster form, as the drain reads it.
struct TValueDoc {
  int64_t DocId;
  int64_t ClustId;
  float Wt;
  int32_t MWP;
  int32_t MWL;
};

// How many documents hold each cluster id, and how many distinct ids there
// are: a table by id where the ids lie within a few times the document
// count of each other, else a sorted copy.
class TIdCounts {
 public:
  // lo and hi: the least and the greatest id.
  TIdCounts(internal::TBlockStore<TValueDoc>& docs, int64_t lo, int64_t hi) : lo_(lo) {
    const int32_t n = docs.Size();
    if (n == 0) return;
    const uint64_t range = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
    if (range < 4 * static_cast<uint64_t>(n) + 4096) {
      table_.emplace(range + 1);
      int32_t* t = table_->Data();
      std::fill(t, t + range + 1, 0);
      docs.ForEach([&](int32_t, const TValueDoc& g) {
        int32_t& c = t[static_cast<uint64_t>(g.ClustId - lo)];
        distinct_ += c == 0 ? 1 : 0;
        ++c;
      });
    } else {
      sorted_.emplace(static_cast<size_t>(n));
      int64_t* ids = sorted_->Data();
      docs.ForEach([&](int32_t i, const TValueDoc& g) { ids[i] = g.ClustId; });
      std::sort(ids, ids + n);
      n_ = n;
      distinct_ = 1;
      for (int32_t i = 1; i < n; ++i) distinct_ += ids[i] != ids[i - 1] ? 1 : 0;
    }
  }
  [[nodiscard]] int32_t Distinct() const { return distinct_; }
  // The documents of id (one of theirs).
  [[nodiscard]] int32_t Of(int64_t id) const {
    if (table_) return (*table_)[static_cast<uint64_t>(id - lo_)];
    const int64_t* ids = &(*sorted_)[0];
    const auto [b, e] = std::equal_range(ids, ids + n_, id);
    return static_cast<int32_t>(e - b);
  }

 private:
  int64_t lo_;
  int32_t n_ = 0;
  int32_t distinct_ = 0;
  std::optional<internal::TLargeArray<int32_t>> table_;
  std::optional<internal::TLargeArray<int64_t>> sorted_;
};

// Cluster ids to small numbers (up to about `most` of them): an open
// addressing table, looked up once a document.
class TIdSlots {
 public:
  explicit TIdSlots(size_t most) : mask_(std::bit_ceil(std::max<size_t>(4 * most, 16)) - 1) {
    keys_.assign(mask_ + 1, kEmpty);
    values_.assign(mask_ + 1, -1);
  }
  void Add(int64_t id, int32_t v) {
    size_t h = Hash(id);
    while (keys_[h] != kEmpty && keys_[h] != id) h = (h + 1) & mask_;
    size_ += keys_[h] == kEmpty ? 1 : 0;
    keys_[h] = id;
    values_[h] = v;
  }
  // id's number, -1 when it has none.
  [[nodiscard]] int32_t Find(int64_t id) const {
    if (id == kEmpty) return -1;
    for (size_t h = Hash(id);; h = (h + 1) & mask_) {
      if (keys_[h] == id) return values_[h];
      if (keys_[h] == kEmpty) return -1;
    }
  }
  [[nodiscard]] size_t Size() const { return size_; }

 private:
  // -1 stands for "no cluster" and is never added.
  static constexpr int64_t kEmpty = -1;
  [[nodiscard]] size_t Hash(int64_t id) const {
    return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }
  size_t mask_;
  size_t size_ = 0;
  std::vector<int64_t> keys_;
  std::vector<int32_t> values_;
};

// The documents by weight, descending, as the list quick sort orders them
// (a single-precision list sorted in descending order).
struct TWeightKey {
  float Wt;
  int32_t Slot;
};
struct TWeightBefore {
  int operator()(const TWeightKey& a, const TWeightKey& b) const {
    return a.Wt < b.Wt ? 1 : (b.Wt < a.Wt ? -1 : 0);
  }
};
class TLazyWeightOrder : public TLazySort<TWeightKey, TWeightBefore> {
 public:
  explicit TLazyWeightOrder(internal::TBlockStore<TValueDoc>& docs)
      : TLazySort(docs.Size(), [&docs](TWeightKey* keys) {
          docs.ForEach([keys](int32_t i, const TValueDoc& g) { keys[i] = {g.Wt, i}; });
        }) {}
  // Places [0, end) hold their documents.
  void SortFirst(int32_t end) {
    Sort([end](int32_t l, int32_t) { return l < end; });
  }
};

// A cluster collector's drain a run at a time: the stream's next
// documents (NextHits), those of them at or above the weight floor, and
// room for their values from up to three value readers.
class TDrainBatch {
 public:
  // n may be null (nothing to drain).
  explicit TDrainBatch(TNearSearchRes* n) : n_(n) {}
  // The next run with at least one document; false at the end. Kept()
  // may be 0 (none of the run reaches the floor).
  bool Next(double min_wt) {
    if (!n_) return false;
    n_->NextHits(hits_);
    // (A NaN rank fails the floor, as before.) Mostly every document
    // reaches it: the run is then read as it is, without a copy.
    int32_t below = 0;  // (an integer reduction, so that it vectorizes)
    for (int32_t i = 0; i < hits_.N; ++i) below |= !(hits_.RankRes[i] >= min_wt) ? 1 : 0;
    all_ = below == 0;
    kept_ = all_ ? hits_.N : 0;
    for (int32_t i = 0; i < hits_.N && !all_; ++i) {
      if (!(hits_.RankRes[i] >= min_wt)) continue;
      ids_[kept_] = hits_.DocId[i];
      hit_[kept_++] = i;
    }
    return hits_.N > 0;
  }
  [[nodiscard]] const THitBatch& Hits() const { return hits_; }
  [[nodiscard]] int32_t Kept() const { return kept_; }
  // The ids of the kept documents, ascending, and where each is in Hits().
  [[nodiscard]] const int64_t* Ids() const { return all_ ? hits_.DocId : ids_.data(); }
  [[nodiscard]] int32_t Hit(int32_t k) const { return all_ ? k : hit_[k]; }
  idx::TDopLookup& Values(int32_t reader) { return values_[reader]; }

 private:
  static_assert(THitBatch::kMax <= idx::TDopLookup::kMax);
  TNearSearchRes* n_;
  THitBatch hits_;
  int32_t kept_ = 0;
  bool all_ = false;  // every document of the run is kept
  std::array<int64_t, THitBatch::kMax> ids_;
  std::array<int32_t, THitBatch::kMax> hit_;
  std::array<idx::TDopLookup, 3> values_;
};

// The first occurrences a stream that defers them left unread, by the
// collector's document slot: a cluster collector reads every hit's rank and
// cluster but the first position of its kept members alone, so it asks the
// stream not to read the others (for a one-word query, most of the stream's
// work a document).
class TDeferredOccurrences {
 public:
  explicit TDeferredOccurrences(TNearSearchRes* n) : on_(n && n->DeferOccurrences()) {}
  // Slot i is the next, d its record as taken.
  void Add(const TOccurrenceSource* from, int64_t at) {
    if (on_) at_.PushBack({from, at});
  }
  // The first position of slot i, of document doc_id: taken, or read now
  // (the stream must still be alive).
  int32_t Pos(int32_t i, int64_t doc_id, int32_t taken) {
    if (!on_) return taken;
    const TAt& a = at_[i];
    if (a.From == nullptr) return taken;
    TDocInfo d;
    d.DocId = doc_id;
    d.OccFrom = a.From;
    d.OccAt = a.At;
    a.From->ReadFirstOccurrence(d);
    return d.MinWinPos;
  }

 private:
  struct TAt {
    const TOccurrenceSource* From;
    int64_t At;
  };
  bool on_;
  internal::TBlockStore<TAt> at_;
};

}  // namespace

TTopDocs::TTopDocs(TNearSearchRes* n, int32_t top_doc_cnt, double min_wt, int32_t& full_doc_cnt,
                   const core::TDocIdList* dop_doc_id, core::TStream* full_query_ms) {
  FSource = n ? n->Describe() : "none";
  std::string save_buf;
  save_buf.reserve(kSaveBufferSize);
  FAsCluster = false;
  if (dop_doc_id) {
    for (int32_t i = 0; i < dop_doc_id->Count(); ++i) FDopDocIds.push_back(dop_doc_id->Get(i));
    std::sort(FDopDocIds.begin(), FDopDocIds.end());
    FDopDocIds.erase(std::unique(FDopDocIds.begin(), FDopDocIds.end()), FDopDocIds.end());
    FDopDocs.resize(FDopDocIds.size());
    for (size_t i = 0; i < FDopDocIds.size(); ++i) FDopDocs[i].DocId = FDopDocIds[i];
  }
  full_doc_cnt = 0;
  FCount = 0;
  int32_t saved_records = 0;
  if (full_query_ms) {
    full_query_ms->WriteString(EncodeSaveQueryHeader(0));
  }
  // The N best are kept by selection behind a threshold test (the N-th
  // best so far), where a tournament replayed a path per accepted
  // document. The kept set is the same: the order is total.
  const int32_t keep = top_doc_cnt;
  TTopSelection sel(keep > 0 ? keep : 1);
  int64_t prev_saved_id = 0;
  // Fixed for the drain, and in locals: the stream's calls would otherwise
  // have every document reread them.
  const bool extra = !FDopDocIds.empty();
  int32_t matched = 0;
  if (n && keep > 0 && !extra && !full_query_ms) {
    // The usual drain, a page of the best and nothing else, without the
    // tests of the others per document. It reads no first occurrence
    // before choosing, so the stream may leave them to the page.
    // What cannot enter the page the stream may count without yielding.
    const bool passing = n->DeferOccurrences() && n->PassBeyondPage(keep, min_wt);
    for (; !n->Eof(); n->Next(sel.Hint())) {
      const TDocInfo& d = *n->GetCurrDoc();
      if (d.RankRes < min_wt) continue;
      sel.Offer(d);
      ++matched;
    }
    if (passing) matched += static_cast<int32_t>(n->PassedMatches());
  }
  while (n && !n->Eof()) {
    const TDocInfo& d = *n->GetCurrDoc();
    if (d.RankRes >= min_wt) {
      if (extra) {
        auto it = std::lower_bound(FDopDocIds.begin(), FDopDocIds.end(), d.DocId);
        if (it != FDopDocIds.end() && *it == d.DocId) FDopDocs[it - FDopDocIds.begin()] = d;
      }
      if (keep <= 0)
        FBuffDocs.PushBack(d);
      else
        sel.Offer(d);
      if (full_query_ms) {
        TSaveQueryRecord r;
        r.DocIdDelta = d.DocId - prev_saved_id;
        r.MinWinPos = d.MinWinPos;
        r.MinWinPosSent = d.MinWinPosSent;
        r.MinWinLen = d.MinWinLen;
        r.Rank = SaveQueryRank(d.RankRes);
        EncodeSaveQueryRecord(&save_buf, r);
        prev_saved_id = d.DocId;
        ++saved_records;
        if (static_cast<int32_t>(save_buf.size()) > kSaveFlushAt) {
          full_query_ms->WriteBuffer(save_buf.data(), static_cast<int64_t>(save_buf.size()));
          save_buf.clear();
        }
      }
      ++matched;
    }
    n->Next(full_query_ms ? 0 : sel.Hint());
  }
  full_doc_cnt = matched;
  if (keep > 0)
    for (const TDocInfo& d : sel.Best()) {
      FBuffDocs.PushBack(d);
      if (d.OccFrom) {
        TDocInfo& kept = FBuffDocs[FBuffDocs.Size() - 1];
        kept.OccFrom->ReadFirstOccurrence(kept);
      }
    }
  if (full_query_ms && !save_buf.empty())
    full_query_ms->WriteBuffer(save_buf.data(), static_cast<int64_t>(save_buf.size()));
  if (!FDopDocIds.empty()) {
    std::vector<int64_t> kept;
    kept.reserve(static_cast<size_t>(FBuffDocs.Size()));
    for (int32_t i = 0; i < FBuffDocs.Size(); ++i) kept.push_back(FBuffDocs[i].DocId);
    std::sort(kept.begin(), kept.end());
    for (const TDocInfo& d : FDopDocs) {
      if (std::binary_search(kept.begin(), kept.end(), d.DocId)) continue;
      FBuffDocs.PushBack(d);
      ++full_doc_cnt;
    }
  }
  FCount = FBuffDocs.Size();
  SortArrayByRank();
  if (full_query_ms) {
    // The count in the head is the number of records the file holds; extra
    // documents without a record are not among them.
    full_query_ms->Seek(0, core::TSeekOrigin::soBeginning);
    full_query_ms->WriteString(EncodeSaveQueryHeader(saved_records));
    full_query_ms->Seek(0, core::TSeekOrigin::soBeginning);
  }
  FFullDocCnt = full_doc_cnt;
  FFullClustCnt = 0;
  First();
}

void TTopDocs::AddMember(int32_t cluster, const Member& m) { FClustDocs[cluster].push_back(m); }

TTopDocs::TTopDocs(idx::TDopIndReaderUnion* clust_id_dop, TNearSearchRes* n, int32_t top_clust_cnt,
                   int32_t clust_doc_cnt, int32_t& full_doc_cnt, int32_t& full_clust_cnt,
                   double min_wt) {
  FSource = n ? n->Describe() : "none";
  FAsCluster = true;
  full_doc_cnt = 0;
  internal::TBlockStore<TValueDoc> docs;
  TDeferredOccurrences occ(n);
  int64_t lo = INT64_MAX, hi = INT64_MIN;  // of the cluster ids
  // A run of documents at a time, and their values in one call.
  auto batch_room = std::make_unique<TDrainBatch>(n);  // some 30 KiB
  TDrainBatch& batch = *batch_room;
  while (batch.Next(min_wt)) {
    full_doc_cnt += batch.Kept();
    if (!clust_id_dop) continue;
    idx::TDopLookup& v = batch.Values(0);
    clust_id_dop->Lookup(batch.Ids(), batch.Kept(), idx::TDopIndReaderUnion::TStep::kAfterFound, v);
    const THitBatch& h = batch.Hits();
    for (int32_t k = 0; k < batch.Kept(); ++k) {
      if (!v.On[k]) continue;
      const int32_t i = batch.Hit(k);
      const bool exists = v.Exist[k];
      const int64_t c = exists ? v.I64[k] : -1;
      const float w = exists ? static_cast<float>(RoundTo4(h.RankRes[i]) + v.Rank[k] / 1000000.0)
                             : static_cast<float>(RoundTo4(h.RankRes[i]));
      docs.PushBack({h.DocId[i], c, w, h.MinWinPos[i], h.MinWinLen[i]});
      occ.Add(h.OccFrom[i], h.OccAt[i]);
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
  }
  // The documents are read by weight, descending, in the order the list
  // quick sort leaves them (equal weights included): the first document of
  // an id opens its cluster while fewer than top_clust_cnt are open (one of
  // id -1 is a cluster of its own), and the first clust_doc_cnt of an open
  // cluster are its members. Only a first part of that order is sorted:
  // enough to open every cluster; then an open cluster whose first
  // clust_doc_cnt weights (and the next) all differ has them as its members
  // in that order, and the order decides the others, sorted as far as
  // their members' weights reach. (No weight is NaN: a NaN rank fails
  // min_wt.)
  const int32_t total = docs.Size();
  TIdCounts counts(docs, lo, hi);
  TLazyWeightOrder order(docs);
  struct TOpen {
    int64_t Id;
    float Wt;
    std::vector<int32_t> Members;  // slots
    bool Tied = false;
  };
  std::vector<TOpen> open;
  const auto room = static_cast<size_t>(std::max(0, clust_doc_cnt));
  const auto top = static_cast<size_t>(std::max(0, top_clust_cnt));
  // A prefix of the order to open them, a few times the number asked.
  auto upto = static_cast<int32_t>(std::min<int64_t>(total, static_cast<int64_t>(top) * 4 + 1024));
  for (;; upto = static_cast<int32_t>(std::min<int64_t>(total, int64_t{upto} * 4))) {
    order.SortFirst(upto);
    open.clear();
    TIdSlots open_of(top);
    for (int32_t k = 0; k < upto && open.size() < top; ++k) {
      const TValueDoc& g = docs[order.Slot(k)];
      if (g.ClustId != -1 && open_of.Find(g.ClustId) >= 0) continue;
      if (g.ClustId != -1) open_of.Add(g.ClustId, static_cast<int32_t>(open.size()));
      open.push_back({g.ClustId, g.Wt, {order.Slot(k)}});
    }
    if (open.size() >= top || upto >= total) break;
  }
  TIdSlots open_of(open.size());
  for (size_t c = 0; c < open.size(); ++c)
    if (open[c].Id != -1) open_of.Add(open[c].Id, static_cast<int32_t>(c));
  // Each open cluster's documents, by weight; the least weight that some
  // tied cluster's members reach.
  std::vector<std::vector<int32_t>> of(open.size());
  if (room > 0 && open_of.Size() > 0)
    docs.ForEach([&](int32_t i, const TValueDoc& g) {
      const int32_t c = open_of.Find(g.ClustId);
      if (c >= 0) of[static_cast<size_t>(c)].push_back(i);
    });
  bool tied = false;
  float reach = 0;
  for (size_t c = 0; c < open.size(); ++c) {
    TOpen& o = open[c];
    if (o.Id == -1) continue;
    o.Members.clear();
    std::vector<int32_t>& m = of[c];
    if (m.empty()) continue;
    std::stable_sort(m.begin(), m.end(),
                     [&docs](int32_t a, int32_t b) { return docs[a].Wt > docs[b].Wt; });
    const size_t need = std::min(room, m.size());
    for (size_t k = 1; k < std::min(need + 1, m.size()) && !o.Tied; ++k)
      o.Tied = !(docs[m[k - 1]].Wt > docs[m[k]].Wt);
    if (o.Tied) {
      reach = tied ? std::min(reach, docs[m[need - 1]].Wt) : docs[m[need - 1]].Wt;
      tied = true;
      continue;
    }
    o.Members.assign(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(need));
  }
  if (tied) {
    // Every document of a weight at or above the reach lies in the places
    // before their count, where the order finds the tied members.
    int32_t end = 0;
    docs.ForEach([&](int32_t, const TValueDoc& g) { end += g.Wt >= reach ? 1 : 0; });
    order.SortFirst(end);
    for (int32_t k = 0; k < end; ++k) {
      const int32_t slot = order.Slot(k);
      const int32_t c = open_of.Find(docs[slot].ClustId);
      if (c < 0) continue;
      TOpen& o = open[static_cast<size_t>(c)];
      if (o.Tied && o.Members.size() < room) o.Members.push_back(slot);
    }
  }
  for (const TOpen& c : open) {
    TDocInfo r{};
    r.RankRes = c.Wt;
    r.DocId = c.Id;
    r.SearcherIndex = -1;
    r.MinWindow = c.Id == -1 ? 1 : counts.Of(c.Id);
    r.PosCnt = static_cast<int32_t>(c.Members.size());
    const int32_t cl = FBuffDocs.Size();
    FBuffDocs.PushBack(r);
    FClustDocs.emplace_back();
    for (const int32_t slot : c.Members) {
      const TValueDoc& g = docs[slot];
      AddMember(cl, {g.DocId, occ.Pos(slot, g.DocId, g.MWP), g.MWL, g.Wt});
    }
  }
  FCount = FBuffDocs.Size();
  full_clust_cnt = counts.Distinct();
  FFullDocCnt = full_doc_cnt;
  FFullClustCnt = full_clust_cnt;
  First();
}

TTopDocs::TTopDocs(int32_t order_by, uint16_t clust_feat_type, idx::TFeatReaderUnion* fr,
                   idx::TDopIndReaderUnion* dtr, idx::TDopIndReaderUnion* clust_id_dop,
                   idx::TDopIndReaderUnion* src_dop, const core::TIntegerList* doc_source_ranks,
                   TNearSearchRes* n, int32_t top_clust_cnt, int32_t clust_doc_cnt,
                   bool use_wo_cluster_docs, int32_t& full_doc_cnt, int32_t& full_clust_cnt,
                   double min_wt, int32_t doc_in_clust_min_cnt) {
  FSource = n ? n->Describe() : "none";
  FAsCluster = true;
  full_doc_cnt = 0;
  // Blocks that never move: a doubling array copied every record and
  // touched its pages twice (a fifth of the collector at 10^6 hits).
  TGroupedStore docs;
  TGroupedTails tails;
  TOccurrenceSources occ(n);
  int64_t lo = INT64_MAX, hi = INT64_MIN;  // of the cluster ids
  // The grouped documents of a run (where in the run, their sources), for
  // their tails.
  std::array<int32_t, THitBatch::kMax> sel, src;
  auto advance = [](idx::TDopIndReaderUnion* r, int64_t id) {
    if (!r) return false;
    while (!r->Eof() && r->CurrentDoc() < id) r->Next(-1);
    return !r->Eof() && r->CurrentDoc() == id;
  };
  // The tails of the walk below, a run at a time.
  std::unique_ptr<THitBatch> pending;
  auto group = [&](int64_t doc_id, double rank, bool on_clust, bool clust_exists,
                   int64_t clust_value, bool on_date, bool date_exists, double date_value,
                   int32_t source, int32_t mwp, int32_t mwl, const TOccurrenceSource* occ_from,
                   int64_t occ_at) {
    bool grouped = true;
    int64_t clust = -1;
    if (on_clust && clust_exists)
      clust = clust_value;
    else if (!use_wo_cluster_docs)
      grouped = false;
    if (grouped) {
      const double date = on_date && date_exists ? date_value : kMinDateTime;
      docs.PushBack({clust, static_cast<float>(rank), static_cast<float>(date)});
      THitBatch& p = *pending;
      sel[p.N] = p.N;
      src[p.N] = source;
      p.DocId[p.N] = doc_id;
      p.MinWinPos[p.N] = mwp;
      p.MinWinLen[p.N] = mwl;
      p.OccFrom[p.N] = occ_from;
      p.OccAt[p.N++] = occ_at;
      if (p.N == THitBatch::kMax) {
        tails.Append(p, sel.data(), src.data(), p.N, occ);
        p.N = 0;
      }
      lo = std::min(lo, clust);
      hi = std::max(hi, clust);
    }
    return grouped;
  };
  // Readers given twice (one reader for two roles) see each document's
  // reads in the order of the walk below; distinct ones are read a run at
  // a time.
  const bool shared_reader =
      (dtr && (dtr == clust_id_dop || dtr == src_dop)) || (src_dop && src_dop == clust_id_dop);
  if (shared_reader) pending = std::make_unique<THitBatch>();
  while (shared_reader && n && !n->Eof()) {
    const TDocInfo& d = *n->GetCurrDoc();
    if (d.RankRes >= min_wt) {
      const bool on_clust = advance(clust_id_dop, d.DocId);
      const bool on_date = advance(dtr, d.DocId);
      const bool on_src = advance(src_dop, d.DocId);
      const int32_t source = on_src ? src_dop->CurrValueI() : -1;
      const bool clust_exists = on_clust && clust_id_dop->CurrValueExist();
      const int64_t clust_value = clust_exists ? clust_id_dop->CurrValueI64() : -1;
      const bool date_exists = on_date && dtr->CurrValueExist();
      const double date_value = date_exists ? dtr->CurrValueD() : 0;
      if (group(d.DocId, d.RankRes, on_clust, clust_exists, clust_value, on_date, date_exists,
                date_value, source, d.MinWinPos, d.MinWinLen, d.OccFrom, d.OccAt) &&
          on_clust)
        clust_id_dop->Next(-1);
      ++full_doc_cnt;
    }
    n->Next(0);
  }
  if (pending) tails.Append(*pending, sel.data(), src.data(), pending->N, occ);
  auto batch_room = std::make_unique<TDrainBatch>(shared_reader ? nullptr : n);
  TDrainBatch& batch = *batch_room;
  // The cluster reader moves past a document it stood on once the
  // document is grouped.
  const auto clust_step = use_wo_cluster_docs ? idx::TDopIndReaderUnion::TStep::kAfterFound
                                              : idx::TDopIndReaderUnion::TStep::kAfterExisting;
  while (batch.Next(min_wt)) {
    const int32_t m = batch.Kept();
    full_doc_cnt += m;
    idx::TDopLookup& vc = batch.Values(0);
    idx::TDopLookup& vd = batch.Values(1);
    idx::TDopLookup& vs = batch.Values(2);
    if (clust_id_dop) clust_id_dop->Lookup(batch.Ids(), m, clust_step, vc);
    if (dtr) dtr->Lookup(batch.Ids(), m, idx::TDopIndReaderUnion::TStep::kNever, vd);
    if (src_dop) src_dop->Lookup(batch.Ids(), m, idx::TDopIndReaderUnion::TStep::kNever, vs);
    const THitBatch& h = batch.Hits();
    if (clust_id_dop && !dtr && !src_dop && m == h.N) {
      // The usual run: clusters alone, every document kept and on a value.
      // Read column by column (a fifth of the drain's own work a document).
      // (Exist is set only where On is.)
      if (AllSet(vc.On, m) && AllSet(vc.Exist, m)) {
        docs.Append(m, [&](int32_t k) {
          return TGrouped{vc.I64[k], static_cast<float>(h.RankRes[k]),
                          static_cast<float>(kMinDateTime)};
        });
        for (int32_t k = 0; k < m; ++k) {
          lo = std::min(lo, vc.I64[k]);
          hi = std::max(hi, vc.I64[k]);
        }
        tails.Append(h, kEvery.data(), kNoSources.data(), m, occ);
        continue;
      }
    }
    // As group() above, written out: called per document it was a fifth
    // of the collector.
    int32_t grouped = 0;
    for (int32_t k = 0; k < m; ++k) {
      int64_t clust = -1;
      if (clust_id_dop && vc.On[k] && vc.Exist[k])
        clust = vc.I64[k];
      else if (!use_wo_cluster_docs)
        continue;
      const int32_t i = batch.Hit(k);
      const double date = dtr && vd.On[k] && vd.Exist[k] ? vd.D[k] : kMinDateTime;
      const int32_t source = src_dop && vs.On[k] ? vs.I[k] : -1;
      docs.PushBack({clust, static_cast<float>(h.RankRes[i]), static_cast<float>(date)});
      sel[grouped] = i;
      src[grouped++] = source;
      lo = std::min(lo, clust);
      hi = std::max(hi, clust);
    }
    tails.Append(h, sel.data(), src.data(), grouped, occ);
  }
  // The clusters are the runs of equal ids of the documents sorted by id
  // with the list quick sort, each document of id -1 a run of its own. That
  // sort is not stable, and the order it leaves equal ids in is seen only
  // where reading order changes a result: the rounding of a sum of three or
  // more squares, the sign of a zero weight, the order of runs of id -1 of
  // equal weight and date, and members of equal key. Everything else is
  // read per cluster in document order, and the sort is run only on the
  // parts that hold the runs one of those cases reaches.
  TClusterIds clusters(docs, lo, hi);
  std::optional<TLazyIdSort> sorted;
  auto ensure = [&](std::vector<TSpan> spans) {
    if (spans.empty()) return;
    if (!sorted) sorted.emplace(docs);
    sorted->Ensure(std::move(spans));
  };
  // The values of run [beg, end) of the sorted documents.
  auto sorted_values = [&](TSpan s) {
    TRunValues v;
    for (int32_t k = s.Beg; k < s.End; ++k) v.Add(docs[sorted->Doc(k)]);
    return v;
  };
  const bool by_max = order_by == 1;
  // The reader moves only here, over features of the type: once at its end
  // or on another type it stays there, and is not asked again a cluster.
  auto on_type = [&] { return !fr->Eof() && fr->Current().FeatType == clust_feat_type; };
  bool fr_on = fr && on_type();
  auto feature = [&](int64_t cid, int32_t* doc_count) {
    if (!fr_on) return false;
    const int32_t cid32 = static_cast<int32_t>(cid);
    while (on_type() && fr->Current().NewFeatId < cid32) fr->Next();
    fr_on = on_type();
    const bool found = fr_on && fr->Current().NewFeatId == cid32;
    if (found) *doc_count = fr->PLF(0).DocCount;
    return found;
  };
  // (Inline: called out of line, twice a cluster, it was a tenth of the
  // weighing.)
  auto weight = [order_by](double D, int32_t size, bool found, int32_t dc)
      __attribute__((always_inline)) {
    switch (order_by) {
      case 1:
        return D;
      case 2:
        return found ? static_cast<double>(dc) : 1.0;
      case 3:
        return found ? static_cast<double>(size) : 1.0;
      default:
        return found && dc != 0 ? size * D / dc : D;
    }
  };
  // Weight and latest date of each qualifying run, in id order, with the
  // run: a whole cluster (Doc -1) or one document of id -1, in the sorted
  // order. One pass writes every run whose weight reading order cannot
  // change; the others (and the documents of id -1, their places kept) are
  // filled once the sort has ordered their parts.
  struct TClust {
    float Wt;
    float Dt;
    int32_t Cl;
    int32_t Doc;
  };
  // A run weighed after the sort: its place and its feature.
  struct TLater {
    int32_t At;
    int32_t Cl;
    bool Found;
    int32_t DocCount;
  };
  const bool singles_qualify = use_wo_cluster_docs && 1 > doc_in_clust_min_cnt;
  // One a qualifying cluster, one a qualifying document of id -1.
  const auto singles = static_cast<size_t>(singles_qualify ? clusters.NoClusterCount() : 0);
  internal::TLargeArray<TClust> clusts(static_cast<size_t>(clusters.Bound()) + singles);
  int32_t n_clusts = 0;
  std::vector<TLater> later;
  std::optional<TLater> no_cluster;  // the documents of id -1, from At on
  std::vector<TSpan> need;
  clusters.Walk([&](int32_t c, int64_t id, const TClusterIds::TInfo& info) {
    if (id == -1) {
      if (!singles_qualify) return;
      no_cluster = TLater{n_clusts, c, false, 0};
      no_cluster->Found = feature(-1, &no_cluster->DocCount);
      n_clusts += static_cast<int32_t>(singles);
      if (info.V.Size >= 2) need.push_back(clusters.Span(c));
      return;
    }
    if (!((use_wo_cluster_docs || id >= 0) && info.V.Size > doc_in_clust_min_cnt)) return;
    int32_t doc_count = 0;
    const bool found = feature(id, &doc_count);
    const TRunValues& v = info.V;
    bool known = true;
    float wt = 0;
    if (by_max) {
      known = !(v.Max == 0 && v.PosZero && v.NegZero);
      wt = v.Max;
    } else if (order_by == 2 || order_by == 3 || v.Size <= 2) {
      wt = static_cast<float>(weight(v.Sum, v.Size, found, doc_count));
    } else {
      // Any order's sum of these nonnegative squares lies within this
      // margin of the one in document order, and the weight rises with the
      // sum (or falls, with a negative count): equal ends settle it.
      const double margin = v.Size * 0x1p-50;
      const auto lo = static_cast<float>(weight(v.Sum * (1 - margin), v.Size, found, doc_count));
      const auto hi = static_cast<float>(weight(v.Sum * (1 + margin), v.Size, found, doc_count));
      known = lo == hi;
      wt = lo;
    }
    if (!known) {
      need.push_back(clusters.Span(c));
      later.push_back({n_clusts, c, found, doc_count});
    }
    clusts[n_clusts++] = {wt, v.MaxDt, c, -1};
  });
  ensure(std::move(need));
  for (const TLater& l : later) {
    const TRunValues v = sorted_values(clusters.Span(l.Cl));
    clusts[l.At].Wt =
        static_cast<float>(weight(by_max ? v.Max : v.Sum, v.Size, l.Found, l.DocCount));
  }
  if (no_cluster) {
    int32_t at = no_cluster->At;
    auto add_single = [&](int32_t doc) {
      TRunValues v;
      v.Add(docs[doc]);
      clusts[at++] = {static_cast<float>(weight(by_max ? v.Max : v.Sum, 1, no_cluster->Found,
                                                no_cluster->DocCount)),
                      v.MaxDt, no_cluster->Cl, doc};
    };
    const TSpan s = clusters.Span(no_cluster->Cl);
    if (s.End - s.Beg >= 2)
      for (int32_t k = s.Beg; k < s.End; ++k) add_single(sorted->Doc(k));
    else
      add_single(clusters.FirstNoCluster());
  }
  if (n_clusts >= 2) {
    // Weight first, then date (both descending); or date first.
    const bool wt_first = order_by >= 0 && order_by <= 3;
    const bool dt_desc = order_by != 4;
    auto sign = [](float a, float b, bool desc) {
      const int s = a < b ? -1 : (b < a ? 1 : 0);
      return desc ? -s : s;
    };
    // Only the first top_clust_cnt places are read: a part beyond them is
    // left unsorted (the whole sort was a tenth of the collector at 10^6
    // hits in clusters of three); the places read hold the same clusters,
    // ties in the same order.
    core::QuickSortFirst(
        0, n_clusts - 1, top_clust_cnt,
        [&](int32_t i, int32_t j) {
          const TClust &a = clusts[i], &b = clusts[j];
          int s = wt_first ? sign(a.Wt, b.Wt, true) : sign(a.Dt, b.Dt, dt_desc);
          if (s == 0) s = wt_first ? sign(a.Dt, b.Dt, true) : sign(a.Wt, b.Wt, true);
          return s;
        },
        [&](int32_t i, int32_t j) { std::swap(clusts[i], clusts[j]); });
  }
  full_clust_cnt = n_clusts;
  const int32_t kept = std::max(0, std::min(n_clusts, top_clust_cnt));
  // The members of the kept clusters by key, equal keys in the sorted
  // order: read in document order first, and from the sort where two keys
  // tie.
  struct Keyed {
    double Key;
    int32_t Doc;
  };
  auto key_of = [&](int32_t doc) {
    const TGrouped& g = docs[doc];
    const int32_t source = tails[doc].Source;
    double key = -static_cast<double>(g.Wt);
    int32_t at = -1;
    if (doc_source_ranks && doc_source_ranks->Find(source, &at) && at < doc_source_ranks->Count() &&
        doc_source_ranks->Get(at) == source)
      key = -static_cast<double>(g.Wt) * doc_source_ranks->GetObjectAsInt(at) / 10000;
    return Keyed{key, doc};
  };
  auto by_key = [](const Keyed& a, const Keyed& b) { return a.Key < b.Key; };
  std::vector<std::vector<Keyed>> members(static_cast<size_t>(kept));
  {
    std::vector<std::vector<int32_t>> listed(static_cast<size_t>(kept));
    for (int32_t k = 0; k < kept; ++k)
      if (clusts[k].Doc == -1) clusters.Select(clusts[k].Cl, k);
    clusters.ListSelected(docs, &listed);
    std::vector<TSpan> tied;
    for (int32_t k = 0; k < kept; ++k) {
      if (clusts[k].Doc != -1) {
        members[k].push_back(key_of(clusts[k].Doc));
        continue;
      }
      const bool in_sort = sorted && sorted->Sorted(clusters.Span(clusts[k].Cl));
      if (in_sort) continue;
      for (int32_t doc : listed[k]) members[k].push_back(key_of(doc));
      std::stable_sort(members[k].begin(), members[k].end(), by_key);
      for (size_t m = 1; m < members[k].size(); ++m)
        if (!(members[k][m - 1].Key < members[k][m].Key)) {
          tied.push_back(clusters.Span(clusts[k].Cl));
          members[k].clear();
          break;
        }
    }
    ensure(std::move(tied));
    for (int32_t k = 0; k < kept; ++k) {
      if (clusts[k].Doc != -1 || !members[k].empty()) continue;
      const TSpan s = clusters.Span(clusts[k].Cl);
      for (int32_t p = s.Beg; p < s.End; ++p) members[k].push_back(key_of(sorted->Doc(p)));
      std::stable_sort(members[k].begin(), members[k].end(), by_key);
    }
  }
  for (int32_t k = 0; k < kept; ++k) {
    const int64_t cid = clusters.Id(clusts[k].Cl);
    TDocInfo r{};
    r.RankRes = r.RankSrt = clusts[k].Wt;
    r.DocId = cid;
    r.SearcherIndex = -1;
    const int32_t cl = FBuffDocs.Size();
    FBuffDocs.PushBack(r);
    FClustDocs.emplace_back();
    TDocInfo& rec = FBuffDocs[cl];
    for (const Keyed& m : members[k]) {
      const TGroupedTail& t = tails[m.Doc];
      ++rec.MinWindow;
      if (rec.PosCnt < clust_doc_cnt) {
        AddMember(cl, {t.DocId, occ.Pos(t), t.MWL, docs[m.Doc].Wt});
        ++rec.PosCnt;
      }
    }
    if (cid == -1) rec.MinWindow = 1;
  }
  FCount = FBuffDocs.Size();
  FFullDocCnt = full_doc_cnt;
  FFullClustCnt = full_clust_cnt;
  First();
}

void TTopDocs::First() {
  if (static_cast<int32_t>(FOrder.size()) != FCount) {
    // Built records are yielded in build order until a sort says otherwise.
    FOrder.resize(static_cast<size_t>(FCount));
    for (int32_t i = 0; i < FCount; ++i) FOrder[i] = i;
  }
  FBuffPos = 0;
  FCurrentNum = 1;
  if (FCount > 0) FCurrDoc = FBuffDocs[FOrder[0]];
}

void TTopDocs::Next(int32_t) {
  ++FBuffPos;
  ++FCurrentNum;
  if (!Eof()) FCurrDoc = FBuffDocs[FOrder[FBuffPos]];
  FCurrDoc.PosCnt = 0;
  FCurrPosCnt = 0;
  FCurrPosNumber = 1;
}

std::string TTopDocs::Describe() const {
  return std::string(FAsCluster ? "TOP_CLUSTERS(" : "TOP(") + std::to_string(FCount) + ", " +
         FSource + ")";
}

TDocInfo TTopDocs::GetGetDocForClust(int32_t index) const {
  TDocInfo r{};
  if (FBuffPos < 0 || FBuffPos >= FCount) return r;
  const int32_t slot = FOrder[FBuffPos];
  if (slot >= static_cast<int32_t>(FClustDocs.size())) return r;
  const auto& members = FClustDocs[slot];
  if (index < 0 || index >= static_cast<int32_t>(members.size())) return r;
  r.DocId = members[index].DocId;
  r.MinWinPos = members[index].MWP;
  r.MinWinLen = members[index].MWL;
  r.RankRes = members[index].Rnk;
  r.MinWindow = 1;
  r.FromZone = 0;
  return r;
}

int32_t TTopDocs::GetGetDocForClustCount() const {
  if (FBuffPos < 0 || FBuffPos >= FCount) return 0;
  return FBuffDocs[FOrder[FBuffPos]].PosCnt;
}

void TTopDocs::SortOrder(bool by_rank) {
  // The keys sit beside their slots so that the sort reads one compact
  // array instead of records scattered over the store.
  struct Key {
    double Srt;
    double Res;
    int64_t Id;
    int32_t Slot;
  };
  First();  // FOrder covers every record
  internal::TLargeArray<Key> block(static_cast<size_t>(FCount));
  Key* keys = block.Data();
  for (int32_t i = 0; i < FCount; ++i) {
    const TDocInfo& r = FBuffDocs[FOrder[i]];
    keys[i] = {r.RankSrt, r.RankRes, r.DocId, FOrder[i]};
  }
  auto swap = [keys](int32_t i, int32_t j) { std::swap(keys[i], keys[j]); };
  if (by_rank) {
    auto cmp = [keys](int32_t i, int32_t j) {
      const Key& a = keys[i];
      const Key& b = keys[j];
      if (a.Srt != b.Srt) return a.Srt > b.Srt ? -1 : 1;
      if (a.Res != b.Res) return a.Res > b.Res ? -1 : 1;
      if (a.Id != b.Id) return a.Id > b.Id ? -1 : 1;
      return 0;
    };
    core::QuickSortRange(0, FCount - 1, cmp, swap);
  } else {
    auto cmp = [keys](int32_t i, int32_t j) {
      const int64_t a = keys[i].Id, b = keys[j].Id;
      return a < b ? -1 : (a > b ? 1 : 0);
    };
    core::QuickSortRange(0, FCount - 1, cmp, swap);
  }
  for (int32_t i = 0; i < FCount; ++i) FOrder[i] = keys[i].Slot;
  First();
}

void TTopDocs::SortArrayByRank() { SortOrder(true); }

void TTopDocs::SortArrayByDocId() { SortOrder(false); }

}  // namespace search
