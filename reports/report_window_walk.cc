/*
 * Cuts the fragments of a report out of the selected documents and adds them as rows to a
 * TReportFragTable. MakeReportFragments goes through the documents in the given order and hands
 * each to TWalk, which takes either the full text or the matching sentence windows. Windows are
 * first gathered in word positions, labelled with rubrics or concepts, and only then converted to
 * text offsets, cut, highlighted and stored. Rubric and concept labels J correspond to request 2 +
 * J of the request tree; request 0 is the main one and 1 the additional one.
 */
#include "reports/report_window_walk.h"

#include <algorithm>
#include <memory>

#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "index/doc_data_fields.h"
#include "query/req_tree.h"
#include "reports/doc_attributes.h"
#include "reports/report_fragments.h"
#include "search/near_search_res.h"
#include "views/doc_rep_info.h"
#include "views/doc_text.h"
#include "views/hl_pos.h"

namespace reports {

namespace {

// The windows of one document, in word positions until converted.
struct TWindows {
  // Parallel columns, one entry per window. Snt0 is the start of the main window, Snt1 to Snt2 the
  // range shown, which is the additional window when one was found, and Cl1 to Cl2 the range whose
  // text goes to clustering.
  std::vector<int64_t> Snt0, Snt1, Snt2, Cl1, Cl2;
  std::vector<int32_t> FindDop;
  std::vector<std::vector<int32_t>> Cls;
  int32_t Count() const { return static_cast<int32_t>(Snt0.size()); }
  void Add(int64_t s0, int64_t s1, int64_t s2, int64_t c1, int64_t c2, bool f,
           std::vector<int32_t> cls) {
    Snt0.push_back(s0);
    Snt1.push_back(s1);
    Snt2.push_back(s2);
    Cl1.push_back(c1);
    Cl2.push_back(c2);
    FindDop.push_back(f ? 1 : 0);
    Cls.push_back(std::move(cls));
  }
};

std::string DocTextOf(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone) {
  return views::GetDocText(ns, doc_id, zone, -1, -1, 0, "", nullptr, false, true, false, "");
}

// Adds one entry to each column it touches, so that an index means the same fragment in all of
// them. SLOrder is not among them: the caller adds the sort key with the row number itself.
void AddFragment(TReportFragTable& t, const std::string& text, const std::string& hl, int64_t b,
                 int64_t len, double rank_c, const std::string& title, const std::string& date,
                 const std::string& src, std::vector<int32_t> labels, int32_t f, int32_t sdv,
                 int64_t doc_id, const std::string& cl_text) {
  t.TxtSL.Add(text);
  t.SLHL.Add(hl);
  t.SLFrPos.push_back(b);
  t.SLFrLen.push_back(len);
  t.SLRnk.Add(core::FloatToStr(rank_c));
  t.SL3.Add(title);
  t.SL4.Add(date);
  t.SL6.Add(src);
  t.SL5.Add(std::string());
  t.Labels.push_back(std::move(labels));
  t.SL7.push_back(f);
  t.SLSDV.push_back(sdv);
  t.SLDocId.Add(doc_id);
  t.TxtClSL.Add(cl_text);
}

bool BadInclude(const collection::TManyNearSearcher& ns, const std::string& text) {
  for (int i = 0; i < ns.ReportBadInclude.Count(); ++i) {
    const std::string& s = ns.ReportBadInclude[i];
    // Empty entries are skipped because an empty string is found in every text and would reject
    // all fragments.
    if (!s.empty() && text.find(s) != std::string::npos) return true;
  }
  return false;
}

// Holds references to its arguments, so they must outlive it. A chosen concept sets rql_ to null,
// and the rest of the class tells the two kinds of labelling apart by that pointer.
class TWalk {
 public:
  TWalk(collection::TManyNearSearcher& ns, const TReportParams& p, const query::TReqTree& rtr,
        const collection::TRubricator* rql, int32_t conc_count,
        const std::vector<std::string>& slfv, const std::string& save_folder, bool html,
        TReportFragTable& t)
      : ns_(ns),
        p_(p),
        rtr_(rtr),
        rql_(p.ThesConcId == -1 ? rql : nullptr),
        conc_count_(conc_count),
        slfv_(slfv),
        save_folder_(save_folder),
        html_(html),
        t_(t) {}

  // Stores the document as a single unlabelled row, with no windows, highlighting or MaxFragCnt
  // check of its own.
  void FullText(const TReportDoc& d) {
    const std::string text = DocTextOf(ns_, d.DocId, 0);
    std::string title = GetDocZgl(ns_, d.DocId, text);
    if (html_ && title.empty()) title = core::Cp("*** Без заголовка ***");
    const std::string src = GetDocSrc(ns_, d.DocId, text), date = GetDocDate(ns_, d.DocId, text);
    std::string frag = core::Trim(text).empty() ? std::string(kFragTextError) : text;
    // A marker cut in half at the start of the text is removed. The checks run in this order, so a
    // text starting with "CIR_HDR>cirpar>" loses both.
    if (frag.rfind("CIR_HDR>", 0) == 0) frag.erase(0, 8);
    if (frag.rfind("cirpar>", 0) == 0) frag.erase(0, 7);
    const std::string blanked = ReplaceTegInStrSpace(frag);
    // Taken before the row is added, so n is the number that row gets and the sort key below
    // points at it.
    const int32_t n = t_.Count();
    AddFragment(t_, frag, blanked, 1, static_cast<int64_t>(text.size()), d.RankRes, title, date,
                src, {}, 0, 1, d.DocId, blanked);
    t_.SLOrder.Add(FragmentOrderKey(p_.OrderBy, d.RankRes, 1.0, FragmentDate(date)), n);
  }

  // Slides a window of MaxRepSent sentences over the document and records those that satisfy the
  // main request. If none is recorded and UseNoWin is set, one window is made from the best
  // sentences instead. A document without a search result, or with no window in the end, adds no
  // rows.
  void Windows(const TReportDoc& d) {
    std::unique_ptr<search::TDocSearchRes> r = ns_.GetDocSearchRes(d.DocId, 0, true);
    if (!r) return;
    std::vector<int32_t> minus;
    for (int i = 0; i < ns_.HdrFeatTypeIds.Count(); ++i) minus.push_back(ns_.HdrFeatTypeIds[i]);
    views::TDocRepInfo ri(d.DocId, *r, rtr_, minus);
    r.reset();
    const int32_t win = p_.MaxRepSent;
    ri.SetStartSentWindow(win, p_.DopDocSentCnt);
    const int32_t sents = ri.MaxSnt();
    TWindows w;
    double rank = 0;
    // wn and the position inside ri have to advance together, one SetNextWindow for each step of
    // wn. The walk also ends once a window starts beyond MaxShift.
    for (int32_t wn = 1; wn <= sents && ri.GetCurrWinSentBegPos() <= p_.MaxShift;) {
      if (rtr_.CheckFeatFound(0, ri, rank)) {
        const bool f = rtr_.CheckFeatFoundDopFrag(1, ri, rank);
        bool recorded = false;
        if (rql_) {
          std::vector<int32_t> labels = RubricLabels(ri, d.RankRes);
          // A main match that gets no label is not recorded, and the walk then moves on by one
          // sentence only, so an overlapping window can still qualify.
          if (!labels.empty()) {
            w.Add(ri.GetCurrWinSentBegPos(),
                  f ? ri.GetDopCurrWinSentBegPos() : ri.GetCurrWinSentBegPos(),
                  f ? ri.GetDopCurrWinSentEndPos() : ri.GetCurrWinSentEndPos(),
                  ri.GetCurrWinSentBegPos(), ri.GetCurrWinSentEndPos(), f, std::move(labels));
            recorded = true;
          }
        } else {
          RecordPlain(w, ri, f);
          recorded = true;
        }
        // With win 3 and a match at wn 4, wn becomes 6 and then 7 below, while ri makes 2 steps
        // here and 1 below. Near the end wn is held at sents, so the common increment finishes the
        // loop.
        if (recorded) {
          // The next window starts after this one: fragments never overlap.
          wn = std::min(wn + win - 1, sents);
          for (int32_t k = 0; k < win - 1; ++k) ri.SetNextWindow();
        }
      }
      ++wn;
      ri.SetNextWindow();
    }
    std::vector<std::pair<int32_t, int32_t>> opt;
    // opt is filled only here, when the walk recorded nothing; Fragments relies on that to tell
    // the two cases apart.
    if (w.Count() == 0 && p_.UseNoWin) {
      // The walk has left ri further on, so it is put back to the start before the sentences are
      // searched.
      ri.SetStartSentWindow(win, p_.DopDocSentCnt);
      rtr_.FindOptimalSents(0, ri, opt);
      ri.SetStartSentWindow(win, p_.DopDocSentCnt);
      if (rql_) {
        std::vector<int32_t> labels;
        // The first rubric with any sentences becomes the only label, and the loop stops there.
        // Its sentences join those of the main request unless one with the same start is present,
        // and joining stops at win + 1, so 4 for a window of 3.
        for (int32_t i = 0; i < rql_->GetCount(); ++i) {
          const collection::TRubric rub = rql_->GetItemReq(i);
          std::vector<std::pair<int32_t, int32_t>> more;
          rtr_.FindOptimalSents(2 + rub.Index, ri, more);
          if (more.empty()) continue;
          labels.push_back(rub.Index);
          for (const auto& m : more) {
            if (static_cast<int32_t>(opt.size()) >= win + 1) break;
            if (std::none_of(opt.begin(), opt.end(),
                             [&](const auto& o) { return o.first == m.first; }))
              opt.push_back(m);
          }
          break;
        }
        if (labels.empty() && p_.OtherRubr) labels.push_back(kOtherRubric);
        if (!labels.empty())
          w.Add(ri.GetCurrWinSentBegPos(), ri.GetCurrWinSentBegPos(), ri.GetCurrWinSentEndPos(),
                ri.GetCurrWinSentBegPos(), ri.GetCurrWinSentEndPos(), false, std::move(labels));
      } else {
        RecordPlain(w, ri, false);
      }
    }
    if (w.Count() == 0) return;
    Fragments(d, ri, w, opt);
  }

 private:
  // The first rubric found is taken unconditionally; a further one needs Mu * doc_rank above its
  // Duplicate. With Mu 1 and rank 0.6, a second rubric with Duplicate 0.5 is added and one with
  // 0.7 is not. The test and the label both use rub.Index, not the loop position. An empty result
  // tells the caller to skip the window.
  std::vector<int32_t> RubricLabels(const views::TDocRepInfo& ri, double doc_rank) const {
    std::vector<int32_t> labels;
    double r = 0;
    for (int32_t i = 0; i < rql_->GetCount(); ++i) {
      const collection::TRubric rub = rql_->GetItemReq(i);
      if (!rtr_.CheckFeatFound(2 + rub.Index, ri, r)) continue;
      if (labels.empty() || rub.Mu * doc_rank > rub.Duplicate) labels.push_back(rub.Index);
    }
    if (labels.empty() && p_.OtherRubr) labels.push_back(kOtherRubric);
    return labels;
  }

  // Used when no rubricator applies. The labels are positions in the concept list, and a window
  // matching no concept is recorded all the same, with no labels.
  void RecordPlain(TWindows& w, const views::TDocRepInfo& ri, bool f) const {
    std::vector<int32_t> labels;
    if (p_.ThesConcId != -1) {
      double r = 0;
      for (int32_t j = 0; j < conc_count_; ++j)
        if (rtr_.CheckFeatFound(2 + j, ri, r)) labels.push_back(j);
    }
    const int64_t b = ri.GetCurrWinSentBegPos(), e = ri.GetCurrWinSentEndPos();
    w.Add(b, b, e, b, e, f, std::move(labels));
  }

  // Turns the recorded windows into table rows. The shifts must be loaded before any position is
  // converted, and the conversion works in place, so it may run only once per window list.
  void Fragments(const TReportDoc& d, const views::TDocRepInfo& ri, TWindows& w,
                 std::vector<std::pair<int32_t, int32_t>>& opt) {
    views::THLPos hl;
    hl.SetReplaceHtmlSym(true);
    hl.SetAnyClassName("clr-txt");
    if (std::unique_ptr<idx::TDocShifts> ds = ns_.GetDocShift(d.DocId, 0, d.SearcherIndex))
      hl.SetShifts(*ds);
    if (p_.ShowHighligth) {
      for (int32_t i = 0; i < ri.GetFi_Count(); ++i) {
        // Empty features are skipped, as the end passed below is inclusive: position 10 with
        // length 2 gives 10 to 11.
        if (ri.GetFi_Len(i) <= 0) continue;
        const int32_t fi = ri.GetFi_FeatIndex(i);
        const std::string title =
            std::to_string(ri.GetFi_FeatType(i)) + "_" + std::to_string(ri.GetFi_FeatId(i)) + ": " +
            (fi < static_cast<int32_t>(slfv_.size()) ? slfv_[fi] : std::string()) +
            " Wt=" + std::to_string(ri.GetFeatWt(fi));
        // In the first mode ten classes are reused in turn by feature index, so index 13 gives
        // clr-f4; otherwise all features of one type share a class.
        const std::string cls = ns_.FHLShowAsOneFeat
                                    ? " clr-f" + std::to_string(fi % 10 + 1)
                                    : " clr-ft" + std::to_string(ri.GetFi_FeatType(i));
        hl.Append(ri.GetFi_Pos(i), ri.GetFi_Pos(i) + ri.GetFi_Len(i) - 1, title, cls, true, false);
      }
    }
    const std::string raw = DocTextOf(ns_, d.DocId, 0);
    std::string title = GetDocZgl(ns_, d.DocId, raw);
    if (html_ && title.empty()) title = core::Cp("*** Без заголовка ***");
    const std::string src = GetDocSrc(ns_, d.DocId, raw), date = GetDocDate(ns_, d.DocId, raw);
    // Fragments are cut where the stored text says, and then taken from the
    // text with its markup blanked (same length, same offsets): a fragment
    // that starts inside a declaration or a style sheet shows none of it.
    const std::string blanked = ReplaceTegInStrSpace(raw);
    // Takes the bounds by reference, and callers go on with b and e as they stand after the cut.
    // Offsets count from 1, hence b - 1. The blanked text is substituted only if the cut equals
    // the stored text at that place; otherwise the cut is returned as it is.
    const auto cut = [&](int64_t& b, int64_t& e) {
      std::string s = CutFragmentText(raw, b, e);
      if (!s.empty() && b >= 1 && raw.compare(static_cast<size_t>(b - 1), s.size(), s) == 0)
        s = blanked.substr(static_cast<size_t>(b - 1), s.size());
      return s;
    };
    auto conv = [&](std::vector<int64_t>& v) {
      for (int64_t& x : v) x = hl.GetShift(static_cast<int32_t>(x));
    };
    conv(w.Snt0);
    conv(w.Snt1);
    conv(w.Snt2);
    conv(w.Cl1);
    conv(w.Cl2);
    for (auto& o : opt) {
      o.first = hl.GetShift(o.first);
      o.second = hl.GetShift(o.second);
    }
    // Remembers where this document's rows begin for the rewrite at the end.
    const int32_t first_frag = t_.Count();
    const core::TDateTime dt = FragmentDate(date);
    for (int32_t k = 0; k < w.Count(); ++k) {
      // A negative offset in the shown range or the window start drops the window. The fragment
      // limit is checked here too, since one document can reach it midway.
      if (w.Snt0[k] < 0 || w.Snt1[k] < 0 || w.Snt2[k] < 0 || t_.Count() >= p_.MaxFragCnt) continue;
      int64_t b = w.Snt1[k], e = w.Snt2[k];
      std::string frag;
      if (w.Count() > 1 || opt.empty()) {
        frag = cut(b, e);
      } else {
        // The document's best sentences, each to the first blank after it.
        for (const auto& [sb, se] : opt) {
          int64_t pb = sb, pe = se;
          const std::string piece = cut(pb, pe);
          if (piece.empty()) continue;
          if (!frag.empty()) frag += "\r\n<br>...";
          frag += piece;
          b = pb;
          e = pe;
        }
      }
      // Rejected before anything is stored, so neither a sort key nor a saved file is left for it.
      if (BadInclude(ns_, frag)) continue;
      // Blanking comes before highlighting; the other way round it would wipe out the markup that
      // highlighting inserts.
      std::string shown = ReplaceTegInStrSpace(frag);
      if (p_.ShowHighligth)
        shown = hl.Highlight(shown, static_cast<int32_t>(b), static_cast<int32_t>(e), true);
      const bool f = w.FindDop[k] != 0;
      // A fragment with an additional match has its rank scaled: rank 0.5 and a coefficient of 2
      // give 1.0 in the row and in the saved file.
      const double c = f ? ns_.RepDopFindCoef : 1.0;
      // Clustering gets the main window even when the additional one is shown.
      int64_t cb = w.Cl1[k], ce = w.Cl2[k];
      const std::string cl = cb >= 0 && ce >= 0 ? cut(cb, ce) : std::string();
      // The key is added before the row, so t_.Count() is the number that row is about to get.
      t_.SLOrder.Add(FragmentOrderKey(p_.OrderBy, d.RankRes, c, dt), t_.Count());
      if (p_.SaveFrToFolder)
        SaveReportFragment(ns_, save_folder_, d.DocId, k, title, core::FloatToStr(c * d.RankRes),
                           date, src, frag);
      AddFragment(t_, frag, shown, b, e - b + 2, c * d.RankRes, title, date, src, w.Cls[k],
                  f ? 1 : 0, static_cast<int32_t>(w.Snt0[k]), d.DocId, cl);
    }
    // Only the rows from first_frag on are rewritten, so earlier documents are not converted
    // twice. When fragments are saved to a folder their text stays as cut.
    if (!p_.SaveFrToFolder)
      for (int32_t i = first_frag; i < t_.Count(); ++i)
        t_.TxtSL.Put(i, FragmentClusterText(t_.TxtSL[i]));
  }

  collection::TManyNearSearcher& ns_;
  const TReportParams& p_;
  const query::TReqTree& rtr_;
  const collection::TRubricator* rql_;
  int32_t conc_count_;
  const std::vector<std::string>& slfv_;
  const std::string& save_folder_;
  bool html_;
  TReportFragTable& t_;
};

}  // namespace

// Returns how many documents were gone through, which includes those passed over for a too wide
// window or yielding no rows. Rows already in t count towards MaxFragCnt.
int32_t MakeReportFragments(collection::TManyNearSearcher& ns, const TReportParams& p,
                            const std::vector<TReportDoc>& ds, const query::TReqTree& rtr,
                            const collection::TRubricator* rql, int32_t conc_count,
                            const std::vector<std::string>& slfv, const std::string& save_folder,
                            bool html, TReportFragTable& t) {
  TWalk walk(ns, p, rtr, rql, conc_count, slfv, save_folder, html, t);
  size_t n = 0;
  try {
    // TopDocCnt 0 means no limit and a negative one processes nothing. A skipped document also
    // advances n, so it uses up one of the TopDocCnt places.
    for (size_t i = 0;
         ((static_cast<int64_t>(n) < p.TopDocCnt && p.TopDocCnt > 0) || p.TopDocCnt == 0) &&
         i < ds.size() && t.Count() < p.MaxFragCnt;
         ++i, ++n) {
      const TReportDoc& d = ds[i];
      // MinWinLen above the limit rules a document out, unless UseNoWin allows fragments made
      // without a window.
      if (d.MinWinLen > p.MaxWinLen && !p.UseNoWin) continue;
      if (p.FullText)
        walk.FullText(d);
      else
        walk.Windows(d);
    }
  } catch (const std::exception& e) {
    const std::string m = e.what();
    // An error that already carries the part prefix passes through unchanged, keeping its type;
    // others are wrapped once with part 10.
    if (m.rfind("RepErr part ", 0) == 0) throw;
    throw core::Exception("RepErr part 10: " + m);
  }
  return static_cast<int32_t>(n);
}

}  // namespace reports
