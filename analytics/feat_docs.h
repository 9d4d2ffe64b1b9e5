// Two lists beside a saved query: the documents of the query holding one
// feature, and the calendar of the collection or of a saved query (document
// counts per value of the date type, optionally marking days with clustered
// documents).
#pragma once

#include <string>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// The "/get_feat_docs_from_query" answer (Windows-1251): XML, or JSON for
// "show" "json". Empty when the type, the feature or the saved query is
// missing.
std::string ExecFeatDocsForQuery(collection::TManyNearSearcher& ns,
                                 const core::TStringList& param_sl);

// The "/get_docs_by_date" answer (Windows-1251), always JSON. The
// collection-wide calendar is cached in the collection object per form
// (with or without cluster marks) while its ShowCalendar is on.
std::string ExecDocsByDate(collection::TManyNearSearcher& ns, const core::TStringList& param_sl);

}  // namespace analytics
