/*
 * Writes and reads the header and entries of the per-document length list; an entry does not say
 * how long it is, so the reader passes in the header's zone count and adds up the id deltas
 * itself.
 */
#include "index/doc_ids_len_format.h"

#include "core/coding.h"
#include "core/stream.h"
#include "index/pack_int.h"

namespace idx {

std::string EncodeDocIdsLenHeader(const TDocIdsLenHeader& h) {
  std::string out;
  core::PutFixed32(&out, static_cast<uint32_t>(h.DocCount));
  core::PutFixed32(&out, static_cast<uint32_t>(h.ZoneCount));
  return out;
}

bool ReadDocIdsLenHeader(core::TStream& s, TDocIdsLenHeader* h) {
  char head[kDocIdsLenHeaderSize];
  if (s.Read(head, kDocIdsLenHeaderSize) != kDocIdsLenHeaderSize) return false;
  h->DocCount = static_cast<int32_t>(core::DecodeFixed32(head));
  h->ZoneCount = static_cast<int32_t>(core::DecodeFixed32(head + 4));
  return h->ZoneCount >= 0 && h->ZoneCount <= s.Size();
}

void PutDocIdsLenEntry(std::string* dst, TDocId id_delta, const std::vector<int32_t>& zone_lens) {
  PutPackInt(dst, id_delta);
  for (int32_t len : zone_lens) PutPackInt32(dst, len);
}

bool ReadDocIdsLenEntry(core::TStream& s, int32_t zone_count, int32_t zone, TDocId* id_delta,
                        int32_t* len) {
  uint64_t v;
  if (!TryReadPackInt(s, &v)) return false;
  *id_delta = static_cast<TDocId>(v);
  *len = 0;
  // The loop runs on past the wanted zone so that the stream is left at the start of the next
  // entry.
  for (int32_t z = 0; z < zone_count; ++z) {
    if (!TryReadPackInt(s, &v)) return false;
    if (z == zone) *len = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  return true;
}

}  // namespace idx
