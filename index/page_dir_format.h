// The page directories of "idx_feats.dat" and "idx_docs.dat": the ".spg"
// files beside them. Both hold the same entry list (key, flag, offset of a
// page in the index file), with keys of a different width; the feature
// directory adds the entry range of every feature type. All fields are
// little-endian.
//
// idx_feats.spg (exactly 20 + 16N + 12T bytes):
//   +0         0 (reserved; skipped on loading)           u32
//   +4         zone count Z                               i32
//   +8         feature count, low 32 bits                 u32
//   +12        N, the number of entries                   u32
//   +16        N x (FeatId i32 | flag i32)
//   +16+8N     N x page offset i64
//   +16+16N    T, the number of feature types             u32
//   +20+16N    T x (FeatType i32 | first entry i32 | last entry i32)
//
// idx_docs.spg (exactly 12 + 20N bytes):
//   +0         document count, low 32 bits                u32
//   +4         zone count Z                               i32
//   +8         N                                          u32
//   +12        N x (DocId i64 | flag i32)
//   +12+12N    N x page offset i64
//
// Flag 0 marks the first key of a run of pages (the file's first, or a
// type's first), flag 1 the last key of the page before the offset.
// Decoders check the size against the counts, the zone count against
// kMaxZoneCount and every type range against the entries, and raise
// core::CorruptionError naming the file and the offset. Thread-safe (no
// state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/records_format.h"

namespace idx {

inline constexpr char kSpgExtension[] = ".spg";

template <typename Key>
struct TPageDirectory {
  int64_t Count = 0;  // features or documents (the low 32 bits are stored)
  int32_t ZoneCount = 0;
  std::vector<Key> Keys;
  std::vector<int32_t> Flags;
  std::vector<int64_t> Offsets;  // as many as Keys
};

// The directory as a reader holds it (offsets has one more item than keys:
// the index file's size, which is not stored) in the stored form.
template <typename Dir, typename Key>
Dir StoredDirectory(int64_t count, int32_t zone_count, const std::vector<Key>& keys,
                    const std::vector<int32_t>& flags, const std::vector<int64_t>& offsets) {
  Dir d;
  d.Count = count;
  d.ZoneCount = zone_count;
  d.Keys = keys;
  d.Flags = flags;
  d.Offsets.assign(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(keys.size()));
  return d;
}

struct TFeatTypeRange {
  int32_t FeatType = 0;
  int32_t First = 0;  // entry indices, inclusive
  int32_t Last = 0;
};

struct TFeatPageDirectory : TPageDirectory<int32_t> {
  std::vector<TFeatTypeRange> Types;  // in stored order
};
using TDocPageDirectory = TPageDirectory<TDocId>;

std::string EncodeFeatPageDirectory(const TFeatPageDirectory& d);
TFeatPageDirectory DecodeFeatPageDirectory(std::string_view bytes, const std::string& file);
std::string EncodeDocPageDirectory(const TDocPageDirectory& d);
TDocPageDirectory DecodeDocPageDirectory(std::string_view bytes, const std::string& file);

}  // namespace idx
