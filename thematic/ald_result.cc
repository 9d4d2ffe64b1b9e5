// The ALD result (an XML document, or tagged fixed-width text when the
// configuration's XMLDataFile is off) and the topic lines listing, which
// share the term selection.
#include <algorithm>

#include "core/str_replace.h"
#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"
#include "thematic/people_results.h"
#include "thematic/quorvy.h"
#include "thematic/result_xml.h"
#include "thematic/theme_info.h"

namespace thematic {

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

std::string Esc(std::string_view s) { return TQuorvy::XmlEscape(s); }

// The widths are minimums: a number of more than six digits is written whole and moves the later
// columns.
std::string Term(const TTermLine& t) {
  return PadRight(Num(t.Id), 6) + " " + PadRight(Num(t.Freq), 6) + " " + PadRight(Num(t.Rank), 6);
}

std::string TreeLine(int32_t Id, int32_t Rank, int32_t InText) {
  return PadRight(Num(Id), 8) + " " + PadRight(Num(Rank), 4) + " " + PadRight(Num(InText), 2);
}

std::string RubricLine(const them::TRubric& r) {
  // Cutting to 69 bytes before padding to 70 keeps the rank in one column. With Id 12, "12. "
  // leaves room for 65 bytes of the name.
  const std::string head = (Num(r.Id) + ". " + r.Name).substr(0, 69);
  return PadRight(head, 70) + " " + PadLeft(Num(r.Rank), 3);
}

}  // namespace

std::string PadRight(std::string_view S, size_t Width) {
  std::string s(S);
  if (s.size() < Width) s.resize(Width, ' ');
  return s;
}

// The sizes are compared first because Width - S.size() is unsigned and would wrap to a huge count
// for a longer text.
std::string PadLeft(std::string_view S, size_t Width) {
  return S.size() >= Width ? std::string(S) : std::string(Width - S.size(), ' ') + std::string(S);
}

// Lists concepts in the order main themes, local themes, others, with the frequency and rank from
// FConcInfo. With Once set, a concept shared by several themes appears at its first place alone,
// and Written collects the ids for the caller. Without it, repeats stay and Written is left
// untouched.
std::vector<TTermLine> ThemeTerms(const TThemInfo& Info, const TConcepts& Concepts, bool Once,
                                  std::set<int32_t>& Written) {
  std::vector<TTermLine> terms;
  auto visit = [&](int32_t c) {
    // An index outside the concept list is passed over. The same index then reads FConcInfo.Items,
    // which must therefore be at least as long as FItems.
    if (c < 0 || c >= Concepts.FCount()) return;
    const int32_t id = Concepts.FItems[static_cast<size_t>(c)].Id;
    if (Once && !Written.insert(id).second) return;
    const TConcItem& it = Info.FConcInfo.Items[static_cast<size_t>(c)];
    terms.push_back({id, it.Freq, it.Rank});
  };
  for (const auto& row : Info.FThemes.MainThemes)
    for (int32_t c : row) visit(c);
  for (const auto& row : Info.FThemes.LocalThemes)
    for (int32_t c : row) visit(c);
  for (int32_t c : Info.FThemes.OtherConcepts) visit(c);
  return terms;
}

// Counts the readings of text entries that were not selected, by concept id in ascending order. A
// bound of -1 leaves that side open, and an entry must lie wholly inside the bounds. TECount and
// ConcCount may not exceed the lengths of their vectors.
std::map<int32_t, int32_t> OtherReadings(const TLemEntrys& Entrys, int32_t BegPos, int32_t EndPos,
                                         const std::set<int32_t>& Skip) {
  std::map<int32_t, int32_t> counts;
  for (const TLemEntry& e : Entrys.FItems) {
    if (BegPos != -1 && e.BegPos < BegPos) continue;
    if (EndPos != -1 && e.EndPos > EndPos) continue;
    for (int32_t j = 0; j < e.TECount; ++j) {
      const TTextEntry& te = e.TextEntries[static_cast<size_t>(j)];
      for (int32_t k = 0; k < te.ConcCount; ++k) {
        const bool single = e.TECount == 1 && te.ConcCount == 1;
        // A sole reading counts as rejected when SelTE is -1. Otherwise each pair except (SelTE,
        // SelConcept) is counted: with two text entries of one concept each and selection (0, 0),
        // the concept of the second is counted. An id can be counted several times for one entry.
        const bool other = single ? e.SelTE == -1 : !(j == e.SelTE && k == e.SelConcept);
        const int32_t id = te.Concepts[static_cast<size_t>(k)].Id;
        if (other && !Skip.count(id)) ++counts[id];
      }
    }
  }
  return counts;
}

// Turns ids into concept indices, dropping ids that Concepts does not hold, and sorts them by rank
// and then frequency, both descending. The sort is stable, so full ties keep the order of Ids;
// duplicates stay.
std::vector<int32_t> ConjunctConcepts(const std::vector<int32_t>& Ids, const TConcepts& Concepts,
                                      const TThemInfo& Info) {
  std::vector<int32_t> list;
  for (int32_t id : Ids) {
    const int32_t c = Concepts.IndexOf(id);
    if (c >= 0) list.push_back(c);
  }
  auto item = [&](int32_t c) -> const TConcItem& {
    return Info.FConcInfo.Items[static_cast<size_t>(c)];
  };
  std::stable_sort(list.begin(), list.end(), [&](int32_t a, int32_t b) {
    if (item(a).Rank != item(b).Rank) return item(a).Rank > item(b).Rank;
    return item(a).Freq > item(b).Freq;
  });
  return list;
}

bool TQuorvy::WriteAldXml(core::TStringList& List, int32_t BegPos, int32_t EndPos) const {
  const TThemInfo& ti = *FThemInfo;
  std::set<int32_t> written;
  List.Add("<?xml version=\"1.0\" encoding=\"windows-1251\"?><quorvy_res>");
  List.Add("<terms>");
  auto term = [&](const TTermLine& t) {
    List.Add("<term><id>" + Num(t.Id) + "</id><freq>" + Num(t.Freq) + "</freq><ft>" + Num(t.Rank) +
             "</ft></term>");
  };
  for (const TTermLine& t : ThemeTerms(ti, *FConcepts, true, written)) term(t);
  // ThemeTerms must have run before this, since it fills the set that keeps ids already listed
  // from appearing again. These terms have no rank of their own and get a fixed 5.
  for (const auto& [id, n] : OtherReadings(*FLemEntrys, BegPos, EndPos, written)) term({id, n, 5});
  List.Add("</terms>");
  List.Add("<tree>");
  // Id, rank and text flag of a tree sit in three parallel vectors; the shortest sets the count,
  // so no index runs past an end.
  const size_t trees = std::min({ti.FTrees.size(), ti.FTreeRanks.size(), ti.FTreeInText.size()});
  for (size_t t = 0; t < trees; ++t)
    List.Add("<point><id>" + Num(ti.FTrees[t].Id) + "</id><rank>" + Num(ti.FTreeRanks[t]) +
             "</rank><pres>" + Num(ti.FTreeInText[t]) + "</pres></point>");
  List.Add("</tree>");
  List.Add("<annotation><BR>");
  const std::vector<int32_t>& sents = ti.FAnnotation.Sents;
  for (size_t i = 0; i < sents.size(); ++i) {
    const int32_t s = sents[i];
    const std::string text =
        s >= 0 && s < FLemEntrys->FSentTexts.Count()
            ? core::StringReplaceN(FLemEntrys->FSentTexts[s], "  ", " ", core::rfReplaceAll)
            : std::string();
    List.Add(Esc(text));
    // A gap in the sentence numbers closes one BR element and opens the next, which keeps the pair
    // opened before the loop balanced. Sentences 3, 4, 7 get the break between 4 and 7.
    if (i + 1 < sents.size() && sents[i + 1] != s + 1) List.Add("</BR><BR>");
  }
  List.Add("</BR></annotation>");
  // Attribute values are quoted here, unlike in the tagged form: this form
  // has to parse as XML.
  TSummaryStyle style;
  style.OuterIndent = 1;
  style.Indent = 2;
  style.OuterAttrs = " cellpadding=\"2\" cellspacing=\"1\"";
  const core::TStringList& colors = CurrentParam().AnnotColors;
  List.Add("<rus_them_annotation>");
  // The two annotation blocks come from the same data and style; the boolean alone tells the calls
  // apart.
  WriteThematicSummary(ti.FThematicAnnotation, *FConcepts, colors, false, style, List);
  List.Add("</rus_them_annotation>");
  List.Add("<eng_them_annotation>");
  WriteThematicSummary(ti.FThematicAnnotation, *FConcepts, colors, true, style, List);
  List.Add("</eng_them_annotation>");
  for (const them::TRubricator& r : ti.FRubricators.Items) {
    List.Add("<rubricator name=\"" + Esc(r.Name) + "\">");
    for (const them::TRubric& rb : r.Rubrics)
      List.Add("<rubric><id>" + Num(rb.Id) + "</id><name>" + Esc(rb.Name) + "</name><weight>" +
               Num(rb.Rank) + "</weight></rubric>");
    List.Add("</rubricator>");
  }
  List.Add("</quorvy_res>");
  return true;
}

// Follows the order of WriteAldXml but has no root element and does not escape: sentences go
// through CleanAnnotationSentence, and each rubricator's name is itself the tag.
bool TQuorvy::WriteAld(core::TStringList& List, int32_t BegPos, int32_t EndPos) const {
  const TThemInfo& ti = *FThemInfo;
  std::set<int32_t> written;
  List.Add("<terms>");
  for (const TTermLine& t : ThemeTerms(ti, *FConcepts, true, written)) List.Add(Term(t));
  // The set filled by the loop above keeps an id from being listed a second time here.
  for (const auto& [id, n] : OtherReadings(*FLemEntrys, BegPos, EndPos, written))
    List.Add(Term({id, n, 5}));
  List.Add("</terms>");
  List.Add("<tree>");
  const size_t trees = std::min({ti.FTrees.size(), ti.FTreeRanks.size(), ti.FTreeInText.size()});
  for (size_t t = 0; t < trees; ++t)
    List.Add(TreeLine(ti.FTrees[t].Id, ti.FTreeRanks[t], ti.FTreeInText[t]));
  List.Add("</tree>");
  List.Add("<annotation>");
  const std::vector<int32_t>& sents = ti.FAnnotation.Sents;
  for (size_t i = 0; i < sents.size(); ++i) {
    const int32_t s = sents[i];
    List.Add(s >= 0 && s < FLemEntrys->FSentTexts.Count()
                 ? CleanAnnotationSentence(FLemEntrys->FSentTexts[s])
                 : std::string());
    // A lone tag marks the gap here, as this form need not be well-formed XML.
    if (i + 1 < sents.size() && sents[i + 1] != s + 1) List.Add("<BR>");
  }
  List.Add("</annotation>");
  TSummaryStyle style;
  style.OuterIndent = 1;
  style.Indent = 2;
  style.Quoted = false;
  style.Blank = "&nbsp;";
  const core::TStringList& colors = CurrentParam().AnnotColors;
  List.Add("<rus_them_annotation>");
  WriteThematicSummary(ti.FThematicAnnotation, *FConcepts, colors, false, style, List);
  List.Add("</rus_them_annotation>");
  List.Add("<eng_them_annotation>");
  WriteThematicSummary(ti.FThematicAnnotation, *FConcepts, colors, true, style, List);
  List.Add("</eng_them_annotation>");
  for (const them::TRubricator& r : ti.FRubricators.Items) {
    List.Add("<" + r.Name + ">");
    for (const them::TRubric& rb : r.Rubrics) List.Add(RubricLine(rb));
    List.Add("</" + r.Name + ">");
  }
  return true;
}

bool TQuorvy::WriteTopicLines(core::TStringList& List, int32_t BegPos, int32_t EndPos) const {
  const TThemInfo& ti = *FThemInfo;
  // "Основные тематические линии документа:"
  List.Add(
      "\xCE\xF1\xED\xEE\xE2\xED\xFB\xE5 \xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xE5 "
      "\xEB\xE8\xED\xE8\xE8 \xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0:");
  // With Once off nothing is inserted, so this set is still empty when OtherReadings takes it as
  // the ids to skip. A concept can thus be listed several times among the themes and again among
  // the other readings.
  std::set<int32_t> none;
  for (const TTermLine& t : ThemeTerms(ti, *FConcepts, false, none)) List.Add(Term(t));
  for (const auto& [id, n] : OtherReadings(*FLemEntrys, BegPos, EndPos, none))
    List.Add(Term({id, n, 5}));
  List.Add("\xC4\xE5\xF0\xE5\xE2\xFC\xFF:");  // "Деревья:"
  const size_t trees = std::min({ti.FTrees.size(), ti.FTreeRanks.size(), ti.FTreeInText.size()});
  for (size_t t = 0; t < trees; ++t)
    List.Add(TreeLine(ti.FTrees[t].Id, ti.FTreeRanks[t], ti.FTreeInText[t]));
  return true;
}

}  // namespace thematic
