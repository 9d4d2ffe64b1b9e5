// Counts of the documents of a query, a saved query or the whole collection
// by the value one feature type gives each document in its additional value
// index (a day, an hour, an integer or a feature of the type), optionally
// weighed by an influence list and broken down by feature expressions; and
// the per-value document lists of a saved query for a few named values.
//
// Runs in the request's thread on the collection object it holds; keeps no
// state between requests. Its one lasting effect is the saved query it
// makes on "save_query".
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

// The "/get_group_by" answer (Windows-1251): the XML group list, the XML
// value list (with "group_vals" and "use_query"), or, with "show" "html",
// the search page with the table in place of its result mark; in that case
// the line "SaveQuery=<id>" is appended to param_sl before the page is
// built. translate parses "reqtext" with the request's "soft_or_coef" and
// "zone" (unset: the text is operator text already). Every error is
// answered in the error form of the output, never raised.
std::string ExecGroupBy(collection::TManyNearSearcher& ns, core::TStringList& param_sl,
                        const TReqTranslator& translate);

}  // namespace analytics
