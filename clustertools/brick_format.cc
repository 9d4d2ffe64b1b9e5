/*
 * Writes and reads the 16-byte entries of brick rows, with both functions keeping the same field
 * offsets.
 */
#include "clustertools/brick_format.h"

#include "core/coding.h"

namespace clustertools {

void AppendBrickEntry(std::string* out, const TWBlock& entry) {
  core::PutFixed32(out, entry.id);
  core::PutFixed32(out, 0);
  core::PutFloat64(out, entry.weight);
}

std::vector<TWBlock> DecodeBrickRow(std::string_view bytes) {
  std::vector<TWBlock> row;
  row.reserve(bytes.size() / kBrickEntry);
  // Stops before an incomplete last entry, so 40 bytes give two entries.
  for (size_t at = 0; at + kBrickEntry <= bytes.size(); at += kBrickEntry)
    row.push_back(
        {core::DecodeFixed32(bytes.data() + at), core::DecodeFloat64(bytes.data() + at + 8)});
  return row;
}

}  // namespace clustertools
