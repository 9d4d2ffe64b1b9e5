// The union copies packed records byte for byte where decoding and writing
// them again would give the very same bytes: the same optional fields on
// both sides, every value in its shortest form and in the range the
// writers keep to. Anything else (a damaged or foreign stream) goes the
// decoding way, which gives today's bytes or today's errors.
#pragma once

#include <cstdint>
#include <span>

namespace builder::internal {

// Whether the union copies records that qualify (on by default); returns
// the old setting. For tests of both ways.
bool SetUnionRawCopy(bool on);
bool UnionRawCopy();
// The read caches of the union's input lists: bytes (0: the usual sizes),
// the old setting returned. Small caches cut records at every refill, for
// tests of the copy across them.
uint32_t SetUnionReadCache(uint32_t bytes);
// def unless a test set a size.
uint32_t UnionReadCache(uint32_t def);

// One packed value of at most limit in its shortest form (as the writers
// put it) at p; nullptr when it is longer, larger, or runs past end.
inline const char* ShortestValue(const char* p, const char* end, uint64_t limit, uint64_t* v) {
  if (p >= end) return nullptr;
  uint64_t b = static_cast<unsigned char>(*p++);
  if (b < 0x80) {
    if (b > limit) return nullptr;
    *v = b;
    return p;
  }
  uint64_t r = b & 0x7F;
  for (int shift = 7; shift < 63; shift += 7) {
    if (p >= end) return nullptr;
    b = static_cast<unsigned char>(*p++);
    r |= (b & 0x7F) << shift;
    if (b < 0x80) {
      // A last byte of 0 is a longer form than the writers give.
      if (b == 0 || r > limit) return nullptr;
      *v = r;
      return p;
    }
  }
  return nullptr;
}

// Bytes of count posting occurrences (packed position delta, sentence
// delta when with_sent, length when with_len) at the start of bytes, or -1
// when they do not all lie there or one would be written differently.
int64_t PostingOccBytes(std::span<const char> bytes, int64_t count, bool with_sent, bool with_len);

// Marks by feature type for DocListBytes: kNotCopied where the type is
// unknown to the result or its optional fields differ between the input
// and the result, else the fields' mask (rank 1, count 2, sentence 4,
// length 8).
constexpr uint8_t kNotCopied = 0xFF;

// Bytes of count entries of a packed document feature list, with their
// occurrences, at the start of bytes; -1 as above, or when an entry's type
// is marked kNotCopied or lies beyond masks.
int64_t DocListBytes(std::span<const char> bytes, int64_t count, std::span<const uint8_t> masks);

}  // namespace builder::internal
