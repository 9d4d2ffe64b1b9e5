/*
 * Converts between the packed key and its text form, checking both halves of the text before
 * joining them.
 */
#include "index/feat_id.h"

#include <charconv>

#include "core/errors.h"

namespace idx {

int64_t FeatStr2Int64(std::string_view text) {
  const size_t us = text.find('_');
  if (us == std::string_view::npos) return -1;
  auto parse = [&](std::string_view part, int64_t lo, int64_t hi) {
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    // Demanding that ptr reach the end rejects "12x", which from_chars alone would accept as 12.
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size() || v < lo || v > hi)
      throw core::ConvertError("\"" + std::string(part) + "\" is not a valid integer value");
    return v;
  };
  // The type is masked only on packing, so 65537_5 gives type 1.
  const int64_t type = parse(text.substr(0, us), INT64_MIN, INT64_MAX);
  const int64_t id = parse(text.substr(us + 1), INT32_MIN, INT32_MAX);
  return Feat2Int64(static_cast<uint16_t>(type & 0xFFFF), static_cast<int32_t>(id));
}

std::string FeatInt64ToStr(int64_t key) {
  return std::to_string(FeatInt64GetType(key)) + "_" + std::to_string(FeatInt64GetFeatId(key));
}

}  // namespace idx
