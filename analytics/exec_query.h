// Running the queries of the analytic pages over every index of a
// collection, in the calling thread: the merged result stream (optionally
// cut to the best documents) or the whole result saved under a new query id
// that later requests name in "use_query".
//
// The user query is translated into the internal operator language by a
// translator the caller passes (the query parser with its callbacks); with
// none, the text is taken as operator text already.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace core {
class TStringList;
}
namespace search {
class TNearSearchRes;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// Translates a user query (use_trgm: word terms as trigram terms) into
// operator text with its names resolved, appending the features it names to
// named_feats. Raises on a malformed query.
using TReqTranslator = std::function<std::string(const std::string& req, bool use_trgm,
                                                 core::TStringList& named_feats)>;

struct TExecQueryArgs {
  TReqTranslator Translate;               // unset: the query is operator text
  std::string UseQuery;                   // a saved-query id restricting the result
  std::string UserId;                     // a user whose chosen documents restrict it
  core::TStringList* ReqFeats = nullptr;  // receives the named features (appended)
  bool CalcNear = false;
  bool CalcQuorumByCnt = false;
  int32_t NormType = 0;
};

// The query's documents over all indexes without the collection's excluded
// ones: with max_doc_count > 0 the best max_doc_count, best first; otherwise
// all, in ascending id order. A use_query that names no saved query raises
// core::Exception("saved query <id> not found").
std::unique_ptr<search::TNearSearchRes> GetExecQuery(collection::TManyNearSearcher& ns,
                                                     const std::string& req_str,
                                                     int32_t max_doc_count,
                                                     const TExecQueryArgs& args);

// Runs the query as GetExecQuery with max_doc_count 0 and saves the whole
// result under a new query id, which it returns; use_trgm is handed to the
// translator. Raises core::FileError naming the file when the result cannot
// be saved (nothing is left behind).
std::string GetExecQueryId(collection::TManyNearSearcher& ns, const std::string& req_str,
                           bool use_trgm, const TExecQueryArgs& args);

}  // namespace analytics
