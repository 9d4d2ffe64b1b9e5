// The historical note: what was written earlier about the same thing. The
// documents that a request (or the similar-document request of given
// documents) finds are placed at their dates; documents whose date
// intervals overlap merge into one entry ("near_docs"); the entries may be
// clustered by text, the leaders of the clusters shown; the answer is JSON,
// newest entry first.
//
// Runs in the request's thread on the collection object it holds; the
// clustering callback serialises its own calls.
#pragma once

#include <string>

#include "analytics/informer.h"
#include "reports/doc_clusterization.h"

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// Parameters "req" (the user query, as the dispatcher decoded it),
// "doc_ids" with the limits of the similar-document request when "req" is
// empty, "date_feat_type", "date_delta", "zone", "use_trgm",
// "n_first_pos", "soft_or_coef" and "clust". When nothing can be searched
// (no date type, an empty request) the object carries counts 0 and the
// reason under "build_info:". Errors of the search and of the clustering
// are raised.
std::string HistoricalNote(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                           const TTranslatorFor& translator, const reports::TClustSlProc& clp);

// One dated found document.
struct THistDoc {
  int64_t DocId = 0;
  double Date = 0;  // days
  double Rank = 0;
};

// One entry of the note: its document, interval and merged documents.
struct THistEntry {
  double BegDate = 0, EndDate = 0;
  int64_t DocId = 0;
  int32_t Rank100 = 0;   // round(max(rank, 0.01) x 100)
  std::string DocsNear;  // "id=rank" items joined by ","
};

// The entries of the documents (in the order met: ascending id), in
// ascending begin date. A document whose interval [date - delta, date +
// delta] overlaps an entry's (the entry's begin not after its end and the
// entry's end after its begin, an equal begin date included) merges into
// it, the later of two overlapping neighbours first; otherwise it becomes
// an entry. O(n log n).
std::vector<THistEntry> GroupHistDocs(const std::vector<THistDoc>& docs, double date_delta);

}  // namespace analytics
