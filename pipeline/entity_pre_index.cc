// Entity and header pre-index lines: the fact-extraction library's entity
// lists ("<ndx>" ... "</ndx>") and a document's header fields become index
// lines of the pre-index document.
#include <limits>

#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "pipeline/gostrin.h"

namespace pipeline {
namespace {

// A whole decimal number of 32 bits, or def.
int32_t IntOr(std::string_view s, int32_t def) {
  int64_t v = 0;
  // The number is parsed at 64 bits so that a value past the 32-bit range is noticed here and
  // gives def, instead of being cut down by the cast below.
  if (!core::TryStrToInt64(s, &v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return def;
  return static_cast<int32_t>(v);
}

// The position of the value of attribute name in line (after ` name="`),
// or npos.
size_t AttributeValue(std::string_view line, std::string_view name) {
  // The leading space stops a match inside a longer attribute name: looking for name does not stop
  // at xname="...".
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = line.find(key);
  return at == std::string_view::npos ? at : at + key.size();
}

}  // namespace

int32_t TGostrin::NDX2PreIndex(const std::string& ZoneName, const std::string& NdxName,
                               std::string_view Str, core::TStringList& Res,
                               const std::string& NdxTag, const std::string& DopNdxName) {
  core::TStringList sl;
  sl.SetText(Str);
  return NDX2PreIndex(ZoneName, NdxName, sl, Res, NdxTag, DopNdxName);
}

// Only the first <ndx> block is read, one element per line, and each usable occurrence in an
// element's position list becomes a line in Res. A missing </ndx> means reading to the end of the
// list.
int32_t TGostrin::NDX2PreIndex(const std::string& ZoneName, const std::string& NdxName,
                               const core::TStringList& SL, core::TStringList& Res,
                               const std::string& NdxTag, const std::string& DopNdxName) {
  int i = 0;
  while (i < SL.Count() && SL[i] != "<ndx>") ++i;
  // The space after the tag makes the match exact, so "smt" does not pick up smt_doc elements. An
  // empty NdxTag accepts any element indented by two spaces.
  const std::string head = NdxTag.empty() ? "  <" : "  <" + NdxTag + " ";
  // The increment steps over the <ndx> line; when none was found, i is already at Count and the
  // loop does not run.
  for (++i; i < SL.Count() && SL[i] != "</ndx>"; ++i) {
    const std::string_view line = SL[i];
    if (line.substr(0, head.size()) != head) continue;

    int32_t rank = 99;
    // Without a rank attribute the element keeps 99. A rank that does not start with a digit or
    // exceeds 32 bits gives -1, which drops the element below.
    if (const size_t r = AttributeValue(line, "rank"); r != std::string_view::npos) {
      size_t e = r;
      while (e < line.size() && line[e] >= '0' && line[e] <= '9') ++e;
      rank = e == r ? -1 : IntOr(line.substr(r, e - r), -1);
    }
    std::string name;
    if (const size_t n = AttributeValue(line, "name"); n != std::string_view::npos) {
      const size_t e = line.find('"', n);
      name = AnsiUpperCase(line.substr(n, e == std::string_view::npos ? e : e - n));
      // Tabs separate the fields of an index line, so one inside the name would shift those after
      // it.
      for (char& c : name)
        if (c == '\t') c = ' ';
    }
    if (rank < 0 || name.empty()) continue;

    std::string_view occ = line;
    if (const size_t b = occ.find("<doc_pos_sent>"); b != std::string_view::npos)
      occ.remove_prefix(b + 14);
    if (const size_t e = occ.find("</doc_pos_sent>"); e != std::string_view::npos)
      occ = occ.substr(0, e);
    core::TStringList items;
    items.SetCommaText(occ);
    for (int k = 0; k < items.Count(); ++k) {
      const std::string_view item = items[k];
      const size_t bar = item.find('|');
      if (bar == std::string_view::npos) continue;  // no usable position
      const int32_t pos = IntOr(core::Trim(item.substr(0, bar)), -1);
      const std::string rest = core::Trim(item.substr(bar + 1));
      int32_t sent, len = 1;
      // Items read pos|sent or pos|sent|len, but the output order is pos|len|sent: "120|4|2" is
      // written as 120|2|4, and "120|4" as 120|1|4. An unreadable or non-positive length becomes
      // 1.
      if (const size_t bar2 = rest.find('|'); bar2 == std::string::npos) {
        sent = IntOr(rest, -1);
      } else {
        sent = IntOr(core::Trim(rest.substr(0, bar2)), -1);
        len = std::max(1, IntOr(core::Trim(rest.substr(bar2 + 1)), 1));
      }
      if (pos < 0 || sent < 0) continue;
      const std::string tail = "\t" + name + "\t\t" + std::to_string(rank) + "\t" +
                               std::to_string(pos) + "|" + std::to_string(len) + "|" +
                               std::to_string(sent);
      Res.Add(ZoneName + "\t" + NdxName + tail);
      if (!DopNdxName.empty()) Res.Add(ZoneName + "\t" + DopNdxName + tail);
    }
  }
  return 0;
}

void TGostrin::FactsPreIndex(const TFactTexts& F, core::TStringList& Res) {
  const auto lines = [&Res](const char* tag, const std::string& text, const std::string& element,
                            const std::string& group) {
    NDX2PreIndex("", tag, text, Res, element, group);
  };
  const struct {
    const char* tag;
    TFactKind kind;
  } plain[] = {{"FIO", fkFIO},       {"ORG", fkORG},   {"DSP", fkDSP}, {"PSS", fkPSS},
               {"SUBGEO", fkSUBGEO}, {"DATE", fkDATE}, {"REG", fkREG}};
  for (const auto& p : plain) lines(p.tag, F[p.kind], "", "");
  lines("SMT", F[fkSMT], "smt", "");
  lines("SMTDOC", F[fkSMT], "smt_doc", "");
  lines("DSPFIO", F[fkDSPFIO], "", "");
  // A list of 15 bytes or less holds no element.
  if (F[fkFCT].size() > 15) {
    // Each numbered element is written twice: fct_fio_2 goes under FCT_FIO_2 and, through the
    // group argument, under FCT_FIO as well. FCT itself has no numbered elements.
    for (const char* group : {"FCT", "FCT_FIO", "FCT_PSS", "FCT_ORG"}) {
      const std::string g = group;
      lines(group, F[fkFCT], core::AnsiLowerCaseN(g), "");
      if (g == "FCT") continue;
      for (int n = 1; n <= 3; ++n) {
        const std::string tag = g + "_" + std::to_string(n);
        lines(tag.c_str(), F[fkFCT], core::AnsiLowerCaseN(tag), g);
      }
    }
  }
  if (F[fkANL].size() > 15) {
    lines("ANL", F[fkANL], "anl", "");
    lines("ANLDOC", F[fkANL], "anl_doc", "");
  }
  lines("RFR", F[fkRFR], "", "");
  lines("CNT", F[fkCNT], "", "");
  if (F[fkSGN].size() > 15)
    for (const char* tag : {"SGN_FIRST", "SGN_LAST", "OBR_FIRST", "OBR_LAST"})
      lines(tag, F[fkSGN], core::AnsiLowerCaseN(tag), "");
}

int32_t TGostrin::HDR2PreIndex(const std::string& ZoneName, const core::TStringList& SL,
                               core::TStringList& Res) {
  for (int i = 0; i < SL.Count(); ++i) {
    const std::string& line = SL[i];
    const size_t eq = line.find('=');
    const std::string name = core::Trim(std::string_view(line).substr(0, eq));
    // This test must precede the value's substr: with no '=', eq + 1 wraps to 0 and the whole line
    // would pass as the value.
    if (eq == std::string::npos || name.empty()) continue;
    std::string value = core::Trim(std::string_view(line).substr(eq + 1));
    for (char& c : value)
      if (c == '\t') c = ' ';
    // Header fields have no place in the text, so rank 99 and position 1|1|1 are fixed.
    // "Title=Report" gives HDR*Title with Report, and an empty value still gets its line.
    Res.Add(ZoneName + "\tHDR*" + name + "\t" + value + "\t\t99\t1|1|1");
  }
  // The result counts the input lines, including those skipped above.
  return SL.Count();
}

}  // namespace pipeline
