// Rubric conjunctions in queries: every rubric feature term of an operator
// text whose rubric has a conjunction (collection's RubrConjs, read from
// "_rubr_cj.rcj") is replaced by the conjunction's translated query.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// Translates a conjunction query of the user language into operator text,
// adding the features it names to res_feat_info. Raises on a bad query.
using TConjTranslator =
    std::function<std::string(const std::string& query, core::TStringList& res_feat_info)>;

// req with its rubric terms "$<type>_<id>" replaced; tokens of other types,
// rubrics without a conjunction and tokens that do not decode are copied as
// they are.
std::string ModifRubrConjReq(collection::TManyNearSearcher& ns, const std::string& req,
                             const TConjTranslator& translate, core::TStringList& res_feat_info);

}  // namespace analytics
