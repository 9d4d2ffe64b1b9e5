// What a dictionary looks up for one PLM token besides its lemma variants:
// the word form (when the dictionary checks forms) and the word-class
// markers it holds that the token carries, in the order every matching
// tries them. Used only inside the dictionaries library.
#pragma once

#include <string>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "dictionaries/le_dic.h"

namespace dictionaries::internal {

// The marker words "$[ЦКЦБК]", "$[ЦК]", "$[ЦБК]" and "$[*]".
struct Markers {
  std::string CKCBK = core::Cp("$[ЦКЦБК]");
  std::string CK = core::Cp("$[ЦК]");
  std::string CBK = core::Cp("$[ЦБК]");
  std::string Any = "$[*]";
};

inline const Markers& WordClassMarkers() {
  static const Markers m;
  return m;
}

// Calls add(text) for the form and each marker of token I, in order.
template <class Add>
void FormAndMarkers(const TLEDic& d, const core::TPLMFile& P, int32_t I, Add&& add) {
  const Markers& m = WordClassMarkers();
  if (d.CheckWithForm()) add(P.GetPlmStrs(I)->UpperFirstStr);
  if (d.HaveCKCBK && P.GetPropIsCk2(I)) add(m.CKCBK);
  if (d.HaveCK && P.GetPropIsCk(I)) add(m.CK);
  if (d.HaveCBK && P.GetPropIsCbk(I)) add(m.CBK);
  if (d.HaveAny) add(m.Any);
}

// The number of lemma records of token I, never past the text's end.
inline int32_t LemmaVariants(const core::TPLMFile& P, int32_t I) {
  const int32_t n = P.GetPlmStrs(I)->LemCountVar;
  return n < P.Count() - I ? n : P.Count() - I;
}

}  // namespace dictionaries::internal
