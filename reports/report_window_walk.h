// The fragments of a report: for each chosen document a window of whole
// sentences walks over the document's request features; every window where
// the main request holds (and, with a rubricator, some rubric, or the
// "other" group) becomes a fragment, and the walk goes on after it so that
// fragments never overlap. A fragment's text runs to the first blank after
// its window. With "report_full_text" each document is one fragment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reports/report_clusters.h"
#include "reports/report_params.h"

namespace collection {
class TManyNearSearcher;
class TRubricator;
}  // namespace collection
namespace query {
class TReqTree;
}

namespace reports {

// One chosen document, in rank order.
struct TReportDoc {
  int64_t DocId = 0;
  int32_t SearcherIndex = 0;
  int32_t MinWinLen = 0;
  double RankRes = 0;
};

// Label of the fragments that match no rubric ("report_other_rubr").
inline constexpr int32_t kOtherRubric = -1000;

// Appends the fragments of ds to t. rtr tests request 0 (main), 1
// (additional) and 2 + J (rubric J of rql, or concept J of conc_count
// concepts when p.ThesConcId is not -1; the rubricator is then not used).
// slfv: the display text of each request feature. save_folder: where
// p.SaveFrToFolder writes. html: the HTML form (an empty title then reads
// "*** Без заголовка ***"). An error ends the walk with core::Exception
// "RepErr part 10: " + its message (one that already names its report part
// passes unchanged). Returns the number of documents examined.
int32_t MakeReportFragments(collection::TManyNearSearcher& ns, const TReportParams& p,
                            const std::vector<TReportDoc>& ds, const query::TReqTree& rtr,
                            const collection::TRubricator* rql, int32_t conc_count,
                            const std::vector<std::string>& slfv, const std::string& save_folder,
                            bool html, TReportFragTable& t);

}  // namespace reports
