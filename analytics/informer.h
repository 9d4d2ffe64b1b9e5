// Informers: the most characteristic features of a feature type over a set
// of found documents (how many of the documents hold each, and a weight),
// the values of a type's additional value index counted over a result, and
// the rubrics of an external rubricator that the documents of a saved query
// fall into; the informer page ("/get_informer_full") in XML, JSON and HTML
// and the multi-informer ("/multyinformer") that keeps the values common to
// several queries.
//
// Everything runs in the calling thread on the caller's collection object;
// the rubric query ids the informer page saves stay in the object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analytics/exec_query.h"
#include "core/typed_list.h"
#include "search/informer.h"

namespace core {
class TStringList;
}
namespace search {
class TNearSearchRes;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// One informer per entry of feat_type_ids, whose entries are sorted
// ascending first when there are several (the caller's list changes);
// informer i belongs to the i-th type. full_doc_count is the size of the
// whole result and enters the weights; use_max_first_doc_count bounds the
// divisor of a term the collection does not count. Items come best first.
search::TInformerArr CreateInformer(collection::TManyNearSearcher& ns,
                                    const core::TDocIdList& doc_ids,
                                    core::TIntegerList& feat_type_ids, int32_t zone_ind,
                                    int32_t use_max_first_doc_count, int64_t full_doc_count,
                                    bool trim_count, bool use_col_freq_in_calc);

// One value of an informer with the number of documents holding it; Id is
// -1 when the value names no feature.
struct TInformerValue {
  std::string Label;
  int64_t Id = -1;
  int64_t Count = 0;
};

// The informer of one type over a result stream (walked to its end, owned by
// the caller): with full_informer and a value index of the type, its values
// counted over every document (ch_type gets the value kind, full_doc_count
// 0); otherwise CreateInformer over the best dcnt documents (0: all;
// negative: none), full_doc_count getting the number walked. Values are
// appended to out, worst first on the informer path.
void CreateInformerFull(collection::TManyNearSearcher& ns, bool full_informer,
                        search::TNearSearchRes& res, int32_t feat_type_id, int32_t zone_ind,
                        int32_t dcnt, std::string& ch_type, int64_t& full_doc_count,
                        std::vector<TInformerValue>& out);

// The query translator for a soft-OR coefficient and a zone.
using TTranslatorFor = std::function<TReqTranslator(double soft_or_coef, int32_t zone_ind)>;

// The informer page of a request's parameters ("informer_ft", "reqtext" or
// "use_query", "show", "doc_cnt", "max_cnt", ...), in Windows-1251.
std::string ExecInformer(collection::TManyNearSearcher& ns, const core::TStringList& params,
                         const TTranslatorFor& translator);

// The search page of the request, holding "<search_result/>" where the
// HTML answer goes.
using TReqPageProc = std::function<std::string()>;

// The multi-informer of the parameters "feattypeid", "textreq_<n>",
// "softor_<n>", "use_doc_cnt", "zone", "max_cnt" and "show".
std::string GetMultyInformer(collection::TManyNearSearcher& ns, const core::TStringList& params,
                             const TTranslatorFor& translator, const TReqPageProc& page);

// A label for HTML text and attributes: "<", ">", the quotes and every "&"
// that begins no entity are escaped; entities stay as they are.
std::string HtmlLabel(const std::string& label);

}  // namespace analytics
