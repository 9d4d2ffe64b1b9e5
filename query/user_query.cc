// The user query language: slash keywords found by a scan of the raw text,
// words through the morphology callback into lemma and word-form terms,
// concept groups from the thematic analysis, all joined by one SOFT_OR.
#include <algorithm>
#include <climits>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/feat_id.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "query/internal/cp_texts.h"
#include "query/query_parser.h"

namespace query {

namespace {

// Merges keyword spans, morphology items and concept entries, all ordered by byte offset, into one
// operator string and a readable rendering of the query. CreateReq first records the keyword spans
// with the help of ReadValue, then walks the morphology items and emits each span once the walk
// has passed its end. Items inside a span are skipped, and the others go through WordTerm,
// possibly inside a group opened from what ReadCif collected. Pieces are appended with a trailing
// ", " that is cut off when a group or the result is closed. External rubrics re-enter the parser
// through CreateReqNL, with FActiveRubrics and FDepth stopping endless expansion.
bool IsBlankChar(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The size test must come first: for an s shorter than t the unsigned subtraction would wrap
// around.
bool EndsWith(const std::string& s, std::string_view t) {
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Terms enclose their value in quotes, so a quote inside must be doubled: a"b becomes a""b. This
// is meant for guillemet values; quoted ones already carry doubled quotes.
std::string DoubleQuotes(const std::string& v) {
  std::string out;
  for (char c : v) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

// A keyword's text in the query: [Beg, End] (0-based, inclusive) and the
// term that replaces it (none for an unusable document id).
struct TKwSpan {
  size_t Beg = 0;
  size_t End = 0;
  // A span without a term is still recorded, so the words inside it are not parsed as plain words.
  bool HasTerm = false;
  std::string Term;
};

// Callers list the forms in the order to try. kBare accepts anything after '=', so it has to come
// last; tried first, it would read ="a b" as the value "a with its opening quote.
enum class TForm { kQuote, kGuillemet, kBracket, kBare };

// The value of a keyword whose name ends before k: the form's opening
// characters at k, the value and the position of its last character.
// kMissing when the opening matches but the closing character is missing.
enum class TValue { kNoForm, kMissing, kFound };

// Requires k <= s.size(), which holds when the name has just matched before k. The outputs value
// and end are set only together with kFound.
TValue ReadValue(std::string_view s, size_t k, TForm form, std::string& value, size_t& end) {
  switch (form) {
    case TForm::kQuote: {
      if (s.compare(k, 2, "=\"") != 0) return TValue::kNoForm;
      for (size_t i = k + 2; i < s.size(); ++i) {
        if (s[i] != '"') continue;
        // A doubled quote belongs to the value and both characters are kept, so the value can be
        // copied into a quoted term unchanged.
        if (i + 1 < s.size() && s[i + 1] == '"') {
          ++i;
          continue;
        }
        value = std::string(s.substr(k + 2, i - k - 2));
        end = i;
        return TValue::kFound;
      }
      return TValue::kMissing;
    }
    case TForm::kGuillemet: {
      if (s.compare(k, 2, "=\xAB") != 0) return TValue::kNoForm;
      const size_t e = s.find('\xBB', k + 2);
      if (e == std::string_view::npos) return TValue::kMissing;
      value = std::string(s.substr(k + 2, e - k - 2));
      end = e;
      return TValue::kFound;
    }
    case TForm::kBracket: {
      if (s.compare(k, 2, "=[") != 0) return TValue::kNoForm;
      // The loop starts on the opening bracket itself, so depth is 1 before any other character is
      // read. For =[q [r] s] it runs 1, 2, 1, 0 and ends at the outer bracket.
      int depth = 0;
      for (size_t i = k + 1; i < s.size(); ++i) {
        if (s[i] == '[') ++depth;
        if (s[i] == ']' && --depth == 0) {
          value = std::string(s.substr(k + 2, i - k - 2));
          end = i;
          return TValue::kFound;
        }
      }
      return TValue::kMissing;
    }
    case TForm::kBare: {
      if (k >= s.size() || s[k] != '=') return TValue::kNoForm;
      // The stop at ')' lets a bare keyword stand inside parentheses. An empty value is allowed:
      // end is then the position of the '=' itself.
      size_t e = k + 1;
      while (e < s.size() && s[e] != ' ' && s[e] != ')') ++e;
      value = std::string(s.substr(k + 1, e - k - 1));
      end = e - 1;
      return TValue::kFound;
    }
  }
  return TValue::kNoForm;
}

// Accepts 1 to 18 digits without a sign. The limit keeps the number within 64 bits, although the
// caller copies the digits as text.
bool IsWholeNumber(const std::string& v) {
  if (v.empty() || v.size() > 18) return false;
  return std::all_of(v.begin(), v.end(), [](char c) { return IsDigit(c); });
}

// The concepts and text entries of the thematic analysis (CIF XML lines).
struct TConcept {
  int32_t Id = -1;
  std::string Name;
};
struct TTextEntry {
  // Both ends are inclusive and are compared with the Pos of morphology items, so they must count
  // the same bytes.
  int64_t Beg = -1;
  int64_t End = -1;
  std::vector<std::pair<std::string, int32_t>> Concepts;  // (prefix, id)
};

int64_t IntAttr(const std::string& line, std::string_view name, int64_t def) {
  const std::string v = idx::GetXMLParam(line, name);
  // At most 18 characters, sign included, always fit in 64 bits, so the stoll below cannot throw
  // for range. Absent or malformed values give def.
  if (v.empty() || v.size() > 18) return def;
  size_t i = v[0] == '-' ? 1 : 0;
  if (i == v.size()) return def;
  for (size_t j = i; j < v.size(); ++j)
    if (!IsDigit(v[j])) return def;
  return std::stoll(v);
}

// Lines are recognised by their exact indentation and tag start, so a change in the layout of the
// input makes its entries invisible here. Both output vectors are appended to and are expected to
// start empty.
void ReadCif(const core::TStringList& cif, std::vector<TConcept>& concepts,
             std::vector<TTextEntry>& entries) {
  int i = 0;
  const int n = cif.Count();
  while (i < n && cif[i] != "  <Terms>") ++i;
  // The initial ++i steps over the section's opening line. If there was none, i is already n and
  // the loop does not run.
  for (++i; i < n && cif[i] != "  </Terms>"; ++i) {
    const std::string& l = cif[i];
    if (l.rfind("    <Concept ", 0) != 0) continue;
    const int64_t id = IntAttr(l, "Id", -1);
    // The range is checked before the narrowing cast, so that a large id cannot turn into another
    // concept's number.
    if (id < 0 || id > INT32_MAX) continue;
    concepts.push_back({static_cast<int32_t>(id), idx::GetXMLParam(l, "Name")});
  }
  // The order by Id is needed by the binary search below and by the name lookup in CreateReq.
  std::sort(concepts.begin(), concepts.end(),
            [](const TConcept& a, const TConcept& b) { return a.Id < b.Id; });
  // The library writes its lemma entries before its terms: each section is
  // looked for from the first line, or no entry would ever be read.
  i = 0;
  while (i < n && cif[i] != "  <LemEntries>") ++i;
  bool kept = false;
  for (++i; i < n && cif[i] != "  </LemEntries>"; ++i) {
    const std::string& l = cif[i];
    if (l.rfind("    <LemEntry ", 0) == 0) {
      const int64_t b = IntAttr(l, "BegPos", -1), e = IntAttr(l, "EndPos", -1);
      // Entries must ascend without overlap, because CreateReq walks them with one forward cursor.
      // After an entry 0 to 3, one starting at 2 is dropped and one starting at 4 is kept.
      kept = b >= 0 && e >= 0 && (entries.empty() || b > entries.back().End);
      if (kept) entries.push_back({b, e, {}});
    } else if (kept && l.rfind("        <Concept ", 0) == 0) {
      const int64_t id = IntAttr(l, "Id", -1);
      // The lookup uses the narrowed id, so its answer counts only together with the range test
      // that follows.
      const bool known = std::binary_search(
          concepts.begin(), concepts.end(), TConcept{static_cast<int32_t>(id), ""},
          [](const TConcept& a, const TConcept& b) { return a.Id < b.Id; });
      if (id >= 0 && id <= INT32_MAX && known)
        entries.back().Concepts.emplace_back(core::Trim(idx::GetXMLParam(l, "Prefix")),
                                             static_cast<int32_t>(id));
    }
  }
}

}  // namespace

// Str is in the single-byte internal encoding. TransReq is rebuilt from nothing, but ReqWordLen is
// only raised, so the caller must set it to zero before a new query. The returned text is never
// empty.
std::string TQueryParser::CreateReq(const std::string& Str, const TReqArgs& args,
                                    int32_t& ReqWordLen, std::string& TransReq) {
  using collection::TManyNearSearcher;
  TransReq.clear();
  // Nested rubric parses run with Warnings set to null; the list of the outermost call is kept
  // here so that a rubric loop can still be reported.
  if (FDepth == 0) FTopWarnings = args.Warnings;
  std::string result;
  // Names are matched in this copy and values are cut from Str, which works because both use the
  // same offsets. Values thus keep their case.
  const std::string upper = core::AnsiUpperCaseN(Str);
  const std::string zone = std::to_string(args.CurrZone);
  std::vector<TKwSpan> spans;

  // Step 1: the keyword scan.
  for (size_t i = 0; i + 1 < Str.size(); ++i) {
    if (Str[i] != '/') continue;
    TKwSpan span;
    span.Beg = i;
    bool found = false;
    // Near the end of the text compare uses the shorter remainder, so a cut-off name simply does
    // not match.
    auto name_at = [&](std::string_view name) {
      return upper.compare(i + 1, name.size(), name) == 0;
    };
    // Tries the forms of one name in order; a missing closing character
    // stops the name.
    auto try_name = [&](std::string_view name, std::initializer_list<TForm> forms, auto&& make) {
      // The first name that succeeds wins, so the order of the sections below is their priority. A
      // name that is a mere prefix of the typed word fails in ReadValue, since '=' must follow
      // directly.
      if (found || !name_at(name)) return;
      for (TForm f : forms) {
        std::string value;
        size_t end = 0;
        const TValue r = ReadValue(Str, i + 1 + name.size(), f, value, end);
        if (r == TValue::kMissing) return;
        if (r == TValue::kNoForm) continue;
        span.End = end;
        // Set before make runs: a keyword whose handler yields no term is still consumed.
        found = true;
        make(f, value);
        return;
      }
    };
    auto set_term = [&](std::string term) {
      span.HasTerm = true;
      span.Term = std::move(term);
    };
    // 1.1 built-in keywords.
    for (std::string_view name : {std::string_view(internal::kKwDocumentRu),
                                  std::string_view("DOCUMENT"), std::string_view("DOCID")}) {
      try_name(name, {TForm::kQuote}, [&](TForm, const std::string& v) {
        // Only the word for all documents is compared without regard to case. Any other value that
        // is not a whole number leaves the span without a term.
        const std::string u = core::AnsiUpperCaseN(v);
        if (v == "*" || u == internal::kDocAllRu || u == "ALL") {
          set_term(kAllDocs);
        } else if (IsWholeNumber(v)) {
          set_term("DOC_ID(" + v + ")");
        }
      });
    }
    for (std::string_view name :
         {std::string_view("QUERY_N"), std::string_view(internal::kKwQueryNRu),
          std::string_view(internal::kKwQueryNumRu)})
      try_name(name, {TForm::kQuote, TForm::kGuillemet},
               [&](TForm, const std::string& v) { set_term("QUERY_N(" + v + ")"); });
    for (std::string_view name : {std::string_view(internal::kKwTagRu), std::string_view("TAG")})
      try_name(name, {TForm::kQuote}, [&](TForm, const std::string& v) {
        if (FServices != nullptr && FServices->TagDocRequest)
          set_term(FServices->TagDocRequest(v, args.CurrZone, 1));
      });
    for (std::string_view name :
         {std::string_view("SIMILAR"), std::string_view(internal::kKwSimilarRu)})
      try_name(name, {TForm::kQuote, TForm::kGuillemet}, [&](TForm, const std::string& v) {
        if (FServices != nullptr && FServices->SimilarDocRequest)
          set_term(FServices->SimilarDocRequest(v, args.CurrZone, 1));
      });
    // 1.2 external rubrics: their stored requests in the operator-word language.
    if (FServices != nullptr && FServices->ExtRubricReq) {
      for (const std::string& rn : FServices->ExtRubricators) {
        try_name(core::AnsiUpperCaseN(rn), {TForm::kQuote}, [&](TForm, const std::string& v) {
          // The key names one stored request, rubricator plus value, and marks it as being
          // expanded for as long as the nested parse runs.
          const std::string key = core::AnsiUpperCaseN(rn) + "/" + v;
          const std::string req = core::Trim(FServices->ExtRubricReq(rn, v));
          if (req.empty()) {
            set_term(kEmptyRequest);
          } else if (FActiveRubrics.count(key) != 0 || FDepth >= kMaxNestDepth) {
            // A rubric whose request refers back to itself.
            if (FTopWarnings != nullptr)
              FTopWarnings->Add(internal::kWarnRubricLoop + rn + "/" + v);
            // The inner reference becomes an empty request, so the expansion ends while the
            // surrounding request keeps its shape.
            set_term(kEmptyRequest);
          } else {
            FActiveRubrics.insert(key);
            // The destructor removes the key even if the nested parse throws. It also lets the
            // same rubric appear twice side by side in a query; only a rubric inside its own
            // expansion is refused.
            struct Leave {
              std::set<std::string>& s;
              const std::string& k;
              ~Leave() { s.erase(k); }
            } leave{FActiveRubrics, key};
            TReqArgs na = args;
            // The stored request is parsed with the searcher's current coefficient, without the
            // caller's filters, warning list, informer list or lemma-only mode. Zone, callbacks
            // and extension switches are inherited from args.
            na.SoftOrCoef = FNS.FCurrSoftOrCoef;
            na.FilterFromBeg = na.FilterFromEnd = 0;
            na.Warnings = nullptr;
            na.InformList = nullptr;
            na.OnlyLemReq = false;
            // The rendering of the stored request is thrown away because the outer rendering shows
            // the keyword as typed. Its words are still added to ReqWordLen.
            std::string discarded;
            set_term(CreateReqNL(req, na, ReqWordLen, discarded));
          }
        });
      }
    }
    // 1.3 rubrics.
    if (FNS.FeatTypes.IndexOf("RUBR") >= 0) {
      // Rubricator and RubricatorFull are parallel lists: index r links the typed name to the full
      // name in the term.
      for (int r = 0; r < FNS.Rubricator.Count(); ++r) {
        try_name(FNS.Rubricator[r], {TForm::kQuote, TForm::kGuillemet},
                 [&](TForm f, const std::string& v) {
                   const std::string val = f == TForm::kGuillemet ? DoubleQuotes(v) : v;
                   set_term("$RUBR_\"" + FNS.RubricatorFull[r] + "/" + val + "\"#" + zone);
                 });
      }
    }
    // 1.4 feature-type names.
    for (int t = 0; t < FNS.FeatTypesSynFull.Count() && !found; ++t) {
      const std::string& ft = FNS.FeatTypesSynFullVal[t];
      // A synonym may name a type that this collection does not hold; it is passed over and later
      // synonyms are still tried.
      if (FNS.FeatTypes.IndexOf(ft) < 0) continue;
      const std::string z = EndsWith(ft, "*HDR") ? "0" : zone;
      try_name(FNS.FeatTypesSynFull[t],
               {TForm::kQuote, TForm::kBracket, TForm::kGuillemet, TForm::kBare},
               [&](TForm f, const std::string& v) {
                 switch (f) {
                   case TForm::kQuote:
                     // "@" asks for any feature of a rubric type and is answered by a service.
                     // Without that service the keyword is consumed and adds nothing.
                     if (EndsWith(ft, "*RUBR") && v == "@") {
                       if (FServices != nullptr && FServices->AnyFeatReqStr)
                         set_term(FServices->AnyFeatReqStr(ft, args.CurrZone));
                     } else {
                       set_term("$" + ft + "_\"" + v + "\"#" + z);
                     }
                     break;
                   case TForm::kBracket:
                     // An absent service and a failing server take the same path: a warning plus a
                     // "-1" term, so one unreachable source does not abort the whole query.
                     try {
                       if (FServices == nullptr || !FServices->OtherSearcherResultReq)
                         throw std::runtime_error("no remote servers");
                       set_term(FServices->OtherSearcherResultReq(ft, v, args.SoftOrCoef,
                                                                  args.CurrZone, args.Warnings));
                     } catch (const std::exception& e) {
                       Warn(args, internal::kWarnRemote + Str.substr(i, span.End - i + 1) +
                                      "]: " + e.what());
                       set_term("$" + ft + "_\"-1\"#" + zone);
                     }
                     break;
                   case TForm::kGuillemet:
                     set_term("$" + ft + "_\"" + DoubleQuotes(v) + "\"#" + z);
                     break;
                   case TForm::kBare:
                     set_term("$" + ft + "_\"" + v + "\"#" + z);
                     break;
                 }
               });
    }
    if (found) {
      spans.push_back(span);
      // The scan resumes after the value, so a slash inside it starts no keyword. This also keeps
      // the spans ascending and disjoint, as the merge below requires.
      i = span.End;
      continue;
    }
    // 1.5 an unknown keyword after a blank or at the start.
    if (args.Warnings != nullptr && (i == 0 || IsBlankChar(Str[i - 1]))) {
      for (size_t k = i + 1; k < Str.size(); ++k) {
        // Cyrillic letters have codes from 192 up, which would be negative in a signed char and
        // fail the comparison below.
        const unsigned char c = static_cast<unsigned char>(Str[k]);
        if (c == '=') {
          Warn(args, internal::kWarnUnknownKeyword + Str.substr(i, k - i + 1) + "]");
          continue;
        }
        if (!(c == '*' || c == '-' || IsDigit(c) || c == '@' || (c >= 'A' && c <= 'Z') ||
              (c >= 'a' && c <= 'z') || c >= 192))
          break;
      }
    }
  }

  // Step 2: morphology.
  core::TStringList plm_sl;
  if (args.MF) {
    // Offsets decide what lies inside a keyword. In ядро, CR LF CR LF, /DOCID="5" пакет the
    // keyword covers bytes 8 to 17 and пакет starts at 19. With the two CRs lost it would start at
    // 17 and be skipped as part of the keyword.
    core::TStringList in_sl;
    // One line holding the text as it is: the keyword spans and the PLM
    // offsets count the same bytes (splitting lines would drop CRs).
    in_sl.Add(Str);
    (void)args.MF(&in_sl, &plm_sl, nullptr, nullptr);
  }
  core::TPLMFile plm(plm_sl, 5);

  // Counts terms and words, not top-level operands; it decides at the end whether SOFT_OR is
  // needed.
  int32_t n_items = 0;
  size_t next_span = 0;
  // Emits the spans that end before pos. The cursor never moves back, so items must come in
  // ascending position. Spans without a term are passed over silently.
  auto emit_spans_before = [&](int64_t pos) {
    while (next_span < spans.size() && static_cast<int64_t>(spans[next_span].End) < pos) {
      const TKwSpan& s = spans[next_span++];
      if (!s.HasTerm) continue;
      result += s.Term + ", ";
      TransReq += Str.substr(s.Beg, s.End - s.Beg + 1) + " ";
      ++n_items;
      ++ReqWordLen;
    }
  };
  // Checks only the start of the next span, so it is right only after the spans ending before pos
  // have been emitted. In trigram mode an item exactly on the slash also counts as inside.
  auto in_next_span = [&](int64_t pos, bool trgm) {
    if (next_span >= spans.size()) return false;
    return pos + (trgm ? 1 : 0) >= static_cast<int64_t>(spans[next_span].Beg) + 1;
  };

  if (args.UseTrgm) {
    // Step 3: trigram terms of the runs between keywords.
    std::vector<int32_t> pending;
    auto flush = [&]() {
      // The service's text must end in ", " like every other piece, and the service itself extends
      // TransReq and n_items.
      if (!pending.empty() && FServices != nullptr && FServices->PlmTrgm)
        result += FServices->PlmTrgm(plm, pending, args.CurrZone, TransReq, n_items);
      pending.clear();
    };
    for (int32_t k = 0; k < plm.Count(); ++k) {
      const int64_t pos = plm.GetPlmStrs(k)->Pos;
      // The same test as in emit_spans_before, made first so that the words before the keyword are
      // handed over ahead of its term.
      if (next_span < spans.size() && static_cast<int64_t>(spans[next_span].End) < pos) {
        flush();
        emit_spans_before(pos);
      }
      if (in_next_span(pos, true)) continue;
      if (!plm.GetPropIsShift(k)) pending.push_back(k);
    }
    flush();
  } else {
    // Step 4: concept groups of the thematic analysis.
    std::vector<TConcept> concepts;
    std::vector<TTextEntry> entries;
    if (args.TF) {
      core::TStringList cif;
      (void)args.TF(plm_sl, cif, "");
      ReadCif(cif, concepts, entries);
    }
    auto concept_name = [&](int32_t id) {
      auto it = std::lower_bound(concepts.begin(), concepts.end(), TConcept{id, ""},
                                 [](const TConcept& a, const TConcept& b) { return a.Id < b.Id; });
      return it != concepts.end() && it->Id == id ? it->Name : std::string();
    };
    const int64_t ext = args.ReqExtParams;
    const bool with_informer = (ext & kReqExtUseInformer) != 0 && args.InformList != nullptr;
    size_t entry = 0;
    bool group_open = false;
    std::vector<bool> opened(entries.size(), false);
    // Removes the separator after the last alternative from both texts: "OR(a, b, " becomes "OR(a,
    // b), ", and a trailing " OR " in the rendering gives way to ") ".
    auto close_group = [&]() {
      if (EndsWith(result, ", ")) result.resize(result.size() - 2);
      result += "), ";
      if (EndsWith(TransReq, " OR ")) TransReq.resize(TransReq.size() - 4);
      TransReq += ") ";
      group_open = false;
    };
    auto alternative = [&](int32_t ft, const std::string& name) {
      static const std::pair<int32_t, const char*> kTypes[] = {
          {20, "$TERM_\""}, {40, "$TERMTREE_\""}, {50, "$TERMTREELOW_\""}};
      for (const auto& [t, prefix] : kTypes)
        if (t == ft) result += prefix + name + "\"#" + zone + ", ";
      TransReq += "/" + FNS.GetFeatTypeName(ft, false) + "=\"" + name + "\" OR ";
    };
    for (int32_t k = 0; k < plm.Count(); ++k) {
      const core::TPLMStr* item = plm.GetPlmStrs(k);
      const int64_t pos = item->Pos;
      // Groups are closed before the spans are emitted. A keyword standing after the last word of
      // an entry therefore lands outside its group.
      while (entry < entries.size() && entries[entry].End < pos) {
        if (group_open) close_group();
        ++entry;
      }
      emit_spans_before(pos);
      if (in_next_span(pos, false)) continue;
      if (!group_open && entry < entries.size() && !opened[entry] && entries[entry].Beg <= pos &&
          pos <= entries[entry].End) {
        const TTextEntry& te = entries[entry];
        // One concept with a T prefix marks the entry. Marked entries open a group under the
        // concept or tree switches, unmarked ones only under the ambiguous switch; prefix T1 with
        // kReqExtConcAmb alone opens none.
        const bool marked = std::any_of(te.Concepts.begin(), te.Concepts.end(), [](const auto& c) {
          return !c.first.empty() && c.first[0] == 'T';
        });
        const bool want_marked = (ext & (kReqExtConc | kReqExtTreeLow | kReqExtTreeFull)) != 0;
        if ((marked && want_marked) || (!marked && (ext & kReqExtConcAmb) != 0)) {
          opened[entry] = true;
          group_open = true;
          result += "OR(";
          TransReq += " (";
          for (const auto& [prefix, id] : te.Concepts) {
            // In a marked entry the concepts without T are left out of the group.
            if (marked && (prefix.empty() || prefix[0] != 'T')) continue;
            const std::string name = concept_name(id);
            const bool tree_full = (ext & kReqExtTreeFull) != 0;
            const bool tree_low = (ext & kReqExtTreeLow) != 0;
            if (!tree_full && !tree_low) {
              alternative(20, name);
            } else if (!with_informer) {
              // Without an informer list the tree stays a single term, type 40 when the full
              // switch is set, else 50. With a list it is spelled out as the concept itself plus
              // those children that occur in the list.
              alternative(tree_full ? 40 : 50, name);
            } else {
              alternative(20, name);
              if (FServices != nullptr && FServices->ConceptTree) {
                for (const auto& [child, rel] : FServices->ConceptTree(id)) {
                  // The concept itself was added above. Without the full switch only children with
                  // relation 30 qualify.
                  if (child == id || (!tree_full && rel != 30)) continue;
                  if (args.InformList->IndexOf(idx::Feat2Int64(20, child)) < 0) continue;
                  const std::string cn = FNS.GetFeatName(20, child);
                  if (!cn.empty()) alternative(20, cn);
                }
              }
            }
          }
        }
      }
      if (!plm.GetPropIsLemma(k) || item->LemCountVar < 1) continue;
      const int32_t cnt = item->LemCountVar;
      // The LemCountVar lines starting at k are the readings of one word. They are handled
      // together, and the bound keeps a count that runs past the file from indexing beyond it.
      const int32_t last = std::min(k + cnt - 1, plm.Count() - 1);
      // Either the typed form or the first reading's lemma can match the list. Jumping to last
      // skips all readings, before the word is counted.
      if ((ext & kReqExtStopWord) != 0 && (FNS.StopList.IndexOf("L " + item->UpperFirstStr) >= 0 ||
                                           FNS.StopList.IndexOf("L " + item->LemmaStr) >= 0)) {
        k = last;
        continue;
      }
      ++ReqWordLen;
      TransReq += item->FirstStr + " " + (group_open ? "OR " : "");
      result += WordTerm(plm, k, last, args) + ", ";
      ++n_items;
      k = last;
    }
    // An entry that reaches the end of the text has no later item to close its group.
    if (group_open) close_group();
  }

  // Step 6: assembly.
  for (; next_span < spans.size(); ++next_span) {
    if (!spans[next_span].HasTerm) continue;
    result += spans[next_span].Term + ", ";
    ++n_items;
  }
  // Drops the separator after the last piece before the text is wrapped. Two words inside a single
  // concept group give n_items 2 and are wrapped as well.
  if (EndsWith(result, ", ")) result.resize(result.size() - 2);
  if (!TransReq.empty() && TransReq.back() == ' ') TransReq.pop_back();
  if (n_items >= 2) result = "SOFT_OR(" + idx::FloatToStrDot(args.SoftOrCoef) + ", " + result + ")";
  if (result.empty()) result = kEmptyRequest;
  return result;
}

// Builds the term for the readings first to last of one word; the caller guarantees first <= last
// and both within plm.
std::string TQueryParser::WordTerm(core::TPLMFile& plm, int32_t first, int32_t last,
                                   const TReqArgs& args) const {
  const core::TPLMStr* w = plm.GetPlmStrs(first);
  const std::string zone = "#" + std::to_string(args.CurrZone);
  auto lem = [&](const std::string& l) { return "$" + FNS.FeatTypeLemStr + "_" + l + zone; };
  const std::string form = "$" + FNS.FeatTypeFormStr + "_" + w->UpperFirstStr + zone;
  const bool hyphen = w->FirstStr.find('-') != std::string::npos;
  auto join = [](const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
  };
  if (!hyphen) {
    if (first == last && plm.GetPropIsCk2(first)) return lem(w->LemmaStr);
    if (first == last && (w->Znak == '*' || w->Znak == '+' || w->Znak == '=')) {
      // The typed form is left out when it is shorter than 3 bytes and equal to its lemma, as it
      // would add nothing but a repeat of a very short word.
      if (!args.OnlyLemReq && (w->UpperFirstStr.size() >= 3 || w->UpperFirstStr != w->LemmaStr))
        return "SOFT_OR_FIRST(" + lem(w->LemmaStr) + ", " + form + ")";
      return lem(w->LemmaStr);
    }
    std::vector<std::string> items, seen;
    if (!args.OnlyLemReq) items.push_back(form);
    for (int32_t r = first; r <= last; ++r) {
      const std::string& l = plm.GetPlmStrs(r)->LemmaStr;
      // Readings that differ only in grammar share a lemma, which is listed once, in order of
      // first appearance.
      if (std::find(seen.begin(), seen.end(), l) != seen.end()) continue;
      seen.push_back(l);
      items.push_back(lem(l));
    }
    if (args.OnlyLemReq && seen.size() < 2) return join(items);
    return "SOFT_OR_VAR(" + join(items) + ")";
  }
  // A hyphenated word: whole-word readings, then its parts as a phrase.
  std::vector<std::string> whole, part, parts;
  // Set when a "-" line follows at least one part. For the lines КРЕМЛЬ-МОСКВА, КРЕМЛЬ, -, МОСКВА
  // the first goes to whole, the dash closes the first part, and the two parts become a PHRASE.
  bool separated = false;
  auto close_part = [&]() {
    if (part.empty()) return false;
    // Several readings of one part become alternatives, so the phrase still has one operand per
    // part.
    parts.push_back(part.size() >= 2 ? "SOFT_OR_VAR(" + join(part) + ")" : part[0]);
    part.clear();
    return true;
  };
  for (int32_t r = first; r <= last; ++r) {
    const core::TPLMStr* x = plm.GetPlmStrs(r);
    if (x->FirstStr == "-") {
      if (close_part()) separated = true;
    } else if (x->LemmaStr.find('-') != std::string::npos) {
      whole.push_back(lem(x->LemmaStr));
    } else {
      part.push_back(lem(x->LemmaStr));
    }
  }
  close_part();
  std::vector<std::string> all = whole;
  if (!parts.empty()) all.push_back(separated ? "PHRASE(" + join(parts) + ")" : join(parts));
  const std::string term = join(all);
  if (!args.OnlyLemReq)
    return "SOFT_OR_VAR($" + FNS.FeatTypeFormStr + "_" + w->UpperFirstStr + ", " + term + ")";
  // A comma shows that there are several operands, or a phrase, and these are wrapped; a lone
  // lemma is returned bare.
  return term.find(',') != std::string::npos ? "SOFT_OR_VAR(" + term + ")" : term;
}

}  // namespace query
