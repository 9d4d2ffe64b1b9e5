// Cluster reports over the cluster numbers the documents carry in a value
// index: the found documents grouped by cluster, each kept cluster filed
// under the rubric whose request ranks its top document highest, one HTML
// table per rubric with a row per cluster (its top document with snippet,
// weights, source and date, and its other documents); and the day-by-source
// tables of the largest clusters of a period.
//
// Runs in the request's thread on the collection object it holds; returns
// Windows-1251 text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/string_list.h"

namespace collection {
class TManyNearSearcher;
}
namespace search {
class TNearSearchRes;
}

namespace reports {

// A user-language text to operator text with its names resolved, appending
// "<type>_<id>=<name>" lines of the features it names to named. Raises on a
// malformed text.
using TClustTranslate = std::function<std::string(const std::string& user_text, int32_t zone,
                                                  bool use_trgm, core::TStringList& named)>;

struct TClustReportCalls {
  TClustTranslate Translate;
  // Rewrites the translated main request (rubric conjunctions); may be unset.
  std::function<std::string(const std::string& req, int32_t zone, core::TStringList& named)>
      RubrConj;
  std::string BasketDocs;  // for the search page around the report
};

// The cluster report of "reqtext" (parameters as the search page sends
// them). Only "show" html gives a report; another form, or no cluster
// feature type ("clust_report_doc_ft" below 0), answers its error form at
// once (an XML error element, a table for html). A malformed request
// raises.
std::string GetClustReport(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                           const TClustReportCalls& calls);

// What the day-by-source report asks of the query layer.
struct TClustReport3Calls {
  // Runs the user request over the collection, restricted to the saved
  // query use_query when not empty (proximity ranking when calc_near); all
  // found documents in ascending id order, or null for none.
  std::function<std::unique_ptr<search::TNearSearchRes>(
      const std::string& req, const std::string& use_query, bool calc_near)>
      ExecQuery;
  // Saves the result of the request under a new query id, which it
  // returns, and the saved result read back in ascending id order.
  std::function<std::string(const std::string& req)> ExecQueryId;
  std::function<std::unique_ptr<search::TNearSearchRes>(const std::string& id)> SavedQuery;
  // The similar-document request of the parameters (their "doc_ids").
  std::function<std::string(const core::TStringList& param_sl)> SimilarDocReq;
  // For the fast way ("fast" 1, trigram terms with "use_trgm" 1): the
  // cluster request is translated here and run on the additional index
  // that holds the cluster numbers, restricted to the saved period result
  // when it exists. Unset, or without such an index, ExecQuery runs it.
  TClustTranslate Translate;
  std::string BasketDocs;
};

// The day-by-source tables of the largest clusters of a period ("day_start",
// "day_count" clamped to 0..366, "top_cl_count", "cl_res_count",
// "src_top_cnt", "cluster_int_bad_src", "fast", "use_trgm"), inside the
// search page. A "day_start" that is no date raises core::ConvertError
// ("Error DateTime Value: …").
std::string GetClustReport3(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                            const TClustReport3Calls& calls);

}  // namespace reports
