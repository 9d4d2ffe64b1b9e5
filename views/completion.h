// Query completion while the analyst types (the type words of the query
// language and feature names of a type), the replacement names of features
// from "feat_rep.lst", and the stored queries of tags from "tag_req.lst".
// Functions over the collection object, which one request uses at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/string_list.h"
#include "core/typed_list.h"

namespace collection {
class TManyNearSearcher;
}

namespace views {

// Features with a replacement name: sorted packed feature ids and, at the
// same index, the names.
struct TRenameFeats {
  core::TInt64List Ids;
  core::TStringList Vals;
};

// Reloads names from "feat_rep.lst" of the data folder ("type|feature=name";
// lines with an unknown type or feature are skipped, the first line of a
// feature counts); returns the number of entries.
int32_t LoadRenameFeats(collection::TManyNearSearcher& ns, TRenameFeats& rf);

// The completion table as HTML: "ft_mask" completes a type word; else
// "ft_name" with "feat_mask" completes a feature name of that type. Empty
// when nothing fits (a single line break in the type mode).
std::string GetReqCompliteCode(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                               const TRenameFeats* rf);

// Translates an operator-word query into the internal language (the query
// language's parser, bound by the caller).
using TTranslateReq = std::function<std::string(const std::string& query, int32_t zone_ind)>;

// The internal query stored for tag name (compared upper-cased) in
// "tag_req.lst", unescaped and translated; "$L_EMPTY_REQUEST" when there is
// none. Errors of the translation propagate.
std::string CreateTagDocRequest(collection::TManyNearSearcher& ns, const std::string& name,
                                int32_t zone_ind, const TTranslateReq& translate);

}  // namespace views
