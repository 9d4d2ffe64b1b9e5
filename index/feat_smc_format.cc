/*
 * Appends summary records to a buffer and turns a whole file image back into a vector of them. The
 * writer fixes the layout by the order of its puts and the decoder by the offsets 0, 4, 12 and 20,
 * so the two must change together, along with kFeatSmcRecordSize. The file name serves the error
 * messages only.
 */
#include "index/feat_smc_format.h"

#include "core/coding.h"
#include "core/errors.h"
#include "index/descr_file.h"

namespace idx {

void PutFeatSmcRecord(std::string* dst, const TFeatSmcData& r) {
  core::PutFixed32(dst, static_cast<uint32_t>(r.FeatTypeId));
  core::PutFixed64(dst, static_cast<uint64_t>(r.MaxUsedId));
  core::PutFixed64(dst, static_cast<uint64_t>(r.BegPosition));
  core::PutFixed64(dst, static_cast<uint64_t>(r.PageCount));
}

std::vector<TFeatSmcData> DecodeFeatSmc(std::string_view bytes, const std::string& file) {
  // Checked first, so each step of the loop has a full record to read: 56 bytes give two records,
  // 60 are refused, and empty input gives an empty vector.
  if (bytes.size() % kFeatSmcRecordSize != 0)
    throw core::CorruptionError("Damaged dictionary summary \"" + file + "\": size " +
                                std::to_string(bytes.size()) + " is not a multiple of " +
                                std::to_string(kFeatSmcRecordSize));
  std::vector<TFeatSmcData> out;
  out.reserve(bytes.size() / kFeatSmcRecordSize);
  for (size_t off = 0; off < bytes.size(); off += kFeatSmcRecordSize) {
    const char* p = bytes.data() + off;
    TFeatSmcData r;
    r.FeatTypeId = static_cast<int32_t>(core::DecodeFixed32(p));
    r.MaxUsedId = static_cast<int64_t>(core::DecodeFixed64(p + 4));
    r.BegPosition = static_cast<int64_t>(core::DecodeFixed64(p + 12));
    r.PageCount = static_cast<int64_t>(core::DecodeFixed64(p + 20));
    if (r.FeatTypeId < 0 || r.FeatTypeId > kMaxFeatType)
      throw core::CorruptionError("Damaged dictionary summary \"" + file + "\": feature type " +
                                  std::to_string(r.FeatTypeId) + " at offset " +
                                  std::to_string(off));
    out.push_back(r);
  }
  return out;
}

}  // namespace idx
