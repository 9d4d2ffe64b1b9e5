// The entity lines that both outputs of the fact processor write from a
// document's text-entry list: one line per name (grouped, letter case
// ignored, in name order) with its rank and the p|s|n positions of every
// mention, the fact lines with their role lines, the marker and signature
// lines. The index fragments frame them in "<ndx>" lists, the XML document
// puts them under "<entity>" and "<fields>". Stateless functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class TPLMFile;
}
namespace dictionaries {
class TTextEntryList;
struct TTextEntry;
}  // namespace dictionaries

namespace facts {

using TLines = std::vector<std::string>;

// "&", "<", ">", double quote and apostrophe as XML entities.
std::string ReplaceXMLStr(std::string_view S);
// General decimal form with a point, whatever the locale.
std::string FloatToStrDot(double V);

// round(Weight x 100), halves to even. Rank raises core::Exception when the
// value does not fit a signed 32-bit integer; CappedRank is at most 100.
int64_t Rank64(double Weight);
int32_t Rank(double Weight);
int32_t CappedRank(double Weight);

// `  <Element name="Name" rank="Rank"><doc_pos_sent>Positions</doc_pos_sent></Element>`
// with the name escaped.
std::string EntityLine(std::string_view Element, std::string_view Name, int64_t Rank,
                       std::string_view Positions);

// Entries of kind Code grouped by name (TEStr, or DopInfo for regions).
// Trimmed spans leave out tokens without a word position at both ends.
TLines GroupedLines(const core::TPLMFile& P, const dictionaries::TTextEntryList& L, int32_t Code,
                    std::string_view Element, bool NameFromDopInfo, bool Trimmed);
// The speakers of the speech entries (kind 60): the entries their ConcId
// names, grouped under element "dspfio" with trimmed spans. A ConcId that
// names no entry adds nothing.
TLines SpeakerLines(const core::TPLMFile& P, const dictionaries::TTextEntryList& L);
// The first entry of kind DocCode as a document-level line (capped rank,
// positions "1|1|1"), then the entries of kind ItemCode grouped.
TLines DocAndItemLines(const core::TPLMFile& P, const dictionaries::TTextEntryList& L,
                       int32_t DocCode, int32_t ItemCode, std::string_view DocElement,
                       std::string_view ItemElement);
// The facts (kind 2000) grouped under "fct", then one "fct_<role>" line per
// role line of their DopInfo that names an entry.
TLines FactLines(const core::TPLMFile& P, const dictionaries::TTextEntryList& L);
// The element name part of a fact role: "$[ФИО(1)]" gives "fio_1".
std::string FactRoleName(const std::string& Role);
// Five "MRK_<NAME>_..." key lines per marker entry (kind 188).
TLines MarkerLines(const dictionaries::TTextEntryList& L);
// One line per salutation or signature entry (191, 193, 194, 196).
TLines SignatureLines(const core::TPLMFile& P, const dictionaries::TTextEntryList& L);

}  // namespace facts
