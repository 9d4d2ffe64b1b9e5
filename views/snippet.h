// Snippets and annotations: the short texts that stand for a document in
// result lists, cards and digests. A snippet is a passage of the zone's text
// around a window, cut at sentence ends where possible, with the request's
// features in bold; an annotation is made of whole sentences chosen for the
// request features they hold, with a redundancy penalty and the collection's
// sentence filters. Functions over the collection object, which one request
// uses at a time; nothing stays between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace views {

// The passage around word win_pos (0: the text's start; negative: no
// window) of at most about max_snip_len characters. req_feats holds
// "type_number=value" lines; the values go into the bold spans' titles.
// A text that cannot be found, or no window, gives the cleaned text cut to
// max_snip_len, never the raw text; max_snip_len below 1 gives "".
std::string GetDocSnippet(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                          int32_t win_pos, int32_t win_len, const core::TStringList* req_feats,
                          int32_t max_snip_len);

// At most sent_cnt sentences in document order joined by one blank; empty
// for no request features, a document without word positions, or one no
// index holds. req_feats: sorted packed feature keys (type << 32 | number).
std::string GetDocAnno(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                       int32_t sent_cnt, double lyambda, const std::vector<int64_t>& req_feats);

}  // namespace views
