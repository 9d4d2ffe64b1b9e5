// Stored layout of the paradigm tables (ru/paradigms.bin, eng/paradigms.bin):
// no header; one record per paradigm, the record number (from 0) being the
// paradigm id:
//   +0  uint32  N  number of entries (little-endian)
//   +4  N x reading, 9 bytes each (layout in dag_format.h)
// Stateless helpers; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "morphology/morph_info.h"

namespace morphology {

using ParadigmTable = std::vector<std::vector<SMorphInfo>>;

// Appends one paradigm record.
void EncodeParadigm(std::string* dst, const std::vector<SMorphInfo>& paradigm);

// Decodes the records of [data, data + size) into *table (appending). Returns
// false when a record is cut short or its count promises more entries than the
// bytes that remain; the complete records before it are kept.
[[nodiscard]] bool DecodeParadigms(const char* data, size_t size, ParadigmTable* table);

}  // namespace morphology
