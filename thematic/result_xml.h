// Pieces of the result XML that the other result writers share: the
// relation tag of a tree member, the cleaning of an annotation sentence and
// the thematic summary table (two nested HTML tables, one row per head of
// the thematic annotation). Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/string_list.h"

namespace thematic {

class TConcepts;
struct TThematicAnnotation;
struct TThemes;

// The two-character relation tag packed in Code (digit first, then the
// character Code div 10); "00" for a code of 0 or below.
std::string RelationTag(int32_t Code);
// Double blanks halved, "«" and the 0x81 byte removed, doubled "были"/"Были"
// made single.
std::string CleanAnnotationSentence(std::string_view Text);
// Appends the table lines; English takes the concepts' English names.
// Colors: the annotation colours, the last one serving every later index.
// Blank: the mark of an unlinked pair of rows ("&nbsp;" in HTML; XML has no
// such entity, so the result XML passes the character reference).
void WriteThematicSummary(const TThematicAnnotation& Rows, const TConcepts& Concepts,
                          const core::TStringList& Colors, bool English, std::string_view Blank,
                          core::TStringList& List);

// How one of the results writes the summary table: the result XML, the ALD
// result and the portraits differ only in indents, attribute quotes and the
// blank mark. The names are escaped in every form.
struct TSummaryStyle {
  int32_t OuterIndent = 3;           // blanks before the outer table's tags
  int32_t Indent = 4;                // before "<tr><td>"; rows 2, 4, 6 deeper
  bool Quoted = true;                // attribute values of the rows in quotes
  std::string_view OuterAttrs = "";  // after the outer table's border
  std::string_view Blank = "&#160;";
  // With the themes, each name of a node is followed by its pseudo-theme
  // concepts ("<BR>" first).
  const TThemes* Pseudo = nullptr;
};
void WriteThematicSummary(const TThematicAnnotation& Rows, const TConcepts& Concepts,
                          const core::TStringList& Colors, bool English, const TSummaryStyle& Style,
                          core::TStringList& List);

// The blank mark of the summary table inside the result XML.
inline constexpr std::string_view kXmlBlankMark = "&#160;";

}  // namespace thematic
