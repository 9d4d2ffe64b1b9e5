// The graph of users and rubrics of "/get_graph_user_rubr" over the whole
// collection: a node per user (the documents in which the user feature
// holds the user's name) and per rubric of a rubricator, a user joined to a
// rubric by their shared documents and to another user by a relation the
// request names. Written as GEXF.
//
// The users of one request are bounded by the collection's GraphMaxUsers
// and the rubrics by GraphMaxNodes: each costs a query run over every
// index. Shared documents are counted per pair met, never in a matrix the
// request sizes.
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

// The graph of the request's "users", "user_ft", "rubricator" or
// "rubricator_data", ... translator parses the user and rubric requests
// (unset: operator text). A "users" text that is empty or has a further
// line without three tab-separated fields raises core::Exception, as do
// errors of the requests.
std::string ExecGraphUserRubr(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                              const TTranslatorFor& translator);

}  // namespace analytics
