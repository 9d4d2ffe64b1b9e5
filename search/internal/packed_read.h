// Reading one packed integer (base-128 varint) from a stream with the end
// detected: the search streams stop at a value cut short instead of taking
// its partial sum.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace search::internal {

// False when the stream ends inside the value or it runs past 10 bytes.
inline bool ReadPacked(core::TStream& stream, uint64_t* v) {
  uint64_t result = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    unsigned char b;
    if (stream.Read(&b, 1) != 1) return false;
    result |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) {
      *v = result;
      return true;
    }
  }
  return false;
}

}  // namespace search::internal
