/*
 * Reads tagged header lines into one item table, MA, and lets callers mark the items they come
 * across. The constructor takes the tag names from the settings; LoadHdr then replaces the whole
 * content with the items of one header. TermIds, TreeIds, RubrIds and KWs store with each entry
 * its index in MA, which the Check methods use to set Finded. Those indexes hold only until the
 * next Clear, so the lists and MA must be emptied together.
 */
#include "builder/manual_thes_items.h"

#include <map>
#include <optional>

#include "builder/settings.h"
#include "core/cp1251.h"

namespace builder {
namespace {

constexpr int kMaxRubricators = 1000;
constexpr uint8_t kNoRank = 99;

struct TTagLine {
  std::string num;  // the digits after the tag
  bool has_value = false;
  std::string value;
};

// Matches prefix ("<tag>_" or "<tag>_RANK_") followed by a digit; nothing
// when the line does not start so. has_value is false when no "=" follows
// the number (and blanks).
std::optional<TTagLine> MatchTag(const std::string& line, const std::string& prefix) {
  if (line.size() <= prefix.size() + 3 || line.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  size_t i = prefix.size();
  // Keeps rank lines out of the item pass: for "KW_RANK_7=10" and the prefix "KW_" the next
  // character is R, not a digit.
  if (!core::IsDigitAscii(static_cast<unsigned char>(line[i]))) return std::nullopt;
  TTagLine t;
  // The last character of the line never belongs to the number.
  while (i + 1 < line.size() && core::IsDigitAscii(static_cast<unsigned char>(line[i])))
    t.num += line[i++];
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '=') {
    t.has_value = true;
    t.value = core::Trim(std::string_view(line).substr(i + 1));
  }
  return t;
}

}  // namespace

TManualThesItems::TManualThesItems(const core::TStringList& ini_sl) {
  FHdrTermTag = ini_sl.Values("HDRManualTermName");
  FHdrTreeTag = ini_sl.Values("HDRManualTreeName");
  FHdrKeyWordTag = ini_sl.Values("HDRManualKeyWordName");
  FHdrRubrTag.SetSorted(true);
  FHdrRubrTag.SetCaseSensitive(true);
  FHdrRubrTag.SetDuplicates(core::TDuplicates::dupAccept);
  // Inserting the prefix at the position Add returned keeps both lists parallel; a plain append
  // would pair sorted tags with the wrong prefixes.
  auto add_tag = [&](const std::string& tag, const std::string& prefix) {
    const int at = FHdrRubrTag.Add(tag);
    FHdrRubrPrefix.Insert(at, prefix);
  };
  if (const std::string main = ini_sl.Values("HDRManualRubrName"); !main.empty()) add_tag(main, "");
  // Gaps in the numbering are allowed. A tag seen before keeps its first prefix, so the main tag,
  // added first, stays without one.
  for (int i = 1; i <= kMaxRubricators; ++i) {
    const std::string tag = ini_sl.Values("HDRManualRubrName_" + std::to_string(i));
    if (tag.empty()) continue;
    int at = 0;
    if (FHdrRubrTag.Find(tag, &at)) continue;
    add_tag(tag,
            core::AnsiUpperCaseN(ini_sl.Values("HDRManualRubricatorName_" + std::to_string(i))));
  }
  FHasSettings = !FHdrTreeTag.empty() || !FHdrKeyWordTag.empty() || !FHdrTermTag.empty() ||
                 FHdrRubrTag.Count() > 0;
  for (core::TIntegerList* l : {&TermIds, &RubrIds, &TreeIds}) l->SetSorted(true);
  KWs.SetSorted(true);
  KWs.SetCaseSensitive(true);
  MA.reserve(10000);
}

void TManualThesItems::Clear() {
  TermIds.Clear();
  RubrIds.Clear();
  TreeIds.Clear();
  KWs.Clear();
  MA.clear();
}

int32_t TManualThesItems::AddInfo(int32_t id, uint16_t feat_type, std::string name, uint8_t rank) {
  MA.push_back(TManualItemInfo{id, feat_type, std::move(name), rank, false});
  return static_cast<int32_t>(MA.size() - 1);
}

int32_t TManualThesItems::LoadHdr(std::string_view hdr_str) {
  core::TStringList sl;
  sl.SetText(hdr_str);
  return LoadHdr(sl);
}

int32_t TManualThesItems::LoadHdr(const core::TStringList& sl) {
  Clear();
  struct TKind {
    std::string tag;
    std::string key;  // key prefix of the rank table
    uint16_t feat_type;
    core::TIntegerList* ids;  // null for keywords
    std::string name_prefix;
  };
  std::vector<TKind> kinds;
  if (!FHdrTermTag.empty()) kinds.push_back({FHdrTermTag, "TERM", 20, &TermIds, ""});
  if (!FHdrTreeTag.empty()) kinds.push_back({FHdrTreeTag, "TREE", 40, &TreeIds, ""});
  // The underscore after j keeps rank keys apart: j 1 with number 23 and j 12 with number 3 would
  // otherwise both give RUBR_123.
  for (int j = 0; j < FHdrRubrTag.Count(); ++j)
    kinds.push_back({FHdrRubrTag[j], "RUBR_" + std::to_string(j) + "_", 80, &RubrIds,
                     FHdrRubrPrefix[j].empty() ? std::string() : FHdrRubrPrefix[j] + "/"});
  if (!FHdrKeyWordTag.empty()) kinds.push_back({FHdrKeyWordTag, "KW", 70, nullptr, ""});

  // Ranks first, so a rank line may stand before or after its item.
  std::map<std::string, uint8_t> ranks;
  for (int i = 0; i < sl.Count(); ++i)
    for (const TKind& k : kinds) {
      std::optional<TTagLine> t = MatchTag(sl[i], k.tag + "_RANK_");
      if (!t) continue;
      int32_t rank = 0;
      // Ranks outside 1 to 100 are dropped, and emplace keeps the first of several for one number.
      // Numbers are compared as text, so 07 and 7 do not share a rank.
      if (t->has_value && ParseInt32(t->value, &rank) && rank >= 1 && rank <= 100)
        ranks.emplace(k.key + t->num, static_cast<uint8_t>(rank));
      break;
    }
  auto rank_of = [&](const std::string& key) {
    auto it = ranks.find(key);
    return it == ranks.end() ? kNoRank : it->second;
  };

  for (int i = 0; i < sl.Count(); ++i)
    for (const TKind& k : kinds) {
      std::optional<TTagLine> t = MatchTag(sl[i], k.tag + "_");
      if (!t) continue;
      // The first kind that matches claims the line, even when no value follows the number.
      if (!t->has_value) break;
      const uint8_t rank = rank_of(k.key + t->num);
      if (k.ids == nullptr) {
        const std::string name = core::AnsiUpperCaseN(t->value);
        int at = 0;
        // Keywords have no id, so the upper-cased name decides duplicates and the first one stays,
        // with its rank.
        if (!KWs.Find(name, &at)) KWs.AddObject(name, AddInfo(-1, k.feat_type, name, rank));
        break;
      }
      // The value must read id, tab, name: 15, tab, "law" under the prefix "CODE/" gives id 15 and
      // "CODE/LAW". Without a tab or a valid number the id stays -1 and the line is skipped.
      const size_t tab = t->value.find('\t');
      int32_t id = -1;
      if (tab == std::string::npos || !ParseInt32(t->value.substr(0, tab), &id)) id = -1;
      // All rubric tags share RubrIds, so an id met under two of them is kept once, from the
      // earlier line.
      if (id >= 0 && k.ids->IndexOf(id) < 0) {
        const std::string name = core::AnsiUpperCaseN(core::Trim(t->value.substr(tab + 1)));
        k.ids->AddObject(id, AddInfo(id, k.feat_type, k.name_prefix + name, rank));
      }
      break;
    }
  return 0;
}

bool TManualThesItems::Check(core::TIntegerList& list, int32_t id) {
  const int32_t at = list.IndexOf(id);
  if (at < 0) return false;
  MA[static_cast<size_t>(list.GetObjectAsInt(at))].Finded = true;
  return true;
}

bool TManualThesItems::CheckTerm(int32_t term_id) { return Check(TermIds, term_id); }
bool TManualThesItems::CheckTree(int32_t term_id) { return Check(TreeIds, term_id); }
bool TManualThesItems::CheckRubr(int32_t rubr_id) { return Check(RubrIds, rubr_id); }

bool TManualThesItems::CheckKw(const std::string& name) {
  int at = 0;
  // KWs is case-sensitive and LoadHdr stores upper-cased names, so name must arrive upper-cased
  // the same way.
  if (!KWs.Find(name, &at)) return false;
  MA[static_cast<size_t>(KWs.Objects(at))].Finded = true;
  return true;
}

}  // namespace builder
