// Terms the query language takes from the collection: letter trigrams of a
// run of annotated tokens, a term for any feature of a type, a term for the
// documents similar to listed ones; and the feature-type statistics of the
// collection's indexes.
//
// Every name placed inside a quoted term has its quotation marks doubled
// (organisation names often hold them). They run in the request's thread on
// the collection object it holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// The name with its quotation marks doubled, as a quoted term holds it.
std::string DoubleQuotes(std::string_view s);

// The trigram terms ("$TRGM_\"abc\"#zone, " each) of the tokens from the
// first to the last entry of trgm_pos; appends " /TRGM=\"abc\"" per term to
// trans_req and counts them in cnt. Empty for an empty trgm_pos.
std::string GetPlmTrgm(const core::TPLMFile& plm, const std::vector<int32_t>& trgm_pos,
                       int32_t zone, std::string& trans_req, int32_t& cnt);

// JSON: per index its number, folder and feature-type statistics.
std::string GetFeatTypeInfo(collection::TManyNearSearcher& ns, const core::TStringList* param_sl);

// OR of the terms of every feature of the named type, or "$LEM_\"0\"" when
// the type is unknown or has none.
std::string GetAnyFeatReqStr(collection::TManyNearSearcher& ns, const std::string& feat_type_name,
                             int32_t zone_ind);

// A soft OR of the strongest terms (type 20, rank above 40) of the listed
// documents, completed by strong lemmas (type 10, above 20) when there are
// fewer than 40 terms; "$10_0" when there is nothing. mode is not used.
std::string CreateSimilarDocRequest(collection::TManyNearSearcher& ns, const std::string& doc_ids,
                                    int32_t zone_ind, int32_t mode);

}  // namespace analytics
