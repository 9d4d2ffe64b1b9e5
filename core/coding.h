// Little-endian fixed-width and base-128 varint coding of the stored formats.
// Encoders append to a std::string or write into a buffer; decoders take a
// cursor and an end and never read past the end. Thread-safe (no state).
//
// Varint: 7 bits per byte, low group first, high bit set while more bytes
// follow. A 64-bit value takes at most 10 bytes; a longer run is corruption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace core {

inline constexpr int kMaxVarint64Bytes = 10;
inline constexpr int kMaxVarint32Bytes = 5;

inline void EncodeFixed16(char* dst, uint16_t v) {
  dst[0] = static_cast<char>(v);
  dst[1] = static_cast<char>(v >> 8);
}
inline void EncodeFixed32(char* dst, uint32_t v) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>(v >> (8 * i));
}
inline void EncodeFixed64(char* dst, uint64_t v) {
  for (int i = 0; i < 8; ++i) dst[i] = static_cast<char>(v >> (8 * i));
}
inline uint16_t DecodeFixed16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}
inline uint32_t DecodeFixed32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
         (static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24);
}
inline uint64_t DecodeFixed64(const char* p) {
  return static_cast<uint64_t>(DecodeFixed32(p)) |
         (static_cast<uint64_t>(DecodeFixed32(p + 4)) << 32);
}

inline void PutFixed16(std::string* dst, uint16_t v) {
  char buf[2];
  EncodeFixed16(buf, v);
  dst->append(buf, 2);
}
inline void PutFixed32(std::string* dst, uint32_t v) {
  char buf[4];
  EncodeFixed32(buf, v);
  dst->append(buf, 4);
}
inline void PutFixed64(std::string* dst, uint64_t v) {
  char buf[8];
  EncodeFixed64(buf, v);
  dst->append(buf, 8);
}
// IEEE values travel as their bit patterns.
inline void PutFloat32(std::string* dst, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutFixed32(dst, bits);
}
inline void PutFloat64(std::string* dst, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PutFixed64(dst, bits);
}
inline float DecodeFloat32(const char* p) {
  uint32_t bits = DecodeFixed32(p);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
inline double DecodeFloat64(const char* p) {
  uint64_t bits = DecodeFixed64(p);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// Writes v as a varint into dst (room for kMaxVarint64Bytes); returns the
// byte past the last one written.
inline char* EncodeVarint64(char* dst, uint64_t v) {
  auto* p = reinterpret_cast<unsigned char*>(dst);
  while (v >= 0x80) {
    *p++ = static_cast<unsigned char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<unsigned char>(v);
  return reinterpret_cast<char*>(p);
}
inline void PutVarint64(std::string* dst, uint64_t v) {
  char buf[kMaxVarint64Bytes];
  dst->append(buf, EncodeVarint64(buf, v) - buf);
}
inline int VarintLength(uint64_t v) {
  int len = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++len;
  }
  return len;
}

// Reads one varint from [p, end). Returns the byte after it, or nullptr when
// the bytes end first or the varint runs past kMaxVarint64Bytes (the two are
// told apart by end - p: at least kMaxVarint64Bytes left means too long).
// Posting and page decoders call it for every value, so the common cases are
// kept short: one byte, and ten bytes known to be there (no end test per byte).
inline const char* GetVarint64Ptr(const char* p, const char* end, uint64_t* value) {
  if (p < end && (static_cast<unsigned char>(*p) & 0x80) == 0) {
    *value = static_cast<unsigned char>(*p);
    return p + 1;
  }
  uint64_t result = 0;
  if (end - p >= kMaxVarint64Bytes) {
    for (int shift = 0; shift < 7 * kMaxVarint64Bytes; shift += 7) {
      const uint64_t byte = static_cast<unsigned char>(*p++);
      result |= (byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) {
        *value = result;
        return p;
      }
    }
    return nullptr;
  }
  for (int shift = 0; p < end; shift += 7) {
    const uint64_t byte = static_cast<unsigned char>(*p++);
    result |= (byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      *value = result;
      return p;
    }
  }
  return nullptr;
}

// How a varint read byte by byte ended.
enum class VarintRead { kOk, kEnded, kTooLong };

// Reads one varint from a byte source: next(&byte) yields the next byte and
// returns false when there is none. On kEnded *value holds the groups read
// before the end (some stored formats take that partial sum); on kTooLong it
// is left unchanged.
template <typename NextByte>
inline VarintRead GetVarint64Bytewise(NextByte&& next, uint64_t* value) {
  uint64_t result = 0;
  for (int shift = 0; shift < 7 * kMaxVarint64Bytes; shift += 7) {
    unsigned char byte;
    if (!next(&byte)) {
      *value = result;
      return VarintRead::kEnded;
    }
    result |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      *value = result;
      return VarintRead::kOk;
    }
  }
  return VarintRead::kTooLong;
}

}  // namespace core
