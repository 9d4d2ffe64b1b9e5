// The features (index terms) of one document as XML or JSON, with their
// ranks, position counts and, on request, positions; for client programs
// and the page script. A function over the collection object, which one
// request uses at a time.
#pragma once

#include <cstdint>
#include <string>

namespace collection {
class TManyNearSearcher;
}

namespace views {

// Features of a type (feat_type; empty or unknown: every type) whose
// position count lies in min_freq..max_freq, whose rank lies above min_rank
// and at most max_rank, and whose name matches the file-name mask (a mask
// that does not compile keeps every name). show "json": the rows as JSON
// (positions never); else XML, where a zone index outside the collection's
// zones raises core::Exception.
std::string GetDocFeats(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                        int32_t min_freq, int32_t max_freq, int32_t min_rank, int32_t max_rank,
                        bool show_pos, const std::string& feat_type, const std::string& show,
                        const std::string& mask);

}  // namespace views
