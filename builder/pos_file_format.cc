#include "builder/pos_file_format.h"

#include "core/coding.h"
#include "core/errors.h"

namespace builder {
namespace {

bool Varint(const char** p, const char* end, uint64_t* v) {
  const char* q = core::GetVarint64Ptr(*p, end, v);
  if (q == nullptr) return false;
  *p = q;
  return true;
}

}  // namespace

bool DecodePosGroup(const char** p, const char* end, std::vector<idx::TFeatPosInfo>* out) {
  out->clear();
  const char* q = *p;
  uint64_t doc = 0, n = 0;
  if (!Varint(&q, end, &doc) || !Varint(&q, end, &n)) return false;
  // Every record takes at least four bytes.
  if (n > static_cast<uint64_t>(end - q) / 4) return false;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t ft = 0, id = 0, pos = 0, sent = 0, len = 1, rank = 99;
    if (!Varint(&q, end, &ft) || !Varint(&q, end, &id) || !Varint(&q, end, &pos) ||
        !Varint(&q, end, &sent))
      return false;
    if (ft > 0xFFFF)
      throw core::CorruptionError("Position file: feature type " + std::to_string(ft));
    if (ft != 10 && ft != 30 && (!Varint(&q, end, &len) || !Varint(&q, end, &rank))) return false;
    idx::TFeatPosInfo r;
    r.FeatType = static_cast<uint16_t>(ft);
    r.FeatId = static_cast<int32_t>(static_cast<uint32_t>(id));
    r.DocId = static_cast<int64_t>(doc);
    r.Pos = static_cast<int32_t>(static_cast<uint32_t>(pos));
    r.SentNum = static_cast<int32_t>(static_cast<uint32_t>(sent));
    r.Len = static_cast<uint8_t>(len);
    r.Rank = static_cast<uint8_t>(rank);
    out->push_back(r);
  }
  *p = q;
  return true;
}

}  // namespace builder
