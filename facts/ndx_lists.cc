#include "facts/ndx_lists.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <optional>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"

namespace facts {

namespace {

using dictionaries::TTextEntry;
using dictionaries::TTextEntryList;

constexpr const char* kCRLF = "\r\n";

// Names ignore letter case; Ё sorts right after Е, as in the alphabet.
struct NameLess {
  static int Weight(unsigned char c) {
    static const std::array<int, 256> kWeights = [] {
      std::array<int, 256> w{};
      for (int b = 0; b < 256; ++b) {
        const char ch = static_cast<char>(b);
        const unsigned char up = static_cast<unsigned char>(core::AnsiUpperCaseN({&ch, 1})[0]);
        w[b] = up == 0xA8 ? 0xC5 * 2 + 1 : up * 2;
      }
      return w;
    }();
    return kWeights[c];
  }
  bool operator()(const std::string& a, const std::string& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const int wa = Weight(static_cast<unsigned char>(a[i]));
      const int wb = Weight(static_cast<unsigned char>(b[i]));
      if (wa != wb) return wa < wb;
    }
    return a.size() < b.size();
  }
};

int64_t Rank64(double Weight) { return core::Round(static_cast<long double>(Weight) * 100); }

int32_t Rank(double Weight) {
  const int64_t r = Rank64(Weight);
  if (r < INT32_MIN || r > INT32_MAX)
    throw core::Exception("Rank " + std::to_string(r) + " is out of the integer range");
  return static_cast<int32_t>(r);
}

int32_t CappedRank(double Weight) { return std::min(Rank(Weight), 100); }

// The p|s|n triple of tokens First..Last; nothing when an index lies
// outside the text. Trimmed: tokens without a word position at both ends
// are left out. Untrimmed lists trim too when an end has no word position
// (a name ending on its closing quote): its -1 would give a wrong count.
std::optional<std::string> Triple(const core::TPLMFile& P, int32_t First, int32_t Last,
                                  bool Trimmed) {
  const int32_t n = P.Count();
  if (First < 0 || Last < 0 || First >= n || Last >= n) return std::nullopt;
  if (Trimmed || P.GetPlmStrs(First)->PosInDoc < 0 || P.GetPlmStrs(Last)->PosInDoc < 0) {
    while (Last > 0 && P.GetPlmStrs(Last)->PosInDoc == -1) --Last;
    while (First < n - 1 && P.GetPlmStrs(First)->PosInDoc == -1) ++First;
  }
  const core::TPLMStr* f = P.GetPlmStrs(First);
  const core::TPLMStr* l = P.GetPlmStrs(Last);
  return std::to_string(f->PosInDoc) + "|" + std::to_string(f->Sentence) + "|" +
         std::to_string(static_cast<int64_t>(l->PosInDoc) - f->PosInDoc + 1);
}

std::string EntityLine(std::string_view Element, std::string_view Name, int64_t Rank,
                       std::string_view Occurrences) {
  std::string s = "  <";
  s.append(Element).append(" name=\"").append(ReplaceXMLStr(Name)).append("\" rank=\"");
  s.append(std::to_string(Rank)).append("\"><doc_pos_sent>").append(Occurrences);
  s.append("</doc_pos_sent></").append(Element).append(">");
  return s;
}

// Names with their occurrence texts and first ranks, in name order.
class TGrouping {
 public:
  void Add(const std::string& Name, const std::string& Occurrence, int32_t Rank) {
    auto [it, fresh] = FNames.try_emplace(Name, Group{Name, Occurrence, Rank});
    if (!fresh) it->second.Occurrences += "," + Occurrence;
  }
  void Write(std::string_view Element, std::string& Out) const {
    for (const auto& [key, g] : FNames)
      Out.append(EntityLine(Element, g.Name, g.Rank, g.Occurrences)).append(kCRLF);
  }

 private:
  struct Group {
    std::string Name;
    std::string Occurrences;
    int32_t Rank;
  };
  std::map<std::string, Group, NameLess> FNames;
};

void AddEntry(const core::TPLMFile& P, const TTextEntry& E, const std::string& Name, bool Trimmed,
              TGrouping& G) {
  const auto triple = Triple(P, E.BegPLMIndex, E.EndPLMIndex, Trimmed);
  if (triple) G.Add(Name, *triple, Rank(E.Weight));
}

std::string GroupedList(const core::TPLMFile& P, const TTextEntryList& L, int32_t Code,
                        std::string_view Element, bool NameFromDopInfo, bool Trimmed) {
  TGrouping g;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    if (e.GroupId == Code) AddEntry(P, e, NameFromDopInfo ? e.DopInfo : e.TEStr, Trimmed, g);
  }
  std::string out = std::string("<ndx>") + kCRLF;
  g.Write(Element, out);
  return out + "</ndx>" + kCRLF;
}

// Sentiment and analytics: the first document entry right after "<ndx>",
// then the item lines.
std::string DocAndItemList(const core::TPLMFile& P, const TTextEntryList& L, int32_t DocCode,
                           int32_t ItemCode, std::string_view DocElement,
                           std::string_view ItemElement) {
  std::string out = std::string("<ndx>") + kCRLF;
  bool docWritten = false;
  TGrouping g;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    if (e.GroupId == ItemCode) AddEntry(P, e, e.TEStr, false, g);
    if (e.GroupId == DocCode && !docWritten) {
      out.append(EntityLine(DocElement, e.TEStr, CappedRank(e.Weight), "1|1|1")).append(kCRLF);
      docWritten = true;
    }
  }
  g.Write(ItemElement, out);
  return out + "</ndx>" + kCRLF;
}

std::string SpeechAuthors(const core::TPLMFile& P, const TTextEntryList& L) {
  TGrouping g;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    if (e.GroupId != 60 || e.ConcId < 0) continue;
    const int32_t k = L.GetIndexOfTEId(e.ConcId);
    if (k < 0) continue;
    const TTextEntry author = L.GetItems(k);
    AddEntry(P, author, author.TEStr, true, g);
  }
  std::string out = std::string("<ndx>") + kCRLF;
  g.Write("dspfio", out);
  return out + "</ndx>" + kCRLF;
}

std::string ParticipantType(const std::string& Name) {
  static const std::pair<std::string, std::string> kReplacements[] = {
      {"$", ""},
      {"[", ""},
      {"]", ""},
      {")", ""},
      {"(", "_"},
      {core::Cp("ФИО"), "fio"},
      {core::Cp("ОРГ"), "org"},
      {core::Cp("ТРМ"), "term"},
      {core::Cp("ДЛЖ"), "pss"},
      {core::Cp("ГЕО"), "geo"},
      {core::Cp("АДР"), "subgeo"},
      {core::Cp("ПРР"), "dsp"},
  };
  std::string t = Name;
  for (const auto& [from, to] : kReplacements)
    t = core::StringReplaceN(t, from, to, core::rfReplaceAll);
  return t;
}

std::string Facts(const core::TPLMFile& P, const TTextEntryList& L) {
  TGrouping g;
  std::string participants;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    if (e.GroupId != 2000) continue;
    AddEntry(P, e, e.TEStr, false, g);
    core::TStringList lines;
    lines.SetText(e.DopInfo);
    for (int j = 0; j < lines.Count(); ++j) {
      const std::string& line = lines[j];
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq);
      int64_t id = -1;
      if (!core::TryStrToInt64(line.substr(eq + 1), &id) || id < INT32_MIN || id > INT32_MAX)
        id = -1;
      const int32_t k = L.GetIndexOfTEId(static_cast<int32_t>(id));
      if (k < 0 || name.rfind("$[", 0) != 0) continue;
      const TTextEntry part = L.GetItems(k);
      const auto triple = Triple(P, part.BegPLMIndex, part.EndPLMIndex, false);
      if (!triple) continue;
      participants
          .append(
              EntityLine("fct_" + ParticipantType(name), part.TEStr, Rank64(part.Weight), *triple))
          .append(kCRLF);
    }
  }
  std::string out = std::string("<ndx>") + kCRLF;
  g.Write("fct", out);
  return out + participants + "</ndx>" + kCRLF;
}

std::string Markers(const TTextEntryList& L) {
  std::string out;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    if (e.GroupId != 188) continue;
    core::TStringList items;
    items.SetCommaText(e.DopInfo);
    const std::string name = "MRK_" + core::AnsiUpperCaseN(e.ConcStr);
    out += name + "_SUM=" + FloatToStrDot(e.Weight) + kCRLF;
    out += name + "_POS=" + items.Values("+") + kCRLF;
    out += name + "_POS_CNT=" + items.Values("+cnt") + kCRLF;
    out += name + "_NEG=" + items.Values("-") + kCRLF;
    out += name + "_NEG_CNT=" + items.Values("-cnt") + kCRLF;
  }
  return out;
}

std::string Signatures(const core::TPLMFile& P, const TTextEntryList& L) {
  std::string out = std::string("<ndx>") + kCRLF;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    const char* element = nullptr;
    switch (e.GroupId) {
      case 191:
        element = "obr_first";
        break;
      case 193:
        element = "obr_last";
        break;
      case 194:
        element = "sgn_first";
        break;
      case 196:
        element = "sgn_last";
        break;
      default:
        continue;
    }
    const auto triple = Triple(P, e.BegPLMIndex, e.EndPLMIndex, false);
    if (triple)
      out.append(EntityLine(element, e.TEStr, CappedRank(e.Weight), *triple)).append(kCRLF);
  }
  return out + "</ndx>" + kCRLF;
}

}  // namespace

std::string ReplaceXMLStr(std::string_view S) { return core::EscapeXmlAttribute(S, true); }

std::string FloatToStrDot(double V) { return core::FloatToStr(V); }

void WriteNdxLists(const core::TPLMFile& P, const TTextEntryList& L, TNdxTexts& Res) {
  Res[kResFIO] = GroupedList(P, L, 20, "fio", false, false);
  Res[kResORG] = GroupedList(P, L, 10, "org", false, false);
  Res[kResDSP] = GroupedList(P, L, 60, "dsp", false, true);
  Res[kResPSS] = GroupedList(P, L, 25, "pss", false, false);
  Res[kResSGEO] = GroupedList(P, L, 35, "subgeo", false, false);
  Res[kResDate] = GroupedList(P, L, 72, "date", false, false);
  Res[kResREG] = GroupedList(P, L, 30, "reg", true, false);
  Res[kResSMT] = DocAndItemList(P, L, 195, 95, "smt_doc", "smt");
  Res[kResDSPFIO] = SpeechAuthors(P, L);
  Res[kResFCT] = Facts(P, L);
  Res[kResANL] = DocAndItemList(P, L, 185, 85, "anl_doc", "anl");
  Res[kResRFR] = GroupedList(P, L, 140, "rfr", false, false);
  Res[kResCNT] = GroupedList(P, L, 130, "cnt", false, false);
  Res[kResMRK] = Markers(L);
  Res[kResSGN] = Signatures(P, L);
}

std::string WriteSmtItemList(const core::TPLMFile& P, const TTextEntryList& L) {
  return GroupedList(P, L, 95, "smt", false, false);
}

}  // namespace facts
