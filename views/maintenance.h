// Collection maintenance views: the feature types for clients, the deletion
// of a saved query's documents, and the index information of a document or
// a feature for diagnosis. Windows-1251 text; the route converts.
#pragma once

#include <string>

#include "core/string_list.h"

namespace collection {
class TManyNearSearcher;
}

namespace views {

// XML, or JSON with "show=json"; "only_sft=1" keeps the types with a
// value-index kind. with_syn: display names, a name that is empty or begins
// with "#" or ";" hiding its type. param_sl may be null.
std::string GetFeatTypes(collection::TManyNearSearcher& ns, bool with_syn,
                         const core::TStringList* param_sl);

// Deletes the documents of the saved query "use_query"; an XML status with
// "show=xml", else JSON; empty without "use_query". Failures answer the
// status "Error" with the message.
std::string DocDeleteList(collection::TManyNearSearcher& ns, const core::TStringList& params);

// "docid" with "action=doc_spec_data": the document's feature counts per
// zone and type; "feat_id" ("type_id", "$" allowed) with
// "action=feat_spec_data": the feature's postings per zone and index. JSON;
// empty for anything else, a document no index holds, or a feat_id that
// does not read. Names are escaped with the JSON rules.
std::string GetIdxInfo(collection::TManyNearSearcher& ns, core::TStringList& param_sl);

}  // namespace views
