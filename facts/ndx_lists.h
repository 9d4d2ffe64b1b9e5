// The fifteen index-fragment lists of one document, written from its
// text-entry list: small "<ndx>" fragments of entity lines (name, rank and
// the occurrence triples p|s|n of every mention), the marker sums as
// key=value lines. Stateless functions over the caller's objects.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "facts/entity_lines.h"

namespace core {
class TPLMFile;
}
namespace dictionaries {
class TTextEntryList;
}

namespace facts {

// Positions of the lists in the export's result order.
enum TNdxList : int {
  kResFIO,
  kResORG,
  kResDSP,
  kResPSS,
  kResSGEO,
  kResDate,
  kResREG,
  kResSMT,
  kResDSPFIO,
  kResFCT,
  kResANL,
  kResRFR,
  kResCNT,
  kResMRK,
  kResSGN,
  kNdxListCount
};
using TNdxTexts = std::array<std::string, kNdxListCount>;

// Fills every list from the entries. Raises core::Exception when a rank
// does not fit a signed 32-bit integer.
void WriteNdxLists(const core::TPLMFile& P, const dictionaries::TTextEntryList& L, TNdxTexts& Res);
// The sentiment list of the sentiment-only call: the item lines only.
std::string WriteSmtItemList(const core::TPLMFile& P, const dictionaries::TTextEntryList& L);

}  // namespace facts
