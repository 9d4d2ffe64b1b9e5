/*
 * Converts saved query results to and from bytes: a fixed-size count first, then five packed
 * integers per document. Encoder and decoder share no state, so they agree only through the field
 * order, which must change in both together.
 */
#include "search/save_query_format.h"

#include <cmath>

#include "core/coding.h"
#include "core/stream.h"
#include "index/pack_int.h"

namespace search {

std::string EncodeSaveQueryHeader(int32_t count) {
  std::string out;
  core::PutFixed32(&out, static_cast<uint32_t>(count));
  return out;
}

int64_t ReadSaveQueryHeader(core::TStream& stream) {
  char head[kSaveQueryHeaderSize];
  if (stream.Read(head, kSaveQueryHeaderSize) != kSaveQueryHeaderSize) return 0;
  return core::DecodeFixed32(head);
}

// A rank of 0.7316 is stored as 732, so three decimals survive.
int64_t SaveQueryRank(double rank_res) { return std::llrint(rank_res * 1000); }

void EncodeSaveQueryRecord(std::string* dst, const TSaveQueryRecord& r) {
  idx::PutPackInt(dst, r.DocIdDelta);
  idx::PutPackInt32(dst, r.MinWinPos);
  idx::PutPackInt32(dst, r.MinWinPosSent);
  idx::PutPackInt32(dst, r.MinWinLen);
  idx::PutPackInt(dst, r.Rank);
}

bool DecodeSaveQueryRecord(core::TStream& stream, TSaveQueryRecord* r) {
  uint64_t v[5];
  // All five values are read before r is touched, so a cut record leaves it unchanged.
  for (uint64_t& x : v)
    if (!idx::TryReadPackInt(stream, &x)) return false;
  r->DocIdDelta = static_cast<int64_t>(v[0]);
  r->MinWinPos = static_cast<int32_t>(static_cast<uint32_t>(v[1]));
  r->MinWinPosSent = static_cast<int32_t>(static_cast<uint32_t>(v[2]));
  r->MinWinLen = static_cast<int32_t>(static_cast<uint32_t>(v[3]));
  r->Rank = static_cast<int64_t>(v[4]);
  return true;
}

}  // namespace search
