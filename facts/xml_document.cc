/*
 * Scans the text-entry list once per entity kind and builds two outputs side by side. Summary keys
 * go straight into the caller's list, while element lines collect in a local buffer that is
 * written once the fields section is closed. The order of the scans therefore fixes the order of
 * lines in both sections. DocKeys and AspectScan depend on list order too: the former takes the
 * first match, the latter numbers its keys as entries turn up.
 */
#include "facts/xml_document.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"

namespace facts {

namespace {

using dictionaries::TTextEntry;
using dictionaries::TTextEntryList;

// Passed for each smta_group and smta_rubr element, whose entries' own positions are not used.
constexpr char kDocPositions[] = "1|1|1";

void Append(TLines& To, const TLines& From) { To.insert(To.end(), From.begin(), From.end()); }

// The "ANL_DOC_SUM"/"SMT_DOC_SUM" pair of the first document-level entry.
void DocKeys(const TTextEntryList& L, int32_t DocCode, const std::string& Key,
             core::TStringList& SL) {
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    // A list without such an entry gets neither key.
    if (e.GroupId != DocCode) continue;
    SL.Add(Key + "=" + ReplaceXMLStr(e.TEStr));
    SL.Add(Key + "_RANK=" + std::to_string(CappedRank(e.Weight)));
    return;
  }
}

// The four frequency values of an aspect entry's DopInfo.
void FreqKeys(const TTextEntry& E, const std::string& Prefix, const std::string& Suffix,
              core::TStringList& SL) {
  core::TStringList pairs;
  // DopInfo is read as comma-separated name=value pairs: "Freq=5" with prefix "SMTA_GROUP_" and
  // suffix "_2" becomes "SMTA_GROUP_FREQ_2=5".
  pairs.SetCommaText(E.DopInfo);
  SL.Add(Prefix + "FREQ" + Suffix + "=" + pairs.Values("Freq"));
  SL.Add(Prefix + "FREQ_PLUS" + Suffix + "=" + pairs.Values("FreqPlus"));
  SL.Add(Prefix + "FREQ_MINUS" + Suffix + "=" + pairs.Values("FreqMinus"));
  SL.Add(Prefix + "FREQ_ZERO" + Suffix + "=" + pairs.Values("Freq0"));
}

// Aspect sentiment: the document line (306), the aspects (304, "@" being
// all of them together), the aspect groups (305) and the aspect mentions
// (301). The counters number the keys of one document from 1.
void AspectScan(const core::TPLMFile& P, const TTextEntryList& L, core::TStringList& SL,
                TLines& Entities) {
  // g and r count all named entries, the p and n variants only those of one sign. Aspects signed
  // plus, minus, plus get names 1, 2, 3 but POS_1, NEG_1, POS_2.
  int32_t g = 1, gp = 1, gn = 1, r = 1, rp = 1, rn = 1;
  auto n = [](int32_t v) { return std::to_string(v); };
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TTextEntry e = L.GetItems(i);
    const double w = e.Weight;
    if (e.GroupId == 306) {
      SL.Add(w >= 0 ? "SMTA_DOC=+" : "SMTA_DOC=-");
      // The sign is already in SMTA_DOC, so the rank is taken from the absolute weight.
      SL.Add("SMTA_DOC_RANK=" + n(std::min(Rank(w < 0 ? -w : w), 100)));
      FreqKeys(e, "SMTA_DOC_", "", SL);
    } else if (e.GroupId == 304) {
      const std::string name = ReplaceXMLStr(e.TEStr);
      Entities.push_back(EntityLine("smta_group", e.TEStr, CappedRank(w), kDocPositions));
      // "@" gets an element line like the others but uses up no number, so the named aspects stay
      // numbered without gaps.
      if (e.TEStr != "@") {
        SL.Add("SMTA_GROUP_NAME_" + n(g) + "=" + name);
        if (w >= 0) {
          // Maps the sentiment to a 0 to 100 scale with 50 as neutral: a Rank result of 30 gives
          // 80, and 50 or more gives 100.
          SL.Add("SMTA_GROUP_RANK_" + n(g) + "=" + n(std::min(Rank(w / 2), 50) + 50));
          SL.Add("SMTA_GROUP_POS_" + n(gp) + "=" + name);
          SL.Add("SMTA_GROUP_POS_RANK_" + n(gp) + "=" + n(CappedRank(w)));
          ++gp;
        } else {
          // The lower half of the same scale: a Rank result of -30 gives 20, and -50 or less gives
          // 0.
          SL.Add("SMTA_GROUP_RANK_" + n(g) + "=" + n(std::max(Rank(w / 2), -50) + 50));
          SL.Add("SMTA_GROUP_NEG_" + n(gn) + "=" + name);
          SL.Add("SMTA_GROUP_NEG_RANK_" + n(gn) + "=" + n(CappedRank(-w)));
          ++gn;
        }
        FreqKeys(e, "SMTA_GROUP_", "_" + n(g), SL);
        ++g;
      } else {
        // Zero has its own sign here, whereas a named aspect of weight 0 is listed as positive.
        SL.Add(w > 0 ? "SMTA_GROUP_ANY=+" : w < 0 ? "SMTA_GROUP_ANY=-" : "SMTA_GROUP_ANY=0");
        SL.Add("SMTA_GROUP_ANY_RANK=" + n(w == 0 ? 0 : CappedRank(w < 0 ? -w : w)));
        FreqKeys(e, "SMTA_GROUP_ANY_", "", SL);
      }
    } else if (e.GroupId == 305) {
      const std::string name = ReplaceXMLStr(e.TEStr);
      Entities.push_back(EntityLine("smta_rubr", e.TEStr, CappedRank(w), kDocPositions));
      SL.Add("SMTA_RUBR_NAME_" + n(r) + "=" + name);
      if (w >= 0) {
        // Same scale as for the aspects, but the weight is not halved first.
        SL.Add("SMTA_RUBR_RANK_" + n(r) + "=" + n(std::min(Rank(w), 50) + 50));
        SL.Add("SMTA_RUBR_POS_" + n(rp) + "=" + name);
        SL.Add("SMTA_RUBR_POS_RANK_" + n(rp) + "=" + n(CappedRank(w)));
        ++rp;
      } else {
        SL.Add("SMTA_RUBR_RANK_" + n(r) + "=" + n(std::max(Rank(w), -50) + 50));
        SL.Add("SMTA_RUBR_NEG_" + n(rn) + "=" + name);
        SL.Add("SMTA_RUBR_NEG_RANK_" + n(rn) + "=" + n(CappedRank(-w)));
        ++rn;
      }
      // Must run before r is advanced, so that the frequencies carry the number of their name key.
      FreqKeys(e, "SMTA_RUBR_", "_" + n(r), SL);
      ++r;
    }
  }
  // Runs after the loop, so mentions follow all aspect and group elements, which themselves stay
  // mixed in list order.
  Append(Entities, GroupedLines(P, L, 301, "smta", false, false));
}

}  // namespace

void WriteXmlDocument(const core::TPLMFile& P, const TTextEntryList& L,
                      const TLines& SignatureRecords, core::TStringList& SL) {
  // Lines are added as the scans proceed, so if one of them throws, SL keeps an incomplete
  // document.
  SL.Add("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
  SL.Add("<qav>");
  SL.Add("<fields>");
  // Held back because the scans below add keys to the still open fields section while they produce
  // elements.
  TLines entities;
  auto grouped = [&](int32_t Code, const char* Element) {
    Append(entities, GroupedLines(P, L, Code, Element, false, false));
  };
  grouped(20, "fio");
  grouped(21, "fio_f");
  grouped(22, "fio_i");
  grouped(23, "fio_o");
  grouped(10, "org");
  Append(entities, GroupedLines(P, L, 60, "dsp", false, true));
  Append(entities, SpeakerLines(P, L));
  grouped(35, "subgeo");
  grouped(140, "rfr");
  grouped(130, "cnt");
  grouped(131, "cnt_tel");
  grouped(132, "cnt_email");
  grouped(72, "date");
  Append(entities, GroupedLines(P, L, 30, "reg", true, false));
  grouped(25, "pss");
  Append(entities, DocAndItemLines(P, L, 185, 85, "anl_doc", "anl"));
  DocKeys(L, 185, "ANL_DOC_SUM", SL);
  for (const std::string& line : MarkerLines(L)) SL.Add(line);
  Append(entities, SignatureLines(P, L));
  Append(entities, DocAndItemLines(P, L, 195, 95, "smt_doc", "smt"));
  DocKeys(L, 195, "SMT_DOC_SUM", SL);
  AspectScan(P, L, SL, entities);
  grouped(302, "smtai");
  grouped(303, "smtaw");
  Append(entities, FactLines(P, L));
  for (const std::string& line : SignatureRecords) SL.Add(line);
  SL.Add("</fields>");
  SL.Add("<entity>");
  for (const std::string& line : entities) SL.Add(line);
  SL.Add("</entity>");
  SL.Add("</qav>");
}

}  // namespace facts
