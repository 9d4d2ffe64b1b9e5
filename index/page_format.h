// The files "idx_feats.dat" and "idx_docs.dat": a fixed header, then pages.
// Their ".spg" page directories are in index/page_dir_format.h.
//
// Page frame (both files): packed record count | packed64 stored length S |
// packed32 plain length P | S bytes. S < P: the bytes are a zlib stream that
// inflates to the P-byte body; otherwise (S = P) they are the body itself.
//
// idx_feats.dat: +0 feature count i64 | +8 zone count Z i32 | +12 pages
// (all little-endian).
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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream.h"
#include "index/records_format.h"

namespace idx {

inline constexpr char kIdxFeatsFileName[] = "idx_feats.dat";
inline constexpr char kIdxDocsFileName[] = "idx_docs.dat";
inline constexpr int kFeatsHeaderSize = 12;
inline constexpr int kDocsHeaderSize = 8;
// Zone counts beyond this are damage, not indexes.
inline constexpr int32_t kMaxZoneCount = 1 << 16;

// The fixed header before the pages of each file.
struct TFeatsHeader {
  int64_t Count = 0;  // written after the pages; the scanning reader counts again
  int32_t ZoneCount = 0;
};
struct TDocsHeader {
  int32_t Count = 0;
  int32_t ZoneCount = 0;
};

std::string EncodeFeatsHeader(const TFeatsHeader& h);
std::string EncodeDocsHeader(const TDocsHeader& h);
// Read the header at the stream's position. A header cut short or a zone
// count outside 0..kMaxZoneCount raises core::CorruptionError naming file.
TFeatsHeader ReadFeatsHeader(core::TStream& s, const std::string& file);
TDocsHeader ReadDocsHeader(core::TStream& s, const std::string& file);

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
int32_t SavePageWithCompress(core::TMemoryStream& page, int64_t page_len,
                             core::TStream& save_stream, bool use_compress);

// The record count and one page frame of body, as a page writer stores a
// closed page.
void WritePage(core::TStream& out, int32_t count, std::string_view body, bool use_compress);

// Reads one frame at the stream's position, which must leave no more than
// `left` bytes to the end: the record count and the plain body.
void ReadPageFrame(core::TStream& s, int64_t left, int32_t* count, std::string* body);
// The sequential readers' form: false when the stored or the plain length
// is 0 or less (the walk ends there), else as above with the rest of the
// stream as the limit.
bool ReadPageFrameOrEnd(core::TStream& s, int32_t* count, std::string* body);
// The sequential readers' walk: reads frames from the stream's position
// until one decodes, through decode(body, count), to a page with records;
// false at the end of the pages. Pages without records are passed over in a
// loop: a damaged file of many of them must not deepen the stack.
template <typename Page, typename Decode>
bool ReadNextFilledPage(core::TStream& s, Decode decode, Page* page) {
  for (;;) {
    int32_t count = 0;
    std::string body;
    if (s.Position() >= s.Size() || !ReadPageFrameOrEnd(s, &count, &body)) return false;
    *page = decode(body, count);
    if (!page->Records.empty()) return true;
  }
}
// The same from memory; returns the byte after the frame.
const char* ReadPageFrame(const char* p, const char* end, int32_t* count, std::string* body);

std::string EncodeFeatPageBody(const TFeatPage& page);
TFeatPage DecodeFeatPageBody(std::string_view body, int32_t count, int32_t zone_count);
std::string EncodeDocPageBody(const TDocPage& page);
TDocPage DecodeDocPageBody(std::string_view body, int32_t count, int32_t zone_count);

// A page's body made a record at a time, for writers that lay out their
// records in turn: after Start and the records added, Bytes is what the
// Encode function above gives for the page of the same head and records
// (which is made through it), and Size tells the writer when to close the
// page. The writers kept each page's records and encoded every one twice
// more to learn its size, a quarter of the postings' merging thread.
class TFeatPageBody {
 public:
  void Start(int32_t feat_type, int64_t first_ordinal, int64_t base_offset);
  void Add(int32_t feat_id, std::string_view name, std::span<const TFeatPLF> zones);
  const std::string& Bytes() const { return out_; }
  int64_t Size() const { return static_cast<int64_t>(out_.size()); }
  int32_t Count() const { return count_; }

 private:
  std::string out_;
  int64_t running_ = 0;
  int32_t prev_id_ = 0;
  int32_t count_ = 0;
};

class TDocPageBody {
 public:
  void Start(int32_t first_ordinal, int64_t base_offset);
  void Add(const TDoc2& doc, std::span<const TDocPLF> zones);
  const std::string& Bytes() const { return out_; }
  int64_t Size() const { return static_cast<int64_t>(out_.size()); }
  int32_t Count() const { return count_; }

 private:
  std::string out_;
  int64_t running_ = 0;
  int64_t prev_id_ = 0;
  int32_t count_ = 0;
};

// Record by record, for readers that keep a page without decoding it whole.
// A head reader moves p past the fields before the records (the page's
// Records stay empty) and checks count against the body's size. A record
// reader moves p past one record: id holds the previous record's id on entry
// (ignored for the page's first record) and the record's id on return;
// running is the page's running offset, advanced likewise; zones receives
// zone_count locators (an absent zone reads all 0) unless it is nullptr.
void ReadFeatPageHead(const char*& p, const char* end, int32_t count, int32_t zone_count,
                      TFeatPage* head);
// The record's name, a view into the body.
std::string_view ReadFeatPageRecord(const char*& p, const char* end, bool first, int32_t zone_count,
                                    int32_t& id, int64_t& running, TFeatPLF* zones);
void ReadDocPageHead(const char*& p, const char* end, int32_t count, int32_t zone_count,
                     TDocPage* head);
// doc gets DocId, DocFilePos and FileDataLen (Index is the caller's).
void ReadDocPageRecord(const char*& p, const char* end, bool first, int32_t zone_count, TDocId& id,
                       int64_t& running, TDoc2* doc, TDocPLF* zones);

}  // namespace idx
