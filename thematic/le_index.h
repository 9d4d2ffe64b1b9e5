// TLEIndex: the text entries of a thematic vocabulary (Russian entries as
// type 1, English as type 2) held in one lexical-entry dictionary, and the
// matching step at one text position. TWordIndex: a hash set of words put in
// front of sorted word lists to reject most words without a search. Both are
// built once and owned by one vocabulary.
//
// Not thread-safe: even the dictionary's look-ups write its work arrays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/string_list_n.h"
#include "core/typed_list.h"

namespace dictionaries {
class TLEDic;
namespace hash_unit {
class THashTable;
}
}  // namespace dictionaries

namespace thematic {

class TLEIndex {
 public:
  // Raises core::ListError when a TextEntr list is shorter than its TEDets.
  TLEIndex(const core::TStringList& TextEntr, const core::TStringList& TEDets,
           const core::TStringList& TEWords, const core::TStringList& E_TextEntr,
           const core::TStringList& E_TEDets, const core::TStringList& E_TEWords);
  ~TLEIndex();
  TLEIndex(const TLEIndex&) = delete;
  TLEIndex& operator=(const TLEIndex&) = delete;

  // One matching step over the lemma lists of a position and the words after
  // it; Lang 1 or 2 restricts to that language.
  bool FindTextEntries(const std::vector<core::TStringListN*>& TESLs, core::TIntegerList& TEIds,
                       core::TIntegerList& TEWCnts, core::TStringList& TEStrs,
                       core::TStringList& TEConcInfo, uint8_t Lang);
  int32_t GetWordId(std::string_view Word);
  // The dictionary takes no entries after it was built: 0, nothing changes.
  int32_t AddTextEntry(int32_t, int32_t, const std::string&, const std::string&, bool) { return 0; }
  bool UseLEDic() const { return true; }
  dictionaries::TLEDic& LEDic() { return *LEDic_; }

 private:
  std::unique_ptr<dictionaries::TLEDic> LEDic_;
};

class TWordIndex {
 public:
  TWordIndex(const core::TStringList& Words, int32_t Size);
  ~TWordIndex();
  TWordIndex(const TWordIndex&) = delete;
  TWordIndex& operator=(const TWordIndex&) = delete;

  bool Contains(std::string_view Word);  // exact bytes, case counts

 private:
  std::unique_ptr<dictionaries::hash_unit::THashTable> Hash;
};

}  // namespace thematic
