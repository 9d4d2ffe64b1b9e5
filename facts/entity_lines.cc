/*
 * Turns a document's text entries into output lines: XML elements for names, facts and signatures,
 * and plain key lines for markers. Each line builder walks the entry list once in list order and
 * picks entries by GroupId. Builders that merge mentions feed a local TGrouping, whose map joins
 * equal names and fixes their order, and write it out after the walk; role, marker and signature
 * lines keep list order. Positions turns token indexes into position text, and a span it refuses
 * gives no line or mention.
 */
#include "facts/entity_lines.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <optional>
#include <utility>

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

// Names ignore letter case; Ё sorts right after Е, as in the alphabet.
struct NameLess {
  // Doubling the capital's byte leaves the odd numbers free for one insertion: Е (0xC5) weighs
  // 394, Ё 395 and Ж (0xC6) 396. By its own byte, 0xA8, Ё would come before А.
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
  // Two names that differ only in letter case compare as equal, so the map treats them as one key.
  // When one name begins another, the shorter comes first.
  bool operator()(const std::string& a, const std::string& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      // The cast matters where char is signed: a Cyrillic byte would otherwise become a negative
      // table index.
      const int wa = Weight(static_cast<unsigned char>(a[i]));
      const int wb = Weight(static_cast<unsigned char>(b[i]));
      if (wa != wb) return wa < wb;
    }
    return a.size() < b.size();
  }
};

// The p|s|n positions of tokens First..Last; nothing when an index lies
// outside the text. Trimmed: tokens without a word position at both ends
// are left out. Untrimmed spans trim too when an end has no word position
// (a name ending on its closing quote): its -1 would give a wrong count.
std::optional<std::string> Positions(const core::TPLMFile& P, int32_t First, int32_t Last,
                                     bool Trimmed) {
  const int32_t n = P.Count();
  // Entries may carry indexes that match no token, such as -1; they are refused here, before
  // GetPlmStrs is asked for them.
  if (First < 0 || Last < 0 || First >= n || Last >= n) return std::nullopt;
  if (Trimmed || P.GetPlmStrs(First)->PosInDoc < 0 || P.GetPlmStrs(Last)->PosInDoc < 0) {
    while (Last > 0 && P.GetPlmStrs(Last)->PosInDoc == -1) --Last;
    while (First < n - 1 && P.GetPlmStrs(First)->PosInDoc == -1) ++First;
  }
  const core::TPLMStr* f = P.GetPlmStrs(First);
  const core::TPLMStr* l = P.GetPlmStrs(Last);
  // The sentence is that of the first token, even if the span runs on into the next. Words 12 to
  // 14 starting in sentence 3 give "12|3|3". The subtraction is done in 64 bits so that it cannot
  // overflow.
  return std::to_string(f->PosInDoc) + "|" + std::to_string(f->Sentence) + "|" +
         std::to_string(static_cast<int64_t>(l->PosInDoc) - f->PosInDoc + 1);
}

// Names with their position texts and first ranks, in name order.
class TGrouping {
 public:
  // The first mention fixes the spelling and the rank; later ones only append their positions
  // after a comma. "Иванов" at 5|1|1 and then "ИВАНОВ" at 40|6|1 give one "Иванов" with
  // "5|1|1,40|6|1".
  void Add(const core::TPLMFile& P, const TTextEntry& E, const std::string& Name, bool Trimmed) {
    const auto positions = Positions(P, E.BegPLMIndex, E.EndPLMIndex, Trimmed);
    if (!positions) return;
    // Rank is computed before the map looks for the name, so a weight out of range throws for a
    // repeated mention too.
    auto [it, fresh] = FNames.try_emplace(Name, Group{Name, *positions, Rank(E.Weight)});
    if (!fresh) it->second.Positions += "," + *positions;
  }
  void Write(std::string_view Element, TLines& Out) const {
    for (const auto& [key, g] : FNames)
      Out.push_back(EntityLine(Element, g.Name, g.Rank, g.Positions));
  }

 private:
  struct Group {
    std::string Name;
    std::string Positions;
    int32_t Rank;
  };
  // The comparator does both jobs of the grouping: it decides which names merge and in what order
  // Write puts them out.
  std::map<std::string, Group, NameLess> FNames;
};

}  // namespace

std::string ReplaceXMLStr(std::string_view S) { return core::EscapeXmlAttribute(S, true); }

std::string FloatToStrDot(double V) { return core::FloatToStr(V); }

// With halves going to even, 0.125 gives 12.5 and then 12, while 0.375 gives 37.5 and then 38.
int64_t Rank64(double Weight) { return core::Round(static_cast<long double>(Weight) * 100); }

int32_t Rank(double Weight) {
  const int64_t r = Rank64(Weight);
  // The check must come before the cast below, which would otherwise silently change a value that
  // does not fit.
  if (r < INT32_MIN || r > INT32_MAX)
    throw core::Exception("Rank " + std::to_string(r) + " is out of the integer range");
  return static_cast<int32_t>(r);
}

// Only the top is limited: 1.37 gives 100, but a negative weight stays negative. A weight beyond
// the integer range still throws, because Rank runs first.
int32_t CappedRank(double Weight) { return std::min(Rank(Weight), 100); }

// Only Name is escaped. Element and Positions go in as they are, so callers must pass a valid
// element name and text without markup characters.
std::string EntityLine(std::string_view Element, std::string_view Name, int64_t Rank,
                       std::string_view Positions) {
  std::string s = "  <";
  s.append(Element).append(" name=\"").append(ReplaceXMLStr(Name)).append("\" rank=\"");
  s.append(std::to_string(Rank)).append("\"><doc_pos_sent>").append(Positions);
  s.append("</doc_pos_sent></").append(Element).append(">");
  return s;
}

TLines GroupedLines(const core::TPLMFile& P, const TTextEntryList& L, int32_t Code,
                    std::string_view Element, bool NameFromDopInfo, bool Trimmed) {
  TGrouping g;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    if (e.GroupId == Code) g.Add(P, e, NameFromDopInfo ? e.DopInfo : e.TEStr, Trimmed);
  }
  TLines out;
  g.Write(Element, out);
  return out;
}

// Goes from the speech to its speaker by ConcId and writes the speaker entry's own name, rank and
// span, not those of the speech. The speaker is added once per speech, so the position list has
// one item for each.
TLines SpeakerLines(const core::TPLMFile& P, const TTextEntryList& L) {
  TGrouping g;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    if (e.GroupId != 60 || e.ConcId < 0) continue;
    const int32_t k = L.GetIndexOfTEId(e.ConcId);
    if (k < 0) continue;
    const TTextEntry speaker = L.GetItems(k);
    g.Add(P, speaker, speaker.TEStr, true);
  }
  TLines out;
  g.Write("dspfio", out);
  return out;
}

TLines DocAndItemLines(const core::TPLMFile& P, const TTextEntryList& L, int32_t DocCode,
                       int32_t ItemCode, std::string_view DocElement,
                       std::string_view ItemElement) {
  TLines out;
  bool docWritten = false;
  TGrouping g;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    // The two tests are independent, so equal codes would make an entry count for both. Items wait
    // in the grouping, which puts the document line first wherever its entry stands in the list.
    if (e.GroupId == ItemCode) g.Add(P, e, e.TEStr, false);
    if (e.GroupId == DocCode && !docWritten) {
      out.push_back(EntityLine(DocElement, e.TEStr, CappedRank(e.Weight), "1|1|1"));
      docWritten = true;
    }
  }
  g.Write(ItemElement, out);
  return out;
}

// The replacements run in table order over the whole text: "$[ОРГ(2)]" loses its signs to become
// "ОРГ(2", then "ОРГ_2", then "org_2". Text that matches no row passes through unchanged, and the
// codes match in capitals only. The pattern loader tests roles with this same function, so a
// change here also changes which patterns it accepts.
std::string FactRoleName(const std::string& Role) {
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
  std::string t = Role;
  for (const auto& [from, to] : kReplacements)
    t = core::StringReplaceN(t, from, to, core::rfReplaceAll);
  return t;
}

TLines FactLines(const core::TPLMFile& P, const TTextEntryList& L) {
  TGrouping g;
  // Role lines are kept aside because the grouped facts must precede them and are complete only
  // after the walk.
  TLines roles;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    if (e.GroupId != 2000) continue;
    g.Add(P, e, e.TEStr, false);
    core::TStringList lines;
    lines.SetText(e.DopInfo);
    for (int j = 0; j < lines.Count(); ++j) {
      const std::string& line = lines[j];
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string role = line.substr(0, eq);
      int64_t id = -1;
      // An unreadable or too large number becomes -1 before the cast to 32 bits; otherwise
      // 4294967297 would turn into 1 and point to an unrelated entry.
      if (!core::TryStrToInt64(line.substr(eq + 1), &id) || id < INT32_MIN || id > INT32_MAX)
        id = -1;
      const int32_t k = L.GetIndexOfTEId(static_cast<int32_t>(id));
      // Searching backwards from offset 0 tests only the start of the text: the role must begin
      // with "$[".
      if (k < 0 || role.rfind("$[", 0) != 0) continue;
      const TTextEntry part = L.GetItems(k);
      const auto positions = Positions(P, part.BegPLMIndex, part.EndPLMIndex, false);
      if (!positions) continue;
      // Role lines are not grouped, so a part named by two facts is written twice. Rank64 skips
      // the 32-bit check, so a huge weight is written here instead of throwing.
      roles.push_back(
          EntityLine("fct_" + FactRoleName(role), part.TEStr, Rank64(part.Weight), *positions));
    }
  }
  TLines out;
  g.Write("fct", out);
  out.insert(out.end(), roles.begin(), roles.end());
  return out;
}

TLines MarkerLines(const TTextEntryList& L) {
  TLines out;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    if (e.GroupId != 188) continue;
    core::TStringList items;
    // DopInfo is a comma-separated list of key=value items; the keys read below are "+", "+cnt",
    // "-" and "-cnt".
    items.SetCommaText(e.DopInfo);
    const std::string name = "MRK_" + core::AnsiUpperCaseN(e.ConcStr);
    out.push_back(name + "_SUM=" + FloatToStrDot(e.Weight));
    out.push_back(name + "_POS=" + items.Values("+"));
    out.push_back(name + "_POS_CNT=" + items.Values("+cnt"));
    out.push_back(name + "_NEG=" + items.Values("-"));
    out.push_back(name + "_NEG_CNT=" + items.Values("-cnt"));
  }
  return out;
}

TLines SignatureLines(const core::TPLMFile& P, const TTextEntryList& L) {
  TLines out;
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
        // This continues the loop over entries, not the switch, so element is set whenever the
        // code below runs.
        continue;
    }
    const auto positions = Positions(P, e.BegPLMIndex, e.EndPLMIndex, false);
    // Each entry gets its own line, without merging equal names, so a name that occurs twice
    // appears twice.
    if (positions) out.push_back(EntityLine(element, e.TEStr, CappedRank(e.Weight), *positions));
  }
  return out;
}

}  // namespace facts
