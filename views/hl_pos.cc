/*
 * Collects highlight spans in five parallel lists and renders them into HTML. Append maps word
 * positions to character positions once SetShifts has loaded a table; spans added earlier are
 * mapped by SetShifts itself. Highlight then sorts the lists in place, so indexes taken before it
 * may name other spans afterwards, and passes them, or copies rebased to a fragment, to
 * idx::CreateHLSpanHTMLPart.
 */
#include "views/hl_pos.h"

#include <algorithm>
#include <numeric>

#include "index/doc_data_fields.h"
#include "index/text/text_scan.h"

namespace views {

bool IsHLWordChar(unsigned char c) {
  return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c == 0xA8 || c == 0xB8 || c >= 0xC0;
}

THLPos::THLPos() = default;

void THLPos::SetShifts(idx::TDocShifts& ds) {
  FDs.clear();
  has_shifts_ = true;
  int32_t last = INT32_MIN;
  bool sorted = true;
  for (; !ds.Eof(); ds.Next()) {
    // A repeated position counts as unsorted too. The stable sort keeps equal positions in reading
    // order, so GetShift finds the first one read.
    if (ds.Pos() <= last) sorted = false;
    last = ds.Pos();
    FDs.emplace_back(ds.Pos(), ds.Shift());
  }
  // A damaged table must still give ordered lookups.
  if (!sorted)
    std::stable_sort(FDs.begin(), FDs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  // Spans present before the table are word positions: mapped where the
  // table has them, kept as they are otherwise.
  for (int32_t& b : BPos)
    if (const int32_t s = GetShift(b); s >= 0) b = s;
  for (int32_t& e : EPos)
    if (const int32_t s = GetShift(e); s >= 0) e = s;
}

int32_t THLPos::GetShift(int32_t pos) const {
  if (!has_shifts_) return -1;
  // Only an exact entry counts: with words 3 and 5 in the table, looking up 4 lands on 5 and gives
  // -1.
  const auto it = std::lower_bound(FDs.begin(), FDs.end(), pos,
                                   [](const auto& p, int32_t v) { return p.first < v; });
  return it != FDs.end() && it->first == pos ? it->second : -1;
}

int32_t THLPos::GetMaxShift() const {
  if (!has_shifts_ || FDs.empty()) return -1;
  return FDs.back().second;
}

void THLPos::Append(int32_t beg_pos, int32_t end_pos, const std::string& title,
                    const std::string& cls, bool auto_re_pos, bool use_end_minus_shift2,
                    const std::string& id) {
  if (has_shifts_ && auto_re_pos) {
    const int32_t b = GetShift(beg_pos);
    int32_t e = GetShift(end_pos);
    // The end is the start of the following word; taking 2 steps back over one separator to the
    // last character of the span. In "ab cd" the words start at 1 and 4, so the inclusive end is 4
    // - 2 = 2.
    if (e >= 0 && use_end_minus_shift2) e -= 2;
    // Returns before anything is pushed, so the five lists keep equal lengths.
    if (b < 0 || e < 0) return;
    BPos.push_back(b);
    EPos.push_back(e);
  } else {
    BPos.push_back(beg_pos);
    EPos.push_back(end_pos);
  }
  FTitles.Add(title);
  FCls.Add(cls);
  FIds.Add(id);
}

void THLPos::ExchangeItems(int32_t i, int32_t j) {
  std::swap(BPos[i], BPos[j]);
  std::swap(EPos[i], EPos[j]);
  FTitles.Exchange(i, j);
  FCls.Exchange(i, j);
  FIds.Exchange(i, j);
}

void THLPos::SortAllPos() {
  const int32_t n = Count();
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // Only indexes are sorted here: order[slot] becomes the item that belongs in that slot, and
  // equal spans keep their order of adding.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return BPos[a] != BPos[b] ? BPos[a] < BPos[b] : EPos[a] < EPos[b];
  });
  // Apply the permutation with exchanges, following its cycles.
  std::vector<int32_t> where(static_cast<size_t>(n)), at(static_cast<size_t>(n));
  std::iota(where.begin(), where.end(), 0);  // where[item] = current slot
  std::iota(at.begin(), at.end(), 0);        // at[slot] = item in it
  // For begins 30, 10, 20 the order is 1, 2, 0: slot 0 swaps with slot 1 (10, 30, 20), slot 1 with
  // slot 2 (10, 20, 30), and slot 2 is already right. Slots before the current one are final.
  for (int32_t slot = 0; slot < n; ++slot) {
    const int32_t item = order[slot];
    const int32_t from = where[item];
    if (from == slot) continue;
    ExchangeItems(slot, from);
    // The item pushed out of this slot now sits where the wanted one was; where and at must both
    // record that, or a later slot would fetch the wrong span.
    const int32_t moved = at[slot];
    at[from] = moved;
    where[moved] = from;
    at[slot] = item;
    where[item] = slot;
  }
}

std::string THLPos::Highlight(std::string_view html, int32_t fr_beg, int32_t fr_end,
                              bool set_block_end_by_text) {
  if (BPos.empty()) return std::string(html);
  SortAllPos();
  core::TStringList lines;
  if (fr_beg == 1 && fr_end == kWholeText && !set_block_end_by_text) {
    idx::CreateHLSpanHTMLPart(html, FAnyClassName, lines, BPos, EPos, FCls, FTitles, &FIds,
                              FReplaceHtmlSym);
  } else {
    // Computed in 64 bits because fr_end may be the largest int32_t, where adding 1 could
    // overflow.
    const int64_t limit =
        std::min<int64_t>(static_cast<int64_t>(html.size()), int64_t{fr_end} - fr_beg + 1);
    std::vector<int32_t> b, e;
    core::TStringList cls, titles, ids;
    for (int32_t i = 0; i < Count(); ++i) {
      // A span that crosses an edge of the fragment is left out, not cut to fit.
      if (BPos[i] < fr_beg || EPos[i] > fr_end) continue;
      int64_t k = int64_t{EPos[i]} - fr_beg + 1;
      // Extends the end to the end of its word: in "abcd," an end of 2 walks to the comma at 5 and
      // steps back to 4. An end that is already on a non-word character moves back by one.
      if (set_block_end_by_text) {
        while (k >= 1 && k <= limit && IsHLWordChar(static_cast<unsigned char>(html[k - 1]))) ++k;
        --k;
      }
      b.push_back(BPos[i] - fr_beg + 1);
      e.push_back(static_cast<int32_t>(k));
      cls.Add(FCls[i]);
      titles.Add(FTitles[i]);
      ids.Add(FIds[i]);
    }
    idx::CreateHLSpanHTMLPart(html, FAnyClassName, lines, b, e, cls, titles, &ids, FReplaceHtmlSym);
  }
  std::string out;
  for (int i = 0; i < lines.Count(); ++i) {
    out += lines[i];
    out += '\n';
  }
  return out;
}

}  // namespace views
