// The digest: given documents sorted into the rubrics of a prepared list
// ("DIGEST/<name>.lst"), each under the listed rubric it holds with the
// highest rank, the rest under "ПРОЧЕЕ", the rubrics optionally arranged in
// named groups and each document optionally annotated around its rubric.
#pragma once

#include <string>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// The "/get_digest" answer (Windows-1251), XML, or JSON for "show" "json".
// The list is read on every call; a missing one (or a "name" that is no
// plain file name) puts every document in the rest section. Raises on a
// "docids" piece that is no integer and on annotation errors.
std::string ExecGetDigest(collection::TManyNearSearcher& ns, const core::TStringList& param_sl);

}  // namespace analytics
