/*
 * Keeps text entries sorted by span although they may arrive in any order, and edits, filters and
 * marks them. Add either appends to the sorted FItems or parks the entry in one of the runs of
 * FRuns, and Settle merges the runs before anything is read or changed by index or id, so an index
 * means a position in the merged list. Count includes the parked entries without merging them.
 * Adding or removing entries invalidates the id map, which GetIndexOfTEId rebuilds on demand.
 */
#include "dictionaries/text_entry_list.h"

#include <algorithm>
#include <iterator>

#include "core/errors.h"
#include "core/plm_file.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "core/string_list_n.h"
#include "core/typed_list.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"

namespace dictionaries {

const TTextEntryList* TEList = nullptr;

namespace {

// Whether an entry spanning v goes after e: ties keep the order of arrival.
template <typename A, typename B>
bool StartsBefore(const A& v, const B& e) {
  // True when v must stand before e: 5-7 goes before 5-9, but 5-9 does not go before another 5-9,
  // which leaves a later tie behind the earlier one.
  return v.BegPos < e.BegPos || (v.BegPos == e.BegPos && v.EndPos < e.EndPos);
}

// Each out-of-order Add does one binary search per run, so this limits it to 64 searches besides
// the one in FItems.
constexpr size_t kMaxRuns = 64;

bool ValidRecord(const core::TPLMFile& P, int32_t index) { return index >= 0 && index < P.Count(); }

void EraseAll(std::string& s, std::string_view what) {
  // The search restarts from the front after each cut, so a match formed by the cut goes too: with
  // the pattern abc, aabcbc becomes abc and then nothing. The pattern must not be empty, as an
  // empty one is found forever.
  for (size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
}

}  // namespace

// Indexes stay the same across a merge, since Count already includes the waiting entries and Add
// already returned merged positions. References into FItems do not survive it when runs are
// waiting.
void TTextEntryList::Settle() const {
  if (FRuns.empty()) return;
  const auto before = [](const Item& a, const Item& b) { return StartsBefore(a, b); };
  std::vector<Item> later;
  if (FRuns.size() == 1) {
    later = std::move(FRuns.front());
  } else {
    later.reserve(FPendingCount);
    // The runs are joined in order of arrival; the stable sort relies on that to keep ties right.
    for (std::vector<Item>& run : FRuns)
      std::move(run.begin(), run.end(), std::back_inserter(later));
    // Stable: entries of one span stay in order of arrival.
    std::stable_sort(later.begin(), later.end(), before);
  }
  std::vector<Item> merged;
  merged.reserve(FItems.size() + later.size());
  // std::merge takes the first range's entry on a tie: the earlier arrival.
  std::merge(std::make_move_iterator(FItems.begin()), std::make_move_iterator(FItems.end()),
             std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()),
             std::back_inserter(merged), before);
  FItems.swap(merged);
  // The runs and their counter are reset together, or Count would count the merged entries twice.
  FRuns.clear();
  FPendingCount = 0;
}

// Settling comes first because Count includes waiting entries that FItems lacks until then. The
// setters that write through this reference leave BegPos and EndPos alone, so the order holds.
TTextEntryList::Item& TTextEntryList::At(int32_t Index) {
  Settle();
  if (Index < 0 || Index >= Count())
    throw core::ListError("List index (" + std::to_string(Index) + ") out of bounds");
  return FItems[static_cast<size_t>(Index)];
}

const TTextEntryList::Item& TTextEntryList::At(int32_t Index) const {
  Settle();
  if (Index < 0 || Index >= Count())
    throw core::ListError("List index (" + std::to_string(Index) + ") out of bounds");
  return FItems[static_cast<size_t>(Index)];
}

int32_t TTextEntryList::Add(int32_t ABegPos, int32_t AEndPos, std::string_view ALEStr,
                            std::string_view ATEStr, int32_t AGroupId, int32_t ATEId,
                            int32_t ABegPLMIndex, int32_t AEndPLMIndex, std::string_view AConcStr,
                            int32_t AConcId, std::string_view ADopInfo, double AWeight,
                            double AQuality) {
  FIdIndexValid = false;
  // After id 10 the next free id is 11, and a later explicit 4 leaves it at 11. Explicit ids are
  // not checked for duplicates.
  const int32_t id = ATEId == -1 ? FFreeTEId : ATEId;
  FFreeTEId = std::max(FFreeTEId, id + 1);
  Item item{AGroupId,
            std::string(ATEStr),
            id,
            std::string(ALEStr),
            std::string(AConcStr),
            AConcId,
            ABegPos,
            AEndPos,
            ABegPLMIndex,
            AEndPLMIndex,
            std::string(ADopInfo),
            static_cast<float>(AWeight),
            static_cast<float>(AQuality)};
  // Entries arriving in text order are appended.
  if (FRuns.empty() && (FItems.empty() || !StartsBefore(item, FItems.back()))) {
    // Not done while runs wait: this entry arrived after theirs, yet the merge would put it first
    // on a tie.
    FItems.push_back(std::move(item));
    return Count() - 1;
  }
  // Its index: every entry with a span not after its own arrived earlier.
  const auto before = [](const Item& v, const Item& e) { return StartsBefore(v, e); };
  // The counts from FItems and from the runs add up to the merged position. With 0-3 and 10-12 in
  // FItems and 5-6 in a run, another 5-6 gets 1 + 1 = 2.
  size_t index = std::upper_bound(FItems.begin(), FItems.end(), item, before) - FItems.begin();
  for (const std::vector<Item>& run : FRuns)
    index += std::upper_bound(run.begin(), run.end(), item, before) - run.begin();
  // A run per stretch of arrivals in order; many runs mean arrivals in no
  // order, which one merge puts right before they cost more to count.
  if (FRuns.empty() || StartsBefore(item, FRuns.back().back())) {
    if (FRuns.size() >= kMaxRuns) {
      Settle();
      // Passes id and not ATEId: the counter has already moved, so a second -1 would use up
      // another id. FRuns is empty now, so the call repeats just once.
      return Add(ABegPos, AEndPos, ALEStr, ATEStr, AGroupId, id, ABegPLMIndex, AEndPLMIndex,
                 AConcStr, AConcId, ADopInfo, AWeight, AQuality);
    }
    // Filled by the push below, so no run stays empty and the back().back() above is valid.
    FRuns.emplace_back();
  }
  FRuns.back().push_back(std::move(item));
  ++FPendingCount;
  return static_cast<int32_t>(index);
}

void TTextEntryList::LoadFromLERes(const TLERes& InLR, const TLEDic& InDic, int32_t AGroupId,
                                   int32_t AType) {
  const int32_t n = InLR.Count();
  for (int32_t h = 0; h < n; ++h) {
    const TLEFind f = InLR.GetLEItems(h);
    if (f.LEIndex < 0) continue;
    core::TIntegerList types;
    core::TStringList infos;
    InDic.GetLEInfo(f.LEIndex, types, infos);
    // Types and infos are parallel, both read at k. A hit with three matching strings adds three
    // entries over the same span, in that order.
    for (int32_t k = 0; k < types.Count(); ++k) {
      if (AType != -1 && types.Get(k) != AType) continue;
      const std::string& info = infos.Strings(k);
      Add(f.BegPos, f.EndPos, f.LEStr, TLEDic::GetParameterFromDOgString(info, 1), AGroupId, -1,
          f.PLMBegIndex, f.PLMEndIndex, "", -1, TLEDic::GetParameterFromDOgString(info, 2), 1.0,
          1.0);
    }
  }
}

// Returns a copy, which stays valid across Add and Delete but does not show later changes made by
// the setters.
TTextEntry TTextEntryList::GetItems(int32_t Index) const {
  const Item& e = At(Index);
  TTextEntry t;
  t.GroupId = e.GroupId;
  t.TEStr = e.TEStr;
  t.TEId = e.TEId;
  t.LEStr = e.LEStr;
  t.ConcStr = e.ConcStr;
  t.ConcId = e.ConcId;
  t.BegPos = e.BegPos;
  t.EndPos = e.EndPos;
  t.Len = e.EndPos - e.BegPos + 1;
  t.BegPLMIndex = e.BegPLMIndex;
  t.EndPLMIndex = e.EndPLMIndex;
  t.DopInfo = e.DopInfo;
  // The scores are stored as float, so 0.1 comes back slightly off, while 0.5 and 0.75 are exact.
  t.Weight = e.Weight;
  t.Quality = e.Quality;
  return t;
}

TTextEntry TTextEntryList::GetItemsByTEId(int32_t Id) const { return GetItems(GetIndexOfTEId(Id)); }

int32_t TTextEntryList::GetIndexOfTEId(int32_t ATEId) const {
  Settle();
  if (!FIdIndexValid) {
    // Walking from the front with emplace, which keeps an existing key, makes a duplicate id lead
    // to its earliest entry.
    FIdIndex.clear();
    for (size_t i = 0; i < FItems.size(); ++i)
      FIdIndex.emplace(FItems[i].TEId, static_cast<int32_t>(i));
    FIdIndexValid = true;
  }
  const auto found = FIdIndex.find(ATEId);
  return found == FIdIndex.end() ? -1 : found->second;
}

void TTextEntryList::Delete(int32_t Index) {
  // Called for its merge and its bounds check; a waiting entry's index could otherwise lie past
  // the end of FItems.
  At(Index);
  FIdIndexValid = false;
  FItems.erase(FItems.begin() + Index);
}

// The setters need not invalidate the id map, since they change neither ids nor positions.
void TTextEntryList::SetGroupId(int32_t Index, int32_t Id) { At(Index).GroupId = Id; }
void TTextEntryList::SetTEStr(int32_t Index, std::string_view Str) { At(Index).TEStr = Str; }
void TTextEntryList::SetLEStr(int32_t Index, std::string_view Str) { At(Index).LEStr = Str; }
void TTextEntryList::SetConcStr(int32_t Index, std::string_view Str) { At(Index).ConcStr = Str; }
void TTextEntryList::SetDopInfo(int32_t Index, std::string_view DopInfo) {
  At(Index).DopInfo = DopInfo;
}
void TTextEntryList::SetWt(int32_t Index, double Wt) { At(Index).Weight = static_cast<float>(Wt); }
void TTextEntryList::SetQ(int32_t Index, double Q) { At(Index).Quality = static_cast<float>(Q); }

void TTextEntryList::DeleteIncluded() {
  Settle();
  FIdIndexValid = false;
  int32_t i = 1;
  while (i < Count()) {
    const Item& prev = FItems[static_cast<size_t>(i - 1)];
    const Item& cur = FItems[static_cast<size_t>(i)];
    if (cur.BegPos >= prev.BegPos && cur.EndPos <= prev.EndPos) {
      // The index stays put, so the next entry is compared with the same survivor: of 0-9, 2-3 and
      // 4-12, just 2-3 goes. A repeated span goes too, but 0-3 and 0-9 both stay, as the shorter
      // one sorts first.
      FItems.erase(FItems.begin() + i);
    } else {
      ++i;
    }
  }
}

void TTextEntryList::DeleteIncludedByPartsTEInSent(const core::TPLMFile& P) {
  Settle();
  FIdIndexValid = false;
  int32_t i = 1;
  while (i < Count()) {
    const Item& cand = FItems[static_cast<size_t>(i)];
    bool contained = false;
    if (ValidRecord(P, cand.BegPLMIndex)) {
      const int32_t sent = P.GetPlmStrs(cand.BegPLMIndex)->Sentence;
      std::vector<std::string> words;
      const std::string only = OnlyWorlds(cand.TEStr);
      for (size_t s = 0, e; s < only.size(); s = e + 1) {
        e = only.find(' ', s);
        if (e == std::string::npos) e = only.size();
        if (e > s) words.push_back(only.substr(s, e - s));
      }
      const int32_t n = Count();
      for (int32_t j = 0; j < n && !contained; ++j) {
        if (j == i) continue;
        const Item& other = FItems[static_cast<size_t>(j)];
        if (!ValidRecord(P, other.BegPLMIndex) || P.GetPlmStrs(other.BegPLMIndex)->Sentence != sent)
          continue;
        // The other text must be strictly longer, so two entries with the same text do not remove
        // each other.
        if (cand.TEStr.size() >= other.TEStr.size()) continue;
        if (other.TEStr.find(cand.TEStr) != std::string::npos) {
          contained = true;
          break;
        }
        contained = std::all_of(words.begin(), words.end(), [&other](const std::string& w) {
          const size_t m = w.size();
          // Cutting the ending lets inflected forms match: up to 3 characters stay whole, 4 become
          // 3, and 7 become 5. The stems may occur anywhere in the longer text, in any order.
          const size_t stem = m <= 3 ? m : (m == 4 ? 3 : m - 2);
          return other.TEStr.find(std::string_view(w).substr(0, stem)) != std::string::npos;
        });
      }
    }
    if (contained) {
      FItems.erase(FItems.begin() + i);
    } else {
      ++i;
    }
  }
}

bool TTextEntryList::NextIsNear(int32_t Index, const core::TPLMFile& P) const {
  const Item& cur = At(Index);
  if (Index + 1 >= Count()) return false;
  const Item& next = FItems[static_cast<size_t>(Index + 1)];
  if (!ValidRecord(P, cur.EndPLMIndex) || !ValidRecord(P, next.BegPLMIndex)) return false;
  // If Next gives 11 for the last record of this entry, the next entry must begin at 12.
  const int32_t k = P.Next(cur.EndPLMIndex, 1);
  if (k < 0 || next.BegPLMIndex != k + 1) return false;
  return P.GetPlmStrs(next.BegPLMIndex)->Sentence == P.GetPlmStrs(cur.EndPLMIndex)->Sentence;
}

void TTextEntryList::ProcHLFile(const core::TStringList& TxtSL, core::TStringList& ResSL,
                                int32_t GroupId) const {
  // TEList works purely as a switch here: the entries marked below are this list's own. While it
  // is null, ResSL is left untouched.
  if (TEList == nullptr) return;
  Settle();
  const std::string s = TxtSL.Text();
  std::string r;
  size_t k = 0;  // first character not copied yet, from 0
  auto copy = [&s](size_t from, size_t count) {
    // The substr call throws when from lies past the end, so entries beyond the text give an empty
    // string instead.
    return from >= s.size() ? std::string() : s.substr(from, count);
  };
  for (const Item& e : FItems) {
    if (e.GroupId != GroupId) continue;
    // Negative positions are raised to 0 before the cast, which would turn them into huge unsigned
    // values.
    const size_t beg = static_cast<size_t>(std::max(e.BegPos, 0));
    if (k < beg) r += copy(k, beg - k);
    // The entry's strings come from dictionaries and documents: escaped so
    // they cannot close the attribute.
    r += "<b title=\"" + core::EscapeXmlAttribute(e.TEStr);
    if (!e.DopInfo.empty()) r += " (" + core::EscapeXmlAttribute(e.DopInfo) + ")";
    r += "\" style=\"color: blue\">";
    r += copy(beg, static_cast<size_t>(std::max(e.EndPos - e.BegPos + 1, 0)));
    r += "</b>";
    k = static_cast<size_t>(std::max(e.EndPos + 1, 0));
  }
  r += copy(k, std::string::npos);
  // Tags are removed after the marking, because removing them earlier would shift the text that
  // the entries' positions refer to.
  for (const char* tag :
       {"<html>", "</html>", "<body>", "</body>", "<HTML>", "</HTML>", "<BODY>", "</BODY>"})
    EraseAll(r, tag);
  for (const char* head : {"</head>", "</HEAD>"}) {
    const size_t at = r.find(head);
    if (at != std::string::npos) r.erase(0, at + std::string_view(head).size());
  }
  ResSL.SetText(r);
}

std::string TTextEntryList::OnlyWorlds(std::string_view Str) { return TLEDic::OnlyWorlds(Str); }

std::string TTextEntryList::CommaTextToText(std::string_view CommaText) {
  core::TStringListN sl;
  sl.SetCommaText(CommaText);
  return sl.Text();
}

}  // namespace dictionaries
