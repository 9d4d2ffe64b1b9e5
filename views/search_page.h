// The analyst's search page of a collection: the head with the collection's
// state, the query form with every search, report and cluster option (each
// control showing the value of the request that produced the page), the
// sentiment and graph forms once a query is saved, the feature finder and
// the result area "<search_result/>" that result lists fill in. A function
// over the collection object, which one request uses at a time.
#pragma once

#include <string>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace views {

// The marker result lists replace (the first one only).
inline constexpr char kSearchResultMark[] = "<search_result/>";

// The page in Windows-1251; param_sl null: a fresh page. basket_docs: the
// session's basket, document ids separated by commas. Never fails on bad
// parameter values (numbers take their defaults).
std::string GetReqPageText(collection::TManyNearSearcher& ns, const core::TStringList* param_sl,
                           const std::string& basket_docs);

// The label of the basket button for n documents ("Закладки: 5 документов").
std::string BasketLabel(int n);

}  // namespace views
