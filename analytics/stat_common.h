// Pieces shared by the statistics pages over result sets (group-by, value
// lists, feature sums, digests, the calendar): parameter reading, value
// types, file-name checks and the answer frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/exec_query.h"
#include "core/date_time.h"

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}
namespace search {
class TNearSearchRes;
}

namespace analytics {

inline constexpr char kXmlDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The parameter as a 32-bit integer, def when it does not parse.
int32_t IntParam(const core::TStringList& p, std::string_view name, int32_t def);

// A feature type with an additional value index: its number and kind text
// (never empty); the last letter of the kind gives the value type ("D"
// date, "I" integer, "S" feature number...), an "M" before it marks several
// values a document.
struct TValueType {
  int32_t Id = -1;
  std::string Kind;
};
// False for an unknown type or one without a value index.
bool FindValueType(collection::TManyNearSearcher& ns, const std::string& name, TValueType* out);

// A name a request gives for a file: no path separator, no "..", no NUL.
bool IsPlainFileName(std::string_view name);

// Empty, or integers separated by commas (blanks around them allowed);
// anything else raises core::Exception naming the parameter, so that no
// request text reaches the operator language unchecked.
void CheckIntList(std::string_view param, std::string_view value);

// The documents of a statistics request: "reqtext" (with "doctype" and
// "docclass" filters, checked by CheckIntList, "use_trgm" and, when
// with_user, "user_id") over every index without the excluded documents,
// restricted to the saved query "use_query" when that exists; without
// "reqtext" the saved query alone. Null when there is neither.
std::unique_ptr<search::TNearSearchRes> QueryStream(collection::TManyNearSearcher& ns,
                                                    const core::TStringList& p,
                                                    const TReqTranslator& translate,
                                                    bool with_user);

// The count with the "# ##0" pattern: a blank before the last three digits,
// also below 1000 (" 5", "1 234", "1234 567").
std::string CountText(int64_t n);

// Time since start, "hh:nn:ss.zzz".
std::string ElapsedText(core::TDateTime start);

// The search page of the request with body in place of its result mark;
// with an id, the line "SaveQuery=<id>" is appended to p first.
std::string SearchPageWith(collection::TManyNearSearcher& ns, core::TStringList& p,
                           const std::string& body, const std::optional<std::string>& query_id);

}  // namespace analytics
