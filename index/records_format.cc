/*
 * Converts the index's fixed records between their in-memory structs and raw byte images. Each
 * encoder has a decoder using the same offsets, so the two must change together, along with the
 * size constant. Fields are moved one by one rather than by copying the struct, which keeps
 * compiler padding out of the stored bytes. The stream functions at the end wrap these conversions
 * in a stack buffer of exactly one record. Nothing here keeps state between calls.
 */
#include "index/records_format.h"

#include <cstring>

#include "core/coding.h"
#include "core/stream.h"

namespace idx {

using core::DecodeFixed16;
using core::DecodeFixed32;
using core::DecodeFixed64;
using core::EncodeFixed16;
using core::EncodeFixed32;
using core::EncodeFixed64;

// The encoder gets no end pointer, so the caller must supply at least kFeatInfoSize writable bytes
// at dst.
void EncodeFeatInfo(char* dst, const TFeatInfo& r) {
  EncodeFixed32(dst, static_cast<uint32_t>(r.FeatType));
  EncodeFixed32(dst + 4, static_cast<uint32_t>(r.NewFeatId));
  EncodeFixed32(dst + 8, static_cast<uint32_t>(r.FeatId));
  // Offset 12 follows the three 4-byte fields directly, although it is not a multiple of 8; a
  // struct copy would usually put this field at 16.
  EncodeFixed64(dst + 12, static_cast<uint64_t>(r.FeatStrPos));
  dst[20] = static_cast<char>(r.IDF);
}

void EncodeFeatPLF(char* dst, const TFeatPLF& r) {
  EncodeFixed64(dst, static_cast<uint64_t>(r.DocFirstPos));
  EncodeFixed64(dst + 8, static_cast<uint64_t>(r.Len));
  EncodeFixed32(dst + 16, static_cast<uint32_t>(r.DocCount));
}

void EncodeDocPLF(char* dst, const TDocPLF& r) {
  EncodeFixed64(dst, static_cast<uint64_t>(r.DocSentPos));
  EncodeFixed64(dst + 8, static_cast<uint64_t>(r.Len));
  EncodeFixed32(dst + 16, static_cast<uint32_t>(r.DocSentCount));
  EncodeFixed32(dst + 20, static_cast<uint32_t>(r.DocPosCnt));
}

void EncodeDocFeatInfo2(char* dst, const TDocFeatInfo2& r) {
  EncodeFixed64(dst, static_cast<uint64_t>(r.DocId));
  dst[8] = static_cast<char>(r.Rank);
  // The count starts right after the one-byte rank, so it is unaligned: 8 + 1 = 9, and 9 + 4 gives
  // the 13-byte record.
  EncodeFixed32(dst + 9, static_cast<uint32_t>(r.PosCnt));
}

void EncodeDocSentFeat1(char* dst, const TDocSentFeat1& r) {
  // Must come before the field writes. They cover only bytes 0-1, 4-8 and 12-15, so without it
  // bytes 2-3 and 9-11 would keep whatever the buffer held; WriteDocSentFeat1 passes an
  // uninitialised array.
  std::memset(dst, 0, kDocSentFeat1Size);
  EncodeFixed16(dst, r.FeatType);
  EncodeFixed32(dst + 4, static_cast<uint32_t>(r.FeatId));
  dst[8] = static_cast<char>(r.Rank);
  EncodeFixed32(dst + 12, static_cast<uint32_t>(r.PosCount));
}

void EncodeDocSentFeat2(char* dst, const TDocSentFeat2& r) {
  std::memset(dst, 0, kDocSentFeat2Size);
  // Sent and Pos are stored as given. WriteDocSentFeat2 passes differences from the previous
  // occurrence, and ReadDocSentFeat2_PACK01 adds them up again.
  EncodeFixed32(dst, static_cast<uint32_t>(r.Sent));
  EncodeFixed32(dst + 4, static_cast<uint32_t>(r.Pos));
  dst[8] = static_cast<char>(r.Len);
}

const char* DecodeFeatInfo(const char* p, const char* end, TFeatInfo* r) {
  // The check precedes every store, so with 20 bytes left the result is nullptr and r is
  // unchanged.
  if (end - p < kFeatInfoSize) return nullptr;
  r->FeatType = static_cast<int32_t>(DecodeFixed32(p));
  r->NewFeatId = static_cast<int32_t>(DecodeFixed32(p + 4));
  r->FeatId = static_cast<int32_t>(DecodeFixed32(p + 8));
  r->FeatStrPos = static_cast<int64_t>(DecodeFixed64(p + 12));
  r->IDF = static_cast<uint8_t>(p[20]);
  return p + kFeatInfoSize;
}

const char* DecodeFeatPLF(const char* p, const char* end, TFeatPLF* r) {
  if (end - p < kFeatPLFSize) return nullptr;
  r->DocFirstPos = static_cast<int64_t>(DecodeFixed64(p));
  r->Len = static_cast<int64_t>(DecodeFixed64(p + 8));
  r->DocCount = static_cast<int32_t>(DecodeFixed32(p + 16));
  return p + kFeatPLFSize;
}

const char* DecodeDocPLF(const char* p, const char* end, TDocPLF* r) {
  if (end - p < kDocPLFSize) return nullptr;
  r->DocSentPos = static_cast<int64_t>(DecodeFixed64(p));
  r->Len = static_cast<int64_t>(DecodeFixed64(p + 8));
  r->DocSentCount = static_cast<int32_t>(DecodeFixed32(p + 16));
  r->DocPosCnt = static_cast<int32_t>(DecodeFixed32(p + 20));
  return p + kDocPLFSize;
}

const char* DecodeDocFeatInfo2(const char* p, const char* end, TDocFeatInfo2* r) {
  if (end - p < kDocFeatInfo2Size) return nullptr;
  r->DocId = static_cast<int64_t>(DecodeFixed64(p));
  r->Rank = static_cast<uint8_t>(p[8]);
  r->PosCnt = static_cast<int32_t>(DecodeFixed32(p + 9));
  return p + kDocFeatInfo2Size;
}

const char* DecodeDocSentFeat1(const char* p, const char* end, TDocSentFeat1* r) {
  if (end - p < kDocSentFeat1Size) return nullptr;
  r->FeatType = DecodeFixed16(p);
  r->FeatId = static_cast<int32_t>(DecodeFixed32(p + 4));
  r->Rank = static_cast<uint8_t>(p[8]);
  r->PosCount = static_cast<int32_t>(DecodeFixed32(p + 12));
  return p + kDocSentFeat1Size;
}

const char* DecodeDocSentFeat2(const char* p, const char* end, TDocSentFeat2* r) {
  if (end - p < kDocSentFeat2Size) return nullptr;
  r->Sent = static_cast<int32_t>(DecodeFixed32(p));
  r->Pos = static_cast<int32_t>(DecodeFixed32(p + 4));
  r->Len = static_cast<uint8_t>(p[8]);
  return p + kDocSentFeat2Size;
}

int32_t FastSwap32Write(int32_t v, core::TStream& stream) {
  char buf[4];
  EncodeFixed32(buf, static_cast<uint32_t>(v));
  // The stream's count is passed on unchecked, so a caller that needs all 4 bytes stored must
  // compare it.
  return stream.Write(buf, 4);
}

int32_t FeatPLFSwapWrite(const TFeatPLF& r, core::TStream& stream) {
  char buf[kFeatPLFSize];
  EncodeFeatPLF(buf, r);
  return stream.Write(buf, kFeatPLFSize);
}

int32_t DocPLFSwapWrite(const TDocPLF& r, core::TStream& stream) {
  char buf[kDocPLFSize];
  EncodeDocPLF(buf, r);
  return stream.Write(buf, kDocPLFSize);
}

int32_t FeatPLFSwapRead(TFeatPLF& r, core::TStream& stream) {
  char buf[kFeatPLFSize];
  int32_t got = stream.Read(buf, kFeatPLFSize);
  // The decoder's result can be ignored, as the range is exactly one record long. After a short
  // read the stream is not moved back here.
  if (got == kFeatPLFSize) DecodeFeatPLF(buf, buf + kFeatPLFSize, &r);
  return got;
}

int32_t DocPLFSwapRead(TDocPLF& r, core::TStream& stream) {
  char buf[kDocPLFSize];
  int32_t got = stream.Read(buf, kDocPLFSize);
  if (got == kDocPLFSize) DecodeDocPLF(buf, buf + kDocPLFSize, &r);
  return got;
}

}  // namespace idx
