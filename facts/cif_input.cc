/*
 * Turns the thematic library's XML text into text entries without an XML parser: lines are
 * recognised by their exact beginnings and attributes are cut out by text search. When rubrics are
 * wanted, a first pass over the lines builds a map from concept to rubrics. A second pass walks
 * the lemma entries, keeping the positions of the current one, and each concept line under it is
 * added with those positions, followed by its rubrics. Token indexes only move forward through the
 * PLM text, so the order of the entries matters.
 */
#include "facts/cif_input.h"

#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"

namespace facts {

namespace {

// The blanks are part of the match. The four block marks must equal the whole line, while the
// other strings are compared as prefixes only.
constexpr std::string_view kRubricatorsBegin = "  <Rubricators>";
constexpr std::string_view kRubricatorsEnd = "  </Rubricators>";
constexpr std::string_view kRubric = "      <Rubric Id=\"";
constexpr std::string_view kMember = "        <ConjConc ";
constexpr std::string_view kEntriesBegin = "  <LemEntries>";
constexpr std::string_view kEntriesEnd = "  </LemEntries>";
constexpr std::string_view kLemEntry = "    <LemEntry ";
constexpr std::string_view kConcept = "        <Concept ";

bool StartsWith(std::string_view S, std::string_view Prefix) {
  return S.substr(0, Prefix.size()) == Prefix;
}

// The text after ` Name="`, or nothing when the attribute is absent.
std::optional<std::string_view> AttrStart(std::string_view Line, std::string_view Name) {
  // The leading blank keeps "Id" from matching the tail of a longer attribute name.
  const std::string pattern = " " + std::string(Name) + "=\"";
  const size_t at = Line.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  return Line.substr(at + pattern.size());
}

// The value up to the next double quote (or the end of the line), trimmed.
std::optional<std::string> AttrText(std::string_view Line, std::string_view Name) {
  const auto v = AttrStart(Line, Name);
  if (!v) return std::nullopt;
  // Without a closing quote find gives npos, and substr then takes the rest of the line.
  return core::Trim(v->substr(0, v->find('"')));
}

// An id as a decimal integer parser reads it; -1 when absent or no number.
int32_t AttrInt(std::string_view Line, std::string_view Name) {
  const auto text = AttrText(Line, Name);
  int64_t v = -1;
  if (!text || !core::TryStrToInt64(*text, &v) || v < INT32_MIN || v > INT32_MAX) return -1;
  return static_cast<int32_t>(v);
}

// The run of decimal digits right after the opening quote; nothing when the
// attribute is absent, -1 when no digits (or too many) follow.
std::optional<int32_t> AttrDigits(std::string_view Line, std::string_view Name) {
  const auto v = AttrStart(Line, Name);
  if (!v) return std::nullopt;
  int64_t n = 0;
  size_t i = 0;
  for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i) {
    n = n * 10 + ((*v)[i] - '0');
    // Checked at each digit, so n stays far below the int64_t limit however long the run is.
    if (n > INT32_MAX) return -1;
  }
  // Text after the digits is ignored, unlike in AttrInt: "12a" gives 12 here and -1 there.
  return i == 0 ? -1 : static_cast<int32_t>(n);
}

// Rubric names in reading order, and per concept id the ordinals of the
// rubrics that list it, the most recently listed first.
struct TRubrics {
  std::vector<std::string> Names;
  std::map<int32_t, std::vector<int32_t>> OfConcept;
};

TRubrics ReadRubrics(const core::TStringList& Lines) {
  TRubrics r;
  int i = 0;
  while (i < Lines.Count() && Lines[i] != kRubricatorsBegin) ++i;
  while (i < Lines.Count() && Lines[i] != kRubricatorsEnd) {
    // The index moves on at once, so the member loop below starts on the line after the rubric.
    const std::string& line = Lines[i++];
    if (!StartsWith(line, kRubric)) continue;
    const int32_t id = AttrInt(line, "Id");
    const std::string name = AttrText(line, "Name").value_or("");
    // A rubric refused here takes no ordinal; its member lines are then passed over as non-rubric
    // lines.
    if (id < 0 || name.empty()) continue;
    r.Names.push_back(name);
    // The ordinal is the place in Names, counted from 0, not the Id of the file.
    const auto ordinal = static_cast<int32_t>(r.Names.size() - 1);
    for (; i < Lines.Count() && StartsWith(Lines[i], kMember); ++i) {
      const int32_t concept_id = AttrInt(Lines[i], "Id");
      if (concept_id < 0) continue;
      auto& ordinals = r.OfConcept[concept_id];
      // Rubrics 0 and 2 listing the same concept, read in that order, give {2, 0}.
      ordinals.insert(ordinals.begin(), ordinal);
    }
  }
  return r;
}

}  // namespace

void CIF2TextEntries(const core::TPLMFile& PLM, std::string_view CIFText,
                     dictionaries::TTextEntryList& TextEntries, bool WithRubrics) {
  core::TStringList lines;
  lines.SetText(CIFText);
  // Read in a pass of its own, so the rubricators may stand before or after the lemma entries.
  const TRubrics rubrics = WithRubrics ? ReadRubrics(lines) : TRubrics{};

  int i = 0;
  while (i < lines.Count() && lines[i] != kEntriesBegin) ++i;
  if (i == lines.Count()) return;
  const int32_t count = PLM.Count();
  int32_t pos_in_doc = -1, sent_num = 0, beg_pos = -1, end_pos = -1;
  int32_t first = 0, last = 0;  // tokens of the current entry; never reset
  for (++i; i < lines.Count() && lines[i] != kEntriesEnd; ++i) {
    const std::string& line = lines[i];
    if (StartsWith(line, kLemEntry)) {
      pos_in_doc = AttrDigits(line, "PosInDoc").value_or(-1);
      beg_pos = AttrDigits(line, "BegPos").value_or(-1);
      const std::optional<int32_t> end = AttrDigits(line, "EndPos");
      end_pos = end.value_or(-1);
      // An entry without SentNum keeps the number of the entry before it.
      if (const auto sent = AttrDigits(line, "SentNum")) sent_num = *sent < 0 ? 0 : *sent;
      if (end) {
        while (first < count && PLM.GetPlmStrs(first)->PosInDoc != pos_in_doc) ++first;
        last = first;
        // Stops on the first token that reaches past EndPos, taken as an inclusive position: with
        // EndPos 14, a token at 10 of length 5 gives 15 and becomes the last one. The sum is made
        // in 64 bits so that it cannot overflow.
        while (last < count &&
               static_cast<int64_t>(PLM.GetPlmStrs(last)->Pos) + PLM.GetPlmStrs(last)->FLen <=
                   end_pos)
          ++last;
      }
      continue;
    }
    if (!StartsWith(line, kConcept)) continue;
    if (pos_in_doc <= 0 || sent_num < 0 || beg_pos < 0 || end_pos < 0) continue;
    const int32_t concept_id = AttrDigits(line, "Id").value_or(-1);
    const std::string name = AttrText(line, "Name").value_or("");
    // Either index equals count when its search ran off the text; such an entry adds nothing.
    if (concept_id < 0 || first >= count || last >= count) continue;
    TextEntries.Add(beg_pos, end_pos, std::to_string(concept_id), name, kTermGroup, -1, first, last,
                    name, concept_id, "", 1, 1);
    const auto listed = rubrics.OfConcept.find(concept_id);
    if (listed == rubrics.OfConcept.end()) continue;
    for (int32_t ordinal : listed->second) {
      const std::string& rubric = rubrics.Names[static_cast<size_t>(ordinal)];
      // Same span as the term entry, but the id is the rubric's ordinal.
      TextEntries.Add(beg_pos, end_pos, std::to_string(ordinal), rubric, kRubricGroup, -1, first,
                      last, rubric, ordinal, "", 1, 1);
    }
  }
}

}  // namespace facts
