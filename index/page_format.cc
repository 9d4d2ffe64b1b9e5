/*
 * Encodes and decodes the headers and pages of the feature and document index files. A page is
 * written by Start, one Add per record and then WritePage, which puts the record count and two
 * lengths before the body, compressed or plain. Reading goes the other way: ReadPageFrame restores
 * the plain body, a head reader takes the page's base values and a record reader is called once
 * per record. Ids and offsets are stored as differences, so records can be decoded only in order
 * from the start of the page. The zone count is not in the page and must be the one it was written
 * with.
 */
#include "index/page_format.h"

#include "core/coding.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/compress.h"
#include "index/internal/page_directory.h"
#include "index/pack_int.h"

namespace idx {
namespace {

// No page body is larger than this; a bigger length is damage.
constexpr int64_t kMaxPageLen = int64_t{1} << 30;

// The two lengths alone tell how the block was stored. With 200 stored and 200 plain bytes it is
// returned as it is; with 80 stored and 200 plain it is decompressed to 200; with 201 stored it is
// damage. The range check comes first because plain_len is passed on to the decompressor.
std::string PlainBody(std::string stored, int64_t plain_len) {
  const auto s = static_cast<int64_t>(stored.size());
  if (plain_len < 0 || plain_len > kMaxPageLen)
    throw core::CorruptionError("Page with a bad plain length " + std::to_string(plain_len));
  if (s == plain_len) return stored;
  if (s > plain_len) throw core::CorruptionError("Page stored longer than its plain length");
  return DecompressString(stored, plain_len);
}

// a + b of two numbers read from a page (an id and its step, an offset and
// its step); a sum past the type's range is a damaged page.
template <typename T>
T PageSum(T a, T b) {
  // Signed overflow is undefined in C++, so the sum goes through the checked builtin: for a 32-bit
  // id, 2147483647 + 1 raises an error instead of giving a wrong id.
  T sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    throw core::CorruptionError("Page value " + std::to_string(a) + " + " + std::to_string(b) +
                                " is out of range");
  return sum;
}

// Bounds the count by the smallest size a record can have: a body of 100 bytes with records of at
// least 5 holds no more than 20. The body size includes the page head, so the bound is slightly
// loose; the bounded readers catch the rest. It must run before Records is sized from the count.
void CheckCount(int64_t count, size_t body_size, int64_t min_record) {
  if (count < 0 || count > static_cast<int64_t>(body_size) / min_record)
    throw core::CorruptionError("Page record count " + std::to_string(count) + " exceeds its " +
                                std::to_string(body_size) + " bytes");
}

void CheckZoneCount(int32_t z, int64_t at, const std::string& file) {
  if (z < 0 || z > kMaxZoneCount)
    internal::ThrowDamaged(file, at, "bad zone count " + std::to_string(z));
}

}  // namespace

std::string EncodeFeatsHeader(const TFeatsHeader& h) {
  std::string out;
  core::PutFixed64(&out, static_cast<uint64_t>(h.Count));
  core::PutFixed32(&out, static_cast<uint32_t>(h.ZoneCount));
  return out;
}

std::string EncodeDocsHeader(const TDocsHeader& h) {
  std::string out;
  core::PutFixed32(&out, static_cast<uint32_t>(h.Count));
  core::PutFixed32(&out, static_cast<uint32_t>(h.ZoneCount));
  return out;
}

TFeatsHeader ReadFeatsHeader(core::TStream& s, const std::string& file) {
  char head[kFeatsHeaderSize];
  // Taken before the read moves the stream, so that errors name the place where the header begins.
  const int64_t at = s.Position();
  if (s.Read(head, kFeatsHeaderSize) != kFeatsHeaderSize)
    internal::ThrowDamaged(file, at, "header cut short");
  TFeatsHeader h{.Count = static_cast<int64_t>(core::DecodeFixed64(head)),
                 .ZoneCount = static_cast<int32_t>(core::DecodeFixed32(head + 8))};
  CheckZoneCount(h.ZoneCount, at + 8, file);
  return h;
}

TDocsHeader ReadDocsHeader(core::TStream& s, const std::string& file) {
  char head[kDocsHeaderSize];
  const int64_t at = s.Position();
  if (s.Read(head, kDocsHeaderSize) != kDocsHeaderSize)
    internal::ThrowDamaged(file, at, "header cut short");
  TDocsHeader h{.Count = static_cast<int32_t>(core::DecodeFixed32(head)),
                .ZoneCount = static_cast<int32_t>(core::DecodeFixed32(head + 4))};
  CheckZoneCount(h.ZoneCount, at + 4, file);
  return h;
}

// The record count goes out ahead of the frame, which gives the order count, stored length, plain
// length, block that the ReadPageFrame overloads expect. Passing -1 saves the whole body.
void WritePage(core::TStream& out, int32_t count, std::string_view body, bool use_compress) {
  std::string head;
  PutPackInt32(&head, count);
  out.WriteString(head);
  core::TMemoryStream page{std::string(body)};
  SavePageWithCompress(page, -1, out, use_compress);
}

// A negative page_len, or one beyond the page, means the whole page. The record count is not
// written here, so the caller must have put it out before. The page is left rewound to its start,
// and the result is 0 whatever was written.
int32_t SavePageWithCompress(core::TMemoryStream& page, int64_t page_len,
                             core::TStream& save_stream, bool use_compress) {
  if (page_len < 0 || page_len > page.Size()) page_len = page.Size();
  const std::string_view body(page.Memory(), static_cast<size_t>(page_len));
  std::string frame;
  // No flag says whether the block is compressed; PlainBody compares the lengths, so a compressed
  // block has to be strictly shorter than the body.
  std::string block = use_compress ? CompressIfShorter(body) : std::string(body);
  PutPackInt(&frame, static_cast<int64_t>(block.size()));
  PutPackInt32(&frame, static_cast<int32_t>(page_len));
  frame += block;
  save_stream.WriteBuffer(frame.data(), static_cast<int64_t>(frame.size()));
  page.Seek(0, core::TSeekOrigin::soBeginning);
  return 0;
}

// On entry left counts the bytes available from the stream's current position, the three leading
// numbers included. With left = 1000 and 5 bytes of numbers, the block may take up to 995.
void ReadPageFrame(core::TStream& s, int64_t left, int32_t* count, std::string* body) {
  const int64_t start = s.Position();
  const int64_t c = ReadPackIntFromStream(s);
  const int64_t stored = ReadPackIntFromStream(s);
  // The plain length was written as 32 bits, so it is cut back to int32_t; a stored FFFFFFFF
  // becomes -1, which PlainBody rejects.
  const int64_t plain = static_cast<int32_t>(ReadPackIntFromStream(s));
  left -= s.Position() - start;
  if (c < 0 || c > INT32_MAX) throw core::CorruptionError("Page with a bad record count");
  if (stored < 0 || stored > left)
    throw core::CorruptionError("Page of " + std::to_string(stored) +
                                " bytes runs past the end of the file");
  std::string block(static_cast<size_t>(stored), '\0');
  s.ReadBuffer(block.data(), stored);
  *count = static_cast<int32_t>(c);
  *body = PlainBody(std::move(block), plain);
}

// A stream with no bytes left yields 0 for each number, so a length of 0 or less is taken as the
// end, and count and body are then left untouched. A body begun with Start holds at least its head
// numbers and so is not mistaken for the end.
bool ReadPageFrameOrEnd(core::TStream& s, int32_t* count, std::string* body) {
  const int64_t c = ReadPackIntFromStream(s);
  const int64_t stored = ReadPackIntFromStream(s);
  const int64_t plain = static_cast<int32_t>(ReadPackIntFromStream(s));
  // Tested before the record count, so whatever stands in the count's place at the end of the
  // pages raises no error.
  if (stored <= 0 || plain <= 0) return false;
  if (c < 0 || c > INT32_MAX) throw core::CorruptionError("Page with a bad record count");
  if (stored > s.Size() - s.Position())
    throw core::CorruptionError("Page of " + std::to_string(stored) +
                                " bytes runs past the end of the file");
  std::string block(static_cast<size_t>(stored), '\0');
  s.ReadBuffer(block.data(), stored);
  *count = static_cast<int32_t>(c);
  *body = PlainBody(std::move(block), plain);
  return true;
}

// Takes p by value and returns the position just past the block, where a following frame would
// begin.
const char* ReadPageFrame(const char* p, const char* end, int32_t* count, std::string* body) {
  const int64_t c = ReadPackInt64FromBuff(p, end);
  const int64_t stored = ReadPackInt64FromBuff(p, end);
  const int64_t plain = ReadPackIntFromBuff(p, end);
  if (c < 0 || c > INT32_MAX) throw core::CorruptionError("Page with a bad record count");
  if (stored < 0 || stored > end - p)
    throw core::CorruptionError("Page of " + std::to_string(stored) +
                                " bytes runs past the end of its range");
  *count = static_cast<int32_t>(c);
  *body = PlainBody(std::string(p, static_cast<size_t>(stored)), plain);
  return p + stored;
}

// Must come before the first Add of each page: it empties the buffer, writes the head and resets
// the state the differences are taken from. The first offset of the page is stored relative to
// base_offset.
void TFeatPageBody::Start(int32_t feat_type, int64_t first_ordinal, int64_t base_offset) {
  out_.clear();
  PutPackInt32(&out_, feat_type);
  PutPackInt(&out_, first_ordinal);
  PutPackInt(&out_, base_offset);
  running_ = base_offset;
  prev_id_ = 0;
  count_ = 0;
}

void TFeatPageBody::Add(int32_t feat_id, std::string_view name, std::span<const TFeatPLF> zones) {
  // The first id is stored whole and later ones as steps: 100, 107, 120 become 100, 7, 13.
  PutPackInt32(&out_, count_ == 0 ? feat_id : feat_id - prev_id_);
  prev_id_ = feat_id;
  ++count_;
  PutStrWithLenHBin(&out_, name);
  for (const TFeatPLF& z : zones) {
    PutPackInt32(&out_, z.DocCount);
    // A zone without documents is just its count. It leaves running_ alone, and ReadFeatPageRecord
    // applies the same condition; changing one side only would shift every later number in the
    // page.
    if (z.DocCount < 1) continue;
    PutPackInt(&out_, z.Len);
    // Offsets chain across zones and records alike: from a base of 1000, positions 1000 and 1250
    // are stored as 0 and 250. A position below the previous one still decodes correctly but its
    // negative step takes 10 bytes.
    PutPackInt(&out_, z.DocFirstPos - running_);
    running_ = z.DocFirstPos;
  }
}

std::string EncodeFeatPageBody(const TFeatPage& page) {
  TFeatPageBody body;
  body.Start(page.FeatType, page.FirstOrdinal, page.BaseOffset);
  for (const TFeatPageRecord& r : page.Records) body.Add(r.FeatId, r.Name, r.Zones);
  return body.Bytes();
}

void ReadFeatPageHead(const char*& p, const char* end, int32_t count, int32_t zone_count,
                      TFeatPage* head) {
  // Measured before the reads below move p.
  const size_t body_size = static_cast<size_t>(end - p);
  head->FeatType = ReadPackIntFromBuff(p, end);
  head->FirstOrdinal = ReadPackInt64FromBuff(p, end);
  head->BaseOffset = ReadPackInt64FromBuff(p, end);
  // Each feature takes at least an id byte, a name length byte and a byte per zone.
  CheckCount(count, body_size, 2 + int64_t{zone_count});
}

// The caller carries id and running from record to record; running has to start at the page's
// BaseOffset, and first must be true for the first record only. The returned name points into the
// page body and is valid only while that body is.
std::string_view ReadFeatPageRecord(const char*& p, const char* end, bool first, int32_t zone_count,
                                    int32_t& id, int64_t& running, TFeatPLF* zones) {
  const int32_t v = ReadPackIntFromBuff(p, end);
  id = first ? v : PageSum(id, v);
  const std::string_view name = ReadStrViewFromBuffWithLenHBin(p, end);
  for (int32_t k = 0; k < zone_count; ++k) {
    TFeatPLF z;
    z.DocCount = ReadPackIntFromBuff(p, end);
    if (z.DocCount >= 1) {
      z.Len = ReadPackInt64FromBuff(p, end);
      z.DocFirstPos = PageSum(running, ReadPackInt64FromBuff(p, end));
      running = z.DocFirstPos;
    }
    // With zones null the numbers are still decoded, because p and running must move past them for
    // the next record to be right.
    if (zones != nullptr) zones[k] = z;
  }
  return name;
}

TFeatPage DecodeFeatPageBody(std::string_view body, int32_t count, int32_t zone_count) {
  const char* p = body.data();
  const char* end = p + body.size();
  TFeatPage page;
  ReadFeatPageHead(p, end, count, zone_count, &page);
  // Safe to size only now, after ReadFeatPageHead has rejected a count the body cannot hold.
  page.Records.resize(static_cast<size_t>(count));
  int64_t running = page.BaseOffset;
  int32_t id = 0;
  for (int32_t i = 0; i < count; ++i) {
    TFeatPageRecord& r = page.Records[static_cast<size_t>(i)];
    r.Zones.resize(static_cast<size_t>(zone_count));
    r.Name = ReadFeatPageRecord(p, end, i == 0, zone_count, id, running, r.Zones.data());
    r.FeatId = id;
  }
  return page;
}

void TDocPageBody::Start(int32_t first_ordinal, int64_t base_offset) {
  out_.clear();
  PutPackInt32(&out_, first_ordinal);
  PutPackInt(&out_, base_offset);
  running_ = base_offset;
  prev_id_ = 0;
  count_ = 0;
}

void TDocPageBody::Add(const TDoc2& doc, std::span<const TDocPLF> zones) {
  PutPackInt(&out_, count_ == 0 ? doc.DocId : doc.DocId - prev_id_);
  prev_id_ = doc.DocId;
  ++count_;
  // The document's file position and its zone positions share one chain. From a base of 0, a
  // document at 500 with a zone at 800 stores 500 and 300; if the next document is at 700, it
  // stores -100.
  PutPackInt(&out_, doc.DocFilePos - running_);
  running_ = doc.DocFilePos;
  PutPackInt(&out_, doc.FileDataLen);
  for (const TDocPLF& z : zones) {
    PutPackInt32(&out_, z.DocPosCnt);
    PutPackInt32(&out_, z.DocSentCount);
    // Both counts are written even for a zone without sentences; only the length and the position
    // are left out.
    if (z.DocSentCount < 1) continue;
    PutPackInt(&out_, z.Len);
    PutPackInt(&out_, z.DocSentPos - running_);
    running_ = z.DocSentPos;
  }
}

std::string EncodeDocPageBody(const TDocPage& page) {
  TDocPageBody body;
  body.Start(page.FirstOrdinal, page.BaseOffset);
  for (const TDocPageRecord& r : page.Records) body.Add(r.Doc, r.Zones);
  return body.Bytes();
}

void ReadDocPageHead(const char*& p, const char* end, int32_t count, int32_t zone_count,
                     TDocPage* head) {
  const size_t body_size = static_cast<size_t>(end - p);
  head->FirstOrdinal = ReadPackIntFromBuff(p, end);
  head->BaseOffset = ReadPackInt64FromBuff(p, end);
  // The id, file position and data length take at least a byte each, and each zone at least two
  // for its counts. With 4 zones that is 11 bytes, so a body of 110 bytes can hold at most 10
  // records.
  CheckCount(count, body_size, 3 + 2 * int64_t{zone_count});
}

void ReadDocPageRecord(const char*& p, const char* end, bool first, int32_t zone_count, TDocId& id,
                       int64_t& running, TDoc2* doc, TDocPLF* zones) {
  const int64_t v = ReadPackInt64FromBuff(p, end);
  id = first ? v : PageSum<int64_t>(id, v);
  doc->DocId = id;
  doc->DocFilePos = PageSum(running, ReadPackInt64FromBuff(p, end));
  // Must move before the zones are read, since the first zone's position is a step from the
  // document's own file position, as TDocPageBody::Add wrote it.
  running = doc->DocFilePos;
  doc->FileDataLen = ReadPackInt64FromBuff(p, end);
  for (int32_t k = 0; k < zone_count; ++k) {
    TDocPLF z;
    z.DocPosCnt = ReadPackIntFromBuff(p, end);
    z.DocSentCount = ReadPackIntFromBuff(p, end);
    if (z.DocSentCount >= 1) {
      z.Len = ReadPackInt64FromBuff(p, end);
      z.DocSentPos = PageSum(running, ReadPackInt64FromBuff(p, end));
      running = z.DocSentPos;
    }
    if (zones != nullptr) zones[k] = z;
  }
}

TDocPage DecodeDocPageBody(std::string_view body, int32_t count, int32_t zone_count) {
  const char* p = body.data();
  const char* end = p + body.size();
  TDocPage page;
  ReadDocPageHead(p, end, count, zone_count, &page);
  page.Records.resize(static_cast<size_t>(count));
  int64_t running = page.BaseOffset;
  TDocId id = 0;
  for (int32_t i = 0; i < count; ++i) {
    TDocPageRecord& r = page.Records[static_cast<size_t>(i)];
    r.Zones.resize(static_cast<size_t>(zone_count));
    ReadDocPageRecord(p, end, i == 0, zone_count, id, running, &r.Doc, r.Zones.data());
    // The index is not stored with the record but follows from its place in the page: with
    // FirstOrdinal 500, the third record gets 502.
    r.Doc.Index = page.FirstOrdinal + i;
  }
  return page;
}

}  // namespace idx
