#include "index/new_feat_find.h"

#include <algorithm>
#include <memory>

#include "core/errors.h"
#include "core/stream.h"
#include "index/records_format.h"

namespace idx {

namespace {

constexpr int32_t kRecordsPerRead = 100000;

// Moves the pairs of one type whose old number fits the array into it and
// keeps the rest in the list.
void FillDirect(std::vector<TNewFeatFind::Pair>& list, std::vector<int32_t>& arr) {
  int32_t max_old = 0;
  for (const auto& p : list) max_old = std::max(max_old, p.first);
  const int32_t len = std::min(max_old, TNewFeatFind::kDirectMax) + 1;
  arr.assign(static_cast<size_t>(len), -1);
  std::vector<TNewFeatFind::Pair> rest;
  // The pairs come in the file's order (or sorted with later duplicates
  // after earlier ones), so the last write wins here as it does in the
  // list search; the pairs left keep their order.
  for (const auto& p : list) {
    if (p.first >= 0 && p.first < len) {
      arr[static_cast<size_t>(p.first)] = p.second;
    } else {
      rest.push_back(p);
    }
  }
  list.swap(rest);
}

}  // namespace

TNewFeatFind::TNewFeatFind(const std::string& file_name) : LI2(kTypeSlots) {
  {
    core::TFileStream fs(file_name, core::fmOpenRead | core::fmShareDenyNone);
    FCnt = fs.Size() / kFeatInfoSize;
    std::string buf;
    int64_t done = 0;
    while (done < FCnt) {
      const int64_t want = std::min<int64_t>(kRecordsPerRead, FCnt - done);
      buf.resize(static_cast<size_t>(want * kFeatInfoSize));
      const int32_t got = fs.Read(buf.data(), static_cast<int32_t>(buf.size()));
      const int64_t recs = got / kFeatInfoSize;
      const char* p = buf.data();
      const char* end = buf.data() + recs * kFeatInfoSize;
      for (int64_t i = 0; i < recs; ++i) {
        TFeatInfo fi;
        p = DecodeFeatInfo(p, end, &fi);
        if (fi.FeatType < 0 || fi.FeatType >= kTypeSlots)
          throw core::CorruptionError("Feature type " + std::to_string(fi.FeatType) +
                                      " out of range in record " + std::to_string(done + i) +
                                      " of \"" + file_name + "\"");
        LI2[static_cast<size_t>(fi.FeatType)].emplace_back(fi.FeatId, fi.NewFeatId);
      }
      done += recs;
      if (recs < want) break;
    }
    if (done < FCnt) throw core::FileError("   !!!");
  }
  auto by_old = [](const Pair& a, const Pair& b) { return a.first < b.first; };
  // The lemmas and forms go to their arrays in the file's order, the later
  // of a repeated number written last as the sorted list has it; only
  // what stays in their lists is sorted (the sort of the whole lists stood
  // before the postings' first chunk).
  FillDirect(LI2[10], LemForm[0]);
  FillDirect(LI2[30], LemForm[1]);
  for (auto& list : LI2) std::stable_sort(list.begin(), list.end(), by_old);
}

int32_t TNewFeatFind::FindNewId(int32_t feat_kls, int32_t feat_id) const {
  if (feat_id >= 0 && (feat_kls == 10 || feat_kls == 30)) {
    const std::vector<int32_t>& arr = LemForm[feat_kls / 30];
    if (feat_id < static_cast<int32_t>(arr.size())) {
      const int32_t v = arr[static_cast<size_t>(feat_id)];
      return v != -1 ? v : feat_id;
    }
  }
  if (feat_kls < 0 || feat_kls >= kTypeSlots) return feat_id;
  const std::vector<Pair>& list = LI2[static_cast<size_t>(feat_kls)];
  // The last of equal old numbers is the one written last.
  auto it = std::upper_bound(list.begin(), list.end(), feat_id,
                             [](int32_t v, const Pair& p) { return v < p.first; });
  if (it == list.begin() || std::prev(it)->first != feat_id) return feat_id;
  return std::prev(it)->second;
}

int32_t TNewFeatFind::CompareNewFeatEl(const TNewFeatEl& f1, const TNewFeatEl& f2) {
  if (f1.FeatKls != f2.FeatKls) return f1.FeatKls < f2.FeatKls ? -1 : 1;
  if (f1.FeatId != f2.FeatId) return f1.FeatId < f2.FeatId ? -1 : 1;
  return 0;
}

}  // namespace idx
