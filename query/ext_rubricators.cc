/*
 * Copies the rubricator names into the query services and installs a lookup that turns a
 * rubricator and rubric name into request text.
 */
#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "core/cp1251.h"
#include "query/query_parser.h"

namespace query {

void BindExtRubricators(const collection::TManyNearSearcher& ns, TQueryServices& services) {
  services.ExtRubricators.clear();
  for (const auto& r : ns.ExtFtRubricators) services.ExtRubricators.push_back(r.Name);
  // The callback holds ns by reference, so ns must outlive it; an unknown rubricator gives an
  // empty string.
  services.ExtRubricReq = [&ns](const std::string& rubricator, const std::string& rubric) {
    const int32_t at = ns.ExtFtRubricatorIndex(core::AnsiUpperCaseN(rubricator));
    if (at < 0) return std::string();
    return ns.ExtFtRubricators[at].Rubr->GetItemByName(rubric).Req;
  };
}

}  // namespace query
