// Reading the thematic-analysis result (the CIF XML of libquorvy.so) into a
// document's text-entry list: one term entry (kind 500) per concept of a
// lemma entry, and, when asked, one rubric entry (kind 600) per rubric that
// lists the concept. The reader works line by line on the exact lines the
// thematic library writes, leading blanks included; any other line is
// skipped.
#pragma once

#include <cstdint>
#include <string_view>

namespace core {
class TPLMFile;
}
namespace dictionaries {
class TTextEntryList;
}

namespace facts {

inline constexpr int32_t kTermGroup = 500;
inline constexpr int32_t kRubricGroup = 600;

// The lemma entries are expected in text order: the search for an entry's
// first token never moves back, so once an entry's word position is not
// found in the PLM text, no later entry adds anything.
void CIF2TextEntries(const core::TPLMFile& PLM, std::string_view CIFText,
                     dictionaries::TTextEntryList& TextEntries, bool WithRubrics);

}  // namespace facts
