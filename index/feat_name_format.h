// The feature-name files: "feat_srt_name.dat", "feat_idx_name.dat" and
// "idx_feat_srt.dat", each with a page directory of the same name and the
// extension ".spg". Names are sorted by feature type (unsigned 16-bit), then
// by the CP1251 bytes of the name compared unsigned, a prefix first.
//
// Paged form:  +0 eight zero bytes | pages to the end of the file.
//   page as stored: packed64 StoredLen | packed32 PlainLen | StoredLen bytes
//   (a zlib block when StoredLen < PlainLen, else the plain page).
//   A pair with a member below 1 holds nothing and is skipped.
//   plain page: FeatType u16 | records:
//     FeatId i32 | Shared u8 (0..250) | packed SuffixLen | Suffix
//   name = first Shared bytes of the previous record's name + Suffix; the
//   first record of a page has Shared 0.
// Flat form (any file whose first eight bytes are not all zero):
//   records: FeatType u16 | FeatId i32 | NameLen i16 | Name
//
// Page directory (".spg"):
//   FeatCount i64 | FirstFeatId i32 | N i32 | N x (KeyOffset i32, FilePos i64)
//   | T i32 | T x (FeatType i32, TypeEntry i32) | key area to the end:
//   keys FeatType u16 | name bytes | 0.
//
// Encoders and decoders only; decoders check every length against the bytes
// that remain and raise core::CorruptionError. Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class TStream;
}

namespace idx {

inline constexpr char kFeatSrtNameFile[] = "feat_srt_name.dat";
inline constexpr char kFeatIdxNameFile[] = "feat_idx_name.dat";
inline constexpr char kIdxFeatSrtFile[] = "idx_feat_srt.dat";
inline constexpr char kFeatTypesFile[] = "feat_types.dat";
inline constexpr int kFeatNameHeaderSize = 8;
inline constexpr int kMaxSharedPrefix = 250;
// Page size the index builder passes to the page writer.
inline constexpr int32_t kFeatNameMaxPageSize = 16000;

// Name order: -1, 0 or 1.
int CompareFeatNames(uint16_t type1, std::string_view name1, uint16_t type2,
                     std::string_view name2);

// Common prefix of a new name and the previous one, over at most
// min(250, both lengths) bytes.
int SharedPrefixLen(std::string_view name, std::string_view prev_name);

// Appends one paged record (without the page's type).
void PutFeatNameRecord(std::string* page, int32_t feat_id, std::string_view name,
                       std::string_view prev_name);
// Reads the Shared byte, the packed suffix length and the suffix at p and
// returns the full name.
std::string ReadFeatName(const char*& p, const char* end, std::string_view prev_name);
// The same in place: *name holds the previous name and receives the new one.
void ReadFeatNameInto(const char*& p, const char* end, std::string* name);

// Appends one flat record.
void PutFlatFeatNameRecord(std::string* out, uint16_t feat_type, int32_t feat_id,
                           std::string_view name);

// One record as decoded by the scanners.
struct TFeatNameItem {
  uint16_t FeatType = 0;
  int32_t FeatId = 0;
  std::string Name;
};

// Reads one flat record at the stream's position. False when fewer than two
// bytes remain (the end of the records); a record cut short after that, or
// with a negative name length, raises core::CorruptionError.
bool ReadFlatFeatNameRecord(core::TStream& s, TFeatNameItem* item);

// The decoded page directory.
struct TFeatNameDirectory {
  int64_t FeatCount = 0;
  int32_t FirstFeatId = 0;
  std::vector<int32_t> KeyOffsets;  // into KeyArea
  std::vector<int64_t> FilePos;
  std::vector<int32_t> FeatTypes;     // ascending
  std::vector<int32_t> FeatTypesPos;  // TypeEntry of each type
  std::string KeyArea;
};

// Appends a key (type, name, zero byte) to the key area; returns its offset.
int32_t PutFeatNameKey(std::string* key_area, uint16_t feat_type, std::string_view name);
std::string EncodeFeatNameDirectory(const TFeatNameDirectory& d);
// file_size bounds the FilePos values; what names the file in messages.
TFeatNameDirectory DecodeFeatNameDirectory(std::string_view bytes, int64_t file_size,
                                           const std::string& what);

}  // namespace idx
