// The index files the first stage writes directly, in one place: the
// document id and zone length file "idx_docs_ids_len.dat". Its layout
// (little-endian): Int32 document count N, Int32 zone count Z, then per
// document in ascending id: varint (DocId minus the previous one, the first
// counting from 0; 64-bit), then Z varints (32-bit), the word count of each
// zone. The searcher reads it with its own reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

void EncodeDocIdsLenHeader(int32_t doc_count, int32_t zone_count, std::string* dst);
// One document's entry; prev_doc_id is the previous entry's id (0 first).
void EncodeDocIdsLenEntry(int64_t doc_id, int64_t prev_doc_id,
                          const std::vector<int32_t>& zone_words, std::string* dst);

}  // namespace builder
