/*
 * Builds the request that selects a report's documents, runs it over the indexes and collects the
 * best documents. BuildReportRequest joins the user's text with the rubrics or the root concept
 * and also lists the separate requests that the window walk tests later by position.
 * SelectReportDocs passes the composite query to ExecOverIndexes, which unites the results of the
 * indexes, and then filters what the collector returns. The order of RQL2 is a contract with the
 * walk: a label J there means entry 2 + J here.
 */
#include "reports/report_request.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "search/exec_or.h"
#include "search/feat_docs_union.h"
#include "search/intersect_reader.h"
#include "search/near_searcher.h"
#include "search/top_docs.h"

namespace reports {

// The text is composed in the user's language and parsed as a whole, then wrapped in the class
// filter, which is already in the internal language. The tests in RQL2 are parsed one by one, in
// the order of the concepts or rubrics.
TReportRequest BuildReportRequest(collection::TManyNearSearcher& ns, const TReportParams& p,
                                  const collection::TRubricator* rql,
                                  const std::vector<int32_t>& conc_ids, const TReportParse& parse,
                                  const TReportParse& post) {
  TReportRequest r;
  std::string s;
  if (p.ThesConcId != -1) {
    std::string name = ns.GetFeatName(40, p.ThesConcId);
    // Doubles each quote inside the name, since the term is quoted below: a"b becomes a""b. The
    // step of 2 passes both the inserted and the original quote; a step of 1 would find the same
    // quote again and never end.
    for (size_t at = 0; (at = name.find('"', at)) != std::string::npos; at += 2)
      name.insert(at, 1, '"');
    const std::string term = core::Cp("/ТЕРМ_РАСШ=") + "\"" + name + "\"";
    s += "(" + term + ") OR ";
    const std::string root = parse(term);
    // Only the root is tested by its parsed, expanded term; the other concepts are tested by their
    // own feature id. One entry per concept keeps positions equal to those in conc_ids.
    for (const int32_t c : conc_ids)
      r.RQL2.push_back(c == p.ThesConcId ? root : "$40_" + std::to_string(c) + "#0");
  } else if (rql != nullptr) {
    for (int32_t i = 0; i < rql->GetCount(); ++i) {
      const std::string req = rql->GetItem(i).Req;
      s += "(" + req + ") OR ";
      r.RQL2.push_back(parse(req));
    }
  }
  // The last 4 characters are the trailing " OR ": "(a) OR (b) OR " becomes "(a) OR (b)". The
  // brackets around the user's text keep an OR in it from escaping the AND.
  s = s.empty() ? p.TxtReq : "(" + p.TxtReq + ") AND (" + s.substr(0, s.size() - 4) + ")";
  r.Query = parse(s);
  std::string dop = p.DopRepReq.empty() ? std::string() : parse(p.DopRepReq);
  if (post) {
    r.Query = post(r.Query);
    if (!dop.empty()) dop = post(dop);
  }
  core::TStringList sl;
  sl.SetCommaText(p.SearchClsIds);
  std::vector<int32_t> cls;
  for (int i = 0; i < sl.Count(); ++i) {
    int32_t v = 0;
    const std::string& t = sl[i];
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    // Entries that are not a whole non-negative number are dropped without an error.
    if (!t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size() && v >= 0)
      cls.push_back(v);
  }
  std::sort(cls.begin(), cls.end());
  cls.erase(std::unique(cls.begin(), cls.end()), cls.end());
  // A lone class 0 means no restriction, but 0 beside others is kept: "5,0,5" gives
  // DOC_CLASS(query,0,5).
  if (cls.size() > 1 || (cls.size() == 1 && cls[0] > 0)) {
    std::string q = "DOC_CLASS(" + r.Query;
    for (const int32_t c : cls) q += "," + std::to_string(c);
    r.Query = q + ")";
  }
  // Inserted last, so that test 0 carries the post rewrite and the class filter, and the rubrics
  // or concepts move up to start at 2. An empty additional request still takes its place at 1.
  r.RQL2.insert(r.RQL2.begin(), {r.Query, dop});
  return r;
}

std::unique_ptr<search::TNearSearchRes> ExecOverIndexes(collection::TManyNearSearcher& ns,
                                                        const std::string& query,
                                                        bool with_save_path,
                                                        const std::string& user_id,
                                                        int32_t order_by_ft) {
  search::TNearSearchResArr arr;
  for (int32_t i = 0; i < ns.Count(); ++i) {
    search::TNearSearcher* s = ns.GetNearSearcher(i);
    if (s == nullptr) continue;
    std::unique_ptr<search::TNearSearchRes> res =
        s->Exec(query, with_save_path ? ns.FSaveQueryPath : std::string(), false, true, false,
                false, false, false, 0, 0, 0, 0, 0, &ns.AdditionsFT, false);
    if (res && order_by_ft != 0) res = s->OrderBy(std::move(res), order_by_ft, nullptr);
    if (res) arr.push_back(std::move(res));
  }
  if (arr.empty()) return nullptr;
  // The count is taken before arr is moved into the union.
  const int32_t n = static_cast<int32_t>(arr.size());
  std::unique_ptr<search::TNearSearchRes> all =
      std::make_unique<search::TFeatDocsUnion>(std::move(arr), n, nullptr);
  if (!user_id.empty()) {
    std::unique_ptr<search::TNearSearchRes> chosen = collection::GetUserGoodDocsReader(ns, user_id);
    if (!chosen) return nullptr;  // the user chose nothing
    all = std::make_unique<search::TIntersectReader>(std::move(all), std::move(chosen));
  }
  return all;
}

std::vector<TReportDoc> SelectReportDocs(collection::TManyNearSearcher& ns,
                                         const std::string& query, const TReportParams& p) {
  std::vector<TReportDoc> ds;
  const int32_t collect = p.CollectCount();
  // A negative count leaves before any index is searched.
  if (collect < 0) return ds;
  std::unique_ptr<search::TNearSearchRes> all =
      ExecOverIndexes(ns, query, true, p.UserId, p.OrderByFeatType);
  if (!all) return ds;
  int32_t full = 0;
  // The collector works through a raw pointer while all keeps ownership, so all must outlive top.
  search::TTopDocs top(all.get(), collect, p.MinWt, full, nullptr, nullptr);
  for (top.First(); !top.Eof(); top.Next(0)) {
    const search::TDocInfo& d = *top.GetCurrDoc();
    int32_t at = 0;
    // A rank equal to MinWt is rejected. This filter and the DocIds one apply to what was already
    // collected, so a listed document that ranks below the collected ones does not appear.
    if (d.RankRes <= p.MinWt) continue;
    if (p.DocIds.Count() > 0 && !p.DocIds.Find(d.DocId, &at)) continue;
    ds.push_back({d.DocId, d.SearcherIndex, d.MinWinLen, d.RankRes});
  }
  return ds;
}

}  // namespace reports
