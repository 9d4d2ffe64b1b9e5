// "feat_srt_name.smc": the per-type summary beside the name dictionary
// "feat_srt_name.dat" of a feature-synchronisation folder, so that a build
// learns the highest id of every type without reading the dictionary.
//
// Records of 28 bytes to the end of the file, ascending type, little-endian:
//   +0 FeatTypeId i32 | +4 MaxUsedId i64 | +12 BegPosition i64 (offset of
//   the type's first page, -1 when none) | +20 PageCount i64
//
// The decoder refuses a size that is not a multiple of 28 and a type outside
// 0..kMaxFeatType with core::CorruptionError naming the file. Thread-safe
// (no state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace idx {

inline constexpr char kFeatSmcExtension[] = ".smc";
inline constexpr int kFeatSmcRecordSize = 28;

struct TFeatSmcData {
  int32_t FeatTypeId = 0;
  int64_t MaxUsedId = 0;
  int64_t BegPosition = -1;
  int64_t PageCount = 0;
};

void PutFeatSmcRecord(std::string* dst, const TFeatSmcData& r);
std::vector<TFeatSmcData> DecodeFeatSmc(std::string_view bytes, const std::string& file);

}  // namespace idx
