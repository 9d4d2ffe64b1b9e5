// Pages of "idx_feats.dat" and "idx_docs.dat" and their ".spg" directories.
//
// Page frame (both files): packed record count | packed64 stored length S |
// packed32 plain length P | S bytes. S < P: the bytes are a zlib stream that
// inflates to the P-byte body; otherwise (S = P) they are the body itself.
//
// idx_feats.dat: +0 feature count i64 | +8 zone count Z i32 | +12 pages.
// Feature page body (packed): FeatType | ordinal of the first feature |
// base offset | per feature: FeatId (first absolute, then the delta) | name
// (length-prefixed) | Z x (DocCount | if DocCount >= 1: Len | DocFirstPos -
// running offset). The running offset starts at the base offset and becomes
// each DocFirstPos as it is read.
//
// idx_docs.dat: +0 document count i32 | +4 Z i32 | +8 pages.
// Document page body (packed): ordinal of the first document | base offset |
// per document: DocId (first absolute, then the delta) | DocFilePos -
// running | FileDataLen | Z x (DocPosCnt | DocSentCount | if DocSentCount
// >= 1: Len | DocSentPos - running). One running offset serves DocFilePos and
// the zones, in that order; a negative difference takes 10 bytes.
//
// Decoders check every count and length against the bytes that remain and
// raise core::CorruptionError. Thread-safe (no state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/records_format.h"

namespace core {
class TStream;
class TMemoryStream;
}  // namespace core

namespace idx {

inline constexpr char kIdxFeatsFileName[] = "idx_feats.dat";
inline constexpr char kIdxDocsFileName[] = "idx_docs.dat";
inline constexpr int kFeatsHeaderSize = 12;
inline constexpr int kDocsHeaderSize = 8;
// Zone counts beyond this are damage, not indexes.
inline constexpr int32_t kMaxZoneCount = 1 << 16;

struct TFeatPageRecord {
  int32_t FeatId = 0;
  std::string Name;
  std::vector<TFeatPLF> Zones;
};

struct TFeatPage {
  int32_t FeatType = 0;
  int64_t FirstOrdinal = 0;
  int64_t BaseOffset = 0;
  std::vector<TFeatPageRecord> Records;
};

struct TDocPageRecord {
  TDoc2 Doc;  // Index is the ordinal in the file
  std::vector<TDocPLF> Zones;
};

struct TDocPage {
  int32_t FirstOrdinal = 0;
  int64_t BaseOffset = 0;
  std::vector<TDocPageRecord> Records;
};

// Appends one page frame holding the first page_len bytes of page (all of
// it when negative) to save_stream and rewinds page; the caller has written
// the record count before. The body is deflated (fastest level) when
// use_compress and that is shorter. Returns 0.
int32_t SavePageWithCompress(core::TMemoryStream& page, int64_t page_len, core::TStream& save_stream,
                             bool use_compress);

// Reads one frame at the stream's position, which must leave no more than
// `left` bytes to the end: the record count and the plain body.
void ReadPageFrame(core::TStream& s, int64_t left, int32_t* count, std::string* body);
// The sequential readers' form: false when the stored or the plain length
// is 0 or less (the walk ends there), else as above with the rest of the
// stream as the limit.
bool ReadPageFrameOrEnd(core::TStream& s, int32_t* count, std::string* body);
// The same from memory; returns the byte after the frame.
const char* ReadPageFrame(const char* p, const char* end, int32_t* count, std::string* body);

std::string EncodeFeatPageBody(const TFeatPage& page);
TFeatPage DecodeFeatPageBody(std::string_view body, int32_t count, int32_t zone_count);
std::string EncodeDocPageBody(const TDocPage& page);
TDocPage DecodeDocPageBody(std::string_view body, int32_t count, int32_t zone_count);

// Record by record, for readers that keep a page without decoding it whole.
// A head reader moves p past the fields before the records (the page's
// Records stay empty) and checks count against the body's size. A record
// reader moves p past one record: id holds the previous record's id on entry
// (ignored for the page's first record) and the record's id on return;
// running is the page's running offset, advanced likewise; zones receives
// zone_count locators (an absent zone reads all 0) unless it is nullptr.
void ReadFeatPageHead(const char*& p, const char* end, int32_t count, int32_t zone_count, TFeatPage* head);
// The record's name, a view into the body.
std::string_view ReadFeatPageRecord(const char*& p, const char* end, bool first, int32_t zone_count, int32_t& id,
                                    int64_t& running, TFeatPLF* zones);
void ReadDocPageHead(const char*& p, const char* end, int32_t count, int32_t zone_count, TDocPage* head);
// doc gets DocId, DocFilePos and FileDataLen (Index is the caller's).
void ReadDocPageRecord(const char*& p, const char* end, bool first, int32_t zone_count, TDocId& id,
                       int64_t& running, TDoc2* doc, TDocPLF* zones);

}  // namespace idx
