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

#include "collection/many_near_searcher.h"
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

// The term standing for the sub-request req_str under feat_type; the term
// of id -1, which matches nothing, when it found nothing. Raises core::Exception ("Error External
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

// The ids of a document-list stream in hex (DocListStream's form). An odd
// length, a non-hex digit, a count beyond the bytes or bytes left over
// raise core::CorruptionError.
std::vector<int64_t> ParseDocListHex(std::string_view hex);

// The other servers of a collection's settings: the "EXTERNAL_SEARCHER"
// lines (name "|" address), names sorted, addresses at the same index.
void ReadExternalSearchers(const core::TStringList& ini_sl, core::TStringList& names,
                           core::TStringList& addresses);

// The settings of requests to other servers.
struct TSubReqSettings {
  core::TStringList Names, Addresses;                          // ReadExternalSearchers
  int32_t TimeoutMs = TManyNearSearcher::kDefSubReqTimeoutMs;  // "SubReqTimeoutMs"
  int32_t MaxBytes = 256 * 1024 * 1024;                        // "SubReqMaxBytes"
  std::string CAFile;                                          // "SubReqCAFile"
  // "SubReqMaxParallel": the most servers one request asks at once.
  int32_t MaxParallel = 8;
  std::string BaseProtocol = "http";  // "https" when "SSLPath" names a folder
};
TSubReqSettings ReadSubReqSettings(const core::TStringList& ini_sl);

// The other server's address and the request of a sub-request text, when
// it names a configured server ("name: request" or "$address$: request");
// false for the own collection. Raises core::Exception for a server that
// is not in the list.
bool SubRequestServer(const core::TStringList& names, const core::TStringList& addresses,
                      const std::string& req_str, std::string& address, std::string& req);

// The search request sent to another server for req (address as the
// settings give it; base_protocol put in front when it has no scheme).
std::string SubRequestUrl(const std::string& base_protocol, const std::string& address,
                          const std::string& req, double soft_or_coef);

// Sub-requests of a user query to other servers: every "=[...]" whose text
// names a configured server, as the request's address, with the query's
// soft-OR coefficient.
std::vector<std::string> FindRemoteSubRequests(const std::string& reqtext,
                                               const core::TStringList& names,
                                               const core::TStringList& addresses,
                                               const std::string& base_protocol,
                                               double soft_or_coef);

// Asks the servers of urls, at most max_parallel at once, every step
// bounded by timeout_ms, over kept-open connections; the answers by url.
TSubReqAnswers FetchSubRequests(const std::vector<std::string>& urls, int32_t timeout_ms,
                                int64_t max_bytes, const std::string& ca_file, int max_parallel);

// A document-list stream: 32-bit count, then each id as the packed
// difference to the one before (the first to 0). ids must be ascending.
std::string DocListStream(const std::vector<int64_t>& ids);

}  // namespace collection
