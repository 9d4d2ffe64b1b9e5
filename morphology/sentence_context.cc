/*
 * Tells verbs and nominatives by the leading bytes of a reading's decoded grammar code, one byte
 * per Cyrillic letter, and pads numbers as text.
 */
#include "morphology/sentence_context.h"

#include "morphology/vocabulary_manager.h"

namespace morphology {

bool isVerb(const CVocabularyManager& vocabulary, const SMorphInfo& reading) {
  const std::string code = vocabulary.getRuDeftongDecode(reading.deftong);
  if (code.empty()) return false;
  // Where plain char is signed, these bytes would be negative and fail the range test.
  const auto first = static_cast<unsigned char>(code[0]);
  return first >= 0xEA && first <= 0xF6;  // к .. ц
}

bool isNominative(const CVocabularyManager& vocabulary, const SMorphInfo& reading) {
  const std::string code = vocabulary.getRuDeftongDecode(reading.deftong);
  if (code.size() < 2) return false;
  const auto first = static_cast<unsigned char>(code[0]);
  return first >= 0xE0 && first <= 0xF9 && static_cast<unsigned char>(code[1]) == 0xE0;
}

std::string extendRight(int64_t value, size_t width, char fill) {
  std::string s = std::to_string(value);
  // Longer numbers stay whole, and a minus sign counts towards width: 7 at width 3 with '0' gives
  // "700".
  if (s.size() < width) s.append(width - s.size(), fill);
  return s;
}

}  // namespace morphology
