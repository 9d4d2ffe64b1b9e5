// The features of one type in the documents of a query or a saved query:
// per feature how many of the documents hold it, the sum of its ranks in
// them and its document count in the whole collection.
#pragma once

#include <string>

#include "analytics/exec_query.h"

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// The "/get_feat_sum_info" answer, always XML (Windows-1251); items in the
// order the features were first met. translate parses "reqtext" with the
// request's "soft_or_coef" and "zone" (unset: operator text). Errors are
// answered in the XML error form, never raised.
std::string ExecGetFeatSumInfo(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                               const TReqTranslator& translate);

}  // namespace analytics
