// The sources-by-rubric table of a saved query: a row per source (a
// feature of the source type, from each document's value index), three
// columns per rubric (a feature of the weight type with a per-document
// rank): the summed polarity of the rubric in the source's documents, their
// number, and how many lean positive, negative or neither. The table is put
// into the search page. No route calls it.
//
// Cells are kept for the (source, rubric) pairs that occur only.
#pragma once

#include <string>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// The search page of param_sl with the table in place of its result mark,
// Windows-1251. Errors of the readers propagate.
std::string ExecSantimReport(collection::TManyNearSearcher& ns, const core::TStringList& param_sl);

}  // namespace analytics
