#include "dictionaries/le_res.h"

#include <utility>

#include "core/errors.h"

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
    // Hits arrive nearly in text order, so the place is usually the end;
    // the scan from the start is the order rule: after equal starts.
    for (int32_t i = 0; i < FCount; ++i) {
      if (FLE[static_cast<size_t>(i)].BegPos > ALEFind.BegPos) {
        at = i;
        break;
      }
    }
  }
  return InsertLEFind(at, ALEFind);
}

int32_t TLERes::InsertLEFind(int32_t Index, const TLEFind& ALEFind) {
  CheckIndex(Index, FCount + 1);
  if (FCount == FCapacity) Grow();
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
    FLE.reserve(static_cast<size_t>(NewCapacity));
  }
  FCapacity = NewCapacity;
}

void TLERes::CustomSort(TLEResSortCompare Compare) {
  if (FCount >= 2) QuickSort(0, FCount - 1, Compare);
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
}

void TLERes::QuickSort(int32_t L, int32_t R, TLEResSortCompare SCompare) {
  int32_t I;
  do {
    I = L;
    int32_t J = R;
    int32_t P = L + (R - L) / 2;
    do {
      while (SCompare(*this, I, P) < 0) ++I;
      while (SCompare(*this, J, P) > 0) --J;
      if (I <= J) {
        if (I != J) std::swap(FLE[static_cast<size_t>(I)], FLE[static_cast<size_t>(J)]);
        // The pivot is compared by index, so it follows its item.
        if (P == I) {
          P = J;
        } else if (P == J) {
          P = I;
        }
        ++I;
        --J;
      }
    } while (I <= J);
    if (L < J) QuickSort(L, J, SCompare);
    L = I;
  } while (I < R);
}

}  // namespace dictionaries
