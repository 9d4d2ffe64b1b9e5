/*
 * Builds HTML rows for completion and reads two list files from the data folder. The parameters
 * select the mode: a type mask is matched as a prefix against the type synonyms, otherwise a
 * feature mask goes to the feature index with a trailing '*'. Both modes can fall back on the mask
 * as rewritten by ConvertStrLang, and both hand their rows to one table builder. Replacement names
 * are loaded in a separate call and reach the feature search through a pointer that may be null.
 */
#include "views/completion.h"

#include <memory>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/str_replace.h"
#include "index/feat_find_index.h"
#include "index/feat_id.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"

namespace views {
namespace {

constexpr int kMaxTypeRows = 9;
constexpr int32_t kMaxFeatRows = 10;
constexpr char kSeparator[] = "//##";

// The name is escaped here, but text goes in as it is because it can hold markup; callers escape
// whatever comes from data.
std::string Row(int k, const std::string& name, const std::string& text) {
  return "<tr id=\"req_complite_item_" + std::to_string(k) + "\" num=\"" + std::to_string(k) +
         "\"><td item_name=\"" + idx::ReplaceXMLStr(name) + "\">" + text + "</td></tr>";
}

// The escaped text with the first (or every) occurrence of part in bold.
std::string Bold(const std::string& text, const std::string& part, bool every) {
  // An empty part would be found at every position without moving from forward, so the loop below
  // would not end when every is set.
  if (part.empty()) return idx::ReplaceXMLStr(text);
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, from)) {
    // Matching runs on the raw text and each piece is escaped separately, so a part cannot match
    // inside an entity. For "abcab" and "ab" with every set, the pieces are bold "ab", "c", bold
    // "ab" and an empty tail.
    out += idx::ReplaceXMLStr(text.substr(from, at - from)) + "<b class=\"req-complite-part\">" +
           idx::ReplaceXMLStr(part) + "</b>";
    from = at + part.size();
    if (!every) break;
  }
  return out + idx::ReplaceXMLStr(text.substr(from));
}

std::string Table(const std::vector<std::string>& rows) {
  std::string out = "<table class=\"req-completion-tbl\">";
  for (const std::string& r : rows) out += "\n" + r;
  return out + "\n</table>";
}

bool KnownType(const collection::TManyNearSearcher& ns, const std::string& name) {
  return ns.FeatTypes.IndexOf(name) >= 0;
}

std::string TypeMode(collection::TManyNearSearcher& ns, const std::string& ft_mask) {
  const std::string tag = core::Cp("ТЕГ");
  const std::string s = core::AnsiUpperCaseN(ft_mask);
  const bool full = s == "[*]";
  std::vector<std::string> rows;
  // The cap counts all rows made so far, the tag row included.
  auto room = [&] { return static_cast<int>(rows.size()) < kMaxTypeRows; };
  std::string s2;
  if (full) {
    rows.push_back(Row(0, tag, tag));
    for (int i = 0; i < ns.MainFeatTypeSyn.Count() && room(); ++i) {
      const std::string& disp = ns.MainFeatTypeSynVal[i];
      // Synonyms that resolve to no type, or whose display name has a '*', are left out of the
      // full list.
      if (ns.GetFeatTypeId(ns.MainFeatTypeSyn[i]) < 0 || disp.find('*') != std::string::npos)
        continue;
      rows.push_back(Row(static_cast<int>(rows.size()), disp, idx::ReplaceXMLStr(disp)));
    }
  } else {
    s2 = core::AnsiUpperCaseN(idx::ConvertStrLang(s, "AUTO"));
    // An empty string is a prefix of everything, so it is ruled out first.
    auto prefix_of_tag = [&](const std::string& x) {
      return !x.empty() && x.size() <= tag.size() && tag.compare(0, x.size(), x) == 0;
    };
    if (prefix_of_tag(s) || prefix_of_tag(s2)) rows.push_back(Row(0, tag, tag));
  }
  // Numbers go on from the rows already made: after five rows, 0 to 4, the next is 5. Number 0
  // belongs to the tag row, so without that row counting starts at 1.
  int k = rows.empty() ? 1 : static_cast<int>(rows.size());
  for (int i = 0; i < ns.FeatTypesSynFull.Count() && room(); ++i) {
    const std::string& w = ns.FeatTypesSynFull[i];
    std::string typed;
    if (!full) {
      // The mask as typed wins over its rewritten form. The matched part is cut from the word
      // itself, and its length marks where the bold text ends.
      if (w.compare(0, s.size(), s) == 0)
        typed = w.substr(0, s.size());
      else if (!s2.empty() && w.compare(0, s2.size(), s2) == 0)
        typed = w.substr(0, s2.size());
      else
        continue;
    }
    if (!KnownType(ns, ns.FeatTypesSynFullVal[i])) continue;
    const std::string text = full ? idx::ReplaceXMLStr(w)
                                  : "<b class=\"req-complite-part\">" + idx::ReplaceXMLStr(typed) +
                                        "</b>" + idx::ReplaceXMLStr(w.substr(typed.size()));
    rows.push_back(Row(k++, w, text));
  }
  return rows.empty() ? "\n" : Table(rows);
}

std::string FeatMode(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                     const TRenameFeats* rf) {
  const int32_t ft = ns.GetFeatTypeId(param_sl.Values("ft_name"));
  const std::string m = core::AnsiUpperCaseN(param_sl.Values("feat_mask"));
  // The search adds its own '*', so a mask that already has one gives no completion; neither does
  // a collection without a feature index.
  if (m.find('*') != std::string::npos || !ns.FeatFindIndex) return {};
  core::TStringList names;
  names.SetSorted(true);
  // Equal names are kept, so each gets its own row.
  names.SetDuplicates(core::TDuplicates::dupAccept);
  auto search = [&](const std::string& mask) {
    core::TIntegerList ids, fts;
    core::TInt64List cnt;
    int32_t founded = 0, full_cnt = -1;
    ns.FeatFindIndex->FindItemsByMask(ft, 0, mask + "*", 0, ids, fts, cnt, names, founded, full_cnt,
                                      kMaxFeatRows, rf ? &rf->Ids : nullptr,
                                      rf ? &rf->Vals : nullptr, nullptr, 0, nullptr);
  };
  search(m);
  if (names.Count() == 0 && !m.empty()) {
    const std::string m2 = core::AnsiUpperCaseN(idx::ConvertStrLang(m, "AUTO"));
    // A second search is worth running only when the rewriting changed the mask.
    if (m2 != m) {
      try {
        search(m2);
      } catch (const std::exception&) {
        // The retyped search is a guess; its failure leaves the list empty.
      }
    }
  }
  std::vector<std::string> rows;
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& n = names[i];
    const size_t sep = n.find(kSeparator);
    if (sep == std::string::npos) {
      rows.push_back(Row(i + 1, n, Bold(n, m, false)));
      continue;
    }
    // The separator is four characters long: in "ab//##cd" it is at 2, so the tail starts at 6.
    // Only the head becomes the item name; the tail is just shown in brackets.
    const std::string head = n.substr(0, sep), tail = n.substr(sep + 4);
    rows.push_back(Row(i + 1, head,
                       Bold(head, m, false) + " <span class=\"req-complite-info\">[" +
                           Bold(tail, m, true) + "]</span>"));
  }
  return rows.empty() ? std::string() : Table(rows);
}

}  // namespace

int32_t LoadRenameFeats(collection::TManyNearSearcher& ns, TRenameFeats& rf) {
  rf.Ids.Clear();
  rf.Vals.Clear();
  // Kept in ascending order by inserting at the searched position, so that
  // the names stay at the same index.
  rf.Ids.SetSorted(false);
  const std::string fn = core::JoinPath(ns.FBrommelDir, "feat_rep.lst");
  std::string bytes;
  if (!core::ReadWholeFile(fn, bytes)) return 0;
  core::TStringList lines;
  lines.SetText(bytes);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& l = lines[i];
    const size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    // The line is cut at its first '=' and '|' is sought only before that, so "t|f=a|b=c" gives
    // the replacement name "a|b=c".
    const std::string key = l.substr(0, eq);
    const size_t bar = key.find('|');
    if (bar == std::string::npos) continue;
    const int32_t ft = ns.GetFeatTypeId(key.substr(0, bar));
    if (ft < 0) continue;
    const int32_t id = ns.GetFeatId(ft, key.substr(bar + 1));
    if (id < 0) continue;
    const int64_t fid = idx::Feat2Int64(static_cast<uint16_t>(ft), id);
    int32_t at;
    // On a miss, at is the place that keeps Ids ascending, and both lists insert there: with ids
    // 10 and 30, a new 20 goes to index 1 in each. A hit means an earlier line already named this
    // feature.
    if (rf.Ids.Find(fid, &at)) continue;
    rf.Ids.Insert(at, fid);
    rf.Vals.Insert(at, l.substr(eq + 1));
  }
  return rf.Ids.Count();
}

std::string GetReqCompliteCode(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                               const TRenameFeats* rf) {
  const std::string ft_mask = param_sl.Values("ft_mask");
  if (!ft_mask.empty()) return TypeMode(ns, ft_mask);
  if (!param_sl.Values("ft_name").empty()) return FeatMode(ns, param_sl, rf);
  return {};
}

std::string CreateTagDocRequest(collection::TManyNearSearcher& ns, const std::string& name,
                                int32_t zone_ind, const TTranslateReq& translate) {
  const std::string empty = "$L_EMPTY_REQUEST";
  std::string bytes;
  if (!core::ReadWholeFile(core::JoinPath(ns.FBrommelDir, "tag_req.lst"), bytes)) return empty;
  core::TStringList lines;
  lines.SetText(bytes);
  const std::string want = core::AnsiUpperCaseN(name);
  for (int i = 0; i < lines.Count(); ++i) {
    // The first line with this name decides; later ones are not looked at, even if translate is
    // unset and the empty request is returned.
    if (core::AnsiUpperCaseN(lines.Names(i)) != want) continue;
    const std::string query = idx::ReplaceJSONStrBack(lines.ValueFromIndex(i));
    return translate ? translate(query, zone_ind) : empty;
  }
  return empty;
}

}  // namespace views
