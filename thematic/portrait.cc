// The pages for people: the HTML portrait (rubrics with the concepts that
// justify them, terms, annotation, summary tables), its terms part, and the
// document portrait. Every text that comes from the document or the
// vocabulary is escaped, so a text holding markup shows as text.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>

#include "core/cp1251.h"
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

// The headings are windows-1251 bytes, the charset the HTML pages declare. A hex escape takes in
// all hex digits behind it, so plain text after one must begin with a character that is no hex
// digit.
const char kRubricsHead[] = "\xD0\xF3\xE1\xF0\xE8\xEA\xE8: ";
const char kTermsHead[] = "\xD2\xE5\xF0\xEC\xE8\xED\xFB:";
const char kAnnotationHead[] = "\xC0\xED\xED\xEE\xF2\xE0\xF6\xE8\xFF:";
const char kRusSummaryHead[] =
    "\xD0\xF3\xF1\xF1\xEA\xE0\xFF \xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF "
    "\xE0\xED\xED\xEE\xF2\xE0\xF6\xE8\xFF:";
const char kEngSummaryHead[] =
    "\xC0\xED\xE3\xEB\xE8\xE9\xF1\xEA\xE0\xFF \xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF "
    "\xE0\xED\xED\xEE\xF2\xE0\xF6\xE8\xFF:";
const char kTopicsHead[] =
    "\xCE\xF1\xED\xEE\xE2\xED\xFB\xE5 \xF2\xE5\xEC\xFB \xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0:";
const char kMainLinesHead[] =
    "\xCE\xF1\xED\xEE\xE2\xED\xFB\xE5 \xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xE5 "
    "\xEB\xE8\xED\xE8\xE8 \xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0:";
const char kOtherLinesHead[] = "\xC4\xF0\xF3\xE3\xE8\xE5 \xF2\xE5\xEC\xFB:";
const char kMentionedHead[] = "\xD2\xE0\xEA\xE6\xE5 \xF3\xEF\xEE\xEC\xE8\xED\xE0\xEB\xE8\xF1\xFC:";
const char kDisambiguationHead[] =
    "\xD0\xE0\xE7\xF0\xE5\xF8\xE5\xED\xE8\xE5 "
    "\xEC\xED\xEE\xE3\xEE\xE7\xED\xE0\xF7\xED\xEE\xF1\xF2\xE5\xE9:";
const char kRelationsHead[] = "\xC2\xE7\xE0\xE8\xEC\xEE\xF1\xE2\xFF\xE7\xE8 \xF2\xE5\xEC:";
const char kKeyWordsHead[] = "\xCA\xEB\xFE\xF7\xE5\xE2\xFB\xE5 \xF1\xEB\xEE\xE2\xE0:";

std::string RubricLine(const them::TRubric& r) {
  // Id and name together are cut to 69 and filled to 70, so at least two blanks stand before the
  // rank. A rank of up to three digits then ends in column 74.
  return PadRight((Num(r.Id) + ". " + r.Name).substr(0, 69), 70) + " " + PadLeft(Num(r.Rank), 3);
}

// "%-6s %-40s %3d %3d": id, first 40 characters of the name, frequency, rank.
std::string ConceptLine(int32_t Id, const std::string& Name, int32_t Freq, int32_t Rank) {
  // Only the name is cut; an id of more than six digits or a number of more than three pushes the
  // rest of the line to the right.
  return PadRight(Num(Id), 6) + " " + PadRight(Name.substr(0, 40), 40) + " " +
         PadLeft(Num(Freq), 3) + " " + PadLeft(Num(Rank), 3);
}

// Lines shared by both pages, escaped for HTML.
class TPortraitLines {
 public:
  // Eng: English concept names; Escape: escape for HTML.
  TPortraitLines(const TQuorvy& Q, const TConcepts& Cs, const TThemInfo& Ti, bool Eng, bool Escape)
      : q_(Q), cs_(Cs), ti_(Ti), eng_(Eng), escape_(Escape) {}

  // Callers pass a finished line. Escaping before the padding would count "&amp;" as five
  // characters and shift the columns, and a later cut could split it.
  std::string E(std::string_view s) const { return escape_ ? Esc(s) : std::string(s); }

  // c is a concept index, not an id: FConcInfo.Items runs parallel to the concepts of cs_. An id
  // has to go through IndexOf first, and its -1 must not get here.
  const TConcItem& Item(int32_t c) const { return ti_.FConcInfo.Items[static_cast<size_t>(c)]; }
  const TTextConcept& Concept(int32_t c) const { return cs_.FItems[static_cast<size_t>(c)]; }
  std::string Line(int32_t c) const {
    const TTextConcept& k = Concept(c);
    return ConceptLine(k.Id, eng_ ? k.EngName : k.Name, Item(c).Freq, Item(c).Rank);
  }

  // The rubric lines, then per rubric its disjuncts with their concepts.
  void Rubric(const them::TRubric& r, core::TStringList& List) const {
    // The output for a rubric closes with a blank line, either after each disjunct or once when
    // there is none, so callers need no separator between rubrics.
    List.Add(E(RubricLine(r)));
    if (r.Disjuncts.empty()) List.Add("");
    for (const them::TDisjunct& d : r.Disjuncts) {
      for (const them::TConjunct& c : d.Conjuncts) {
        // "S" marks a conjunct that stands alone in its disjunct, "D" one of several that belong
        // together. The blank line after the inner loop shows where the disjunct ends.
        List.Add((d.Conjuncts.size() == 1 ? "   S" : "   D") + Num(c.RubricId));
        for (int32_t k : ConjunctConcepts(c.ConceptIds, cs_, ti_)) List.Add(E("      T" + Line(k)));
      }
      List.Add("");
    }
  }

  void Annotation(core::TStringList& List) const {
    const std::vector<int32_t>& sents = ti_.FAnnotation.Sents;
    const TLemEntrys& le = *q_.LemEntrys();
    // The numbers in sents index FSentTexts. One that is out of range still gives a line, with
    // empty text, so the paragraph logic below goes on unchanged.
    for (size_t i = 0; i < sents.size(); ++i) {
      const int32_t s = sents[i];
      const std::string text = s >= 0 && s < le.FSentTexts.Count()
                                   ? core::Trim(CleanAnnotationSentence(le.FSentTexts[s]))
                                   : std::string();
      List.Add(E(text) + " ");
      // A gap in the sentence numbers starts a new paragraph. With sentences 4, 5, 9 the separator
      // comes after 5, because 9 is not 6, and none follows the last sentence. The configured
      // string is added as it is, without escaping.
      if (i + 1 < sents.size() && sents[i + 1] != s + 1) List.Add(q_.CurrentParam().AnnoAbzStr);
    }
  }

  // The language comes from the argument and not from eng_, so one page can hold both summaries.
  // Pseudo may be null.
  void Summary(bool English, const TThemes* Pseudo, core::TStringList& List) const {
    TSummaryStyle style;
    style.OuterIndent = 0;
    style.Indent = 2;
    style.Quoted = false;
    style.Blank = "&nbsp;";
    style.Pseudo = Pseudo;
    WriteThematicSummary(ti_.FThematicAnnotation, cs_, q_.CurrentParam().AnnotColors, English,
                         style, List);
  }

 private:
  // Only references are kept, so an object must not outlive the TQuorvy and the results it was
  // built from. Both pages use it as a local.
  const TQuorvy& q_;
  const TConcepts& cs_;
  const TThemInfo& ti_;
  bool eng_;
  bool escape_;
};

}  // namespace

// Appends the page to List. The theme info and the concepts are dereferenced at once, so the
// analysis must have been done before. EnglishHeadings matters only when Lang_Out is 'E', and then
// only for the rubric heading and the Russian summary's heading.
bool TQuorvy::WriteHtmlPortrait(bool EnglishHeadings, core::TStringList& List) const {
  const TThemInfo& ti = *FThemInfo;
  const bool eng = CurrentParam().Lang_Out == 'E';
  TPortraitLines lines(*this, *FConcepts, ti, eng, true);
  List.Add("<HTML><BODY><PRE>");
  List.Add("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">");
  List.Add("<A HREF=\"#rubr1\">\xD0\xF3\xE1\xF0\xE8\xEA\xE8</A>");
  List.Add(
      "<A HREF=\"#rubr2\">\xD0\xE0\xF1\xF8\xE8\xF4\xF0\xEE\xE2\xEA\xE0 "
      "\xF0\xF3\xE1\xF0\xE8\xEA</A>");
  List.Add("<A HREF=\"#terms\">\xD2\xE5\xF0\xEC\xE8\xED\xFB</A>");
  List.Add("<A HREF=\"#ant\">\xC0\xED\xED\xEE\xF2\xE0\xF6\xE8\xFF</A>");
  List.Add(
      "<A HREF=\"#tant\">\xD2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF "
      "\xE0\xED\xED\xEE\xF2\xE0\xF6\xE8\xFF</A>");
  List.Add("");
  for (const them::TRubricator& r : ti.FRubricators.Items) {
    List.Add((eng && EnglishHeadings ? "Subject Headings: " + Esc(r.EngName)
                                     : kRubricsHead + Esc(r.Name)) +
             "<A NAME=\"rubr1\"></A>");
    List.Add("");
    // The rubrics are written twice: first as a bare list, then under the second anchor with the
    // disjuncts and concepts that justify them.
    for (const them::TRubric& rb : r.Rubrics) List.Add(Esc(RubricLine(rb)));
    List.Add("");
    List.Add(
        "<A NAME=\"rubr2\">\xD0\xE0\xF1\xF8\xE8\xF4\xF0\xEE\xE2\xEA\xE0 "
        "\xF0\xF3\xE1\xF0\xE8\xEA</A>");
    List.Add("");
    for (const them::TRubric& rb : r.Rubrics) lines.Rubric(rb, List);
  }
  List.Add("");
  List.Add("<A NAME=\"terms\"></A>");
  List.Add("");
  List.Add(eng ? "Terms:" : kTermsHead);
  List.Add("");
  // The lines are sorted before they are escaped, so entities have no influence on the order. They
  // begin with the English name whatever Lang_Out is, and concepts with a frequency of 0 are left
  // out.
  core::TStringList terms;
  for (int32_t c = 0; c < FConcepts->FCount(); ++c)
    if (lines.Item(c).Freq > 0)
      terms.Add(PadRight(lines.Concept(c).EngName, 70) + " " + "   f=" + Num(lines.Item(c).Freq));
  terms.Sort();
  for (int i = 0; i < terms.Count(); ++i) List.Add(Esc(terms[i]));
  List.Add("");
  List.Add("</PRE>");
  List.Add("<A NAME=\"ant\"></A>");
  List.Add(eng ? "Annotation:" : kAnnotationHead);
  List.Add("<BR>");
  List.Add("<P ALIGN=JUSTIFY>");
  lines.Annotation(List);
  List.Add("</P><BR>");
  List.Add("");
  List.Add("<A NAME=\"tant\"></A>");
  List.Add(eng && EnglishHeadings ? "Russian Thematic Summary:" : kRusSummaryHead);
  List.Add("<BR>");
  lines.Summary(false, &ti.FThemes, List);
  if (eng) {
    List.Add("");
    List.Add("English Thematic Summary:");
    List.Add("<BR>");
    lines.Summary(true, nullptr, List);
  }
  List.Add("<BR>");
  List.Add("</BODY></HTML>");
  return true;
}

// Builds the whole portrait and then drops lines from the front up to the terms heading, so the
// annotation and the summaries behind the terms stay in. Whole lines are compared: the heading
// must be a line of its own without markup.
bool TQuorvy::WriteTerms(core::TStringList& List) const {
  WriteHtmlPortrait(true, List);
  while (List.Count() > 0 && List[0] != kTermsHead) List.Delete(0);
  return true;
}

// BegPos and EndPos limit only the disambiguation section, with -1 as an open end; the other
// sections cover the whole text.
bool TQuorvy::WritePortrait(bool Html, core::TStringList& List, int32_t BegPos,
                            int32_t EndPos) const {
  const TThemInfo& ti = *FThemInfo;
  const TConcepts& cs = *FConcepts;
  // Here eng chooses headings and the rubricator's name only. The line helper gets false for it,
  // so concept lines carry Name in either case.
  const bool eng = CurrentParam().Lang_Out == 'E';
  // The plain form is for plain text readers: nothing is escaped there.
  TPortraitLines lines(*this, cs, ti, false, Html);
  auto esc = [&](const std::string& s) { return lines.E(s); };
  auto line = [&](int32_t c) { return esc(lines.Line(c)); };
  // PseudoThemes is indexed by the place of a node within AllNodes, not by the concept index. If
  // AllNodes holds 3, 8, 12, concept 8 is at place 1 and PseudoThemes[1] is listed. A concept that
  // is no node, or has no row, adds nothing.
  auto pseudo = [&](int32_t c) {
    auto it = ti.FThemes.AllNodes.find(c);
    if (it == ti.FThemes.AllNodes.end()) return;
    const size_t p = static_cast<size_t>(std::distance(ti.FThemes.AllNodes.begin(), it));
    if (p >= ti.FThemes.PseudoThemes.size()) return;
    for (int32_t k : ti.FThemes.PseudoThemes[p]) List.Add(esc("      T" + lines.Line(k)));
  };

  if (Html) {
    List.Add("<HTML><BODY><PRE>");
    List.Add("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">");
  }
  for (const them::TRubricator& r : ti.FRubricators.Items) {
    List.Add(eng && Html ? "Subject Headings: " + esc(r.EngName) : kRubricsHead + esc(r.Name));
    if (r.Rubrics.empty()) List.Add("");
    for (const them::TRubric& rb : r.Rubrics) lines.Rubric(rb, List);
  }
  List.Add("");

  if (Html) {
    List.Add(eng ? "Topics:" : kTopicsHead);
    for (int32_t m : ti.FThemes.MainNodes) List.Add("T" + line(m));
  } else {
    List.Add(kTopicsHead);
  }
  List.Add("");

  // Holds the concepts written under the main lines, heads included. It is filled in the main pass
  // and read in the local one, so the main nodes must go first: a concept attached to a main line
  // is then not repeated under a local head.
  std::set<int32_t> shown;
  auto heads = [&](const std::set<int32_t>& nodes, bool local) {
    for (int32_t m : nodes) {
      List.Add("T" + line(m));
      pseudo(m);
      if (!local) shown.insert(m);
      // Equal (rank, frequency) pairs: the later one goes first.
      std::vector<int32_t> attached;
      // RelIds holds concept ids, while nodes and the shown set hold indexes, hence the
      // conversion. Relations to concepts outside the text are passed over.
      for (int32_t id : lines.Item(m).RelIds) {
        const int32_t c = cs.IndexOf(id);
        if (c < 0) continue;
        if (local && shown.count(c)) continue;
        if (!local) shown.insert(c);
        // Finds the first concept that does not outrank c, which keeps the list in descending
        // order. With ranks 50 and 30 present, a rank of 40 goes between them; at equal rank the
        // higher frequency comes first.
        auto pos = std::find_if(attached.begin(), attached.end(), [&](int32_t a) {
          const TConcItem &x = lines.Item(a), &y = lines.Item(c);
          return x.Rank < y.Rank || (x.Rank == y.Rank && x.Freq <= y.Freq);
        });
        attached.insert(pos, c);
      }
      for (int32_t c : attached) {
        List.Add("   T" + line(c));
        pseudo(c);
      }
    }
    List.Add("");
  };
  List.Add(eng ? "Main thematic lines:" : kMainLinesHead);
  heads(ti.FThemes.MainNodes, false);
  List.Add(eng && Html ? "Specific topics:" : kOtherLinesHead);
  heads(ti.FThemes.LocalNodes, true);

  if (Html) {
    List.Add(eng ? "Mentioned concepts:" : kMentionedHead);
    bool any = false;
    for (int32_t c = 0; c < cs.FCount(); ++c) {
      const TConcItem& it = lines.Item(c);
      if (it.Weight > 0.21 || it.Freq <= 0 || it.Absent) continue;
      any = true;
      List.Add("T" + line(c));
      pseudo(c);
    }
    // Keeps the section from being empty when the filter above lets no concept through.
    if (!any) List.Add("T0.empty 0");
  }

  List.Add("");
  List.Add(eng ? "Disambiguation:" : kDisambiguationHead);
  List.Add("");
  std::map<std::string, int32_t> counts;
  for (const TLemEntry& e : FLemEntrys->FItems) {
    // An entry counts only when it lies wholly inside the range; one that crosses either end is
    // left out.
    if (BegPos != -1 && e.BegPos < BegPos) continue;
    if (EndPos != -1 && e.EndPos > EndPos) continue;
    for (int32_t j = 0; j < e.TECount; ++j) {
      const TTextEntry& te = e.TextEntries[static_cast<size_t>(j)];
      for (int32_t k = 0; k < te.ConcCount; ++k) {
        // A sole reading is listed, as "A", only when it was not chosen. Among several, each
        // reading but the chosen one is listed as "M", and with no choice made that means all of
        // them.
        const bool single = e.TECount == 1 && te.ConcCount == 1;
        const char* mark = single ? (e.SelTE == -1 ? "A" : nullptr)
                                  : (j == e.SelTE && k == e.SelConcept ? nullptr : "M");
        if (mark == nullptr) continue;
        const TSynConcept& sc = te.Concepts[static_cast<size_t>(k)];
        // The first field is 31 wide, but mark, two int32 ids and the semicolon take at most 24
        // characters. Positions 24 to 30 therefore stay blank, and the count is put there later.
        std::string s = PadRight(mark + Num(sc.Id) + ";" + Num(te.Id), 31) + " " +
                        PadRight(sc.Name.substr(0, 30), 30) + " " + PadRight("   " + te.Name, 30);
        const int32_t c = cs.IndexOf(sc.Id);
        if (c >= 0) {
          std::replace(s.begin(), s.end(), '\0', ' ');
          // Mju is shown in hundredths, rounded up: 0.413 gives 42.
          s += "   W= " + Num(static_cast<int64_t>(std::ceil(lines.Item(c).Mju * 100)));
        }
        // Equal lines are merged here, so the count must not be part of the text yet.
        ++counts[s];
      }
    }
  }
  core::TStringList rejected;
  for (const auto& [s, n] : counts) rejected.AddObject(s, n);
  rejected.Sort();
  for (int i = 0; i < rejected.Count(); ++i) {
    std::string s = rejected[i];
    // Writes "f=" into the blank part of the first field and the count behind one more blank.
    // "M3;17" seen twice gets "f= 2" from position 24 on, and the columns after it move right by
    // the length of the count.
    s[24] = 'f';
    s[25] = '=';
    s.insert(27, Num(rejected.Objects(i)));
    List.Add(esc(s));
  }
  List.Add("");
  List.Add("");

  List.Add(eng ? "Thematic Relations:" : kRelationsHead);
  // Nodes are concept indexes and concepts are sorted by id, so sorting the indexes lists the
  // topics by ascending id.
  std::vector<int32_t> topics(ti.FThemes.MainNodes.begin(), ti.FThemes.MainNodes.end());
  topics.insert(topics.end(), ti.FThemes.LocalNodes.begin(), ti.FThemes.LocalNodes.end());
  std::sort(topics.begin(), topics.end());
  if (topics.empty()) List.Add("");
  auto isHead = [&](int32_t x) {
    return ti.FThemes.MainNodes.count(x) > 0 || ti.FThemes.LocalNodes.count(x) > 0;
  };
  for (int32_t h : topics) {
    List.Add(esc("T" + Num(lines.Concept(h).Id) + "." + lines.Concept(h).Name));
    const TConcItem& it = lines.Item(h);
    // Links and LinkWeights are parallel, and the shorter one ends the loop. Only links that lead
    // to another main or local node are written.
    for (size_t l = 0; l < it.Links.size() && l < it.LinkWeights.size(); ++l) {
      const int32_t x = it.Links[l];
      if (x < 0 || x >= cs.FCount() || !isHead(x)) continue;
      List.Add(esc("   T" + Num(lines.Concept(x).Id) + "." + lines.Concept(x).Name + "   " +
                   Num(it.LinkWeights[l])));
    }
    List.Add("");
  }
  List.Add("</PRE>");

  List.Add(eng ? "Annotation:" : kAnnotationHead);
  List.Add("<BR>");
  lines.Annotation(List);
  List.Add("");
  List.Add(eng && Html ? "Russian Thematic Summary:" : kRusSummaryHead);
  lines.Summary(false, nullptr, List);
  List.Add(eng && Html ? "English Thematic Summary:" : kEngSummaryHead);
  lines.Summary(true, nullptr, List);

  List.Add("");
  List.Add("");
  List.Add(kKeyWordsHead);
  // Keyword texts and ids are paired by position up to the shorter list; a keyword whose id is no
  // concept of the text is skipped.
  for (int i = 0; i < ti.FKeyWords.Count() && i < static_cast<int>(ti.FKeyWordIds.size()); ++i) {
    const int32_t c = cs.IndexOf(ti.FKeyWordIds[static_cast<size_t>(i)]);
    if (c < 0) continue;
    List.Add(esc("  " + ti.FKeyWords[i] + " ## " + lines.Concept(c).Name));
  }
  if (Html) List.Add("</BODY></HTML>");
  return true;
}

}  // namespace thematic
