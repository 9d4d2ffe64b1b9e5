#include "search/top_docs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/quick_sort.h"
#include "core/stream.h"
#include "core/typed_list.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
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
  struct Grouped {
    int64_t DocId;
    int64_t ClustId;
    int32_t MWP;
    int32_t MWL;
  };
  std::vector<Grouped> docs;
  core::TSingleList clust_wt;
  while (n && !n->Eof()) {
    const TDocInfo& d = *n->GetCurrDoc();
    if (d.RankRes >= min_wt) {
      if (clust_id_dop) {
        while (!clust_id_dop->Eof() && clust_id_dop->CurrentDoc() < d.DocId) clust_id_dop->Next(-1);
        if (!clust_id_dop->Eof() && clust_id_dop->CurrentDoc() == d.DocId) {
          const bool exists = clust_id_dop->CurrValueExist();
          const int64_t c = exists ? clust_id_dop->CurrValueI64() : -1;
          const float w =
              exists
                  ? static_cast<float>(RoundTo4(d.RankRes) + clust_id_dop->CurrRank() / 1000000.0)
                  : static_cast<float>(RoundTo4(d.RankRes));
          clust_wt.AddObject(w, static_cast<intptr_t>(docs.size()));
          docs.push_back({d.DocId, c, d.MinWinPos, d.MinWinLen});
          clust_id_dop->Next(-1);
        }
      }
      ++full_doc_cnt;
    }
    n->Next(0);
  }
  clust_wt.SetOrderDesc(true);
  clust_wt.SetSorted(true);
  std::map<int64_t, int32_t> cluster_of;
  std::vector<int32_t> doc_counts;
  for (int32_t k = 0; k < clust_wt.Count(); ++k) {
    const Grouped& g = docs[static_cast<size_t>(clust_wt.GetObject(k))];
    const double w = clust_wt.Get(k);
    int32_t cl = -1;
    if (g.ClustId != -1) {
      auto it = cluster_of.find(g.ClustId);
      if (it != cluster_of.end()) cl = it->second;
    }
    if (cl < 0) {
      if (FBuffDocs.Size() >= top_clust_cnt) continue;
      TDocInfo r{};
      r.RankRes = w;
      r.DocId = g.ClustId;
      r.PosCnt = 1;
      cl = FBuffDocs.Size();
      FBuffDocs.PushBack(r);
      FClustDocs.emplace_back();
      doc_counts.push_back(0);
      if (g.ClustId == -1) {
        AddMember(cl, {g.DocId, g.MWP, g.MWL, w});
        doc_counts[cl] = 1;
        continue;
      }
      cluster_of[g.ClustId] = cl;
    }
    if (static_cast<int32_t>(FClustDocs[cl].size()) < clust_doc_cnt)
      AddMember(cl, {g.DocId, g.MWP, g.MWL, w});
    ++doc_counts[cl];
  }
  FCount = FBuffDocs.Size();
  for (int32_t i = 0; i < FCount; ++i) {
    TDocInfo& r = FBuffDocs[i];
    r.SearcherIndex = -1;
    r.MinWindow = r.DocId == -1 ? 1 : doc_counts[i];
    r.PosCnt = static_cast<int32_t>(FClustDocs[i].size());
  }
  std::set<int64_t> ids;
  for (const Grouped& g : docs) ids.insert(g.ClustId);
  full_clust_cnt = static_cast<int32_t>(ids.size());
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
  struct Grouped {
    int64_t DocId;
    int64_t ClustId;
    float Wt;
    float Date;
    int32_t Source;
    int32_t MWP;
    int32_t MWL;
  };
  std::vector<Grouped> docs;
  // Growing the array by doubling copied it and touched its pages twice
  // (a fifth of the collector at 10^6 hits); a stream that knows about how
  // many documents it yields sizes it once.
  if (n && n->CostEstimate() < INT64_MAX)
    docs.reserve(static_cast<size_t>(std::min<int64_t>(n->CostEstimate(), int64_t{1} << 24)));
  auto advance = [](idx::TDopIndReaderUnion* r, int64_t id) {
    if (!r) return false;
    while (!r->Eof() && r->CurrentDoc() < id) r->Next(-1);
    return !r->Eof() && r->CurrentDoc() == id;
  };
  while (n && !n->Eof()) {
    const TDocInfo& d = *n->GetCurrDoc();
    if (d.RankRes >= min_wt) {
      const bool on_clust = advance(clust_id_dop, d.DocId);
      const bool on_date = advance(dtr, d.DocId);
      const bool on_src = advance(src_dop, d.DocId);
      const int32_t source = on_src ? src_dop->CurrValueI() : -1;
      bool grouped = true;
      int64_t clust = -1;
      if (on_clust && clust_id_dop->CurrValueExist())
        clust = clust_id_dop->CurrValueI64();
      else if (!use_wo_cluster_docs)
        grouped = false;
      if (grouped) {
        const double date = on_date && dtr->CurrValueExist() ? dtr->CurrValueD() : kMinDateTime;
        docs.push_back({d.DocId, clust, static_cast<float>(d.RankRes), static_cast<float>(date),
                        source, d.MinWinPos, d.MinWinLen});
        if (on_clust) clust_id_dop->Next(-1);
      }
      ++full_doc_cnt;
    }
    n->Next(0);
  }
  // ClustIds sorted ascending with the index into docs. The list sort on a
  // plain array makes the same swaps as on a TInt64List of them, so equal
  // ids end up in the same order, without a call through a pointer and two
  // checked reads for every comparison.
  struct TKeyed {
    int64_t Clust;
    int32_t Doc;
  };
  std::vector<TKeyed> clust_ids(docs.size());
  for (size_t i = 0; i < docs.size(); ++i)
    clust_ids[i] = {docs[i].ClustId, static_cast<int32_t>(i)};
  const int32_t n_ids = static_cast<int32_t>(clust_ids.size());
  if (n_ids >= 2)
    core::QuickSortRange(
        0, n_ids - 1,
        [&](int32_t i, int32_t j) {
          const int64_t a = clust_ids[i].Clust, b = clust_ids[j].Clust;
          return a < b ? -1 : (b < a ? 1 : 0);
        },
        [&](int32_t i, int32_t j) { std::swap(clust_ids[i], clust_ids[j]); });
  struct Run {
    int32_t Beg;
    int32_t End;
  };
  std::vector<Run> runs;
  for (int32_t i = 0; i < n_ids;) {
    int32_t j = i + 1;
    if (clust_ids[i].Clust != -1)
      while (j < n_ids && clust_ids[j].Clust == clust_ids[i].Clust) ++j;
    runs.push_back({i, j});
    i = j;
  }
  // Weight and latest date of each qualifying cluster with its run, sorted
  // together as two single lists would be.
  struct TClust {
    float Wt;
    float Dt;
    int32_t Run;
  };
  std::vector<TClust> clusts;
  int32_t qualifying = 0;
  for (size_t ri = 0; ri < runs.size(); ++ri) {
    const Run& run = runs[ri];
    const int64_t cid = clust_ids[run.Beg].Clust;
    double dsum = 0, dmax = 0;
    float max_dt = static_cast<float>(kMinDateTime);
    for (int32_t k = run.Beg; k < run.End; ++k) {
      const Grouped& g = docs[static_cast<size_t>(clust_ids[k].Doc)];
      dmax = k == run.Beg ? g.Wt : std::max<double>(dmax, g.Wt);
      dsum += static_cast<double>(g.Wt) * g.Wt;
      max_dt = std::max(max_dt, g.Date);
    }
    const double D = order_by == 1 ? dmax : dsum;
    const int32_t size = run.End - run.Beg;
    if (!((use_wo_cluster_docs || cid >= 0) && size > doc_in_clust_min_cnt)) continue;
    bool found = false;
    if (fr) {
      const int32_t cid32 = static_cast<int32_t>(cid);
      while (!fr->Eof() && fr->Current().FeatType == clust_feat_type &&
             fr->Current().NewFeatId < cid32)
        fr->Next();
      found = !fr->Eof() && fr->Current().FeatType == clust_feat_type &&
              fr->Current().NewFeatId == cid32;
    }
    double W;
    switch (order_by) {
      case 1:
        W = D;
        break;
      case 2:
        W = found ? fr->PLF(0).DocCount : 1;
        break;
      case 3:
        W = found ? size : 1;
        break;
      default: {
        const int32_t dc = found ? fr->PLF(0).DocCount : 0;
        W = found && dc != 0 ? size * D / dc : D;
      }
    }
    clusts.push_back({static_cast<float>(W), max_dt, static_cast<int32_t>(ri)});
    ++qualifying;
  }
  const int32_t n_clusts = static_cast<int32_t>(clusts.size());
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
  full_clust_cnt = qualifying;
  for (int32_t k = 0; k < n_clusts && FBuffDocs.Size() < top_clust_cnt; ++k) {
    const Run& run = runs[static_cast<size_t>(clusts[k].Run)];
    const double W = clusts[k].Wt;
    const int64_t cid = clust_ids[run.Beg].Clust;
    TDocInfo r{};
    r.RankRes = r.RankSrt = W;
    r.DocId = cid;
    r.SearcherIndex = -1;
    const int32_t cl = FBuffDocs.Size();
    FBuffDocs.PushBack(r);
    FClustDocs.emplace_back();
    struct Keyed {
      double Key;
      int32_t Doc;
    };
    std::vector<Keyed> members;
    for (int32_t k2 = run.Beg; k2 < run.End; ++k2) {
      const int32_t di = clust_ids[k2].Doc;
      const Grouped& g = docs[static_cast<size_t>(di)];
      double key = -static_cast<double>(g.Wt);
      int32_t at = -1;
      if (doc_source_ranks && doc_source_ranks->Find(g.Source, &at) &&
          at < doc_source_ranks->Count() && doc_source_ranks->Get(at) == g.Source)
        key = -static_cast<double>(g.Wt) * doc_source_ranks->GetObjectAsInt(at) / 10000;
      members.push_back({key, di});
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const Keyed& a, const Keyed& b) { return a.Key < b.Key; });
    TDocInfo& rec = FBuffDocs[cl];
    for (const Keyed& m : members) {
      const Grouped& g = docs[static_cast<size_t>(m.Doc)];
      ++rec.MinWindow;
      if (rec.PosCnt < clust_doc_cnt) {
        AddMember(cl, {g.DocId, g.MWP, g.MWL, g.Wt});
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
  const size_t bytes = sizeof(Key) * static_cast<size_t>(FCount);
  std::unique_ptr<Key, std::function<void(Key*)>> block(
      static_cast<Key*>(internal::AllocateLargeBlock(bytes)),
      [bytes](Key* p) { internal::FreeLargeBlock(p, bytes); });
  Key* keys = block.get();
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
