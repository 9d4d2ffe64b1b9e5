// The fixed records of an index folder and their stored raw layouts. All
// integers are little-endian; filler bytes are written as 0 and ignored on
// reading. Records that pages store as packed integers are handled by the
// page and posting codecs; the raw layouts here are:
//
//   TFeatInfo (21 bytes, the builder's renumbering file)
//   +0 FeatType i32 | +4 NewFeatId i32 | +8 FeatId i32 | +12 FeatStrPos i64 | +20 IDF u8
//
//   TFeatPLF (20 bytes)              TDocPLF (24 bytes)
//   +0 DocFirstPos i64               +0 DocSentPos i64
//   +8 Len i64                       +8 Len i64
//   +16 DocCount i32                 +16 DocSentCount i32 | +20 DocPosCnt i32
//
//   TDocFeatInfo2 (13 bytes, posting entry of packings 0 and 1)
//   +0 DocId i64 | +8 Rank u8 | +9 PosCnt i32
//
//   TDocSentFeat1 (16 bytes, document-list entry of packings 0 and 1)
//   +0 FeatType u16 | +2 filler[2] | +4 FeatId i32 | +8 Rank u8 | +9 filler[3] | +12 PosCount i32
//
//   TDocSentFeat2 (12 bytes, document-list occurrence of packings 0 and 1)
//   +0 Sent i32 | +4 Pos i32 | +8 Len u8 | +9 filler[3]
//
// Decoders take a cursor and an end and return the byte after the record,
// or nullptr when fewer bytes remain than the record needs. Thread-safe.
#pragma once

#include <cstdint>

namespace core {
class TStream;
}

namespace idx {

using TDocId = int64_t;

struct TFeatInfo {
  int32_t FeatType = 0;
  int32_t NewFeatId = 0;
  int32_t FeatId = 0;
  int64_t FeatStrPos = 0;
  uint8_t IDF = 0;
};

struct TFeatPLF {
  int64_t DocFirstPos = 0;
  int64_t Len = 0;
  int32_t DocCount = 0;
};

struct TDoc2 {
  TDocId DocId = 0;
  int64_t DocFilePos = 0;
  int64_t FileDataLen = 0;
  int32_t Index = 0;
};

struct TDocPLF {
  int64_t DocSentPos = 0;
  int64_t Len = 0;
  int32_t DocSentCount = 0;
  int32_t DocPosCnt = 0;
};

struct TDocFeatInfo2 {
  TDocId DocId = 0;
  uint8_t Rank = 0;
  int32_t PosCnt = 0;
};

struct TDocSentFeat1 {
  uint16_t FeatType = 0;
  int32_t FeatId = 0;
  uint8_t Rank = 0;
  int32_t PosCount = 0;
};

struct TDocSentFeat2 {
  int32_t Sent = 0;
  int32_t Pos = 0;
  uint8_t Len = 0;
};

struct TFeatDocSent2 {
  int32_t Pos = 0;
  int32_t Sent = 0;
  int32_t Len = 0;
};

struct TDocPosSentLen {
  int32_t Pos = 0;
  int32_t Sent = 0;
  int32_t Len = 0;
};

struct TFeatInfoSmall {
  uint16_t FeatType = 0;
  int32_t NewFeatId = 0;
};

struct TFeatPosInfo {
  uint16_t FeatType = 0;
  int32_t FeatId = 0;
  TDocId DocId = 0;
  int32_t Pos = 0;
  int32_t SentNum = 0;
  uint8_t Len = 0;
  uint8_t Rank = 0;
};

inline constexpr int kFeatInfoSize = 21;
inline constexpr int kFeatPLFSize = 20;
inline constexpr int kDocPLFSize = 24;
inline constexpr int kDocFeatInfo2Size = 13;
inline constexpr int kDocSentFeat1Size = 16;
inline constexpr int kDocSentFeat2Size = 12;

void EncodeFeatInfo(char* dst, const TFeatInfo& r);
void EncodeFeatPLF(char* dst, const TFeatPLF& r);
void EncodeDocPLF(char* dst, const TDocPLF& r);
void EncodeDocFeatInfo2(char* dst, const TDocFeatInfo2& r);
void EncodeDocSentFeat1(char* dst, const TDocSentFeat1& r);
void EncodeDocSentFeat2(char* dst, const TDocSentFeat2& r);

const char* DecodeFeatInfo(const char* p, const char* end, TFeatInfo* r);
const char* DecodeFeatPLF(const char* p, const char* end, TFeatPLF* r);
const char* DecodeDocPLF(const char* p, const char* end, TDocPLF* r);
const char* DecodeDocFeatInfo2(const char* p, const char* end, TDocFeatInfo2* r);
const char* DecodeDocSentFeat1(const char* p, const char* end, TDocSentFeat1* r);
const char* DecodeDocSentFeat2(const char* p, const char* end, TDocSentFeat2* r);

// Byte-order hooks. Stored files are little-endian and so is the host: every
// hook is the identity but FastSwapLW, which exchanges the 16-bit halves.
inline int16_t FastSwap16(int16_t v) { return v; }
inline uint32_t FastSwapLW(uint32_t v) { return (v << 16) | (v >> 16); }
inline int32_t FastSwap32(int32_t v) { return v; }
inline int64_t FastSwap64(int64_t v) { return v; }
inline TDocId FastSwapTDocId(TDocId v) { return v; }
inline TFeatInfo FeatInfoSwap(const TFeatInfo& r) { return r; }
inline TDoc2 DocInfoSwap(const TDoc2& r) { return r; }
inline TFeatPLF FeatPLFSwap(const TFeatPLF& r) { return r; }
inline TDocPLF DocPLFSwap(const TDocPLF& r) { return r; }
inline TDocFeatInfo2 DocFeatInfo2Swap(const TDocFeatInfo2& r) { return r; }
inline TDocSentFeat1 DocSentFeat1Swap(const TDocSentFeat1& r) { return r; }
inline TDocSentFeat2 DocSentFeat2Swap(const TDocSentFeat2& r) { return r; }

// Writes the 4 bytes of v; returns the bytes written.
int32_t FastSwap32Write(int32_t v, core::TStream& stream);
// Write the locators as 20 / 24 raw bytes; return the bytes written.
int32_t FeatPLFSwapWrite(const TFeatPLF& r, core::TStream& stream);
int32_t DocPLFSwapWrite(const TDocPLF& r, core::TStream& stream);
// Read 20 / 24 raw bytes; return the bytes read (the record is set only
// when all of them came).
int32_t FeatPLFSwapRead(TFeatPLF& r, core::TStream& stream);
int32_t DocPLFSwapRead(TDocPLF& r, core::TStream& stream);

}  // namespace idx
