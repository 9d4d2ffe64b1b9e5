// Sub-requests of a user query: "[name:request]" under a feature type runs
// the request on the own collection (empty name) or on another search
// server of the same kind named by an "EXTERNAL_SEARCHER" line, and turns
// the documents found into an operator-language term. Only configured
// servers are asked: a name of the list, or in the "$address$:" form an
// address that the list holds. Used by one request thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"

namespace search {
class TNearSearchRes;
}

namespace collection {

class TManyNearSearcher;

// Runs a request on the own collection (soft-OR coefficient, zone): the
// documents found, all of them, in ascending id order.
using TLocalSubRequest = std::function<std::unique_ptr<search::TNearSearchRes>(
    const std::string& req, double soft_or_coef, int32_t zone)>;

// The term standing for the sub-request req_str under feat_type; empty when
// a remote server found nothing. Raises core::Exception ("Error External
// Searcher: <name>", "Error Request: <req_str>", "Empty Request from URL:
// <req_str>"), core::HttpError or core::CorruptionError for a damaged list.
std::string CreateOtherSearcherResultReq(TManyNearSearcher& ns, const TLocalSubRequest& local,
                                         const std::string& feat_type, const std::string& req_str,
                                         double soft_or_coef, int32_t curr_zone,
                                         core::TStringList* warning_sl);

// The ids of a full document list in hex (count, then four packed integers
// per document: id difference, window position, window length, rank),
// sorted. The count and every integer are checked against the bytes left;
// an odd length or a non-hex digit raises core::CorruptionError.
std::vector<int64_t> ParseFullDocListHex(std::string_view hex);

// The bytes as two upper-case hex digits each, high half first.
std::string DocListStreamToString(std::string_view bytes);

// A document-list stream: 32-bit count, then each id as the packed
// difference to the one before (the first to 0). ids must be ascending.
std::string DocListStream(const std::vector<int64_t>& ids);

}  // namespace collection
