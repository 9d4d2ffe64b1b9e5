// Clusters of the documents a request finds, made without the clusterizer
// library: the best document not yet in a cluster seeds one, its
// similar-document request runs over the first result, and every document
// it finds that no earlier seed took joins the seed. The page lists the
// clusters as HTML (texts from the index escaped).
//
// Runs in the request's thread on the collection object it holds.
#pragma once

#include <string>

#include "analytics/informer.h"

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// Parameters "req" (empty: the empty text), "use_trgm", "zone",
// "soft_or_coef" (0) and "soft_or_coef_clust" (0.25). Errors of the
// searches are raised.
std::string CreateDayClusters(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                              const TTranslatorFor& translator);

}  // namespace analytics
