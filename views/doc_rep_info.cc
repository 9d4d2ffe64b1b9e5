/*
 * Indexes one document's occurrences of the request's features and slides a window of sentences
 * over them. The constructor reads the search result once into parallel arrays, where feature k
 * owns the slice FBeg[k]..FEnd[k]. SetStartSentWindow must run before SetNextWindow, which then
 * moves the bounds one sentence on; the window getters count and read positions through those
 * bounds. The GetFi getters go through a separate list sorted by position.
 */
#include "views/doc_rep_info.h"

#include <algorithm>
#include <climits>

#include "index/feat_id.h"
#include "search/near_search_res.h"

namespace views {

// Keeps a reference to rq, which must outlive this object. Its ReqFeats must be sorted, because a
// feature's number is found by binary search.
TDocRepInfo::TDocRepInfo(int64_t doc_id, search::TDocSearchRes& d, const query::TReqTree& rq,
                         const std::vector<int32_t>& no_sent_feat_type_ids)
    : FDocId(doc_id), FRq(rq) {
  const size_t nf = rq.ReqFeats.size();
  // Begin 0 with end -1 is an empty slice, so a request feature the document lacks needs no
  // special case later.
  FBeg.assign(nf, 0);
  FEnd.assign(nf, -1);
  FeatWt.assign(nf, 0);
  auto index_of = [&](int64_t key) -> int32_t {
    auto it = std::lower_bound(rq.ReqFeats.begin(), rq.ReqFeats.end(), key);
    return it != rq.ReqFeats.end() && *it == key ? static_cast<int32_t>(it - rq.ReqFeats.begin())
                                                 : -1;
  };
  // These wait until the whole result is read: their occurrences are placed at sentence
  // beginnings, and that table is complete only then.
  std::vector<std::pair<int32_t, int32_t>> doc_level;  // (feature number, weight)
  // Limits the fallback to item 0 to the first feature in a run of one type, so several rubrics in
  // a row do not each add it.
  int32_t prev_type = INT32_MIN;
  for (; !d.Eof(); d.Next()) {
    const search::TFeatData f = d.CurrFeat();
    int32_t k = index_of(idx::Feat2Int64(static_cast<uint16_t>(f.FeatType), f.FeatId));
    if (!std::binary_search(no_sent_feat_type_ids.begin(), no_sent_feat_type_ids.end(),
                            f.FeatType)) {
      if (k >= 0) {
        FBeg[k] = static_cast<int32_t>(FeatPos.size());
        FeatWt[k] = f.RankTFIDF;
      }
      // Positions of features outside the request are walked too, since they also widen the
      // sentence bounds.
      while (!d.EofPos()) {
        const int32_t p = d.CurrPos(), s = d.CurrSent();
        if (k >= 0) AddOcc(p, s, d.CurrFeatLen(), k);
        if (s >= 0) {
          if (static_cast<size_t>(s) >= SentBegPos.size()) {
            // The fillers INT32_MAX and -1 lose to the first real position in the min and max
            // below.
            SentBegPos.resize(s + 1, INT32_MAX);
            SentEndPos.resize(s + 1, -1);
          }
          SentBegPos[s] = std::min(SentBegPos[s], p);
          SentEndPos[s] = std::max(SentEndPos[s], p);
          FMaxSnt = std::max(FMaxSnt, s);
        }
        if (!d.NextPos()) break;
      }
      if (k >= 0) FEnd[k] = static_cast<int32_t>(FeatPos.size()) - 1;
    } else {
      // A request item of number 0 stands for any feature of its type.
      if (k < 0 && f.FeatType != prev_type)
        k = index_of(idx::Feat2Int64(static_cast<uint16_t>(f.FeatType), 0));
      if (k >= 0) doc_level.emplace_back(k, f.RankTFIDF);
      prev_type = f.FeatType;
    }
  }
  for (const auto& [k, w] : doc_level) {
    FBeg[k] = static_cast<int32_t>(FeatPos.size());
    FeatWt[k] = w;
    // Starts at 1 because the windows count sentences from 1.
    for (int32_t s = 1; s <= FMaxSnt && s < static_cast<int32_t>(SentBegPos.size()); ++s)
      AddOcc(SentBegPos[s], s, 0, k);
    FEnd[k] = static_cast<int32_t>(FeatPos.size()) - 1;
  }
  // Occurrences that share a position keep the order in which they were added.
  std::stable_sort(FeatPosIndexPos.begin(), FeatPosIndexPos.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TDocRepInfo::AddOcc(int32_t p, int32_t s, int32_t l, int32_t k) {
  // The index is taken before FeatPos grows, so it names the row written next. The four arrays
  // must grow together.
  FeatPosIndexPos.emplace_back(p, static_cast<int32_t>(FeatPos.size()));
  FeatPos.push_back(p);
  FeatSent.push_back(s);
  FeatLen.push_back(l);
  FeatIndex.push_back(k);
}

int32_t TDocRepInfo::GetFi_FeatId(int32_t i) const {
  return idx::FeatInt64GetFeatId(FRq.ReqFeats[GetFi_FeatIndex(i)]);
}

int32_t TDocRepInfo::GetFi_FeatType(int32_t i) const {
  return idx::FeatInt64GetType(FRq.ReqFeats[GetFi_FeatIndex(i)]);
}

// With 10 sentences, win_sent_cnt 3 and dop_ext_win_sent 2, the window starts as 1..3 and the
// additional one as 1..5.
int32_t TDocRepInfo::SetStartSentWindow(int32_t win_sent_cnt, int32_t dop_ext_win_sent) {
  const int32_t last = static_cast<int32_t>(SentEndPos.size()) - 1;
  FCurrWinLen = win_sent_cnt;
  FDopCurrWinLen = dop_ext_win_sent;
  FCurrWinSentBeg = 1;
  FCurrWinSentEnd = std::min(win_sent_cnt, last);
  FDopCurrWinSentBeg = 1;
  // Summed in 64 bits so that a huge window size cannot overflow before it is cut to the last
  // sentence.
  FDopCurrWinSentEnd =
      static_cast<int32_t>(std::min<int64_t>(int64_t{win_sent_cnt} + dop_ext_win_sent, last));
  const size_t nf = FBeg.size();
  FCurrWinBegs.assign(nf, 0);
  FCurrWinEnds.assign(nf, -1);
  FDopCurrWinBegs.assign(nf, 0);
  FDopCurrWinEnds.assign(nf, -1);
  for (size_t i = 0; i < nf; ++i) {
    // j is the last occurrence inside the window, FBeg[i] - 1 meaning none. The second scan
    // continues from it for the wider window.
    int32_t j = FBeg[i] - 1;
    while (j + 1 <= FEnd[i] && FeatSent[j + 1] <= FCurrWinSentEnd) ++j;
    FCurrWinBegs[i] = FDopCurrWinBegs[i] = FBeg[i];
    FCurrWinEnds[i] = j;
    while (j + 1 <= FEnd[i] && FeatSent[j + 1] <= FDopCurrWinSentEnd) ++j;
    FDopCurrWinEnds[i] = j;
  }
  return 0;
}

// Bounds only move forward, which relies on a slice ordered by sentence and on beg and end that do
// not decrease between calls.
void TDocRepInfo::MoveWindow(int32_t f, int32_t beg, int32_t end, std::vector<int32_t>& begs,
                             std::vector<int32_t>& ends) const {
  int32_t b = begs[f];
  while (b <= FEnd[f] && FeatSent[b] < beg) ++b;
  begs[f] = b;
  if (b > FEnd[f]) {
    ends[f] = b - 1;
    return;
  }
  // The start may have passed the old end; b - 1 then gives an empty window, which the scan below
  // extends.
  int32_t e = std::max(ends[f], b - 1);
  while (e + 1 <= FEnd[f] && FeatSent[e + 1] <= end) ++e;
  ends[f] = e;
}

int32_t TDocRepInfo::SetNextWindow() {
  const int32_t last = static_cast<int32_t>(SentBegPos.size()) - 1;
  if (FCurrWinSentBeg > last) return 0;
  ++FCurrWinSentBeg;
  // The wider window's start waits until it lags by more than the extension. Continuing 1..3 with
  // extension 2: at 2..4 and 3..5 it stays 1, at 4..6 it becomes 2.
  if (FDopCurrWinSentBeg + FDopCurrWinLen < FCurrWinSentBeg) ++FDopCurrWinSentBeg;
  if (FCurrWinSentEnd < last) ++FCurrWinSentEnd;
  if (FDopCurrWinSentEnd < last) ++FDopCurrWinSentEnd;
  int32_t cnt = 0;
  for (int32_t f = 0; f < static_cast<int32_t>(FBeg.size()); ++f) {
    MoveWindow(f, FCurrWinSentBeg, FCurrWinSentEnd, FCurrWinBegs, FCurrWinEnds);
    MoveWindow(f, FDopCurrWinSentBeg, FDopCurrWinSentEnd, FDopCurrWinBegs, FDopCurrWinEnds);
    if (GetCurrWinPosCount(f) > 0) ++cnt;
  }
  return cnt;
}

// Takes for each feature its first sentence not chosen yet, so two features that begin in the same
// sentence add two different ones where they can. Numbers outside the request are skipped, and
// results are appended to res.
int32_t TDocRepInfo::GetFirstSents(int32_t sent_count, const std::vector<int32_t>& feats,
                                   std::vector<std::pair<int32_t, int32_t>>& res) const {
  std::vector<int32_t> chosen;
  for (const int32_t f : feats) {
    if (f < 0 || f >= static_cast<int32_t>(FBeg.size())) continue;
    for (int32_t o = FBeg[f]; o <= FEnd[f]; ++o) {
      if (std::find(chosen.begin(), chosen.end(), FeatSent[o]) == chosen.end()) {
        chosen.push_back(FeatSent[o]);
        break;
      }
    }
    if (static_cast<int32_t>(chosen.size()) >= sent_count) break;
  }
  std::sort(chosen.begin(), chosen.end());
  // Neighbouring sentences merge into one span: sentences 2, 3 and 5 give a span from the start of
  // 2 to the end of 3, and one for 5 alone.
  for (size_t i = 0; i < chosen.size();) {
    size_t j = i;
    while (j + 1 < chosen.size() && chosen[j + 1] == chosen[j] + 1) ++j;
    res.emplace_back(SentPos(SentBegPos, chosen[i]), SentPos(SentEndPos, chosen[j]));
    i = j + 1;
  }
  return 0;
}

}  // namespace views
