/*
 * Turns one request into an HTML page of document groups in two rounds of searching. The main
 * query is saved under an id, and its top documents are walked in order. Each one not yet taken
 * becomes a seed, gets its own request from GetSimilarDocReq, and that request runs against the
 * saved main query. The set of taken ids is shared by all seeds, so the order of the walk decides
 * which group a document lands in. HTML is built after grouping ends, because its heading gives
 * the number of clusters.
 */
#include "analytics/day_clusters.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "analytics/exec_query.h"
#include "analytics/similar_doc_req.h"
#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "search/near_search_res.h"
#include "search/top_docs.h"

namespace analytics {

namespace {

// A seed gathers a cluster only when its request names more features.
constexpr int32_t kMinSeedFeats = 3;

struct TCluster {
  std::string Req;
  std::vector<int64_t> Members;  // the seed first
};

core::TStringList SeedParams(int64_t seed) {
  core::TStringList p;
  for (const char* line :
       {"show=html", "lem_max_cnt=0", "max_cnt=5", "tm_max_cnt=6", "tl_max_cnt=6",
        "theme_as_term=1", "sum_term_max_cnt=6", "unique_term=1", "similar_n_first_pos=0"})
    p.Add(line);
  p.Insert(0, "doc_ids=" + std::to_string(seed));
  return p;
}

}  // namespace

std::string CreateDayClusters(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                              const TTranslatorFor& translator) {
  const std::string req = param_sl.Values("req");
  if (req.empty()) return {};
  const bool use_trgm = param_sl.Values("use_trgm") == "1";
  const int32_t zone = IntParam(param_sl, "zone", 0);
  const double soft_or_coef = idx::StrToFloatDef2(param_sl.Values("soft_or_coef"), 0);
  const double soft_or_coef_clust =
      idx::StrToFloatDef2(param_sl.Values("soft_or_coef_clust"), 0.25);

  core::TStringList req_feats;
  TExecQueryArgs args;
  args.Translate = translator ? translator(soft_or_coef, zone) : nullptr;
  args.ReqFeats = &req_feats;
  args.CalcNear = true;
  const std::string qid = GetExecQueryId(ns, req, use_trgm, args);
  std::unique_ptr<search::TNearSearchRes> found = collection::GetSaveQueryReader(ns, qid, nullptr);
  int32_t full_doc_cnt = 0;
  search::TTopDocs top(found.get(), 0, 0.0, full_doc_cnt, nullptr, nullptr);

  // One argument set serves every seed. UseQuery ties the seed requests to the main query's saved
  // result, so qid must exist before this point.
  TExecQueryArgs clust_args;
  clust_args.Translate = translator ? translator(soft_or_coef_clust, zone) : nullptr;
  clust_args.UseQuery = qid;
  clust_args.CalcNear = true;
  std::unordered_set<int64_t> assigned;
  std::vector<TCluster> clusters;
  for (int32_t k = 0; k < top.GetCount(); ++k) {
    const int64_t seed = top.Record(k).DocId;
    // With top documents 10, 20, 30 and seed 10 finding 30, the clusters are {10, 30} and {20}; 30
    // is skipped here when its turn comes.
    if (assigned.count(seed)) continue;
    int32_t feats = 0;
    std::string other;
    TCluster c;
    c.Req = GetSimilarDocReq(ns, SeedParams(seed), feats, other);
    c.Members.push_back(seed);
    assigned.insert(seed);
    // A seed with an empty request or with 3 features or fewer stays a cluster of one, and is
    // still counted and printed.
    if (!c.Req.empty() && feats > kMinSeedFeats) {
      const std::string id2 = GetExecQueryId(ns, c.Req, use_trgm, clust_args);
      for (auto r = collection::GetSaveQueryReader(ns, id2, nullptr); !r->Eof(); r->Next(0)) {
        const int64_t d = r->GetCurrDoc()->DocId;
        // The insert both tests and claims the document: a false second means an earlier seed, or
        // this reader, already gave it.
        if (d != seed && assigned.insert(d).second) c.Members.push_back(d);
      }
    }
    clusters.push_back(std::move(c));
  }

  auto x = [](const std::string& s) { return idx::ReplaceXMLStr(s); };
  std::string out =
      "<html><body class=\"req-clust-body\">\n<h3>Count: " + std::to_string(clusters.size()) +
      "</h3>\n";
  for (size_t n = 0; n < clusters.size(); ++n) {
    const TCluster& c = clusters[n];
    out += "<p>\n<b>\xCA\xEB\xE0\xF1\xF2\xE5\xF0 " + std::to_string(n) + " " + x(c.Req) + "\n";
    out += "<br />" + x(reports::GetDocZgl(ns, c.Members[0], {})) + "</b>\n";
    out += "<div class=\"req-clust\">\n";
    // Starts at 1 because the seed's title already stands in the heading; Members[0] exists for
    // every cluster, since the seed is pushed on creation.
    for (size_t m = 1; m < c.Members.size(); ++m) {
      const int64_t d = c.Members[m];
      out += "<br /><span class=\"rtd-doc-id\">" + std::to_string(d) +
             "</span> <span class=\"rtd-date\">" + x(reports::GetDocDate(ns, d, {})) + "</span> " +
             x(reports::GetDocZgl(ns, d, {})) + "\n";
    }
    out += "</div>\n</p>\n";
  }
  return out + "\n\n\n</body></html>\n";
}

}  // namespace analytics
