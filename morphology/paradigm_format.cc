/*
 * Turns paradigms into counted records laid end to end and back; with no index between them, the
 * decoder finds a record only by having read the one before it.
 */
#include "morphology/paradigm_format.h"

#include "core/coding.h"
#include "morphology/dag_format.h"

namespace morphology {

void EncodeParadigm(std::string* dst, const std::vector<SMorphInfo>& paradigm) {
  core::PutFixed32(dst, static_cast<uint32_t>(paradigm.size()));
  for (const SMorphInfo& mi : paradigm) EncodeMorphInfo(dst, mi);
}

bool DecodeParadigms(const char* data, size_t size, ParadigmTable* table) {
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    if (static_cast<size_t>(end - p) < 4) return false;
    const uint32_t count = core::DecodeFixed32(p);
    p += 4;
    // Dividing avoids an overflowing product and stops a false count before reserve: with 20 bytes
    // left, a count above 2 fails.
    if (count > static_cast<size_t>(end - p) / kMorphInfoSize) return false;
    std::vector<SMorphInfo> paradigm;
    paradigm.reserve(count);
    for (uint32_t i = 0; i < count; ++i, p += kMorphInfoSize) {
      paradigm.push_back(DecodeMorphInfo(p));
    }
    table->push_back(std::move(paradigm));
  }
  return true;
}

}  // namespace morphology
