// The request stage of a report: the composite request that selects the
// documents (the user request AND any rubric or the root concept), the
// requests the window walk tests (0 main, 1 additional, 2 + J rubric or
// concept J), and the chosen documents of every index in rank order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reports/report_params.h"
#include "reports/report_window_walk.h"

namespace collection {
class TManyNearSearcher;
class TRubricator;
}  // namespace collection
namespace search {
class TNearSearchRes;
}

namespace reports {

// A user-language text to the internal language with its names resolved
// (the caller binds the parser: soft-OR 10000, its morphology, the zone).
using TReportParse = std::function<std::string(const std::string& user_text)>;

struct TReportRequest {
  std::string Query;              // selects the documents
  std::vector<std::string> RQL2;  // what the request tree tests
};

// conc_ids: the chosen concepts (the root among them) when p.ThesConcId is
// not -1; the rubricator is then not used. post (may be unset) rewrites the
// main and the additional request after parsing (rubric conjunctions).
TReportRequest BuildReportRequest(collection::TManyNearSearcher& ns, const TReportParams& p,
                                  const collection::TRubricator* rql,
                                  const std::vector<int32_t>& conc_ids, const TReportParse& parse,
                                  const TReportParse& post = nullptr);

// query over every index (with the saved-query folder when with_save_path;
// ordered by the values of feature type order_by_ft when not 0), the
// results united and restricted to the documents user_id chose when it is
// set; null when no index answers or the user chose nothing.
std::unique_ptr<search::TNearSearchRes> ExecOverIndexes(collection::TManyNearSearcher& ns,
                                                        const std::string& query,
                                                        bool with_save_path,
                                                        const std::string& user_id,
                                                        int32_t order_by_ft = 0);

// The documents of query over every index ranked above p.MinWt, best
// first, at most p.CollectCount() of them (p.DocIds and the user's chosen
// documents restrict them when given).
std::vector<TReportDoc> SelectReportDocs(collection::TManyNearSearcher& ns,
                                         const std::string& query, const TReportParams& p);

}  // namespace reports
