// Thesaurus tree views: the tree of concepts around one concept as nested
// HTML tables (open/close markers, check boxes, extra information) or as an
// XML list, and one level below a concept as XML or JSON for the browser to
// unfold step by step. Functions over the collection object, whose
// thesaurus graph is loaded on first use; one request at a time.
#pragma once

#include <cstdint>
#include <string>

namespace core {
class TIntegerList;
class TStringList;
}  // namespace core
namespace collection {
class TManyNearSearcher;
}

namespace views {

// Appends the tree's lines to res_sl. term_id -1 with a term_name looks the
// concept up by name. show_flag "html" gives HTML, else XML. dop_info_id
// (sorted) and dop_info_str are parallel; checked (sorted) and checked_str
// (comma-separated ids) select the ticked boxes. ext 1 shows every
// relation, else only narrower ones (30); up_tree builds upwards.
void GetTermTree(collection::TManyNearSearcher& ns, int32_t term_id, const std::string& term_name,
                 const std::string& show_flag, core::TStringList& res_sl,
                 const core::TIntegerList* dop_info_id, const core::TStringList* dop_info_str,
                 bool with_check_box, const core::TIntegerList* checked,
                 const std::string& checked_str, int32_t ext, bool up_tree);

// One row of the HTML tree; its second cell and child block stay open.
std::string TermTreeItem(int32_t id, const std::string& term_str, const std::string& rel_name,
                         const std::string& item_dop_info, bool has_child, bool is_first,
                         bool is_last, bool opened, bool with_check_box, bool checked);

// Parameters "term_id", "term_name" and "show" ("json" or XML); the lines,
// each ended by LF.
std::string GetTreeLevel(collection::TManyNearSearcher& ns, const core::TStringList& param_sl);

}  // namespace views
