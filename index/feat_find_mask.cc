// TFeatFindIndex::FindItemsByMask: tag names, thesaurus lines, and prefix,
// general and exact searches over the names file.
#include <algorithm>
#include <charconv>

#include "core/stream.h"
#include "index/feat_find_index.h"
#include "index/feat_id.h"
#include "index/internal/feat_name_scanner.h"
#include "index/text/text_scan.h"

namespace idx {
namespace {

constexpr int64_t kPrefixBuffer = 512 << 10;
constexpr int64_t kTypedGeneralBuffer = 1 << 20;
constexpr int64_t kWholeFileBuffer = 128 << 10;
constexpr int32_t kReservedRows = 4096;

enum class MaskKind { kPrefix, kGeneral, kExact };

}  // namespace

// Holds references to the caller's lists and counters, so it must not outlive the call that made
// it.
struct TFeatFindIndex::MaskQuery {
  int32_t from_beg_index;
  int64_t min_freq;
  core::TIntegerList& res_ids;
  core::TIntegerList& res_ft;
  core::TInt64List& res_cnt;
  core::TStringList& res_names;
  int32_t& founded;
  int32_t& full_list_cnt;
  int32_t max_res_count;
  const core::TInt64List* rename_feats;
  const core::TStringList* rename_feats_val;
  const TGetDocCountProc& get_doc_count;
  int32_t zone_ind;
};

// A limit of -1 means none. A full list ends the search only when full_list_cnt is -1; from 0 up
// the search runs on, so that the counter takes in the matches beyond the limit.
bool TFeatFindIndex::ListFull(const MaskQuery& q) const {
  return q.max_res_count != -1 && q.res_names.Count() >= q.max_res_count && q.full_list_cnt == -1;
}

namespace {

// Inserts one listed item at the index the name list gives it.
void ListItem(core::TStringList& names, core::TIntegerList& ids, core::TIntegerList& ft,
              core::TInt64List& cnt, std::string name, int32_t id, int32_t type, int64_t count) {
  // Add may place the name in the middle of a sorted list, so the other three lists insert at the
  // same index to keep their rows aligned.
  const int k = names.Add(std::move(name));
  if (k < 0) return;  // a sorted list that ignores duplicates kept the old one
  ids.Insert(k, id);
  ft.Insert(k, type);
  cnt.Insert(k, count);
}

}  // namespace

// True means the candidate was counted, not that it was listed; false means it was dropped for an
// empty name or a low count. Callers decide when to stop through ListFull.
bool TFeatFindIndex::TakeCandidate(MaskQuery& q, int32_t type, int32_t id, std::string_view name,
                                   bool exact) {
  // A view of the name or of its new name: the string is made only for a
  // listed item.
  std::string_view listed = name;
  // An empty new name hides the feature, because empty names are dropped below. The index check
  // covers a name list shorter than the key list.
  if (q.rename_feats != nullptr && q.rename_feats_val != nullptr) {
    int32_t k = 0;
    if (q.rename_feats->Find(Feat2Int64(static_cast<uint16_t>(type), id), &k) &&
        k < q.rename_feats_val->Count())
      listed = (*q.rename_feats_val)[k];
  }
  // Without a counting callback the count stays 1 and min_freq is not applied.
  int64_t count = 1;
  if (!listed.empty() && q.get_doc_count) {
    count = q.get_doc_count(type, id, q.zone_ind);
    if (count < q.min_freq) return false;
  }
  if (listed.empty()) return false;
  ++q.founded;
  // If founded starts at 0 and from_beg_index is 20, the first 20 matches are skipped and the 21st
  // gives the first row. An exact match is listed even when the list is full.
  if (q.founded > q.from_beg_index &&
      (exact || q.max_res_count == -1 || q.res_names.Count() < q.max_res_count))
    ListItem(q.res_names, q.res_ids, q.res_ft, q.res_cnt, std::string(listed), id, type, count);
  if (q.full_list_cnt >= 0) ++q.full_list_cnt;
  return true;
}

void TFeatFindIndex::FindItemsByMask(int32_t feat_type, int32_t from_beg_index,
                                     const std::string& mask, int64_t min_freq,
                                     core::TIntegerList& res_ids, core::TIntegerList& res_ft,
                                     core::TInt64List& res_cnt, core::TStringList& res_names,
                                     int32_t& founded, int32_t& full_list_cnt,
                                     int32_t max_res_count, const core::TInt64List* rename_feats,
                                     const core::TStringList* rename_feats_val,
                                     const TGetDocCountProc& get_doc_count, int32_t zone_ind,
                                     const core::TIntegerList* plus_feat_type_ids) {
  if (mask.empty()) return;
  MaskQuery q{from_beg_index,   min_freq,      res_ids,       res_ft,        res_cnt,
              res_names,        founded,       full_list_cnt, max_res_count, rename_feats,
              rename_feats_val, get_doc_count, zone_ind};
  std::string msk = mask;

  // Tag names: matched with the whole mask, listed without a limit.
  if ((feat_type == 0 || feat_type == 1) && core::FileExists(FTagReqFile)) {
    core::TStringList tags;
    tags.LoadFromFile(FTagReqFile);
    for (int i = 0; i < tags.Count(); ++i) {
      const std::string& line = tags[i];
      // A line without '=' is a tag as a whole. Tags are listed with id -1, type 1 and count 1,
      // and they advance founded, so from_beg_index runs over tags and features together.
      const std::string tag = line.substr(0, line.find('='));
      if (!CheckMaskStr(tag, mask, false)) continue;
      ++founded;
      if (founded > from_beg_index) ListItem(res_names, res_ids, res_ft, res_cnt, tag, -1, 1, 1);
      if (full_list_cnt >= 0) ++full_list_cnt;
    }
  }

  // msk is the mask cut down for the chosen search: "ab*" becomes the prefix "ab", "*ab*" a
  // general search with "ab", "a*b" stays whole and is general, "ab" is exact. A lone "*" is an
  // empty prefix for a given type, but a general search with an empty msk for type 0.
  MaskKind kind;
  const size_t stars = static_cast<size_t>(std::count(mask.begin(), mask.end(), '*'));
  if (mask == "*" && feat_type > 0) {
    kind = MaskKind::kPrefix;
    msk.clear();
  } else if (mask[0] == '*' || mask[0] == '?') {
    msk.erase(0, msk.find_first_not_of('*') == std::string::npos ? msk.size()
                                                                 : msk.find_first_not_of('*'));
    while (!msk.empty() && msk.back() == '*') msk.pop_back();
    kind = MaskKind::kGeneral;
  } else if (mask.back() == '*' && stars == 1) {
    msk.pop_back();
    kind = MaskKind::kPrefix;
  } else if (stars > 0 || mask.find('?') != std::string::npos) {
    kind = MaskKind::kGeneral;
  } else {
    kind = MaskKind::kExact;
  }

  // Thesaurus lines replace the names file for the term types.
  if ((feat_type == 20 || feat_type == 40 || feat_type == 50) && FTEConcIndex.Count() > 0) {
    // msk is sought as plain text anywhere in the line, and a hit is reported under the type asked
    // for: "57=market" gives number 57 and name "market".
    for (int i = 0; i < FTEConcIndex.Count() && !ListFull(q); ++i) {
      const std::string& line = FTEConcIndex[i];
      if (!msk.empty() && line.find(msk) == std::string::npos) continue;
      const size_t eq = line.find('=');
      int32_t num = -1;
      if (eq != std::string::npos) (void)std::from_chars(line.data(), line.data() + eq, num);
      TakeCandidate(q, feat_type, num,
                    eq == std::string::npos ? std::string() : line.substr(eq + 1), false);
    }
    return;
  }

  const int32_t n = EntryCount();
  // Type 0 stands for any type; a non-empty plus list narrows the choice further.
  auto type_chosen = [&](int32_t t) {
    if (feat_type != 0 && t != feat_type) return false;
    if (plus_feat_type_ids != nullptr && plus_feat_type_ids->Count() > 0) {
      int32_t k = 0;
      if (!plus_feat_type_ids->Find(t, &k)) return false;
    }
    return true;
  };
  // Room in the list is tested only once a record passes the cheap test, and before the mask
  // match. An empty span returns early, so the buffer size is never zero.
  auto scan = [&](int64_t from, int64_t to, int64_t buff, auto&& is_candidate, auto&& matches) {
    if (to <= from) return true;
    internal::FeatNameScanner s(*F, from, to, FPagging, std::min(to - from, buff), FFileName);
    TFeatNameItem it;
    while (s.Next(it)) {
      if (!is_candidate(it)) continue;
      if (ListFull(q)) return false;
      if (matches(it)) TakeCandidate(q, it.FeatType, it.FeatId, it.Name, false);
    }
    return true;
  };

  switch (kind) {
    case MaskKind::kPrefix:
      if (max_res_count > 0) {
        // Room for the page of rows asked for (bounded): the lists grow by
        // copying themselves otherwise.
        const int32_t room = std::min(max_res_count, kReservedRows);
        res_names.Reserve(res_names.Count() + room);
        for (core::TIntegerList* l : {&res_ids, &res_ft})
          if (l->Capacity() < l->Count() + room) l->SetCapacity(l->Count() + room);
        if (res_cnt.Capacity() < res_cnt.Count() + room)
          res_cnt.SetCapacity(res_cnt.Count() + room);
      }
      for (const int32_t t : dir_.FeatTypes) {
        if (!type_chosen(t)) continue;
        int32_t sm = 0, bg = 0;
        FindBigSmallIndex(static_cast<uint16_t>(t), msk, sm, bg);
        // Moves bg past the keys that begin with the prefix to the first that does not, as names
        // before that key can still match. With keys "ma", "mark", "mat", "mo" and prefix "mar",
        // sm is 0 and bg goes from 1 to 2.
        while (bg < n - 1 && KeyType(bg) == t) {
          const std::string_view key = KeyName(bg);
          const size_t l = std::min(key.size(), msk.size());
          if (!msk.empty() && key.compare(0, l, msk, 0, l) != 0) break;
          ++bg;
        }
        if (bg > 0) {
          // Within a page in name order the names that begin with the
          // prefix are one run from its lower bound; other pages are read
          // whole.
          const uint16_t type = static_cast<uint16_t>(t);
          const bool full = WalkPages(
              sm == 0 ? 0 : EntryPos(sm), EntryPos(bg), [&](const internal::FeatNamePage& page) {
                for (size_t i = page.LowerBound(type, msk); i < page.Count(); ++i) {
                  const std::string_view name = page.Name(i);
                  if (page.Type(i) != type || name.substr(0, msk.size()) != msk) {
                    // Only a sorted page allows stopping at the first name past the prefix; in
                    // another page a later name may still match.
                    if (page.Sorted() && CompareFeatNames(page.Type(i), name, type, msk) > 0) break;
                    continue;
                  }
                  if (ListFull(q)) return true;
                  TakeCandidate(q, t, page.Id(i), name, false);
                }
                return false;
              });
          if (full) return;
        }
        if (ListFull(q) || feat_type != 0) return;
      }
      return;
    case MaskKind::kGeneral: {
      auto matches = [&](const TFeatNameItem& it) {
        // The whole mask is matched here, since msk may have lost its outer stars.
        return msk.empty() || CheckMaskStr(it.Name, mask, false);
      };
      if (feat_type <= 0) {
        scan(
            FPagging ? kFeatNameHeaderSize : 0, FFileSize, kWholeFileBuffer,
            [&](const TFeatNameItem& it) {
              return it.Name.size() >= msk.size() && (feat_type == 0 || it.FeatType == feat_type);
            },
            matches);
        return;
      }
      int32_t sm = 0, bg = 0;
      // No name of the type sorts before the empty one, so bg lands on the type's first entry; the
      // loop then moves it to the next type's first entry, or to the last entry. If the type owns
      // entries 3 to 6 of 8, the span runs from entry 2 to entry 7.
      FindBigSmallIndex(static_cast<uint16_t>(feat_type), std::string_view(), sm, bg);
      while (bg < n - 1 && KeyType(bg) == feat_type) ++bg;
      scan(
          sm == 0 ? 0 : EntryPos(sm), EntryPos(bg), kTypedGeneralBuffer,
          [&](const TFeatNameItem& it) {
            return it.FeatType == feat_type && it.Name.size() >= msk.size();
          },
          matches);
      return;
    }
    case MaskKind::kExact:
      for (const int32_t t : dir_.FeatTypes) {
        if (!type_chosen(t)) continue;
        // An id of -1 means the type has no such name. With type 0 the chosen types are tried in
        // turn, so one name can give several rows.
        const int32_t id = FindFeat(msk, t);
        if (id != -1) TakeCandidate(q, t, id, msk, true);
        if (ListFull(q) || feat_type != 0) return;
      }
      return;
  }
}

}  // namespace idx
