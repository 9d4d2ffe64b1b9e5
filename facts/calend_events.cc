/*
 * Loads word lists, dictionaries and settings once, then uses them to clean a document's entry
 * list. The constructor reads the files; ProcRegions adds the region hits as group 30, drops those
 * that overlap certain other groups, lowers the quality of doubtful ones in several passes and
 * deletes those left at zero. It ends by removing entries of groups 10 and 50 that
 * IsMinusOrgWithPart or IsMinusOrg recognises. The passes depend on their order, since later ones
 * read the quality set by earlier ones, and on the entries being sorted by start.
 */
#include "facts/calend_events.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "dictionaries/agram_tab.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"
#include "facts/internal/plm_readings.h"
#include "facts/set_pril_ends.h"
#include "facts/vocab_files.h"

namespace facts {

namespace {

using core::Cp;
using internal::ReadingEnd;

// How many PLM records before a region an entry that covers it may start
// (a person's or an organisation's mention is a few words).
constexpr int32_t kOverlapReach = 64;

// The error-code overload does not throw on a path that cannot be examined; such a path counts as
// absent, and so does a folder.
bool Exists(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}

// A required list: a missing file raises the list's file error.
core::TStringListN RequiredSorted(const std::string& Path) {
  core::TStringListN l;
  l.LoadFromFile(Path);
  // Sorted after loading, because Has looks entries up with Find. The case stays as it is in the
  // file.
  l.SetSorted(true);
  return l;
}

// An optional list, upper-cased and sorted; empty when the file is missing.
core::TStringListN OptionalUpper(const std::string& Path) {
  core::TStringListN l;
  if (Exists(Path)) {
    core::TStringList raw;
    raw.LoadFromFile(Path);
    // IsMinusOrg and IsMinusOrgWithPart look up upper-cased text, so their lists must be
    // upper-cased as well.
    l.SetText(core::AnsiUpperCaseN(raw.Text()));
  }
  l.SetSorted(true);
  return l;
}

std::unique_ptr<dictionaries::TLEDic> Dictionary(int64_t Size) {
  auto d = std::make_unique<dictionaries::TLEDic>(Size);
  d->SetCheckWithForm(true);
  return d;
}

bool Has(const core::TStringListN& L, const std::string& S) {
  int at = 0;
  return L.Find(S, &at);
}

// The text between enclosing double quotes, when S has them.
bool Unquoted(const std::string& S, std::string& Inner) {
  // Three characters is the least that leaves something between the quotes. Inner is untouched on
  // false, so callers test the result before using it.
  if (S.size() < 3 || S.front() != '"' || S.back() != '"') return false;
  Inner = S.substr(1, S.size() - 2);
  return true;
}

}  // namespace

TCalendEvents::TCalendEvents(const std::string& Folder, const std::string& Root) {
  (void)Root;
  auto file = [&](const char* Name) { return VocFile(Folder, Name); };
  FRegions = Dictionary(1048576);
  FRegions->SetFactLoaders(true);
  FRegions->LoadFromPCFFile(file("regionbygeo.pcf"), 3000);

  core::TStringList lines;
  lines.LoadFromFile(file("act_rubrics.lst"));
  for (int i = 0; i < lines.Count(); ++i) {
    // The line is split at its first blank, so the value may contain more of them: "ab c d" gives
    // "ab" and "c d". Lines without a blank are skipped.
    const size_t sp = lines[i].find(' ');
    if (sp == std::string::npos) continue;
    FActRubrics.emplace(core::Trim(lines[i].substr(0, sp)), core::Trim(lines[i].substr(sp + 1)));
  }
  FLemAfterPrilGeo = RequiredSorted(file("LemAfterPrilGeo.txt"));
  FOtherLists.push_back(RequiredSorted(file("sit_rcode_main.lst")));
  lines.LoadFromFile(file("rubr_relations.txt"));
  for (int i = 0; i < lines.Count(); ++i) {
    const size_t eq = lines[i].find('=');
    if (eq == std::string::npos) continue;
    core::TStringList items;
    // The relation is turned round, from name to items into item to names: "A=x,y" and "B=x" give
    // x the names A and B, and y the name A.
    items.SetCommaText(lines[i].substr(eq + 1));
    for (int k = 0; k < items.Count(); ++k)
      FRubrRelations[items[k]].push_back(lines[i].substr(0, eq));
  }
  // Sorting makes the order of the names independent of the order of the lines.
  for (auto& [item, names] : FRubrRelations) std::sort(names.begin(), names.end());
  FOrgParts = Dictionary(32768);
  // This file is used twice: here as a dictionary that finds the parts in a document, and below as
  // the list FMinusOrgPart, which confirms that an entry's text begins with one.
  FOrgParts->LoadFromTxtFile(file("MinusOrgPart.txt"), 1);
  FOtherLists.push_back(RequiredSorted(file("assoc.lst")));
  FSituations = Dictionary(131072);
  FSituations->SetIgnoreDuplicates(false);
  FSituations->LoadFromPCFFile(file("situation.pcf"), 2);
  FSituations->LoadFromTxtFile(file("pre_minus.lst"), 3);
  FSituations->LoadFromTxtFile(file("for_real_event.txt"), 5);
  FSituations->LoadFromTxtFile(file("for_other_event.txt"), 6);
  FSituations->SetIgnoreDuplicates(true);
  FEventMinus = Dictionary(8192);
  FEventMinus->SetIgnoreDuplicates(true);
  FEventMinus->SetNotGoSentenceEnd(false);
  FEventMinus->LoadFromTxtFile(file("evt_minus.lst"), 4);
  for (const char* name :
       {"MinusEvents.txt", "EmptyEvents.txt", "MinusVerb.txt", "MinusQuot.txt", "MinusAbbr.txt"})
    FOtherLists.push_back(OptionalUpper(file(name)));
  FMinusOrg = OptionalUpper(file("MinusOrg.txt"));
  FMinusOrgPart = OptionalUpper(file("MinusOrgPart.txt"));
  for (const char* name : {"upperwords.txt", "mest.txt", "stop_n.txt", "stop_pril.txt"})
    FOtherLists.push_back(OptionalUpper(file(name)));
  // Must be created before FPrilEnds, whose constructor receives the pointer to it.
  FAgramTab = std::make_unique<dictionaries::TAgramTab>(file("AGRAMTAB.TAB"));
  FPrilEnds = std::make_unique<TSetPrilEnds>(Folder, FAgramTab.get());

  const TKoefIni ini(file("event.ini"));
  auto flag = [&](const char* Key, bool Default) {
    // Any non-empty value other than "true", in whatever case, reads as false, including "1" and
    // "yes". The default applies just to an empty value.
    const std::string v = core::AnsiLowerCaseN(ini.Text(Key));
    return v.empty() ? Default : v == "true";
  };
  auto integer = [&](const char* Key, int32_t Default) {
    // Text that is no number and values outside 32 bits fall back to the default, so 3000000000 is
    // not truncated by the cast.
    int64_t v = 0;
    return core::TryStrToInt64(ini.Text(Key), &v) && v >= INT32_MIN && v <= INT32_MAX
               ? static_cast<int32_t>(v)
               : Default;
  };
  FSettings.ShowEmptyEvent = flag("show_empty_event", false);
  FSettings.BreakOrAnd = flag("break_or_and", false);
  FSettings.FullInfo = flag("full_info", false);
  FSettings.MaxSourceLength = integer("max_source_length", 30);
  FSettings.MaxFragmentLength = integer("max_fragment_length", 15);
  FSettings.DatePrParam = integer("date_pr_param", 2);
  FSettings.MaxLemKv = integer("max_lem_kv", 15);
  const std::pair<const char*, double> reals[] = {
      {"coef_padej", 0.7}, {"coef_caps", 0.3},  {"mest_coef", 0.5}, {"coef_begin_sent", 0.6},
      {"alpha_name", 1},   {"alpha_fr", 0.5},   {"alpha_geo", 0.2}, {"alpha_sgeo", 0.5},
      {"alpha_loz", 0.2},  {"alpha_reg", 0.2},  {"alpha_org", 0.2}, {"alpha_fio", 0.2},
      {"alpha_abbr", 0.2}, {"alpha_quot", 0.2}, {"tau", 0.5},       {"min_q", 0},
      {"min_w", 0}};
  for (const auto& [key, def] : reals) FSettings.Reals[key] = ini.Get(key, def);

  lines.LoadFromFile(file("situation_ext.txt"));
  for (int i = 0; i < lines.Count(); ++i) {
    // The first equals sign splits the line, so the value may contain further ones.
    const size_t eq = lines[i].find('=');
    if (eq != std::string::npos)
      FSituationExt.emplace(lines[i].substr(0, eq), lines[i].substr(eq + 1));
  }
}

// Defined here, where the types held by unique_ptr are complete, as deleting them requires.
TCalendEvents::~TCalendEvents() = default;

bool TCalendEvents::IsMinusOrg(std::string_view Text) const {
  const std::string u = core::AnsiUpperCaseN(Text);
  std::string inner;
  // A quoted name matches a list line written either with or without the quotes.
  return Has(FMinusOrg, u) || (Unquoted(u, inner) && Has(FMinusOrg, inner));
}

bool TCalendEvents::IsMinusOrgWithPart(std::string_view Text, int32_t N) const {
  const std::string u = core::AnsiUpperCaseN(Text);
  std::string inner;
  if (Has(FMinusOrg, u) || (Unquoted(u, inner) && Has(FMinusOrg, inner))) return true;
  // N is the length of the leading part, and the range test keeps substr within the text. For
  // "PART NAME" and N = 4, "PART" must be in FMinusOrgPart, and the rest is taken from position 5,
  // giving "NAME".
  if (N <= 0 || static_cast<size_t>(N) > u.size() || !Has(FMinusOrgPart, u.substr(0, N)))
    return false;
  // The rest after the part and the blank that follows it.
  const std::string rest = core::Trim(u.size() > static_cast<size_t>(N) + 1 ? u.substr(N + 1) : "");
  return Has(FMinusOrg, rest) || (Unquoted(rest, inner) && Has(FMinusOrg, inner));
}

void TCalendEvents::ProcRegions(const core::TPLMFile& P, dictionaries::TTextEntryList& Entries) {
  static const std::string kAdj = Cp("П"), kPrepositional = Cp("пр"), kV = Cp("В");
  const int32_t count = P.Count();
  {
    dictionaries::TLERes res;
    FRegions->ProcPLM(P, res);
    // The -1 accepts every type. The new entries start with quality 1.0, which the passes below
    // lower.
    Entries.LoadFromLERes(res, *FRegions, 30, -1);
  }
  // Later passes use the indexes to read PLM records, so they skip entries that fail this test;
  // such regions keep their quality.
  auto valid = [&](const dictionaries::TTextEntry& e) {
    return e.BegPLMIndex >= 0 && e.EndPLMIndex < count && e.BegPLMIndex <= e.EndPLMIndex;
  };

  // Regions inside persons, addresses, places and organisations go.
  for (int32_t i = 0; i < Entries.Count();) {
    const dictionaries::TTextEntry e = Entries.GetItems(i);
    if (e.GroupId != 30) {
      ++i;
      continue;
    }
    bool drop = false;
    // The list is in order of the entries' starts, so an entry that ends
    // before this one does not end the look back: a person's patronymic
    // lies between the person ("Борис Андреевич Калинин") and the town of
    // the last name ("Калинин"). The look back ends where the entries
    // start too far back to reach this one.
    for (int32_t k = i - 1; k >= 0 && !drop; --k) {
      const dictionaries::TTextEntry o = Entries.GetItems(k);
      if (o.EndPLMIndex < e.BegPLMIndex) {
        // For a region starting at record 100, an earlier entry that ends before it stops the
        // search if it starts before 36; one starting at 36 or later is passed over.
        if (o.BegPLMIndex < e.BegPLMIndex - kOverlapReach) break;
        continue;
      }
      // This entry is known to end at or after the region's start, so starting no later than the
      // region's end makes the two overlap.
      drop = (o.GroupId == 20 || o.GroupId == 35 || o.GroupId == 45 || o.GroupId == 50) &&
             o.BegPLMIndex <= e.EndPLMIndex;
    }
    for (int32_t k = i + 1; k < Entries.Count() && !drop; ++k) {
      const dictionaries::TTextEntry o = Entries.GetItems(k);
      // Going forward, entries that start at a later record end the search, so this catches those
      // sharing the region's start, such as a longer one sorted behind it. Group 10 drops a region
      // here but not in the look back.
      if (o.BegPLMIndex > e.BegPLMIndex) break;
      drop = (o.GroupId == 20 || o.GroupId == 35 || o.GroupId == 45 || o.GroupId == 50 ||
              o.GroupId == 10) &&
             o.EndPLMIndex >= e.BegPLMIndex && o.BegPLMIndex <= e.EndPLMIndex;
    }
    if (drop)
      Entries.Delete(i);
    else
      ++i;
  }

  // A token may have several readings in consecutive records; one adjective reading among them is
  // enough.
  auto hasAdjective = [&](int32_t t) {
    for (int32_t r = t; r < ReadingEnd(P, t); ++r)
      if (FAgramTab->MIIsPartOfSpeech(P.GetPlmStrs(r)->CodeMorphInf, kAdj)) return true;
    return false;
  };
  for (int32_t i = 0; i < Entries.Count(); ++i) {
    const dictionaries::TTextEntry e = Entries.GetItems(i);
    if (e.GroupId != 30 || !valid(e)) continue;
    const int32_t t = e.BegPLMIndex;
    if (!P.GetPropIsBFirst(t) && e.BegPLMIndex == e.EndPLMIndex) {
      if (!hasAdjective(t)) continue;
      // A one-record adjective is kept as a region if the word it leads to is in FLemAfterPrilGeo.
      // Further adjectives are stepped over first, and the bounds test comes before each access to
      // a record.
      int32_t w = P.Next(t, 2);
      while (w < count && P.GetPropIsLemmaOnly(w) && hasAdjective(w)) w = P.Next(w, 2);
      bool known = false;
      if (w < count && P.GetPropIsLemmaOnly(w)) {
        known = Has(FLemAfterPrilGeo, P.GetPlmStrs(w)->UpperFirstStr);
        // The word's own form was tried first; now the lemma of each reading is, until one
        // matches.
        for (int32_t r = w; r < ReadingEnd(P, w) && !known; ++r)
          known = Has(FLemAfterPrilGeo, P.GetPlmStrs(r)->LemmaStr);
      }
      // Also reached when the text ends or no suitable word follows, since known is then still
      // false.
      if (!known) Entries.SetQ(i, 0);
    } else if (P.FindInParams(t, core::PrmDe12)) {
      Entries.SetQ(i, 0);
    }
  }

  for (int32_t i = 0; i < Entries.Count(); ++i) {
    const dictionaries::TTextEntry e = Entries.GetItems(i);
    // Regions already set to zero are passed over. The entry is fetched again because GetItems
    // returns copies, and an older copy would not show the last pass's SetQ.
    if (e.GroupId != 30 || !valid(e) || !(e.Quality > 0.001)) continue;
    const int32_t t = e.BegPLMIndex;
    if (P.GetPropIsBFirst(t)) {
      const bool prepositional =
          !FAgramTab->CheckPadej(P.GetSumCodeMorphInf(t), kPrepositional).empty();
      // The bound on t keeps both t - 1 and t - 2 valid. The preposition is expected two records
      // back, with a separator record between.
      const bool afterV = t > 2 && P.GetPropIsRzd(t - 1) && P.GetPlmStrs(t - 2)->LemmaStr == kV;
      // A region still at 1.0 falls to 0.75 here, or to 0.5 in the other branch, so both stay far
      // above the deletion limit below.
      if (!prepositional && !afterV) Entries.SetQ(i, e.Quality * 0.75);
    } else {
      Entries.SetQ(i, e.Quality * 0.5);
    }
  }

  for (int32_t i = 0; i < Entries.Count(); ++i) {
    const dictionaries::TTextEntry e = Entries.GetItems(i);
    if (e.GroupId != 30 || !valid(e) || e.BegPLMIndex != e.EndPLMIndex || e.BegPLMIndex <= 0)
      continue;
    const int32_t next = P.Next(e.BegPLMIndex, 1);
    // A one-record region directly between two quotation marks is zeroed. The test for a start
    // above 0 makes the record before it readable.
    if (next < count - 1 && P.GetPropIsQuot(e.BegPLMIndex - 1) && P.GetPropIsQuot(next))
      Entries.SetQ(i, 0);
  }
  // Going from the back, a deletion shifts just the entries already visited. Group 30 entries that
  // were in the list before this call are judged by the same limit.
  for (int32_t i = Entries.Count() - 1; i >= 0; --i) {
    const dictionaries::TTextEntry e = Entries.GetItems(i);
    if (e.GroupId == 30 && e.Quality < 0.000001) Entries.Delete(i);
  }

  {
    dictionaries::TLERes res;
    FOrgParts->ProcPLM(P, res);
    // Both sequences are walked once, and at never moves back, so the hits must come in ascending
    // order of PLMBegIndex, as the entries do.
    int32_t at = 0;
    for (int32_t h = 0; h < res.Count(); ++h) {
      const dictionaries::TLEFind f = res.GetLEItems(h);
      while (at < Entries.Count() && Entries.GetItems(at).BegPLMIndex < f.PLMBegIndex) ++at;
      if (at >= Entries.Count()) break;
      const dictionaries::TTextEntry e = Entries.GetItems(at);
      if (e.BegPLMIndex == f.PLMBegIndex && (e.GroupId == 10 || e.GroupId == 50) &&
          IsMinusOrgWithPart(e.TEStr, f.Len))
        Entries.Delete(at);
    }
  }
  for (int32_t i = Entries.Count() - 1; i >= 0; --i) {
    const dictionaries::TTextEntry e = Entries.GetItems(i);
    // Whole names are checked last, for all entries of the two groups, whether or not a part was
    // found in them.
    if ((e.GroupId == 10 || e.GroupId == 50) && IsMinusOrg(e.TEStr)) Entries.Delete(i);
  }
}

}  // namespace facts
