// Clustering of one short text per found document through the server's
// clusterizer callback: the request in the clusterizer's element lines, the
// first clusters asked for, and the answer read back into lists parallel
// to the texts (main document, weight, close clusters).
//
// Runs in the request's thread on the collection object it holds; the
// callback serialises the calls into the clusterizer library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/string_list.h"
#include "core/typed_list.h"

namespace collection {
class TManyNearSearcher;
}

namespace reports {

// The server's clustering entry: request lines in, answer lines out; a
// status the callers do not consult. bld_type 1: first clusters.
using TClustSlProc = std::function<int32_t(const core::TStringList& in_sl,
                                           core::TStringList* out_sl, int32_t bld_type)>;

// Document i is line i of txt_sl (the clusterizer sees it as i + 1).
// Outputs, refilled when txt_sl is not empty: res_clast_main_doc_ind[i] the
// ordinal of the main document of i's cluster or -1 (object slot: the
// cluster's size, 0 without one); res_doc_wt_in_clast[i] the weight of i
// in it (0 without one or when the answer gives none); res_cl_info[i], for
// main documents only, one "main ordinal=weight" line per close cluster.
// Raises core::Exception("Clusterization Error: " + stamp) when the
// clusterizer gives no answer (or clp is empty). doc_ids and clust_ver are
// not consulted.
void MakeDocClusterization(collection::TManyNearSearcher& ns, const std::string& req,
                           const TClustSlProc& clp, const core::TStringList& txt_sl,
                           const core::TStringList& zgl_sl, const core::TStringList& group_sl,
                           core::TStringList& res_cl_info, const core::TDocIdList& doc_ids,
                           core::TIntegerList& res_clast_main_doc_ind,
                           core::TSingleList& res_doc_wt_in_clast, int32_t clust_ver,
                           bool clust_with_title, int32_t clust_max_text_len);

// The text as it goes to the clusterizer: the title put before it when
// asked and it agrees with the text's beginning, cut to max_text_len (back
// to a blank among the last ten characters when beyond 150), the
// collection's masks applied twice each ("$1$2"; a mask that exceeds the
// regular-expression engine's bound is skipped), markup characters blanked.
std::string PrepareClustText(const collection::TManyNearSearcher& ns, std::string text,
                             const std::string& title, bool clust_with_title,
                             int32_t clust_max_text_len);

}  // namespace reports
