// TLERes: the dictionary hits of one document, in text order. A hit
// (TLEFind) names the dictionary row that matched, the span of the match in
// the text and in the PLM records, and the matched lemmas and forms. In
// sorted mode (the default) AddLEFind places a hit after every hit that
// begins at the same or an earlier position. Items lie in one array that
// grows by 256 slots up to 256, then by doubling. Every index is checked.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dictionaries {

struct TLEFind {
  int32_t BegPos = 0;       // text position of the first word
  int32_t EndPos = 0;       // text position of the last byte of the last word
  int32_t Len = 0;          // EndPos - BegPos + 1
  int32_t Sent = 0;         // sentence of the hit
  int32_t PLMBegIndex = 0;  // first matched PLM record
  int32_t PLMEndIndex = 0;  // last matched PLM record
  int32_t WordCount = 0;    // lemmas of the dictionary entry
  int32_t LEIndex = -1;     // dictionary row: the entry or one of its info rows
  int32_t LEType = 0;
  std::string LEStr;  // matched lemmas, upper case, joined by single blanks
  std::string FEStr;  // matched forms, upper case, joined by single blanks
  std::string InfoStr;
};

class TLERes;
// Negative when item Index1 goes first, positive when Index2 does.
using TLEResSortCompare = int32_t (*)(const TLERes& List, int32_t Index1, int32_t Index2);

class TLERes {
 public:
  TLERes() = default;
  TLERes(const TLERes&) = delete;
  TLERes& operator=(const TLERes&) = delete;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  bool Sorted() const { return FSorted; }
  // Switching on sorts the list first.
  void SetSorted(bool AValue);

  int32_t AddLEFind(const TLEFind& ALEFind);
  // Index may be 0..Count.
  int32_t InsertLEFind(int32_t Index, const TLEFind& ALEFind);
  void Delete(int32_t Index);
  void Clear();
  TLEFind GetLEItems(int32_t Index) const;
  void Grow();
  // Refuses fewer slots than items ("List capacity (%d) exceeded.").
  void SetCapacity(int32_t NewCapacity);
  void Sort() { CustomSort(LEResCompare); }
  void CustomSort(TLEResSortCompare Compare);
  // By start ascending, at the same start the longer hit first.
  static int32_t LEResCompare(const TLERes& List, int32_t Index1, int32_t Index2);
  void ExchangeItems(int32_t Index1, int32_t Index2);
  // Adds nothing; kept for the callers that call it.
  void Concatenate(const TLERes& LER) { (void)LER; }

 private:
  void QuickSort(int32_t L, int32_t R, TLEResSortCompare SCompare);
  void CheckIndex(int32_t Index, int32_t Limit) const;
  bool ItemsInOrder() const;

  std::vector<TLEFind> FLE;
  // True while the items stand in BegPos order, so that the place of a new
  // hit can be found by halving instead of a scan from the start (the same
  // place either way).
  bool FInOrder = true;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  bool FSorted = true;
};

}  // namespace dictionaries
