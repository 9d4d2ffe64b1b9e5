#include "reports/report_clusters.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "index/text/web_text.h"
#include "views/term_tree.h"

namespace reports {

const std::vector<std::pair<float, int32_t>>& TFragOrder::Settled() const {
  if (added_.empty()) return items_;
  const auto less = [](const auto& a, const auto& b) { return a.first < b.first; };
  const auto is_nan = [](const auto& item) { return std::isnan(item.first); };
  if (std::any_of(items_.begin(), items_.end(), is_nan) ||
      std::any_of(added_.begin(), added_.end(), is_nan)) {
    // No order holds a NaN key: each entry goes where a binary search
    // puts it, one after another.
    for (const auto& item : added_)
      items_.insert(std::lower_bound(items_.begin(), items_.end(), item, less), item);
  } else {
    // Equal keys: the entry added last comes first, before those listed.
    std::reverse(added_.begin(), added_.end());
    std::stable_sort(added_.begin(), added_.end(), less);
    std::vector<std::pair<float, int32_t>> merged;
    merged.reserve(items_.size() + added_.size());
    std::merge(added_.begin(), added_.end(), items_.begin(), items_.end(),
               std::back_inserter(merged), less);
    items_ = std::move(merged);
  }
  added_.clear();
  return items_;
}

void NumberFragments(TReportFragTable& t) {
  t.SLFrNum.clear();
  for (int32_t i = 0; i < t.Count(); ++i) {
    const bool same_doc = i > 0 && i < t.SLDocId.Count() && t.SLDocId[i] == t.SLDocId[i - 1];
    t.SLFrNum.push_back(same_doc ? t.SLFrNum.back() + 1 : 1);
  }
}

void GroupFragmentsByConcepts(collection::TManyNearSearcher& ns, int32_t thes_conc_id,
                              const std::vector<int32_t>& conc_ids,
                              const std::vector<int32_t>& conc_level, int32_t thes_conc_k,
                              TReportFragTable& t, core::TStringList& log,
                              core::TStringList& tree_sl) {
  if (thes_conc_id < 0) return;
  const auto frags = static_cast<size_t>(t.Count());
  const size_t concs = conc_ids.size();
  if (t.SLFrNum.size() < frags) NumberFragments(t);
  // Concepts by fragments; label entries outside the concepts (rubric
  // numbers of a rubricator given as well) have no row.
  std::vector<std::vector<bool>> mtrx(concs, std::vector<bool>(frags, false));
  std::map<int32_t, std::string> in_tree;
  for (size_t f = 0; f < frags && f < t.Labels.size(); ++f)
    for (int32_t j : t.Labels[f]) {
      if (j < 0 || static_cast<size_t>(j) >= concs) continue;
      mtrx[static_cast<size_t>(j)][f] = true;
      std::string& text = in_tree[conc_ids[static_cast<size_t>(j)]];
      if (!text.empty()) text += "<br />";
      text += "<span class=\"docid-in-tree\">" +
              std::to_string(static_cast<int32_t>(f) < t.SLDocId.Count()
                                 ? t.SLDocId[static_cast<int32_t>(f)]
                                 : 0) +
              "_" + std::to_string(t.SLFrNum[f]) + "</span>";
    }
  core::TIntegerList ids;
  core::TStringList texts;
  for (const auto& [id, text] : in_tree) {
    ids.Add(id);
    texts.Add(text);
  }
  views::GetTermTree(ns, thes_conc_id, "", "html", tree_sl, &ids, &texts, false, nullptr, "", 1,
                     false);

  auto level = [&](size_t j) { return j < conc_level.size() ? conc_level[j] : 0; };
  for (int32_t step = 1;; ++step) {
    log.Add(core::Cp("<h4>Шаг ") + std::to_string(step) + ":</h4>");
    log.Add(core::Cp("Варианты концептов:<br />"));
    struct Cand {
      int64_t key;
      size_t j;
      int32_t k;
    };
    std::vector<Cand> cands;
    for (size_t j = 0; j < concs; ++j) {
      const auto k = static_cast<int32_t>(std::count(mtrx[j].begin(), mtrx[j].end(), true));
      if (k > 0) cands.push_back({int64_t{k} - int64_t{level(j)} * 100000, j, k});
    }
    // Deeper first, then fewer fragments; the later concept first on a tie.
    std::sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) {
      return a.key != b.key ? a.key < b.key : a.j > b.j;
    });
    for (const Cand& c : cands) {
      const int32_t id = conc_ids[c.j];
      log.Add(idx::ReplaceXMLStr(ns.GetFeatName(20, id)) + " (" + std::to_string(id) + ") " +
              core::Cp("[грубина ") + std::to_string(level(c.j)) + "] - <b>" + std::to_string(c.k) +
              "</b><br />");
    }
    if (cands.empty()) break;
    const Cand* chosen = &cands.front();
    // No threshold without a positive divisor: the first candidate.
    if (thes_conc_k > 0) {
      const double threshold = static_cast<double>(frags) / thes_conc_k;
      for (const Cand& c : cands)
        if (c.k >= threshold) {
          chosen = &c;
          break;
        }
    }
    const int32_t id = conc_ids[chosen->j];
    log.Add(core::Cp("<br /><b>Выбран: ") + idx::ReplaceXMLStr(ns.GetFeatName(20, id)) + " (" +
            std::to_string(id) + ") - " + std::to_string(chosen->k) + "</b><br />");
    const std::string label = ns.GetFeatName(40, id);
    const std::vector<bool> col = mtrx[chosen->j];
    for (size_t f = 0; f < frags; ++f) {
      if (!col[f]) continue;
      if (static_cast<int32_t>(f) < t.SL5.Count()) t.SL5.Put(static_cast<int>(f), label);
      for (auto& row : mtrx) row[f] = false;
    }
  }
}

void ClusterReportFragments(collection::TManyNearSearcher& ns, const std::string& txt_req,
                            const TClustSlProc& clp, bool make_clust, bool save_fr,
                            int32_t order_by, TReportFragTable& t) {
  ClusterFragments(ns, txt_req, clp, make_clust, save_fr, order_by, t);
  MakeClusterMemberLists(t);
}

void ClusterFragments(collection::TManyNearSearcher& ns, const std::string& txt_req,
                      const TClustSlProc& clp, bool make_clust, bool save_fr, int32_t order_by,
                      TReportFragTable& t) {
  const int32_t n = t.Count();
  if (make_clust && !save_fr) {
    MakeDocClusterization(ns, txt_req, clp, t.TxtSL, t.SL3, t.SL5, t.SLClInfo, t.SLDocId, t.SLClId,
                          t.SLClDocWt, 2, false, 0);
    if (order_by == 4) {
      TFragOrder bigger_first;
      for (int32_t i = 0; i < t.SLOrder.Count(); ++i) {
        const int32_t f = t.SLOrder.Frag(i);
        const int32_t size = f >= 0 && f < t.SLClId.Count() ? t.SLClId.GetObjectAsInt(f) : 0;
        bigger_first.Add(t.SLOrder.Key(i) - static_cast<float>(size), f);
      }
      t.SLOrder = std::move(bigger_first);
    }
  } else {
    t.SLClId.Clear();
    t.SLClDocWt.Clear();
    t.SLClInfo.Clear();
    for (int32_t i = 0; i < n; ++i) {
      t.SLClId.AddDbl(i, 1);
      t.SLClDocWt.Add(100);
      t.SLClInfo.Add("");
    }
  }
}

void MakeClusterMemberLists(TReportFragTable& t) {
  const int32_t n = t.Count();
  t.SLClDocs.Clear();
  for (int32_t i = 0; i < n; ++i) t.SLClDocs.Add("");
  t.ClusterCount = 0;
  for (int32_t j = 0; j < t.SLClId.Count() && j < n; ++j) {
    const int32_t m = t.SLClId[j];
    if (m == j) ++t.ClusterCount;
    if (m < 0 || m >= n) continue;
    const long double wt = std::round(static_cast<long double>(t.SLClDocWt[j]) * 100) / 100;
    std::string entry = t.SLClDocs[m];
    if (!entry.empty()) entry += "\r\n";
    entry += std::to_string(j) + "=" + idx::FloatToStrDot(wt);
    t.SLClDocs.Put(m, std::move(entry));
  }
}

void GroupReportFragments(collection::TManyNearSearcher& ns, const TReportParams& p,
                          const std::vector<int32_t>& conc_ids,
                          const std::vector<int32_t>& conc_level, const TClustSlProc& clp,
                          TReportFragTable& t, core::TStringList& log, core::TStringList& tree_sl) {
  try {
    NumberFragments(t);
    GroupFragmentsByConcepts(ns, p.ThesConcId, conc_ids, conc_level, p.ThesConcK, t, log, tree_sl);
    ClusterFragments(ns, p.TxtReq, clp, p.MakeClust, p.SaveFrToFolder, p.OrderBy, t);
  } catch (const std::exception& e) {
    throw core::Exception(std::string("RepErr part 20: ") + e.what());
  }
  try {
    MakeClusterMemberLists(t);
  } catch (const std::exception& e) {
    throw core::Exception(std::string("RepErr part 25: ") + e.what());
  }
}

}  // namespace reports
