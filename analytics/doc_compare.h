// The comparison page of two documents of a collection ("/doc_compare"):
// the thesaurus concepts (type 20) and lemmas (type 10) the two share or do
// not share, and the names of chosen "context" feature types, marked in both
// texts with highlighting spans; the documents side by side or one above
// the other. Functions over the collection object, which one request uses at
// a time; they only read the indexes and the facet list file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class TStringList;
}
namespace collection {
class TManyNearSearcher;
}

namespace analytics {

// The facet list of the data folder: the concepts the "FACET" choice compares.
inline constexpr char kCompareFacetList[] = "compare_doc_short_list.lst";

// The text cleaned for display without changing its length: NOMORPH blocks
// (nested ones as one block, an unclosed one to the end) and tags become
// blanks, every blank line pair ("\r\n\r\n") becomes "<p> ".
std::string NormalizeDocText(std::string_view text);

// The spans of one document: compared features by packed key (ascending)
// with a class and a caption each, and names to find in the text with a
// class and a caption each.
struct TDocSpanLists {
  std::vector<int64_t> FeatIds;
  std::vector<std::string> FeatClass, FeatInfo;
  std::vector<std::string> Context, ContextClass, ContextInfo;
};

// The document's zone text (normalised when get_norm_text) with every
// position of the listed features and every occurrence of the listed names
// (upper-cased, tags blanked, also inside words) wrapped in spans whose
// ends reach the end of their word. Raises core::Exception("document N not
// found") for an id no index holds.
std::string SetDocFeatSpan(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                           const TDocSpanLists& lists, bool get_norm_text);

// The comparison page (Windows-1251) of doc_id_main and doc_id as the
// request's parameters ask. Raises for an unknown document.
std::string ExecDocCompareShow(collection::TManyNearSearcher& ns, int64_t doc_id_main,
                               int64_t doc_id, int32_t zone, const core::TStringList& param_sl);

}  // namespace analytics
