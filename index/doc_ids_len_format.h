// "idx_docs_ids_len.dat": every document of an index with its length (word
// positions) in each zone, read in one forward pass by the searcher's
// all-documents stream.
//
//   +0   document count                                   i32 little-endian
//   +4   zone count Z                                     i32 little-endian
//   +8   per document, ascending id, packed integers (index/pack_int.h):
//        id minus the previous document's id (the first minus 0, 64-bit) |
//        Z x length in zone 0 .. Z-1 (32-bit)
//
// Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/records_format.h"

namespace core {
class TStream;
}

namespace idx {

inline constexpr int kDocIdsLenHeaderSize = 8;

struct TDocIdsLenHeader {
  int32_t DocCount = 0;
  int32_t ZoneCount = 0;
};

std::string EncodeDocIdsLenHeader(const TDocIdsLenHeader& h);
// Reads the header at the stream's position; false when it is cut short or
// its zone count is negative or larger than the stream (every entry holds
// at least one byte per zone).
bool ReadDocIdsLenHeader(core::TStream& s, TDocIdsLenHeader* h);

void PutDocIdsLenEntry(std::string* dst, TDocId id_delta, const std::vector<int32_t>& zone_lens);
// Reads one entry at the stream's position: *len receives the length of
// zone `zone` (0 when the entry has no such zone). False when the stream
// ends before or inside the entry, or a value runs past 10 bytes.
bool ReadDocIdsLenEntry(core::TStream& s, int32_t zone_count, int32_t zone, TDocId* id_delta,
                        int32_t* len);

}  // namespace idx
