/*
 * Renders the entry list as text, one slot of the result array per kind of entity. The line
 * builders select the entries, most of them by the group number passed here, and return lines;
 * these are joined and, except for the marker sums, put inside an ndx element.
 */
#include "facts/ndx_lists.h"

#include "dictionaries/text_entry_list.h"

namespace facts {

namespace {

constexpr const char* kCRLF = "\r\n";

// Ends every line with CRLF, the last one too, so the closing tag of a framed list starts on its
// own line.
std::string Joined(const TLines& Lines) {
  std::string out;
  for (const std::string& line : Lines) out.append(line).append(kCRLF);
  return out;
}

// With no lines the opening and closing tags are still written, so a framed list is never an empty
// string.
std::string Framed(const TLines& Lines) {
  return std::string("<ndx>") + kCRLF + Joined(Lines) + "</ndx>" + kCRLF;
}

}  // namespace

void WriteNdxLists(const core::TPLMFile& P, const dictionaries::TTextEntryList& L, TNdxTexts& Res) {
  Res[kResFIO] = Framed(GroupedLines(P, L, 20, "fio", false, false));
  Res[kResORG] = Framed(GroupedLines(P, L, 10, "org", false, false));
  Res[kResDSP] = Framed(GroupedLines(P, L, 60, "dsp", false, true));
  Res[kResPSS] = Framed(GroupedLines(P, L, 25, "pss", false, false));
  Res[kResSGEO] = Framed(GroupedLines(P, L, 35, "subgeo", false, false));
  Res[kResDate] = Framed(GroupedLines(P, L, 72, "date", false, false));
  Res[kResREG] = Framed(GroupedLines(P, L, 30, "reg", true, false));
  Res[kResSMT] = Framed(DocAndItemLines(P, L, 195, 95, "smt_doc", "smt"));
  Res[kResDSPFIO] = Framed(SpeakerLines(P, L));
  Res[kResFCT] = Framed(FactLines(P, L));
  Res[kResANL] = Framed(DocAndItemLines(P, L, 185, 85, "anl_doc", "anl"));
  Res[kResRFR] = Framed(GroupedLines(P, L, 140, "rfr", false, false));
  Res[kResCNT] = Framed(GroupedLines(P, L, 130, "cnt", false, false));
  Res[kResMRK] = Joined(MarkerLines(L));
  Res[kResSGN] = Framed(SignatureLines(P, L));
}

std::string WriteSmtItemList(const core::TPLMFile& P, const dictionaries::TTextEntryList& L) {
  return Framed(GroupedLines(P, L, 95, "smt", false, false));
}

}  // namespace facts
