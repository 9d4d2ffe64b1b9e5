// The card of one or several documents as JSON or XML: title, date, source,
// text, card description, preview, snippet, chosen feature types and data
// fields, and optionally a dump of the document's index entries. A function
// over the collection object, which one request uses at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace views {

// The document attributes that the report library computes (title, date and
// source from the document's fields or text; the fragment of the first word
// positions with the request features marked), bound by the caller so that
// the views do not depend on the reports. An unbound one gives "".
struct TCardServices {
  std::function<std::string(int64_t doc_id, std::string_view doc_text)> Title, Date, Source;
  std::function<std::string(int64_t doc_id, int32_t zone_ind, int32_t beg_pos, int32_t pos_count,
                            const core::TStringList* req_feats)>
      Fragment;
};

// Parameters: docs, show, zone, main_info, show_filename, snip_max_len,
// mw_pos, mw_len, prev_max_len, show_feat_types, show_doc_fields,
// show_index, show_feat_name, plus_ft, minus_ft. req_feats: the request
// features of the parameter reqtext as the query language translated them
// ("type_number=value" lines), or null without a query.
std::string GetDocCard(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                       const core::TStringList* req_feats, const TCardServices& svc);

}  // namespace views
