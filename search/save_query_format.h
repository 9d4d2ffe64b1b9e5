// The saved query result: every accepted document of a query, written by the
// top-N collector and read back by TSaveQueryReader.
//
//   +0  Count  i32 little-endian: the number of records that follow
//   then per document, ascending id, packed integers (base-128 varints):
//       DocIdDelta (64-bit; the id minus the previous record's, the first
//       minus 0) | MinWinPos | MinWinPosSent | MinWinLen (32-bit each) |
//       Rank (64-bit: RankRes × 1000 rounded to nearest, ties to even)
//
// Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>

namespace core {
class TStream;
}

namespace search {

inline constexpr int32_t kSaveQueryHeaderSize = 4;

struct TSaveQueryRecord {
  int64_t DocIdDelta = 0;
  int32_t MinWinPos = 0;
  int32_t MinWinPosSent = 0;
  int32_t MinWinLen = 0;
  int64_t Rank = 0;
};

// The header: the record count, written as 0 first and set once the records
// are out.
std::string EncodeSaveQueryHeader(int32_t count);
// The record count (read unsigned) from the header at the stream's
// position; 0 when the header is cut short.
int64_t ReadSaveQueryHeader(core::TStream& stream);

// RankRes × 1000 rounded to the nearest integer, ties to even.
int64_t SaveQueryRank(double rank_res);
void EncodeSaveQueryRecord(std::string* dst, const TSaveQueryRecord& r);
// Reads one record from the stream's position. False when the stream ends
// before the record is complete (or a value runs past 10 bytes).
bool DecodeSaveQueryRecord(core::TStream& stream, TSaveQueryRecord* r);

}  // namespace search
