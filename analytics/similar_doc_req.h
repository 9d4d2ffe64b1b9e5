// The request of the user query language that finds documents like given
// ones: the features of the listed documents (lemmas, word forms, terms,
// themes, persons, organisations) that the parameters ask for, summed over
// the documents by tf-idf rank, best first, written type by type into the
// main list, an OR group of the type and one final OR group, as typed terms
// "/TYPE=\"name\"" (quotation marks in names doubled, so a name read from
// the index cannot end its term early).
//
// Reads the collection object only; runs in the request's thread on the
// object it holds. Nothing is cached between calls.
#pragma once

#include <cstdint>
#include <string>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// The request as plain text, an XML element or a JSON object ("show");
// find_feats_cnt gets the number of features written, data_other the
// additional term list (a blank first when not empty). Any error gives the
// empty text: the pages that build on it treat that as "no request".
std::string GetSimilarDocReq(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                             int32_t& find_feats_cnt, std::string& data_other);
std::string GetSimilarDocReq(collection::TManyNearSearcher& ns, const core::TStringList& param_sl);

// The answer of the HTTP route: as GetSimilarDocReq, but an id of
// "doc_ids" that is negative or that no index holds, a list without ids,
// and any error answer an error element in the form "show" asks for
// ("{\"error\":...}" for JSON, "<error>...</error>" otherwise).
std::string GetSimilarDocReqAnswer(collection::TManyNearSearcher& ns,
                                   const core::TStringList& param_sl);

}  // namespace analytics
