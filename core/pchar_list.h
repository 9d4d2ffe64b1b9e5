// TPCharList: a growable array of text pointers. It stores the pointers only;
// it neither copies nor frees the texts, and the caller keeps them alive for
// as long as the list is used. Grows by doubling. Not thread-safe.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>

namespace core {

class TPCharList {
 public:
  // initial_len below 1 is taken as 1: doubling cannot grow an empty array.
  explicit TPCharList(int32_t initial_len)
      : Len(initial_len < 1 ? 1 : initial_len), A(new const char*[Len]) {}
  TPCharList(const TPCharList&) = delete;
  TPCharList& operator=(const TPCharList&) = delete;

  // Stores p at Count and returns the old Count.
  int32_t Add(const char* p) {
    if (FCount == Len) {
      const int32_t new_len = Len * 2;
      std::unique_ptr<const char*[]> grown(new const char*[new_len]);
      for (int32_t i = 0; i < FCount; ++i) grown[i] = A[i];
      A = std::move(grown);
      Len = new_len;
    }
    A[FCount] = p;
    return FCount++;
  }
  // Valid indexes are 0 .. Count() - 1; anything else is a caller error.
  const char* GetItem(int32_t index) const {
    assert(index >= 0 && index < FCount);
    return A[index];
  }
  const char* operator[](int32_t index) const { return GetItem(index); }
  // Forgets the pointers; the array keeps its length.
  void Clear() { FCount = 0; }
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return Len; }

 private:
  int32_t FCount = 0;
  int32_t Len;
  std::unique_ptr<const char*[]> A;
};

}  // namespace core
