/*
 * Builds plain-text reports by querying a vocabulary object and appending lines to one string; an
 * empty string comes back when the starting concept or rubric cannot be resolved. The concept line
 * doubles as the root line of the tree report, which then walks the child relations recursively.
 * The rubric report first turns its argument into a rubricator and rubric id pair, then reads that
 * rubric's record and scans the same rubricator for concepts that use it.
 */
#include "thematic/vocs_report.h"

#include <set>

#include "core/string_list.h"
#include "thematic/concept_index.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/rubric_index.h"

namespace thematic {

namespace {

// Only text that prints back unchanged counts as an id: "12" does, while "012" goes on to the name
// lookup, as does a name that merely starts with digits.
int32_t IdOf(TQuorvyVocs& v, std::string_view IdOrName) {
  int32_t id = ParseIntOr(IdOrName, -1);
  if (id >= 0 && std::to_string(id) == IdOrName) return id;
  return v.GetConceptIdByName(IdOrName);
}

}  // namespace

std::string ConceptReport(TQuorvyVocs& v, std::string_view IdOrName) {
  int32_t id = IdOf(v, IdOrName);
  std::string name, eng, rel;
  int32_t dom = 0;
  if (id < 0 || !v.GetConceptInfo(id, name, eng, dom, rel)) return "";
  return std::to_string(id) + " " + name + " | " + eng + " | domain " + std::to_string(dom) +
         " | " + rel + "\n";
}

std::string TreeReport(TQuorvyVocs& v, int32_t Id, int32_t Depth) {
  std::string out = ConceptReport(v, std::to_string(Id));
  if (out.empty()) return out;
  // Starts with the root, so a relation leading back to it adds no second line.
  std::set<int32_t> seen{Id};
  // Depth-first, each concept once, so cycles in the relations end.
  auto down = [&](auto&& self, int32_t id, int32_t level) -> void {
    if (level > Depth) return;
    std::string text;
    if (!v.GetConceptTreeDown(id, text)) return;
    core::TStringList items;
    items.SetCommaText(text);
    for (int i = 0; i < items.Count(); ++i) {
      const std::string& item = items[i];
      size_t eq = item.find('=');
      // An item is split at its first '=': "15=x" gives child 15 and prints "x 15" and the name.
      // Without '=' the whole item is the number and the text stays empty.
      int32_t child = ParseIntOr(std::string_view(item).substr(0, eq), -1);
      if (child < 0 || !seen.insert(child).second) continue;
      std::string name;
      v.GetConceptName(name, child, true);
      out += std::string(2 * level, ' ') +
             item.substr(eq == std::string::npos ? item.size() : eq + 1) + " " +
             std::to_string(child) + " " + name + "\n";
      self(self, child, level + 1);
    }
  };
  down(down, Id, 1);
  return out;
}

std::string RubricReport(TQuorvyVocs& v, std::string_view CodeOrName) {
  int32_t rr = -1;
  int32_t id = v.FindRubricByCode(CodeOrName, rr);
  if (id < 0) id = v.FindRubricByName(CodeOrName, rr);
  if (id < 0 || v.RubricIndex() == nullptr) return "";
  const vocs_index::TRubricIndex& ri = *v.RubricIndex();
  const int32_t rx = ri.FindRubricator(rr);
  const vocs_index::TRubricator& t = ri.Rubricator(rx);
  // Rubrics are stored by position, so the id is turned into an index first.
  const vocs_index::TRubric& r = t.Rubrics[ri.FindRubric(rx, id)];
  std::string out =
      std::to_string(rr) + ":" + std::to_string(id) + " " + r.Name + " | " + r.EngName + "\n";
  for (int32_t h : r.HostedIds)
    out += "  hosts " + std::to_string(h) + " " + ri.GetRubricName(rr, h, true) + "\n";
  if (!r.FormulaText.empty()) out += "  formula " + r.FormulaText + "\n";
  // Concepts whose concept rubrics include this rubric.
  int32_t shown = 0;
  for (const vocs_index::TConcept& c : t.Concepts) {
    bool here = false;
    for (int32_t x : c.RubricIds) here = here || x == id;
    if (!here) continue;
    std::string name;
    v.GetConceptName(name, c.Id, true);
    out += "  concept " + std::to_string(c.Id) + " " + name + "\n";
    ++shown;
  }
  core::TIntegerList required;
  if (v.GetRubricConjConcepts(rr, id, required)) {
    out += "  requires";
    for (int32_t i = 0; i < required.Count(); ++i) out += " " + std::to_string(required.Get(i));
    out += "\n";
  }
  return out;
}

}  // namespace thematic
