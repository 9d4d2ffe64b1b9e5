/*
 * Appends a header and then per-document entries to the caller's buffer, which is never cleared
 * here, so call order is byte order.
 */
#include "builder/index_writers.h"

#include "core/coding.h"
#include "index/pack_int.h"

namespace builder {

void EncodeDocIdsLenHeader(int32_t doc_count, int32_t zone_count, std::string* dst) {
  core::PutFixed32(dst, static_cast<uint32_t>(doc_count));
  core::PutFixed32(dst, static_cast<uint32_t>(zone_count));
}

void EncodeDocIdsLenEntry(int64_t doc_id, int64_t prev_doc_id,
                          const std::vector<int32_t>& zone_words, std::string* dst) {
  // Ids 5, 9 and 12 are stored as 5, 4 and 3.
  idx::PutPackInt(dst, doc_id - prev_doc_id);
  // No length is written, so zone_words must hold exactly the header's zone_count values.
  for (int32_t w : zone_words) idx::PutPackInt32(dst, w);
}

}  // namespace builder
