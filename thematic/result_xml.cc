// The result XML ("CIF"): the whole analysis of one text as one document,
// one element per line. The pipeline, the index builder and the fact
// library read it line by line, finding sections by their opening lines
// with the leading blanks and attributes by `name="`, so the layout below is
// part of the format.
#include "thematic/result_xml.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "core/str_replace.h"
#include "core/typed_list.h"
#include "thematic/ini_params.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/theme_info.h"

namespace thematic {

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

std::string Esc(std::string_view s) { return TQuorvy::XmlEscape(s); }

}  // namespace

std::string RelationTag(int32_t Code) {
  if (Code <= 0) return "00";
  // Code 653 gives "3A": 653 % 10 is the digit 3, and 653 / 10 is 65, the character 'A'.
  std::string tag(1, static_cast<char>('0' + Code % 10));
  tag += static_cast<char>(Code / 10);
  return tag;
}

std::string CleanAnnotationSentence(std::string_view Text) {
  using core::rfReplaceAll;
  // Blanks are halved once, before the marks go: four blanks become two, and a "«" standing
  // between two blanks leaves both of them behind.
  std::string s = core::StringReplaceN(Text, "  ", " ", rfReplaceAll);
  s = core::StringReplaceN(s, "\xAB", "", rfReplaceAll);
  s = core::StringReplaceN(s, "\x81", "", rfReplaceAll);
  // Works on windows-1251 bytes, where the two cases of a letter differ, so the small and the
  // capital form each need a pass. A capital form followed by a small one is left as it is.
  s = core::StringReplaceN(s, "\xE1\xFB\xEB\xE8\xE1\xFB\xEB\xE8", "\xE1\xFB\xEB\xE8", rfReplaceAll);
  return core::StringReplaceN(s, "\xC1\xFB\xEB\xE8\xC1\xFB\xEB\xE8", "\xC1\xFB\xEB\xE8",
                              rfReplaceAll);
}

void WriteThematicSummary(const TThematicAnnotation& Rows, const TConcepts& Concepts,
                          const core::TStringList& Colors, bool English, std::string_view Blank,
                          core::TStringList& List) {
  // The other style fields keep their defaults: quoted values, indents of 3 and 4, and no
  // pseudo-themes.
  TSummaryStyle style;
  style.Blank = Blank;
  WriteThematicSummary(Rows, Concepts, Colors, English, style, List);
}

// The rows form a staircase: row i gets one cell for its level, i cells for its links to the rows
// above, and one cell of names. Each row is an inner table of its own, so the rows may differ in
// their number of cells. Lines are appended to List, and what it held before stays.
void WriteThematicSummary(const TThematicAnnotation& Rows, const TConcepts& Concepts,
                          const core::TStringList& Colors, bool English, const TSummaryStyle& Style,
                          core::TStringList& List) {
  // Colours go by row index. With three colours, rows 0, 1 and 2 take their own and row 5 takes
  // min(5, 2), the third. An empty list gives gray, which also keeps Count() - 1 from going below
  // zero.
  auto color = [&](size_t i) -> std::string {
    if (Colors.Count() == 0) return "gray";
    return Colors[static_cast<int>(std::min<size_t>(i, static_cast<size_t>(Colors.Count() - 1)))];
  };
  // Only the values passed through here follow Style.Quoted. Those with quotes in the literal
  // text, such as the widths, keep them in either style.
  auto q = [&](std::string_view v) {
    return Style.Quoted ? "\"" + std::string(v) + "\"" : std::string(v);
  };
  const std::string outer(static_cast<size_t>(Style.OuterIndent), ' ');
  const std::string in(static_cast<size_t>(Style.Indent), ' ');
  const std::string table = in + "  ", tr = in + "    ", td = in + "      ";
  const std::string cell = td + "<td width=\"7%\" valign=" + q("center") + " align=" + q("center");
  List.Add(outer + "<table width=\"100%\" border=\"0\"" + std::string(Style.OuterAttrs) + ">");
  List.Add(in + "<tr><td>");
  for (size_t i = 0; i < Rows.Items.size(); ++i) {
    const TAnnotLevels& row = Rows.Items[i];
    List.Add(table + "<table width=\"98%\" border=" + q("2") + " cellpadding=" + q("5") + ">");
    List.Add(tr + "<tr>");
    // One star per level. The clamp matters: a negative level cast to size_t would ask for an
    // enormous string.
    List.Add(cell + "><FONT SIZE=" + q("+2") + " COLOR=" + q("RED") + "><B>" +
             std::string(static_cast<size_t>(std::max(row.Level, 0)), '*') + "</B></FONT></td>");
    for (size_t j = 0; j < i; ++j) {
      // LinkLevels may be shorter than i; a missing entry counts as level 0 and shows the blank
      // mark, so the row still gets its i cells. The colour is that of row j, the row linked to,
      // which makes each column one colour.
      const int32_t level = j < row.LinkLevels.size() ? row.LinkLevels[j] : 0;
      const std::string_view mark = level == 3   ? "X"
                                    : level == 2 ? "z"
                                    : level == 1 ? "."
                                                 : Style.Blank;
      List.Add(cell + "><font color=\"" + color(j) + "\"><b>" + std::string(mark) +
               "</b></font></td>");
    }
    std::string names;
    // At most 16 concepts of a row are shown; the same limit governs the pseudo-theme pass below.
    const size_t shown = std::min<size_t>(row.Concepts.size(), 16);
    for (size_t k = 0; k < shown; ++k) {
      // row.Concepts holds positions in Concepts.FItems, not concept ids, and they are used
      // without a range check.
      const TTextConcept& c = Concepts.FItems[static_cast<size_t>(row.Concepts[k])];
      names += Esc(English ? c.EngName : c.Name) + ";   ";
    }
    if (Style.Pseudo != nullptr) {
      names += "<BR>";
      const std::set<int32_t>& nodes = Style.Pseudo->AllNodes;
      for (size_t k = 0; k < shown; ++k) {
        // PseudoThemes runs parallel to AllNodes in its ascending order, so a node's place in the
        // set is its index there. With AllNodes {2, 5, 9}, concept 5 is at place 1 and takes
        // PseudoThemes[1]. A concept that is no node, or whose place lies past the end of
        // PseudoThemes, adds nothing.
        auto it = nodes.find(row.Concepts[k]);
        const size_t p = static_cast<size_t>(std::distance(nodes.begin(), it));
        if (it == nodes.end() || p >= Style.Pseudo->PseudoThemes.size()) continue;
        for (int32_t c : Style.Pseudo->PseudoThemes[p])
          names += "(" + Esc(Concepts.FItems[static_cast<size_t>(c)].Name) + ");   ";
      }
    }
    // Seven percent is given up per link cell, with a floor of 10: rows 0 and 1 get 93, row 2 gets
    // 86, and row 13 would get 9 but is raised to 10. The arithmetic is signed because the
    // difference goes below zero from row 15 on.
    const int64_t width = std::max<int64_t>(100 - 7 * std::max<int64_t>(i, 1), 10);
    List.Add(td + "<td width=\"" + Num(width) + "%\" valign=" + q("center") + " align=" +
             q("left") + "><font color=\"" + color(i) + "\"><b>" + names + "</b></font></td>");
    List.Add(tr + "</tr>");
    List.Add(table + "</table>");
  }
  List.Add(in + "</td></tr>");
  List.Add(outer + "</table>");
}

// Appends the sections in a fixed order to List, which is not cleared first. BegPos and EndPos
// narrow the LemEntries section alone; terms, topics, rubrics and annotations still cover the
// whole text. The lemma entries, concepts and theme info must all be set, since their pointers are
// dereferenced at once.
bool TQuorvy::WriteResultXml(core::TStringList& List, int32_t BegPos, int32_t EndPos,
                             bool ShowLems) const {
  const TLemEntrys& le = *FLemEntrys;
  const TConcepts& cs = *FConcepts;
  const TThemInfo& ti = *FThemInfo;
  // FConcInfo.Items runs parallel to the concept list, so i is a concept's position there and not
  // its id.
  auto item = [&](int32_t i) -> const TConcItem& {
    return ti.FConcInfo.Items[static_cast<size_t>(i)];
  };

  List.Add("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
  List.Add("<Quorvy>");
  if (ShowLems) {
    List.Add("  <Lems>");
    for (int i = 0; i < FLemFreqs.Count(); ++i)
      List.Add("    <lem name=\"" + Esc(FLemFreqs[i]) + "\" freq=\"" + Num(FLemFreqs.Objects(i)) +
               "\"/>");
    List.Add("  </Lems>");
  }

  List.Add("  <LemEntries>");
  for (const TLemEntry& e : le.FItems) {
    // An entry must lie wholly inside the window, and -1 leaves that side open. With 10 and 50, an
    // entry at 10 to 50 is written and one at 45 to 52 is not.
    if (BegPos != -1 && e.BegPos < BegPos) continue;
    if (EndPos != -1 && e.EndPos > EndPos) continue;
    List.Add("    <LemEntry BegPos=\"" + Num(e.BegPos) + "\" EndPos=\"" + Num(e.EndPos) +
             "\" SentNum=\"" + Num(e.Sentence) + "\" PosInSent=\"" + Num(e.PosInSent) +
             "\" PosInDoc=\"" + Num(e.PosInDoc) + "\">");
    for (size_t j = 0; j < e.TextEntries.size(); ++j) {
      const TTextEntry& te = e.TextEntries[j];
      List.Add("      <TextEntry Id=\"" + Num(te.Id) + "\" Name=\"" + Esc(te.Name) + "\">");
      for (size_t k = 0; k < te.Concepts.size(); ++k)
        List.Add("        <Concept Id=\"" + Num(te.Concepts[k].Id) + "\" Name=\"" +
                 Esc(te.Concepts[k].Name) + "\" Prefix=\"" +
                 ReadingMarker(e, static_cast<int32_t>(j), static_cast<int32_t>(k)) + "\" />");
      List.Add("      </TextEntry>");
    }
    List.Add("    </LemEntry>");
  }
  List.Add("  </LemEntries>");

  List.Add("  <Terms>");
  for (int32_t i = 0; i < cs.FCount(); ++i) {
    const TTextConcept& c = cs.FItems[static_cast<size_t>(i)];
    List.Add("    <Concept Id=\"" + Num(c.Id) + "\" Domain=\"" + Num(c.Domain) + "\" Freq=\"" +
             Num(item(i).Freq) + "\" Rank=\"" + Num(item(i).Rank) + "\" Name=\"" + Esc(c.Name) +
             "\" EngName=\"" + Esc(c.EngName) + "\"/>");
  }
  List.Add("  </Terms>");

  List.Add("  <KeyWords>");
  // Names and ids are parallel lists; the loop stops at the shorter one.
  for (int i = 0; i < ti.FKeyWords.Count() && i < static_cast<int>(ti.FKeyWordIds.size()); ++i) {
    const int32_t id = ti.FKeyWordIds[static_cast<size_t>(i)];
    // Key words carry concept ids, while item() needs a position. A key word whose concept is not
    // in the list is left out.
    const int32_t c = cs.IndexOf(id);
    if (c < 0) continue;
    List.Add("    <KeyWord Name=\"" + Esc(ti.FKeyWords[i]) + "\" ConceptId=\"" + Num(id) +
             "\" Rank=\"" + Num(item(c).Rank) + "\"/>");
  }
  List.Add("  </KeyWords>");

  List.Add("  <UpTrees>");
  // The rank lists are parallel to the trees; after a failed tree stage
  // only the trees that have both are written.
  const size_t trees = std::min({ti.FTrees.size(), ti.FTreeRanks.size(), ti.FTreeInText.size()});
  TQuorvyVocs* vocs = CurrentVocs();
  for (size_t t = 0; t < trees; ++t) {
    const TConceptTree& tree = ti.FTrees[t];
    std::string name;
    // With no current vocabularies the tree is still written, with an empty name.
    if (vocs != nullptr) vocs->GetConceptName(name, tree.Id, true);
    List.Add("    <Concept Id=\"" + Num(tree.Id) + "\" Rank=\"" + Num(ti.FTreeRanks[t]) +
             "\" Pres=\"" + Num(ti.FTreeInText[t]) + "\" Name=\"" + Esc(name) + "\">");
    // The tree's own concept may be among its members; it is the enclosing element already, so it
    // gets no FromConc line.
    for (const auto& [id, code] : tree.Members)
      if (id != tree.Id)
        List.Add("      <FromConc Id=\"" + Num(id) + "\" WithRel=\"" + RelationTag(code) + "\"/>");
    List.Add("    </Concept>");
  }
  List.Add("  </UpTrees>");

  auto topics = [&](const char* open, const char* close, const std::set<int32_t>& nodes) {
    List.Add(open);
    // The nodes are concept positions in ascending order, so a topic's concepts follow the concept
    // list and not their rank.
    for (int32_t i : nodes) {
      const TTextConcept& c = cs.FItems[static_cast<size_t>(i)];
      List.Add("    <Concept Id=\"" + Num(c.Id) + "\" Name=\"" + Esc(c.Name) + "\" Freq=\"" +
               Num(item(i).Freq) + "\" Ft=\"" + Num(item(i).Rank) + "\" />");
    }
    List.Add(close);
  };
  topics("  <MainTopic>", "  </MainTopic>", ti.FThemes.MainNodes);
  topics("  <LocalTopic>", "  </LocalTopic>", ti.FThemes.LocalNodes);

  List.Add("  <Rubricators>");
  for (const them::TRubricator& r : ti.FRubricators.Items) {
    // A rubricator without rubrics gets no element at all.
    if (r.Rubrics.empty()) continue;
    List.Add("    <Rubricator Id=\"" + Num(r.Id) + "\" Name=\"" + Esc(r.Name) + "\">");
    for (const them::TRubric& rb : r.Rubrics) {
      List.Add("      <Rubric Id=\"" + Num(rb.Id) + "\" Name=\"" + Esc(rb.Name) + "\" Rank=\"" +
               Num(rb.Rank) + "\" >");
      // Each concept once, ascending, with the rubric ids of every
      // conjunct that holds it in the order they were met.
      std::map<int32_t, std::string> conj;
      for (const them::TDisjunct& d : rb.Disjuncts)
        for (const them::TConjunct& c : d.Conjuncts)
          for (int32_t id : c.ConceptIds) {
            // If a conjunct with RubricId 12 holds concept 7 and a later one with RubricId 15
            // holds it too, concept 7 gets ConjIds "12,15". Ids are not compared, so two conjuncts
            // with the same RubricId list it twice.
            auto [it, fresh] = conj.try_emplace(id, Num(c.RubricId));
            if (!fresh) it->second += "," + Num(c.RubricId);
          }
      for (const auto& [id, ids] : conj)
        List.Add("        <ConjConc Id=\"" + Num(id) + "\" ConjIds=\"" + ids + "\" />");
      List.Add("      </Rubric>");
    }
    List.Add("    </Rubricator>");
  }
  List.Add("  </Rubricators>");

  List.Add("  <Annotation>");
  const std::vector<int32_t>& sents = ti.FAnnotation.Sents;
  for (size_t i = 0; i < sents.size(); ++i) {
    const int32_t s = sents[i];
    // A sentence number outside the text gives an empty line, so each chosen sentence still has
    // its own line.
    List.Add(s >= 0 && s < le.FSentTexts.Count() ? Esc(CleanAnnotationSentence(le.FSentTexts[s]))
                                                 : std::string());
    // Marks a gap in the source text: sentences 3, 4, 7 get one break, between 4 and 7. None
    // follows the last sentence.
    if (i + 1 < sents.size() && sents[i + 1] != s + 1) List.Add("<BR/>");
  }
  List.Add("  </Annotation>");

  const core::TStringList& colors = CurrentParam().AnnotColors;
  List.Add("  <rus_them_annotation>");
  WriteThematicSummary(ti.FThematicAnnotation, cs, colors, false, kXmlBlankMark, List);
  List.Add("  </rus_them_annotation>");
  List.Add("  <eng_them_annotation>");
  // Same rows and colours as the table above; only the language of the names changes.
  WriteThematicSummary(ti.FThematicAnnotation, cs, colors, true, kXmlBlankMark, List);
  List.Add("  </eng_them_annotation>");
  List.Add("</Quorvy>");
  return true;
}

}  // namespace thematic
