/*
 * Turns integers into varints and back, and builds length-prefixed strings on top of them, for
 * both memory buffers and streams. The writers differ only in how they widen the value to unsigned
 * 64 bits before core's encoder takes it. Buffer readers go through DecodeBounded and stream
 * readers through ReadFromStream, so the errors for bad data are raised in few places. String
 * readers decode the length first and check it before they touch or allocate the text.
 */
#include "index/pack_int.h"

#include <algorithm>
#include <cstring>

#include "core/coding.h"
#include "core/errors.h"
#include "core/stream.h"

namespace idx {
namespace {

[[noreturn]] void ThrowOverrun() {
  throw core::CorruptionError("Packed integer runs past the end of its data");
}

[[noreturn]] void ThrowTooLong() {
  throw core::CorruptionError("Packed integer longer than 10 bytes");
}

// Moves p only on success, so after an exception the caller's pointer still stands at the start of
// the value. The decoder reports failure with a null pointer alone; the bytes left tell the cause,
// since with a full varint's length available the value cannot have been cut short.
uint64_t DecodeBounded(const char*& p, const char* end) {
  uint64_t v;
  const char* next = core::GetVarint64Ptr(p, end, &v);
  if (next == nullptr) {
    if (end - p >= core::kMaxVarint64Bytes) ThrowTooLong();
    ThrowOverrun();
  }
  p = next;
  return v;
}

// Each call of the lambda takes a single byte, so the stream is not read ahead of the value and
// the text after a length can be read straight on.
core::VarintRead ReadFromStream(core::TStream& stream, uint64_t* v) {
  return core::GetVarint64Bytewise([&stream](unsigned char* b) { return stream.Read(b, 1) == 1; },
                                   v);
}

// Bytes the stream still holds, or -1 when it cannot tell.
int64_t Remaining(core::TStream& stream) {
  try {
    return stream.Size() - stream.Position();
  } catch (const core::Exception&) {
    return -1;
  }
}

// The length is compared with the bytes left before the string is allocated, so a damaged length
// does not reserve gigabytes. When the stream cannot tell its size, only the count returned by
// Read shows the shortage. Callers pass 1 to INT32_MAX, which the cast to int32_t needs.
std::string ReadExactly(core::TStream& stream, int64_t len) {
  const int64_t left = Remaining(stream);
  if (left >= 0 && len > left)
    throw core::CorruptionError("String of " + std::to_string(len) +
                                " bytes runs past the end of its stream (" + std::to_string(left) +
                                " bytes left)");
  std::string s(static_cast<size_t>(len), '\0');
  int32_t got = stream.Read(s.data(), static_cast<int32_t>(len));
  if (got != len) throw core::CorruptionError("String runs past the end of its stream");
  return s;
}

}  // namespace

int32_t WritePackInt2Stream(core::TStream& stream, int32_t value) {
  char buf[core::kMaxVarint64Bytes];
  int32_t n = WritePackInt2Buff(buf, value);
  return stream.Write(buf, n);
}

int32_t WritePackInt2Stream(core::TStream& stream, int64_t value) {
  char buf[core::kMaxVarint64Bytes];
  int32_t n = WritePackInt2Buff(buf, value);
  return stream.Write(buf, n);
}

int32_t WritePackInt2Buff(char* p, int64_t value) {
  return static_cast<int32_t>(core::EncodeVarint64(p, static_cast<uint64_t>(value)) - p);
}

int32_t WritePackInt2Buff(char* p, int32_t value) {
  // The cast through uint32_t stops sign extension: -1 is written as FF FF FF FF 0F, five bytes,
  // where the 64-bit overload would write ten.
  return static_cast<int32_t>(core::EncodeVarint64(p, static_cast<uint32_t>(value)) - p);
}

int32_t WritePackInt2Buff(int64_t value, char*& p) {
  int32_t n = WritePackInt2Buff(p, value);
  p += n;
  return n;
}

int32_t WritePackInt2Buff(int32_t value, char*& p) {
  int32_t n = WritePackInt2Buff(p, value);
  p += n;
  return n;
}

void PutPackInt(std::string* dst, int64_t value) {
  core::PutVarint64(dst, static_cast<uint64_t>(value));
}
void PutPackInt32(std::string* dst, int32_t value) {
  core::PutVarint64(dst, static_cast<uint32_t>(value));
}

void ReadPackIntFromBuff(const char*& p, const char* end, int32_t& value) {
  // Keeps the low 32 bits, so -1 reads back as -1 whichever writer stored it; higher bits are
  // dropped without an error.
  value = static_cast<int32_t>(static_cast<uint32_t>(DecodeBounded(p, end)));
}

void ReadPackIntFromBuff(const char*& p, const char* end, int64_t& value) {
  value = static_cast<int64_t>(DecodeBounded(p, end));
}

int32_t ReadPackIntFromBuff(const char*& p, const char* end) {
  return static_cast<int32_t>(static_cast<uint32_t>(DecodeBounded(p, end)));
}

int64_t ReadPackInt64FromBuff(const char*& p, const char* end) {
  return static_cast<int64_t>(DecodeBounded(p, end));
}

int64_t ReadPackIntFromStream(core::TStream& stream) {
  uint64_t v = 0;
  if (ReadFromStream(stream, &v) == core::VarintRead::kTooLong) ThrowTooLong();
  return static_cast<int64_t>(v);
}

bool TryReadPackInt(core::TStream& stream, uint64_t* value) {
  return ReadFromStream(stream, value) == core::VarintRead::kOk;
}

int32_t WriteStr2StreamWithLenHBin(std::string_view str, core::TStream& stream) {
  int32_t n = WritePackInt2Stream(stream, static_cast<int64_t>(str.size()));
  return n + WriteStr2Steam(stream, str);
}

int32_t WriteStr2Steam(core::TStream& stream, std::string_view str) {
  if (str.empty()) return 0;
  return stream.Write(str.data(), static_cast<int32_t>(str.size()));
}

int32_t WriteStr2BuffWithLenHBin(std::string_view str, char*& p) {
  int32_t n = WritePackInt2Buff(static_cast<int64_t>(str.size()), p);
  // The data pointer of an empty view may be null, which memcpy must not be given even for zero
  // bytes.
  if (!str.empty()) std::memcpy(p, str.data(), str.size());
  p += str.size();
  return n + static_cast<int32_t>(str.size());
}

void PutStrWithLenHBin(std::string* dst, std::string_view str) {
  PutPackInt(dst, static_cast<int64_t>(str.size()));
  dst->append(str);
}

std::string_view ReadStrViewFromBuffWithLenHBin(const char*& p, const char* end) {
  const uint64_t len = DecodeBounded(p, end);
  // The comparison is unsigned, so a length with its top bit set counts as huge and fails here
  // instead of passing as negative.
  if (len > static_cast<uint64_t>(end - p)) ThrowOverrun();
  const std::string_view s(p, static_cast<size_t>(len));
  p += len;
  return s;
}

std::string ReadStrFromBuffWithLenHBin(const char*& p, const char* end) {
  return std::string(ReadStrViewFromBuffWithLenHBin(p, end));
}

std::string ReadStrFromStreamWithLenHBin(core::TStream& stream, int64_t pos) {
  if (pos >= 0) stream.Seek(pos, core::TSeekOrigin::soBeginning);
  const int64_t len = ReadPackIntFromStream(stream);
  if (len < 0 || len > INT32_MAX)
    throw core::CorruptionError("Bad string length " + std::to_string(len));
  if (len == 0) return {};
  return ReadExactly(stream, len);
}

std::string ReadStrFromStream(core::TStream& stream, int64_t beg_pos, int32_t len,
                              bool len_in_stream) {
  if (beg_pos >= 0) stream.Seek(beg_pos, core::TSeekOrigin::soBeginning);
  if (len_in_stream) {
    char buf[4];
    if (stream.Read(buf, 4) != 4)
      throw core::CorruptionError("String length runs past the end of its stream");
    // A stored length with the top bit set turns negative here and gives an empty string through
    // the test below.
    len = static_cast<int32_t>(core::DecodeFixed32(buf));
  }
  if (len < 1) return {};
  return ReadExactly(stream, len);
}

}  // namespace idx
