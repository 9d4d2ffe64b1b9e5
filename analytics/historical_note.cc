/*
 * Turns a query into a JSON list of dated entries. HistoricalNote settles the date type and the
 * query text, walks the found documents beside the reader of date values, and hands the dated ones
 * to GroupHistDocs, which merges near dates. The entries come back in ascending begin date, and a
 * position in that list is the common index of the texts, the cluster leaders and the weights, so
 * none of these may be reordered on its own. The output runs over the positions backwards, which
 * puts the newest entry first.
 */
#include "analytics/historical_note.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <memory_resource>

#include "analytics/exec_query.h"
#include "analytics/similar_doc_req.h"
#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/dop_ind_reader.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "search/near_search_res.h"
#include "views/doc_text.h"

namespace analytics {

namespace {

// "ВНАЧАЛЕ", the query language's restriction to the first n positions.
constexpr char kInBeg[] = "\xC2\xCD\xC0\xD7\xC0\xCB\xC5";
constexpr char kNoDateType[] = "DateFeatType not defined!";
constexpr char kEmptyReq[] = "Create empty SimilarDoc request!";

std::string J(const std::string& s) { return idx::ReplaceJSONStr(s); }

std::string Pair(const std::string& key, const std::string& value) {
  return "\"" + key + "\":\"" + J(value) + "\"";
}

// Ranks below 0.01 are lifted to 0.01, so a merged document does not read as rank 0: 0.004 gives
// 0.01, 0.456 gives 0.46.
std::string RankText(double rank) {
  return idx::FloatToStrDot(core::RoundTo(std::max(rank, 0.01), -2));
}

}  // namespace

// An entry keeps the interval of its first document, so merging does not chain. With a delta of
// 0.5, day 10 opens [9.5, 10.5]; day 10.8 begins at 10.3 and joins it; day 11.2 begins at 10.7 and
// opens a new entry, although it is near day 10.8.
std::vector<THistEntry> GroupHistDocs(const std::vector<THistDoc>& docs, double date_delta) {
  // By begin date. The nodes live as long as the call: one arena instead
  // of an allocation per entry (166 ms down to 100 ms for 10^5 entries).
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::map<double, THistEntry> entries(&arena);
  for (const THistDoc& d : docs) {
    const double b = d.Date - date_delta, e = d.Date + date_delta;
    // The intervals share one width, so the first entry beginning at or after b and the one before
    // it are the nearest on each side; if neither overlaps, no entry further off can.
    auto k = entries.lower_bound(b);
    auto overlaps = [&](const THistEntry& x) { return x.BegDate <= e && x.EndDate > b; };
    THistEntry* into = nullptr;
    // The equal begin is tested on its own because the overlap test wants EndDate > b: with a
    // delta of 0 an entry ends where it begins and would miss a document of the same date.
    if (k != entries.end() && (k->first == b || overlaps(k->second)))
      into = &k->second;
    else if (k != entries.begin() && overlaps(std::prev(k)->second))
      into = &std::prev(k)->second;
    if (into != nullptr) {
      if (!into->DocsNear.empty()) into->DocsNear += ",";
      into->DocsNear += std::to_string(d.DocId) + "=" + RankText(d.Rank);
      continue;
    }
    THistEntry x;
    x.BegDate = b;
    x.EndDate = e;
    x.DocId = d.DocId;
    x.Rank100 = static_cast<int32_t>(core::Round(std::max(d.Rank, 0.01) * 100));
    // k is still the first entry after b, and the key b is free or the document would have merged,
    // so the hint is exact and the insert succeeds.
    entries.emplace_hint(k, b, std::move(x));
  }
  std::vector<THistEntry> out;
  out.reserve(entries.size());
  for (auto& [b, x] : entries) out.push_back(std::move(x));
  return out;
}

std::string HistoricalNote(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                           const TTranslatorFor& translator, const reports::TClustSlProc& clp) {
  const bool use_trgm = param_sl.Values("use_trgm") == "1";
  const int32_t zone = IntParam(param_sl, "zone", 0);
  const int32_t n_first_pos = IntParam(param_sl, "n_first_pos", 0);
  const bool clust = param_sl.Values("clust") == "1";
  const double date_delta = idx::StrToFloatDef2(param_sl.Values("date_delta"), 0.5);
  const double soft_or_coef = idx::StrToFloatDef2(param_sl.Values("soft_or_coef"), 0.75);
  core::TStringList info;

  std::string date_ft = param_sl.Values("date_feat_type");
  if (date_ft.empty() && ns.DocDateFeatType.Count() > 0) date_ft = ns.DocDateFeatType[0];
  const int32_t date_type = ns.GetFeatTypeId(date_ft);
  // An unknown date type does not end the call: the search below is skipped and the answer is
  // built with no entries.
  if (date_type == -1) info.Add(kNoDateType);

  // The dispatcher has already decoded "req" into Windows-1251.
  std::string req = param_sl.Values("req");
  std::string req_other;
  if (req.empty()) {
    // A copy, since "show" has to be changed for this one call and the caller's list is const.
    core::TStringList sim = param_sl;
    sim.SetValue("show", "html");
    int32_t cnt = 0;
    req = GetSimilarDocReq(ns, sim, cnt, req_other);
  }
  if (req.empty())
    info.Add(kEmptyReq);
  else if (n_first_pos > 0)
    req = kInBeg + std::to_string(n_first_pos) + "(" + req + ")";

  core::TStringList req_feats;
  std::vector<THistDoc> docs;
  int64_t full_doc_count = 0;
  if (!req.empty() && date_type != -1) {
    TExecQueryArgs args;
    args.Translate = translator ? translator(soft_or_coef, zone) : nullptr;
    args.ReqFeats = &req_feats;
    args.CalcNear = true;
    const std::string qid = GetExecQueryId(ns, req, use_trgm, args);
    std::unique_ptr<search::TNearSearchRes> found =
        collection::GetSaveQueryReader(ns, qid, nullptr);
    std::unique_ptr<idx::TDopIndReaderUnion> dates = ns.GetDocDopIndReader(date_type, true);
    // A merge of two walks in ascending id: the date reader is only moved forward, up to the found
    // document. Hits without a date value are left out of the count as well, so "find_full_count"
    // is the number of dated hits.
    for (; !found->Eof(); found->Next(0)) {
      const search::TDocInfo* di = found->GetCurrDoc();
      while (!dates->Eof() && dates->CurrentDoc() < di->DocId) dates->Next(-1);
      if (dates->Eof() || dates->CurrentDoc() != di->DocId || !dates->CurrValueExist()) continue;
      ++full_doc_count;
      docs.push_back({di->DocId, dates->CurrValueD(), di->RankRes});
    }
  }
  const std::vector<THistEntry> entries = GroupHistDocs(docs, date_delta);
  const int32_t n = static_cast<int32_t>(entries.size());

  std::vector<std::string> texts(entries.size());
  for (int32_t i = 0; i < n; ++i)
    texts[i] = views::GetDocText(ns, entries[i].DocId, zone, -1, -1, 0, "", nullptr, false, true,
                                 true, "");
  core::TIntegerList main_ind;
  core::TSingleList wt;
  if (clust && n > 0) {
    core::TStringList text_sl, title_sl, group_sl, cl_info;
    core::TDocIdList ids;
    for (int32_t i = 0; i < n; ++i) {
      text_sl.Add(idx::ReplaceXMLStr(core::Trim(views::ClearTag2(texts[i], false))));
      title_sl.Add(core::Trim(reports::GetDocZgl(ns, entries[i].DocId, texts[i])));
      group_sl.Add("");
      ids.AddObject(entries[i].DocId, entries[i].Rank100);
    }
    reports::MakeDocClusterization(ns, req, clp, text_sl, title_sl, group_sl, cl_info, ids,
                                   main_ind, wt, 2, false, 0);
  } else {
    // Without clustering each entry is its own leader, so the output code below needs no second
    // case.
    for (int32_t i = 0; i < n; ++i) {
      main_ind.Add(i);
      wt.Add(100);
    }
  }
  // main_ind holds for each entry the position of its cluster's leader, and a leader points to
  // itself. A position past its end gives -1, so that entry is neither shown nor listed under a
  // leader.
  auto main_of = [&](int32_t i) { return i < main_ind.Count() ? main_ind.Get(i) : -1; };

  std::vector<int32_t> shown;
  for (int32_t i = n - 1; i >= 0; --i)
    if (main_of(i) == i) shown.push_back(i);

  std::string out = "{\"count\":" + std::to_string(shown.size()) +
                    ", \"find_full_count\":" + std::to_string(full_doc_count) + ", " +
                    Pair("build_info:", info.Text()) +
                    ", \"before_clust_doc_count\":" + std::to_string(clust ? n : -1) + ", " +
                    Pair("req", req) + ", " + Pair("req_other", req_other) + ", " +
                    Pair("req_feats", req_feats.CommaText()) + ", \"items\":[\n";
  for (size_t s = 0; s < shown.size(); ++s) {
    const int32_t i = shown[s];
    const THistEntry& x = entries[i];
    std::string clust_docs;
    int32_t clust_cnt = 0;
    // Collects the other members of the cluster led by i, newest first, with their weights. The
    // leader is left out, so "clust_dcnt" is the cluster size less one; documents merged by date
    // are separate, under "near_docs".
    for (int32_t j = n - 1; j >= 0; --j) {
      if (j == i || main_of(j) != i) continue;
      if (!clust_docs.empty()) clust_docs += ",";
      clust_docs +=
          std::to_string(entries[j].DocId) + "=" + idx::FloatToStrDot(core::RoundTo(wt.Get(j), -2));
      ++clust_cnt;
    }
    out +=
        "{" + Pair("doc_id", std::to_string(x.DocId)) + ", " +
        Pair("rank", idx::FloatToStrDot(x.Rank100 / 100.0L)) + ", " +
        Pair("date", reports::GetDocDate(ns, x.DocId, texts[i])) + ", " +
        Pair("source", reports::GetDocSrc(ns, x.DocId, texts[i])) + ", " +
        Pair("title", reports::GetDocZgl(ns, x.DocId, texts[i])) + ", " +
        Pair("clust_dcnt", std::to_string(clust_cnt)) + ", " + Pair("clust_docs", clust_docs) +
        ", " + Pair("near_docs", x.DocsNear) + ", " +
        Pair("fragment", core::Trim(reports::GetDocFragment(ns, x.DocId, 0, 1, 600, &req_feats))) +
        ", " + Pair("text", texts[i]) + "}" + (s + 1 < shown.size() ? "," : "") + "\n";
  }
  return out + "]}\n";
}

}  // namespace analytics
