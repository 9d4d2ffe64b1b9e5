/*
 * Builds a page that shows two documents with their shared and differing features highlighted.
 * Show settles the two ids, then gathers marked entries, either from the caller's lines or by
 * reading the features of both documents, along with names of the chosen context types. A '-'
 * belongs to the main document, '+' to the second and '=' to both. SpanLists picks the entries for
 * one side as parallel lists, and SetDocFeatSpan turns them into highlighted spans over the
 * document text. The entries are kept in a map ordered by feature key, and the lookup in
 * SetDocFeatSpan depends on that order.
 */
#include "analytics/doc_compare.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "index/doc_data_fields.h"
#include "index/feat_id.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"
#include "views/doc_text.h"
#include "views/hl_pos.h"

namespace analytics {
namespace {

using core::Cp;

// NormalizeDocText uses these lengths as bare numbers, so a changed tag needs changed offsets
// there too.
constexpr char kNoMorphOpen[] = "<NOMORPH>";    // 9 bytes
constexpr char kNoMorphClose[] = "</NOMORPH>";  // 10 bytes

bool IsN(char c) { return c == 'N' || c == 'n'; }

// The pattern must already be in upper case, as just the text is converted. A pattern running past
// the end of the text is no match.
bool UpperIs(std::string_view text, size_t at, std::string_view what) {
  if (at + what.size() > text.size()) return false;
  return core::AnsiUpperCaseN(text.substr(at, what.size())) == what;
}

std::string Escape(const std::string& s) { return idx::ReplaceXMLStr(s); }

// Overwrites instead of erasing, so every later offset stays valid. Both ends are included and the
// end is cut to the text: 1 to 3 in "abcdef" gives "a   ef".
void BlankRange(std::string& text, size_t from, size_t to_incl) {
  for (size_t k = from; k <= to_incl && k < text.size(); ++k) text[k] = ' ';
}

// One compared concept or lemma.
struct TEntry {
  std::string Mark, Caption, Class;
};

// A context feature type: where it first stands in "context_ft" and its
// names (compared without regard to case) with a mark each.
struct TContextType {
  int32_t Type = 0;
  int32_t Position = 0;
  std::map<std::string, std::pair<std::string, char>> Names;  // upper-cased name
};

// Expects a mark that passed MarkOk; anything but an exact "+" or "=" counts as minus.
std::string ClassWord(const std::string& mark) {
  if (mark == "+") return "plus";
  if (mark == "=") return "eq";
  return "minus";
}

// The fields of a caller's line: mark, number, name, W1 (each taken only
// when a tab follows it) and W2, the rest after the fourth tab.
struct TLineFields {
  std::string F[4];
  std::string W2;
};

// "+\t12\tname\t5\t7" gives the fields "+", "12", "name", "5" and W2 "7". A shorter line loses its
// last piece, because no tab follows it: "+\t12" yields the mark alone and the number stays empty.
TLineFields SplitLine(const std::string& line) {
  TLineFields out;
  std::string rest = core::Trim(line);
  int taken = 0;
  for (; taken < 4; ++taken) {
    const size_t t = rest.find('\t');
    if (t == std::string::npos) break;
    out.F[taken] = core::Trim(rest.substr(0, t));
    rest = rest.substr(t + 1);
  }
  // Anything after the fourth tab goes here whole, further tabs included.
  if (taken == 4) out.W2 = rest;
  return out;
}

bool MarkOk(const std::string& mark) {
  return !mark.empty() && (mark[0] == '+' || mark[0] == '-' || mark[0] == '=');
}

// An unreadable file gives an empty set, which FullComparison takes as no filter, so all concepts
// are compared. A line that is no 32-bit number adds -1 instead, which leaves the set non-empty
// and the filter on.
std::set<int32_t> LoadFacetList(const std::string& fn) {
  std::set<int32_t> out;
  std::string bytes;
  if (!core::ReadWholeFile(fn, bytes)) return out;
  core::TStringList lines;
  lines.SetText(bytes);
  for (int i = 0; i < lines.Count(); ++i) {
    int64_t v = -1;
    if (!core::TryStrToInt64(lines[i], &v) || v < INT32_MIN || v > INT32_MAX) v = -1;
    out.insert(static_cast<int32_t>(v));
  }
  return out;
}

void CheckDoc(collection::TManyNearSearcher& ns, int64_t doc_id) {
  int32_t srch = -1;
  if (!ns.FindDocIndexById(doc_id, srch))
    throw core::Exception("document " + std::to_string(doc_id) + " not found");
}

// Meant for one call of Show: entries_ and ctx_ are filled and never cleared, so a second call
// would mix two comparisons. The collection and the parameters are held by reference and must
// outlive the object.
class TDocCompare {
 public:
  TDocCompare(collection::TManyNearSearcher& ns, int32_t zone, const core::TStringList& p)
      : ns_(ns), zone_(zone), p_(p) {}
  std::string Show(int64_t main_id, int64_t doc_id);

 private:
  std::string P(const char* name) const { return p_.Values(name); }
  int64_t Remap(int32_t ft, int64_t id);
  void ReadContextTypes();
  void CollectContextNames(int64_t main_id, int64_t doc_id);
  void ReadConcepts();
  void ReadLems();
  void FullComparison(int64_t main_id, int64_t doc_id);
  TDocSpanLists SpanLists(char side, const char* ctx_word) const;
  std::string Link(bool main, int64_t id) const;

  collection::TManyNearSearcher& ns_;
  int32_t zone_;
  const core::TStringList& p_;
  // Keyed by Feat2Int64 of type and id, so concepts and lemmas share the map without being told
  // apart elsewhere. Iteration in key order gives SpanLists the ascending ids that SetDocFeatSpan
  // searches.
  std::map<int64_t, TEntry> entries_;
  std::vector<TContextType> ctx_;
  std::set<int32_t> facet_;
  bool facet_on_ = false, full_conc_ = false, full_lem_ = false;
};

// Treats the id as the name of a feature of type ft and returns the first document holding it. If
// a feature named "500" is first held by document 812, then 500 becomes 812. With no such feature,
// reader or document, the id comes back unchanged.
int64_t TDocCompare::Remap(int32_t ft, int64_t id) {
  const int32_t feat = ns_.GetFeatId(ft, std::to_string(id));
  if (feat < 0) return id;
  std::unique_ptr<search::TNearSearchRes> r = ns_.GetFeatReaderUnion(ft, feat, zone_, false);
  if (!r) return id;
  r->First();
  return r->Eof() ? id : r->GetCurrDoc()->DocId;
}

void TDocCompare::ReadContextTypes() {
  core::TStringList items;
  idx::DelimTextToSL(P("context_ft"), items, ',', false, '"');
  for (int i = 0; i < items.Count(); ++i) {
    const int32_t ft = ns_.GetFeatTypeId(items[i]);
    // Unknown and repeated types are dropped, but Position keeps the index in the parameter. With
    // the second of three names unknown, the classes are cntx-0 and cntx-2, so each colour stays
    // with its place in the caller's list.
    if (ft < 0) continue;
    if (std::any_of(ctx_.begin(), ctx_.end(), [ft](const TContextType& c) { return c.Type == ft; }))
      continue;
    TContextType c;
    c.Type = ft;
    c.Position = i;
    ctx_.push_back(std::move(c));
  }
}

// The main document must be read first: its names enter as '-', and the second pass turns those it
// meets again into '=' and adds the others as '+'. Later sightings change nothing more, and the
// spelling seen first is kept.
void TDocCompare::CollectContextNames(int64_t main_id, int64_t doc_id) {
  for (int side = 0; side < 2; ++side) {
    std::unique_ptr<search::TDocSearchRes> r =
        ns_.GetDocSearchRes(side == 0 ? main_id : doc_id, zone_, true);
    if (!r) continue;
    for (; !r->Eof(); r->Next()) {
      const search::TFeatData fd = r->CurrFeat();
      for (TContextType& c : ctx_) {
        if (c.Type != fd.FeatType) continue;
        const std::string name = ns_.GetFeatName(fd.FeatType, fd.FeatId);
        const std::string key = core::AnsiUpperCaseN(name);
        auto it = c.Names.find(key);
        if (side == 0) {
          if (it == c.Names.end()) c.Names.emplace(key, std::make_pair(name, '-'));
        } else if (it == c.Names.end()) {
          c.Names.emplace(key, std::make_pair(name, '+'));
        } else if (it->second.second == '-') {
          it->second.second = '=';
        }
      }
    }
  }
}

void TDocCompare::ReadConcepts() {
  core::TStringList lines;
  lines.SetText(P("concepts"));
  if (lines.Count() > 0 && core::AnsiLowerCaseN(lines[0]) == "use_facet_list") {
    facet_ = LoadFacetList(core::JoinPath(ns_.FBrommelDir, kCompareFacetList));
    facet_on_ = true;
    // Rewriting the line lets the next test switch on the full comparison as well; the facet list
    // just narrows it.
    lines.Put(0, "use_full_list");
  }
  if (lines.Count() > 0 && core::AnsiLowerCaseN(lines[0]) == "use_full_list") {
    full_conc_ = true;
    // The full comparison replaces the caller's lines, so any lines after the keyword are not
    // read.
    return;
  }
  for (int i = 0; i < lines.Count(); ++i) {
    const TLineFields f = SplitLine(lines[i]);
    const std::string& mark = f.F[0];
    std::string number = f.F[1];
    if (!MarkOk(mark) || number.empty()) continue;
    // The number is used when it is a 32-bit value other than -1; otherwise the concept is looked
    // up by name. A line with "abc" and "bank" therefore takes the id of "bank", or is dropped
    // when that name is unknown.
    int64_t v = 0;
    if (!core::TryStrToInt64(number, &v) || v < INT32_MIN || v > INT32_MAX || v == -1)
      number = std::to_string(ns_.GetFeatId(collection::kTermFeatType, f.F[2]));
    // Parses again because number may now hold the looked-up id, while v still has the rejected
    // value.
    if (number == "-1" || !core::TryStrToInt64(number, &v)) continue;
    const int64_t key = idx::Feat2Int64(collection::kTermFeatType, static_cast<int32_t>(v));
    // The first line for a feature wins; later ones are ignored.
    if (entries_.count(key) != 0) continue;
    entries_[key] = {
        mark, "Znak: " + mark + "; Concept: \"" + f.F[2] + "\"; W1: " + f.F[3] + "; W2: " + f.W2,
        "term " + std::to_string(key) + " clust-feat-" + ClassWord(mark)};
  }
}

void TDocCompare::ReadLems() {
  core::TStringList lines;
  lines.SetText(P("lems"));
  // Unlike the concepts keyword, this one is compared with regard to case.
  if (lines.Count() > 0 && lines[0] == "use_full_list") {
    full_lem_ = true;
    return;
  }
  for (int i = 0; i < lines.Count(); ++i) {
    const TLineFields f = SplitLine(lines[i]);
    const std::string& mark = f.F[0];
    if (!MarkOk(mark) || f.F[2].empty()) continue;
    // Lemmas are found by name alone; the number field of the line is not used.
    const int32_t id = ns_.GetFeatId(collection::kLemFeatType, f.F[2]);
    if (id == -1) continue;
    const int64_t key = idx::Feat2Int64(collection::kLemFeatType, id);
    if (entries_.count(key) != 0) continue;
    entries_[key] = {mark,
                     "Znak: " + mark + "; Lem: \"" + f.F[2] + "\"; W1: " + f.F[3] + "; W2: " + f.W2,
                     "lem " + std::to_string(key) + " clust-feat-" + ClassWord(mark)};
  }
}

// Marks every wanted feature of both documents, the main one first because the second pass tells
// '=' from '+' by what the first left in entries_. Runs after ReadConcepts and ReadLems, which set
// the flags it reads. Entries those two made from caller's lines are of a kind not compared in
// full, so they stay as given.
void TDocCompare::FullComparison(int64_t main_id, int64_t doc_id) {
  for (int side = 0; side < 2; ++side) {
    std::unique_ptr<search::TDocSearchRes> r =
        ns_.GetDocSearchRes(side == 0 ? main_id : doc_id, zone_, true);
    if (!r) continue;
    for (; !r->Eof(); r->Next()) {
      const search::TFeatData fd = r->CurrFeat();
      const bool lem = fd.FeatType == collection::kLemFeatType;
      const bool taken =
          (full_lem_ && lem) || (full_conc_ && fd.FeatType == collection::kTermFeatType &&
                                 (facet_.empty() || facet_.count(fd.FeatId) != 0));
      if (!taken) {
        // Leaving early is right as long as features come in ascending order of type and the lemma
        // type does not lie above the concept type.
        if (fd.FeatType > collection::kTermFeatType) break;
        continue;
      }
      const int64_t key = idx::Feat2Int64(static_cast<uint16_t>(fd.FeatType), fd.FeatId);
      const std::string kind = lem ? "Lem" : "Concept";
      const std::string cls = (lem ? "lem " : "term ") + std::to_string(key) + " clust-feat-";
      const std::string rank = std::to_string(fd.RankTFIDF);
      auto it = entries_.find(key);
      if (side == 0) {
        if (it != entries_.end()) continue;
        entries_[key] = {"-",
                         "Znak: -; " + kind + ": \"" + ns_.GetFeatName(fd.FeatType, fd.FeatId) +
                             "\"; W1: " + rank,
                         cls + "minus"};
      } else if (it != entries_.end()) {
        TEntry& e = it->second;
        e.Mark = "=";
        // The prefix "Znak: -; " is 9 characters long and is replaced here. A caption ending in
        // "W1: 12" keeps that part and gains "; W2: 7" when the second document's rank is 7.
        e.Caption = "Znak: =; " + (e.Caption.size() > 9 ? e.Caption.substr(9) : std::string()) +
                    "; W2: " + rank;
        e.Class = cls + "eq";
      } else {
        entries_[key] = {"+",
                         "Znak: +; " + kind + ": \"" + ns_.GetFeatName(fd.FeatType, fd.FeatId) +
                             "\"; W1: 0; W2: " + rank,
                         cls + "plus"};
      }
    }
  }
}

// side '-' the main document, '+' the compared one; ctx_word the class word
// of a context name seen in this document only.
TDocSpanLists TDocCompare::SpanLists(char side, const char* ctx_word) const {
  TDocSpanLists l;
  for (const auto& [key, e] : entries_) {
    const char m = e.Mark.empty() ? ' ' : e.Mark[0];
    // Entries marked '=' pass for both sides, so a shared feature is highlighted in each text.
    // Index i of the three lists must describe one entry, hence the pushes go together.
    if (m != side && m != '=') continue;
    l.FeatIds.push_back(key);
    l.FeatClass.push_back(e.Class);
    l.FeatInfo.push_back(e.Caption);
  }
  for (const TContextType& c : ctx_)
    for (const auto& [upper, nm] : c.Names) {
      const char m = nm.second;
      if (m != side && m != '=') continue;
      l.Context.push_back(nm.first);
      l.ContextClass.push_back("cntx-" + std::to_string(c.Position) + " clust-feat-" +
                               (m == '=' ? "eq" : ctx_word));
      l.ContextInfo.push_back(std::string("Znak: ") + m + "; " + nm.first);
    }
  return l;
}

// Returns a fragment that starts inside an attribute: the caller has already written the anchor up
// to the opening quote of doc_id. Title and info are escaped here, and an empty title falls back
// to a label with the id.
std::string TDocCompare::Link(bool main, int64_t id) const {
  const std::string sid = std::to_string(id);
  const std::string title = P(main ? "main_doc_title" : "doc_title");
  const std::string info = P(main ? "main_doc_info" : "doc_info");
  std::string s = sid + "\" href=\"" + ns_.FBaseUrl + "doc_text?doc_id=" + sid +
                  (ns_.FShowIndexInDocument ? "&show_all_feats=1" : "") + "\">" +
                  (title.empty() ? (main ? "MAIN DOC: " : "SECOND DOC: ") + sid : Escape(title)) +
                  "</a>";
  if (!info.empty())
    s += std::string("<br/><span class=\"compare-doc-info ") +
         (main ? "main-doc-info" : "second-doc-info") + "\">" + Escape(info) + "</span>";
  return s;
}

std::string TDocCompare::Show(int64_t main_id, int64_t doc_id) {
  const std::string remap = P("remap_doc_id");
  // Comes before the checks, since the ids given may be values of this feature type and not
  // document ids. An unknown type leaves both as they are.
  if (!remap.empty()) {
    const int32_t ft = ns_.GetFeatTypeId(remap);
    if (ft >= 0) {
      main_id = Remap(ft, main_id);
      doc_id = Remap(ft, doc_id);
    }
  }
  CheckDoc(ns_, main_id);
  CheckDoc(ns_, doc_id);
  ReadContextTypes();
  // Walking both documents' features is needed just when at least one context type was recognised.
  if (!ctx_.empty()) CollectContextNames(main_id, doc_id);
  ReadConcepts();
  ReadLems();
  if (full_conc_ || full_lem_) FullComparison(main_id, doc_id);

  const bool norm = P("norm_text") == "1";
  const bool only_data = P("only_data") == "1";
  const bool horizontal = P("horizontal") == "1";
  const std::string context_ft = Escape(P("context_ft"));
  std::vector<std::string> out;
  // With only_data the outer page and table are left out, and the result is the comparison table
  // alone. The closing tags near the end depend on the same flag.
  if (!only_data) {
    out.push_back("<!DOCTYPE html>\r\n<html>");
    std::string head;
    for (int i = 0; i < ns_.HeadInfoSL.Count(); ++i) head += ns_.HeadInfoSL[i] + "\n";
    out.push_back(
        "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n" + head +
        Cp("<title>Сравнение документов</title></head>"));
    out.push_back(
        "<body><table class=\"compare-main-tbl\"><tr><td class=\"compare-main-tbl-head\">");
    if (!P("title").empty())
      out.push_back("<div class=\"compare-title\">" + Escape(P("title")) + "</div>");
    if (P("show_params") == "1") {
      out.push_back("<div class=\"compare-params\">");
      // The switches appear for a full concept comparison; with the caller's own concept lines
      // there is no list to switch.
      if (facet_on_ || full_conc_) {
        out.push_back(std::string("<input name=\"horizontal\" class=\"compare-horizontal\" "
                                  "id=\"vertical\" type=\"radio\" value=\"1\"") +
                      (horizontal ? "" : " checked") + ">&hArr;");
        out.push_back(std::string(" <input name=\"horizontal\" class=\"compare-horizontal\" "
                                  "id=\"horizontal\" type=\"radio\" value=\"0\"") +
                      (horizontal ? " checked" : "") + ">&vArr;");
        out.push_back(
            std::string("&nbsp;&nbsp;&nbsp;<input name=\"concepts\" class=\"compare-concepts\" "
                        "type=\"radio\"") +
            (facet_on_ ? "" : " checked=\"checked\"") +
            Cp(" value=\"use_full_list\"/>Все термины"));
        out.push_back(std::string(" <input name=\"concepts\" class=\"compare-concepts\" "
                                  "type=\"radio\"") +
                      (facet_on_ ? " checked=\"checked\"" : "") +
                      " value=\"use_facet_list\"/>FACET");
      }
      if (!ctx_.empty())
        out.push_back(
            "<input name=\"context_ft\" class=\"compare-context\" type=\"checkbox\" "
            "checked=\"checked\" value=\"" +
            context_ft + Cp("\">Контекстая подсветка (") + context_ft + ")");
      out.push_back("</div>");
    }
    out.push_back("</td></tr><tr><td class=\"compare-main-tbl-body\">");
  }
  out.push_back("<table class=\"compare-clust-doc-tbl\">");

  const std::string main_text = SetDocFeatSpan(ns_, main_id, zone_, SpanLists('-', "minus"), norm);
  const std::string main_link =
      "<a class=\"compare-doc-title main-doc-title\" doc_id=\"" + Link(true, main_id);
  const std::string doc_link =
      "<a class=\"compare-doc-title second-doc-title\" doc_id=\"" + Link(false, doc_id);
  if (!horizontal) {
    out.push_back(
        "<tr><td width=\"50%\" height=\"10px\" valign=\"top\" class=\"compare-doc-head\">" +
        main_link + "</td><td width=\"50%\" valign=\"top\" class=\"compare-doc-head\">" + doc_link +
        "</td></tr>");
    // The table row is left open here; the second document's cell completes and closes it.
    out.push_back(
        "<tr><td valign=\"top\" class=\"compare-doc-body\"><div class=\"compare-clust-doc-1\"><div "
        "class=\"compare-clust-doc-1-in\">" +
        main_text + "</div></div></td>");
  } else {
    // This cell holds both documents one above the other, each in its own table, and is closed
    // after the second.
    out.push_back("<tr><td valign=\"top\" class=\"compare-doc-horiz\">");
    out.push_back(
        "<div class=\"compare-clust-doc-1-horiz\"><table "
        "class=\"compare-clust-doc-2-horiz-tbl\"><tr>"
        "<td class=\"compare-doc-head-horiz\">" +
        main_link + "</td></tr><tr><td class=\"compare-doc-body-horiz\">" +
        "<div class=\"compare-clust-doc-1\"><div class=\"compare-clust-doc-1-in\">" + main_text +
        "</div></div></td></tr></table></div>");
  }
  const std::string doc_text = SetDocFeatSpan(ns_, doc_id, zone_, SpanLists('+', "plus"), norm);
  if (!horizontal) {
    out.push_back(
        "<td valign=\"top\" class=\"compare-doc-body\"><div class=\"compare-clust-doc-2\"><div "
        "class=\"compare-clust-doc-2-in\">" +
        doc_text + "</div></div></td></tr></table>");
  } else {
    out.push_back(
        "<div class=\"compare-clust-doc-2-horiz\"><table "
        "class=\"compare-clust-doc-2-horiz-tbl\"><tr>"
        "<td class=\"compare-doc-head-horiz\">" +
        doc_link + "</td></tr><tr><td class=\"compare-doc-body-horiz\">" +
        "<div class=\"compare-clust-doc-2\"><div class=\"compare-clust-doc-2-in\">" + doc_text +
        "</div></div></td></tr></table></div>");
    out.push_back("</td></tr></table>");
  }
  if (!only_data) {
    out.push_back("</td></tr></table>");
    out.push_back("</body>");
    out.push_back("</html>");
  }
  std::string page;
  for (const std::string& l : out) page += l + "\n";
  return page;
}

}  // namespace

// Blanks the NOMORPH blocks, has the tags cleared and marks empty lines as paragraphs. In
// "a<NOMORPH>b</NOMORPH>c" bytes 1 to 20 turn into spaces, leaving 'a' and 'c' where they were.
std::string NormalizeDocText(std::string_view src) {
  std::string text(src);
  const size_t n = text.size();
  if (n >= 9) {
    // Stopping here keeps text[i + 1] and the reads at j + 2 within the text, and a text shorter
    // than 9 bytes skips the scan, so the subtraction cannot wrap.
    const size_t limit = n - 9;  // the ninth character from the end
    for (size_t i = 0; i <= limit; ++i) {
      if (text[i] != '<' || !IsN(text[i + 1]) || !UpperIs(text, i, kNoMorphOpen)) continue;
      if (i + 9 > limit) continue;  // too near the end to hold a block
      // Counts blocks nested inside this one, so that an inner closing tag does not end the outer
      // block.
      int depth = 0;
      bool closed = false;
      for (size_t j = i + 9; j <= limit; ++j) {
        if (text[j] != '<') continue;
        if (IsN(text[j + 1]) && UpperIs(text, j, kNoMorphOpen)) {
          ++depth;
        } else if (text[j + 1] == '/' && IsN(text[j + 2]) && UpperIs(text, j, kNoMorphClose)) {
          if (depth == 0) {
            // The closing tag takes bytes j to j + 9. Moving i to its last byte makes the loop go
            // on just after the block.
            BlankRange(text, i, j + 9);
            i = j + 9;
            closed = true;
            break;
          }
          --depth;
        }
      }
      // A block without an end swallows the rest of the text, so there is nothing left to scan.
      if (!closed) {
        BlankRange(text, i, n - 1);
        break;
      }
    }
  }
  text = views::ClearTag2(text, false);
  // The tag and its space are 4 bytes like the two line ends they replace, so offsets hold. Three
  // line ends in a row become one tag and one line end. Done after ClearTag2, which therefore
  // never sees these tags.
  for (size_t p = text.find("\r\n\r\n"); p != std::string::npos; p = text.find("\r\n\r\n", p + 4))
    text.replace(p, 4, "<p> ");
  return text;
}

// Loads the text, collects spans from two sources and highlights them in one pass. Each group of
// three lists is read to the length of its shortest, and FeatIds must be ascending in that range,
// or the binary search misses features. Raises when the document is not found.
std::string SetDocFeatSpan(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                           const TDocSpanLists& lists, bool get_norm_text) {
  CheckDoc(ns, doc_id);
  std::string text =
      views::GetDocText(ns, doc_id, zone_ind, -1, -1, -1, "", nullptr, false, true, false, "");
  if (get_norm_text) text = NormalizeDocText(text);
  views::THLPos hl;
  // Set when the document has shifts; without them the highlighter works on the positions as
  // given.
  if (std::unique_ptr<idx::TDocShifts> ds = ns.GetDocShift(doc_id, zone_ind, -1)) hl.SetShifts(*ds);
  hl.SetAnyClassName("");
  hl.SetReplaceHtmlSym(false);
  const size_t ctx_count =
      std::min({lists.Context.size(), lists.ContextClass.size(), lists.ContextInfo.size()});
  if (ctx_count > 0) {
    // Hits found in this copy are marked in text itself, so upper-casing and tag clearing must not
    // move any character.
    const std::string search = views::ClearTag2(core::AnsiUpperCaseN(text), false);
    for (size_t i = 0; i < ctx_count; ++i) {
      const std::string& name = lists.Context[i];
      if (name.empty()) continue;  // it would match everywhere
      // Positions are handed over from 1 with the end included: a 4-letter name found at offset 10
      // is marked 11 to 14. The search resumes behind the hit, so hits of one name never overlap.
      for (size_t p = search.find(name); p != std::string::npos;
           p = search.find(name, p + name.size()))
        hl.Append(static_cast<int32_t>(p + 1), static_cast<int32_t>(p + name.size()),
                  lists.ContextInfo[i], lists.ContextClass[i], false, false, "0");
    }
  }
  const size_t feat_count =
      std::min({lists.FeatIds.size(), lists.FeatClass.size(), lists.FeatInfo.size()});
  if (feat_count > 0) {
    const auto ids_end = lists.FeatIds.begin() + static_cast<std::ptrdiff_t>(feat_count);
    if (std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(doc_id, zone_ind, true)) {
      for (; !r->Eof(); r->Next()) {
        const search::TFeatData fd = r->CurrFeat();
        // The key must be built as TDocCompare builds it, or no feature of the document would
        // match the list.
        const int64_t key = idx::Feat2Int64(static_cast<uint16_t>(fd.FeatType), fd.FeatId);
        const auto it = std::lower_bound(lists.FeatIds.begin(), ids_end, key);
        if (it == ids_end || *it != key) continue;
        const size_t k = static_cast<size_t>(it - lists.FeatIds.begin());
        const std::string id = std::to_string(key);
        while (!r->EofPos()) {
          // The end is included: position 7 with length 3 covers 7 to 9, and length 0 covers 7
          // alone.
          const int32_t p = r->CurrPos();
          // An index that stores no lengths reads 0: the word itself.
          hl.Append(p, p + std::max(r->CurrFeatLen(), 1) - 1, lists.FeatInfo[k], lists.FeatClass[k],
                    true, false, id);
          if (!r->NextPos()) break;
        }
      }
    }
  }
  // With no lists to apply the text is returned as loaded or normalized, without passing through
  // the highlighter. Lists that match nothing still go through it.
  if (ctx_count == 0 && feat_count == 0) return text;
  return hl.Highlight(text, 1, views::THLPos::kWholeText, true);
}

std::string ExecDocCompareShow(collection::TManyNearSearcher& ns, int64_t doc_id_main,
                               int64_t doc_id, int32_t zone, const core::TStringList& param_sl) {
  // A new object for each call, because Show adds to its state.
  TDocCompare c(ns, zone, param_sl);
  return c.Show(doc_id_main, doc_id);
}

}  // namespace analytics
