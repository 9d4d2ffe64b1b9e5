// The feature id: a 16-bit feature type and a 32-bit feature number in one
// signed 64-bit key, key = (type << 32) + number (number sign-extended), and
// its text form "type_number" (for example 12_345). Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace idx {

inline int64_t Feat2Int64(uint16_t feat_type, int32_t feat_id) {
  return static_cast<int64_t>(static_cast<uint64_t>(feat_type) << 32) +
         static_cast<int64_t>(feat_id);
}

inline int32_t FeatInt64GetType(int64_t key) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key) >> 32));
}

inline int32_t FeatInt64GetFeatId(int64_t key) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key)));
}

// Parses "type_number": -1 when there is no underscore; a part that is not a
// decimal integer raises core::ConvertError. Only the low 16 bits of the type
// part are kept.
int64_t FeatStr2Int64(std::string_view text);

// The text form "type_number".
std::string FeatInt64ToStr(int64_t key);

}  // namespace idx
