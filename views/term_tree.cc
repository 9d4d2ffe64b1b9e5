/*
 * Renders thesaurus relations of one term, either as a whole tree in HTML or XML, or as a single
 * level in JSON or XML. Each entry point resolves the term, has the shared concept graph fill a
 * TConceptTree and turns its items into text. In the HTML form rows nest: TermTreeItem leaves its
 * table open so that child rows land inside it, and GetTermTree adds kCloseRow once the row's
 * descendants are done. Both XML forms share ItemXml.
 */
#include "views/term_tree.h"

#include <algorithm>
#include <set>

#include "collection/many_near_searcher.h"
#include "core/concept_tree.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/memory_trees.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "views/internal/params.h"

namespace views {
namespace {

constexpr int32_t kTermTreeFeatType = 40;
constexpr int16_t kNarrower = 30;
// Closes exactly what TermTreeItem leaves open: the child block, its cell, the row and the table.
// A change to the markup there must be matched here.
constexpr char kCloseRow[] = "</div></td></tr></table>";

// The aspect byte is itself a character. 0 means no aspect and gives an empty string, so that no
// NUL byte gets into the output.
std::string AspectText(uint8_t a) {
  return a == 0 ? std::string() : std::string(1, static_cast<char>(a));
}

// Returns finished HTML, with the aspect already escaped: relation 40 with aspect 'A' gives
// "часть&nbsp;:&nbsp;A". Relation 70 has a fixed label that ignores the aspect.
std::string RelLabel(const core::TConceptTreeItem& it) {
  std::string label;
  switch (it.RelationId) {
    case 30:
      label = core::Cp("ниже");
      break;
    case 40:
      label = core::Cp("часть");
      break;
    case 50:
      label = core::Cp("асц");
      break;
    case 70:
      return core::Cp("асц&nbsp;:&nbsp;2");
    default:
      return "***";
  }
  if (it.Aspect != 0) label += "&nbsp;:&nbsp;" + idx::ReplaceXMLStr(AspectText(it.Aspect));
  return label;
}

// The collection's thesaurus graph; a folder that cannot be read raises
// core::Exception, which the route answers with its error document.
core::TMemoryTrees* Thesaurus(collection::TManyNearSearcher& ns) {
  try {
    return ns.GetTreeClass();
  } catch (const std::exception& e) {
    throw core::Exception(std::string("Thesaurus not available: ") + e.what());
  }
}

// An explicit id wins over the name. With neither given, -1 is passed on and the thesaurus is not
// touched here.
int32_t Resolve(collection::TManyNearSearcher& ns, int32_t term_id, const std::string& term_name) {
  if (term_id == -1 && !term_name.empty()) return Thesaurus(ns)->GetConceptId(term_name);
  return term_id;
}

std::string ItemXml(core::TMemoryTrees& mt, const core::TConceptTreeItem& it) {
  return "<item index=\"" + std::to_string(it.AbsoluteIndex) + "\" id=\"" +
         std::to_string(it.ChildId) + "\" level=\"" + std::to_string(it.Level) + "\" host=\"" +
         std::to_string(it.Host) + "\" rel=\"" + std::to_string(it.RelationId) + "\" asp=\"" +
         idx::ReplaceXMLStr(AspectText(it.Aspect)) + "\" name=\"" +
         idx::ReplaceXMLStr(mt.GetConcName(it.ChildId)) + "\"/>";
}

}  // namespace

// term_str, rel_name and item_dop_info go in as markup, so callers must escape them first. The
// result is deliberately unbalanced: child rows may follow, then one kCloseRow.
std::string TermTreeItem(int32_t id, const std::string& term_str, const std::string& rel_name,
                         const std::string& item_dop_info, bool has_child, bool is_first,
                         bool is_last, bool opened, bool with_check_box, bool checked) {
  const std::string sid = std::to_string(id);
  std::string s = "<table class=\"tree-item\"><tr><td class=\"term-tree-item-td1";
  // is_first takes precedence in the cell's class. The root row passes both flags as true and gets
  // "-first" here, while its sign below still gets "-last".
  if (is_first)
    s += "-first";
  else if (is_last)
    s += "-last";
  s += "\">";
  if (has_child) {
    s += "<div class=\"term-tree-item-znak";
    if (is_last) s += "-last";
    if (!opened) s += "-close";
    s += "\" id=\"" + sid + "\"></div>";
  } else {
    s += "<div class=\"term-tree-item-nonznak";
    if (is_last) s += "-last";
    s += "\"></div>";
  }
  s += "</td><td><div class=\"term-tree-item-div\">";
  if (with_check_box) {
    s += "<input type=\"checkbox\" term_id=\"" + sid + "\" class=\"tree-check\"";
    if (checked) s += " checked";
    s += " />&nbsp;";
  }
  if (!rel_name.empty()) s += "<span class=\"term-tree-item-rel\">[" + rel_name + "]</span>&nbsp;";
  s += "<span class=\"term-tree-item-name\">" + term_str +
       "</span>&nbsp;<span class=\"term-tree-item-id\">(" + sid + ")</span>";
  if (!item_dop_info.empty())
    s += "&nbsp;<a href=\"#\" class=\"term-tree-dopinfo-link\" id=\"" + sid +
         "\">&or;</a><div class=\"term-tree-dopinfo term-tree-dopinfo-" + sid + "\">" +
         item_dop_info + "</div>";
  s += "</div><div class=\"term-tree-child-block-" + sid;
  // A folded row still carries its children in the page; only the class hides them.
  if (!opened) s += " term-tree-child-block-hide";
  s += "\">";
  return s;
}

void GetTermTree(collection::TManyNearSearcher& ns, int32_t term_id, const std::string& term_name,
                 const std::string& show_flag, core::TStringList& res_sl,
                 const core::TIntegerList* dop_info_id, const core::TStringList* dop_info_str,
                 bool with_check_box, const core::TIntegerList* checked,
                 const std::string& checked_str, int32_t ext, bool up_tree) {
  std::set<std::string> checked_ids;
  if (!checked_str.empty()) {
    core::TStringList l;
    idx::DelimTextToSL(checked_str, l, ',', false, '"');
    for (int i = 0; i < l.Count(); ++i) checked_ids.insert(l[i]);
  }
  core::TMemoryTrees* mt = Thesaurus(ns);
  term_id = Resolve(ns, term_id, term_name);
  core::TConceptTree tree;
  mt->BuildStandardTree(term_id, tree, up_tree);

  // Both filters must agree where both are given, and one that is not given does not restrict.
  // With a null list and an empty string every box is therefore ticked. checked_ids holds text, so
  // "07" does not match concept 7.
  auto ticked = [&](int32_t c) {
    int32_t at;
    return (checked == nullptr || checked->Find(c, &at)) &&
           (checked_str.empty() || checked_ids.count(std::to_string(c)) != 0);
  };
  // The two lists run in parallel: the index at which the id is found selects the string. An
  // unknown id, or an index past the end of the strings, gives no extra block.
  auto dop_info = [&](int32_t c) -> std::string {
    if (dop_info_id == nullptr || dop_info_str == nullptr) return {};
    int32_t at;
    if (!dop_info_id->Find(c, &at) || at >= dop_info_str->Count()) return {};
    return (*dop_info_str)[at];
  };
  auto shown = [&](const core::TConceptTreeItem& it) {
    return ext == 1 || it.RelationId == kNarrower;
  };

  // Any flag other than "html" gives XML, with the items in the order in which the tree was built,
  // since the display sort happens only for HTML.
  if (show_flag != "html") {
    res_sl.Add("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    res_sl.Add("<term_tree parent_id=\"" + std::to_string(term_id) + "\" count=\"" +
               std::to_string(tree.GetCount()) + "\">");
    for (int32_t i = 0; i < tree.GetCount(); ++i)
      if (shown(*tree.Get(i))) res_sl.Add(ItemXml(*mt, *tree.Get(i)));
    res_sl.Add("</term_tree>");
    return;
  }

  res_sl.Add("<div class=\"term-tree\">");
  res_sl.Add(TermTreeItem(term_id, idx::ReplaceXMLStr(ns.GetFeatName(kTermTreeFeatType, term_id)),
                          "", dop_info(term_id), tree.GetCount() > 0, true, true, true,
                          with_check_box, ticked(term_id)));
  // The loop below relies on this order: descendants follow their parent directly, so comparing
  // levels is enough to find children, siblings and the rows to close.
  tree.SortByAsShow(term_id);
  const int32_t n = tree.GetCount();
  // Rows of hidden relations leave gaps in the levels; the depth of the
  // tables actually open is tracked so that every table opened is closed.
  std::vector<int32_t> open_levels;  // level of each open row, outermost first
  for (int32_t i = 0; i < n; ++i) {
    const core::TConceptTreeItem& it = *tree.GetAsShow(i);
    if (!shown(it)) continue;
    std::string name = core::Trim(ns.GetFeatName(collection::kTermFeatType, it.ChildId));
    if (name.empty()) name = core::Trim(ns.GetFeatName(kTermTreeFeatType, it.ChildId));
    if (name.empty()) name = mt->GetConcName(it.ChildId);
    // Escaping comes first; the other way round the ampersands of the inserted "&nbsp;" would be
    // escaped as well.
    name = core::StringReplaceN(idx::ReplaceXMLStr(name), " ", "&nbsp;", core::rfReplaceAll);
    // Closes the rows that cannot contain this one. With levels 1, 2, 3 open and a new row of
    // level 2, the rows of levels 3 and 2 are closed and the new table lands inside level 1.
    while (!open_levels.empty() && open_levels.back() >= it.Level) {
      res_sl.Add(kCloseRow);
      open_levels.pop_back();
    }
    const bool has_child = i + 1 < n && tree.GetAsShow(i + 1)->Level > it.Level;
    bool is_last = true;
    // The first later row that is not deeper decides. For levels 2, 3, 3, 2 the first row has a
    // sibling to come; for 2, 3, 1, or when the list ends, it is the last of its parent.
    for (int32_t j = i + 1; j < n; ++j) {
      const int32_t lj = tree.GetAsShow(j)->Level;
      if (lj <= it.Level) {
        is_last = lj != it.Level;
        break;
      }
    }
    // Rows below level 2 start unfolded, deeper ones folded.
    res_sl.Add(TermTreeItem(it.ChildId, name, RelLabel(it), dop_info(it.ChildId), has_child, false,
                            is_last, it.Level < 2, with_check_box, ticked(it.ChildId)));
    open_levels.push_back(it.Level);
  }
  for (size_t k = 0; k < open_levels.size(); ++k) res_sl.Add(kCloseRow);
  res_sl.Add(kCloseRow);  // the root row, also when it has no children
  res_sl.Add("</div>");
}

std::string GetTreeLevel(collection::TManyNearSearcher& ns, const core::TStringList& param_sl) {
  const int32_t term_id =
      Resolve(ns, internal::IntParam(param_sl, "term_id", -1), param_sl.Values("term_name"));
  core::TMemoryTrees* mt = Thesaurus(ns);
  core::TConceptTree tree;
  mt->GetTreeLevel(term_id, tree);
  const int32_t n = tree.GetCount();
  std::string out;
  // Only the exact value "json" selects JSON; a missing or different value gives XML.
  if (param_sl.Values("show") == "json") {
    out = "{\"total\":" + std::to_string(n) + ", \"rows\":[\n";
    for (int32_t i = 0; i < n; ++i) {
      const core::TConceptTreeItem& it = *tree.Get(i);
      out += "{\"id\":\"" + std::to_string(it.ChildId) + "\", \"rel\":\"" +
             std::to_string(it.RelationId) + "\", \"asp\":\"" +
             idx::ReplaceJSONStr(AspectText(it.Aspect)) + "\", \"name\":\"" +
             idx::ReplaceJSONStr(mt->GetConcName(it.ChildId)) + "\"}";
      // JSON allows no comma after the last row, so that one gets just the line break.
      out += i + 1 < n ? ",\n" : "\n";
    }
    out += "]}\n";
    return out;
  }
  out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tree_level parent_id=\"" +
        std::to_string(term_id) + "\" count=\"" + std::to_string(n) + "\">\n";
  for (int32_t i = 0; i < n; ++i) out += ItemXml(*mt, *tree.Get(i)) + "\n";
  out += "</tree_level>\n";
  return out;
}

}  // namespace views
