/*
 * Both vocabulary classes here fill a dictionary structure in their constructor and afterwards
 * only pass look-ups on to it. The two language loads share one dictionary and differ by the type
 * number given last, which a later look-up can restrict to.
 */
#include "thematic/le_index.h"

#include <algorithm>

#include "dictionaries/hash_unit.h"
#include "dictionaries/le_dic.h"

namespace thematic {

TLEIndex::TLEIndex(const core::TStringList& TextEntr, const core::TStringList& TEDets,
                   const core::TStringList& TEWords, const core::TStringList& E_TextEntr,
                   const core::TStringList& E_TEDets, const core::TStringList& E_TEWords) {
  // Eight slots per entry line before the dictionary's own division, so its
  // table is made once at the right size; the dictionary's floor is 8.
  int64_t size = 8 * (static_cast<int64_t>(TextEntr.Count()) + E_TextEntr.Count());
  // Three Russian and two English lines ask for 40 slots; two empty lists ask for 0 and are raised
  // to 8.
  size = std::clamp<int64_t>(size, 8, INT32_MAX);
  LEDic_ = std::make_unique<dictionaries::TLEDic>(size);
  LEDic_->LoadFromQuorvyTE(TEDets, TextEntr, &TEWords, nullptr, 1);
  LEDic_->LoadFromQuorvyTE(E_TEDets, E_TextEntr, &E_TEWords, nullptr, 2);
}

TLEIndex::~TLEIndex() = default;

bool TLEIndex::FindTextEntries(const std::vector<core::TStringListN*>& TESLs,
                               core::TIntegerList& TEIds, core::TIntegerList& TEWCnts,
                               core::TStringList& TEStrs, core::TStringList& TEConcInfo,
                               uint8_t Lang) {
  bool found = LEDic_->ProcPLMQuorvyOnePos(TESLs, 1, TEIds, TEWCnts, TEStrs, TEConcInfo, Lang);
  // A match that delivered no id counts as none, so callers may rely on TEIds holding a row after
  // true.
  return found && TEIds.Count() > 0;
}

int32_t TLEIndex::GetWordId(std::string_view Word) { return LEDic_->GetWordId(Word); }

// Size 0 or below is raised so that both numbers passed on are 2; Size 5 passes 10 and 5.
TWordIndex::TWordIndex(const core::TStringList& Words, int32_t Size)
    : Hash(std::make_unique<dictionaries::hash_unit::THashTable>(2 * std::max(Size, 1),
                                                                 std::max(Size, 2), "")) {
  for (int i = 0; i < Words.Count(); ++i) Hash->AddItem(Words[i], i + 1, -1);
}

TWordIndex::~TWordIndex() = default;

bool TWordIndex::Contains(std::string_view Word) { return Hash->FindItem(Word) >= 0; }

}  // namespace thematic
