// Draws a graph with its first pass from the features' postings or from the
// documents' feature lists, for tests that compare the two byte for byte.
#pragma once

#include <string>
#include <vector>

#include "analytics/feature_graph.h"
#include "collection/many_near_searcher.h"
#include "core/string_list.h"

namespace analytics::testing {

// The graph of the saved query qid for the request lines (use_query added),
// the first pass from the postings or from the feature lists. A query entry
// is saved anew each time it is drawn: its saved query's id reads "ID", so
// both answers are the same text.
inline std::string DrawGraph(collection::TManyNearSearcher& ns, const std::string& qid,
                             const std::vector<std::string>& lines, bool postings) {
  core::TStringList sl;
  sl.Add("use_query=" + qid);
  for (const std::string& l : lines) sl.Add(l);
  TEST_SetGraphFromPostings(postings);
  std::string g = ExecGraph(ns, qid, sl, nullptr);
  TEST_SetGraphFromPostings(true);
  for (size_t at = 0; (at = g.find("QUERY_", at)) != std::string::npos;) {
    at += 6;
    const std::string id = g.substr(at, g.find_first_not_of("0123456789", at) - at);
    for (size_t p = 0; !id.empty() && (p = g.find(id, p)) != std::string::npos;)
      g.replace(p, id.size(), "ID");
  }
  return g;
}

}  // namespace analytics::testing
