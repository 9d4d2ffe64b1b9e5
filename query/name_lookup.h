// The look-ups that turn the named terms the parsers write into feature ids
// of the collection before execution: free-text requests, short lemma, form
// and rubric terms, and typed terms ("$<type name>_<name>[#zone]"), plus the
// per-type name cache search. Every function is a text-to-text rewrite:
// what is none of its forms passes through unchanged and in place.
//
// They only read the collection object (one request holds it) and take no
// lock. Unknown names become id 0, which matches nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/pelgor_dic.h"

namespace core {
class TStringList;
class TIntegerList;
}  // namespace core
namespace collection {
class TManyNearSearcher;
}

namespace query {

// The value-range text of an additional value index ("low-high" in stored
// form, empty when a bound cannot be read) for the kind letter; the view
// unit owns it. Unset: value ranges and periods are not recognised.
using TDopIndexValProc = std::function<std::string(const std::string& lo, const std::string& hi,
                                                   const std::string& kind)>;

// Typed terms of every type of FeatTypes, one type after another; res_feats
// (may be null) receives "<type>_<id>=<name>" per replacement.
std::string FindFeatNames(collection::TManyNearSearcher& ns, const std::string& q,
                          core::TStringList* res_feats,
                          const TDopIndexValProc& dop_index_val = nullptr);
std::string FindLemNames(collection::TManyNearSearcher& ns, const std::string& q);
std::string FindFormNames(collection::TManyNearSearcher& ns, const std::string& q);
std::string FindRubrNames(collection::TManyNearSearcher& ns, const std::string& q);
// Free-text requests "$TEXT_REQ_\"...\"" parsed by the plain-word language.
std::string FindTextReq(collection::TManyNearSearcher& ns, const std::string& q,
                        double soft_or_coef, const core::TMorphSLProc& mf);
// The five look-ups in execution order.
std::string ResolveNames(collection::TManyNearSearcher& ns, const std::string& q,
                         double soft_or_coef, const core::TMorphSLProc& mf,
                         core::TStringList* res_feats,
                         const TDopIndexValProc& dop_index_val = nullptr);

// The per-type name cache of a collection: sorted names of one type with
// their ids and document counts at the same indexes.
struct TFeatNameCache {
  const core::TStringList* Names = nullptr;
  const core::TIntegerList* Ids = nullptr;
  const core::TIntegerList* Freqs = nullptr;
};
// A name, or a prefix ending in "*", in the cache; adds id, count and name.
void FindFeatByMask(const TFeatNameCache& cache, const std::string& mask, int32_t min_freq,
                    core::TIntegerList& res_ids, core::TIntegerList& res_cnt,
                    core::TStringList& res_names);

}  // namespace query
