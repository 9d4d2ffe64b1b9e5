/*
 * Stores hits in one vector and, in sorted mode, picks each new hit's place by its start.
 * AddLEFind chooses the place and InsertLEFind does the insertion in either mode. The item count,
 * the capacity and FInOrder are kept beside the vector and must follow its changes; FInOrder tells
 * AddLEFind whether halving may be used. Sorting and exchanging work it out anew, because they can
 * leave the items in any order.
 */
#include "dictionaries/le_res.h"

#include <algorithm>
#include <utility>

#include "core/errors.h"
#include "core/quick_sort.h"

namespace dictionaries {

void TLERes::CheckIndex(int32_t Index, int32_t Limit) const {
  if (Index < 0 || Index >= Limit)
    throw core::ListError("List index (" + std::to_string(Index) + ") out of bounds");
}

void TLERes::SetSorted(bool AValue) {
  if (!FSorted && AValue) Sort();
  FSorted = AValue;
}

int32_t TLERes::AddLEFind(const TLEFind& ALEFind) {
  int32_t at = FCount;
  if (FSorted) {
    // The place is before the first hit that begins later; hits arrive
    // nearly in text order, so it is usually the end.
    if (FInOrder) {
      // With starts 5, 10, 10, 20, a new hit at 10 goes to index 3; hits with the same start stay
      // in order of arrival, whatever their length.
      at = static_cast<int32_t>(
          std::upper_bound(FLE.begin(), FLE.end(), ALEFind.BegPos,
                           [](int32_t beg, const TLEFind& f) { return beg < f.BegPos; }) -
          FLE.begin());
    } else {
      for (int32_t i = 0; i < FCount; ++i) {
        if (FLE[static_cast<size_t>(i)].BegPos > ALEFind.BegPos) {
          at = i;
          break;
        }
      }
    }
  }
  return InsertLEFind(at, ALEFind);
}

int32_t TLERes::InsertLEFind(int32_t Index, const TLEFind& ALEFind) {
  CheckIndex(Index, FCount + 1);
  if (FCount == FCapacity) Grow();
  // Comparing the two neighbours is enough while the list is in order. Once false, the flag isn't
  // raised again here.
  if ((Index > 0 && FLE[static_cast<size_t>(Index - 1)].BegPos > ALEFind.BegPos) ||
      (Index < FCount && FLE[static_cast<size_t>(Index)].BegPos < ALEFind.BegPos))
    FInOrder = false;
  FLE.insert(FLE.begin() + Index, ALEFind);
  ++FCount;
  return Index;
}

void TLERes::Delete(int32_t Index) {
  CheckIndex(Index, FCount);
  FLE.erase(FLE.begin() + Index);
  --FCount;
}

void TLERes::Clear() {
  FLE.clear();
  FInOrder = true;
  // The count must be 0 before SetCapacity(0), which throws when there are fewer slots than items.
  FCount = 0;
  SetCapacity(0);
}

TLEFind TLERes::GetLEItems(int32_t Index) const {
  CheckIndex(Index, FCount);
  return FLE[static_cast<size_t>(Index)];
}

void TLERes::Grow() { SetCapacity(FCapacity <= 256 ? FCapacity + 256 : FCapacity * 2); }

void TLERes::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < FCount)
    throw core::ListError("List capacity (" + std::to_string(NewCapacity) + ") exceeded.");
  if (NewCapacity == 0) {
    std::vector<TLEFind>().swap(FLE);
  } else {
    // reserve never shrinks a vector, so a smaller non-zero capacity changes only FCapacity.
    FLE.reserve(static_cast<size_t>(NewCapacity));
  }
  FCapacity = NewCapacity;
}

void TLERes::CustomSort(TLEResSortCompare Compare) {
  if (FCount >= 2) QuickSort(0, FCount - 1, Compare);
  FInOrder = ItemsInOrder();
}

int32_t TLERes::LEResCompare(const TLERes& List, int32_t Index1, int32_t Index2) {
  const TLEFind& a = List.FLE[static_cast<size_t>(Index1)];
  const TLEFind& b = List.FLE[static_cast<size_t>(Index2)];
  if (a.BegPos != b.BegPos) return a.BegPos < b.BegPos ? -1 : 1;
  if (a.EndPos != b.EndPos) return b.EndPos < a.EndPos ? -1 : 1;
  return 0;
}

void TLERes::ExchangeItems(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1, FCount);
  CheckIndex(Index2, FCount);
  std::swap(FLE[static_cast<size_t>(Index1)], FLE[static_cast<size_t>(Index2)]);
  FInOrder = ItemsInOrder();
}

bool TLERes::ItemsInOrder() const {
  return std::is_sorted(FLE.begin(), FLE.end(),
                        [](const TLEFind& a, const TLEFind& b) { return a.BegPos < b.BegPos; });
}

void TLERes::QuickSort(int32_t L, int32_t R, TLEResSortCompare SCompare) {
  // Swaps go straight to FLE, since ExchangeItems would check the order of the whole list after
  // each one; CustomSort does that once at the end.
  core::QuickSortRange(
      L, R, [&](int32_t i, int32_t j) { return SCompare(*this, i, j); },
      [this](int32_t i, int32_t j) {
        std::swap(FLE[static_cast<size_t>(i)], FLE[static_cast<size_t>(j)]);
      });
}

}  // namespace dictionaries
