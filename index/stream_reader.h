// TStreamReader: reads or writes the two record streams of an index folder,
// the posting lists ("idx_feat_docs.dat") and the document feature lists
// ("idx_docs_data.dat"), over one window of an underlying stream, through a
// private (or caller-supplied) cache, in one of three packings:
//   0  fixed-width records,
//   1  the same fixed-width records inside one zlib stream,
//   2  packed integers with deltas.
// Flags of the index description choose the optional fields: WithRank (1),
// WithPos (2), WithSent (4), WithLen (8). Values not stored read as: rank 99,
// count 0; a sentence 1 in packing 2 (the running sentence, 0 after an
// entry, in packings 0 and 1); a length 1.
//
// Stream layouts (integers little-endian; "packed" = base-128 varint):
//   posting entry, packing 2:  packed64 DocId delta | [packed PosCnt] | [Rank u8]
//   posting entry, 0/1:        13 raw bytes DocId i64 | Rank u8 | PosCnt i32
//   posting occurrence, 2:     packed (Pos-PrevPos) | [packed (Sent-PrevSent)] | [packed Len]
//   posting occurrence, 0/1:   i32 (Pos-PrevPos) | [i32 (Sent-PrevSent)] | [i32 Len]
//     (a Pos or Sent below the previous one is stored as delta 0)
//   doc-list entry, 2:   packed type delta | packed FeatId (delta when the type
//                        repeats) | [packed PosCount] | [Rank u8]
//   doc-list entry, 0/1: 16 raw bytes (TDocSentFeat1)
//   doc-list occurrence, 2:   [packed Sent delta] | packed Pos delta | [packed Len]
//   doc-list occurrence, 0/1: 12 raw bytes (TDocSentFeat2) with Sent and Pos deltas
// Reading doc-list entries in packing 2 takes PosCount and Rank presence per
// feature type from the caller's read-mask table (bit 2, bit 1).
//
// The caller counts entries and occurrences: the reader cannot tell where a
// section ends. Every decode is bounded by the data in the cache: a record
// that runs past the window raises "SreamReader Range Check Error 1!" and no
// byte outside the window is ever taken. Writers refuse negative deltas
// (they would corrupt the packed stream).
//
// The underlying stream and an external cache are not owned. A write object
// reaches the stream on SaveBuffer and Close; in packing 1 the data is
// complete only after Close. The destructor closes best-effort and never
// throws; call Close to learn of failures. Not thread-safe; objects sharing
// an external cache must not be used at the same time.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/coding.h"
#include "core/scratch_buffer.h"
#include "index/records_format.h"

namespace core {
class TStream;
class TFileStream;
class TReadStreamLimit;
class TDecompressionStream;
class TCompressionStream;
}  // namespace core

namespace idx {

enum class TDataAction { daRead = 0, daWrite = 1 };

// The heads of consecutive posting entries, decoded ahead of a walk that
// passes most of them by (from the postings, or from a block of the side
// file of entry heads, index/posting_heads.h, whose blocks hold kMax).
struct TEntryHeads {
  static constexpr int32_t kMax = 64;
  TDocId DocId[kMax + 1];   // ascending; the one after the last is INT64_MAX
  int64_t OccOffset[kMax];  // where the entry's occurrences start in the window
  int32_t PosCnt[kMax];
  uint8_t Rank[kMax];
};

class TStreamReader {
 public:
  // Write objects take len = 0. cashe_size is raised to 1024 for packing 1
  // and write objects, to 128 always, and cut to len for read objects of
  // packings 0 and 2. An external cache (of cashe_size bytes) below 128 and
  // shorter than the window raises "StreamRead: To smaller cash".
  TStreamReader(TDataAction create_for_act, core::TStream* index_fs, int64_t start_pos, int64_t len,
                uint8_t pack, int32_t version, uint32_t cashe_size, char* external_cashe = nullptr);
  ~TStreamReader();
  TStreamReader(const TStreamReader&) = delete;
  TStreamReader& operator=(const TStreamReader&) = delete;

  // Read side, bound to the packing at creation. The packing-2 posting
  // readers are on the innermost loop of query evaluation and are inlined.
  TDocFeatInfo2 ReadDocFeatInfo2(bool with_rank, bool with_pos) {
    if (FPack == 2) return ReadDocFeatInfo2_PACK2(with_rank, with_pos);
    return (this->*read_doc_feat_info2_)(with_rank, with_pos);
  }
  TDocPosSentLen ReadDocPosSentLen(bool with_sent, bool with_len) {
    if (FPack == 2) return ReadDocPosSentLen_PACK2(with_sent, with_len);
    return (this->*read_doc_pos_sent_len_)(with_sent, with_len);
  }
  // Passes over count posting occurrences; in packing 2 without decoding
  // them (only the ends of the packed values are found). The errors are
  // those of reading them. The running position and sentence are not kept:
  // the next read must be an entry (ReadDocFeatInfo2).
  void SkipDocPosSentLen(int64_t count, bool with_sent, bool with_len);
  // Read objects of packings 0 and 2: ReadOffset is the offset in the window
  // of the next byte to read; JumpToEntry moves there, to the start of a
  // posting entry whose predecessor had the document id prev_doc_id (the
  // base of the entry's delta). A jump within the cached bytes reads
  // nothing. Packing 1 (one zlib stream) cannot jump: false, nothing moves.
  int64_t ReadOffset() const { return FPos - (FMemoryEnd - FCurrMemoryPos) - FStartPos; }
  bool JumpToEntry(int64_t offset, TDocId prev_doc_id) {
    if (!FIsPack02 || FCreateForAct != TDataAction::daRead || offset < 0 || offset > FLen)
      return false;
    const int64_t at = FStartPos + offset;
    if (at >= FPos - (FMemoryEnd - FMemory) && at <= FPos) {
      FCurrMemoryPos = FMemoryEnd - (FPos - at);
    } else {
      // The next read refills the cache from there: kJumpFill bytes after
      // a jump farther than the cache holds, twice the last fill after one
      // within it (a dense walk, a phrase's candidates, reads ahead again).
      if (!FIsExternalCashe) SizeFillAfterJump(at);
      FPos = at;
      FCurrMemoryPos = FMemory;
      FMemoryEnd = FMemory;
    }
    PrevDocFeatInfo2.DocId = prev_doc_id;
    PrevPos = 0;
    PrevSent = 0;
    return true;
  }
  // Read objects of packings 0 and 2: decodes the heads of the next
  // posting entries, at most max_entries (and TEntryHeads::kMax), into
  // heads, passing over their occurrences; each head keeps where its
  // occurrences start, so that JumpToEntry there reads them. The reader then
  // stands after the last, PrevDocId its id. Whole entries are taken from
  // the cache (refilled first when little is left); an entry that does not
  // fit in it, or is malformed, is read alone by the checked readers, which
  // raise the errors reading it would. Returns how many were decoded: at
  // least one while max_entries is positive; 0 in packing 1.
  int32_t DecodeEntryHeads(int32_t max_entries, bool with_rank, bool with_pos, bool with_sent,
                           bool with_len, TEntryHeads* heads);
  TDocId PrevDocId() const { return PrevDocFeatInfo2.DocId; }
  // Read objects of packings 0 and 2: the cached bytes from the read
  // position on, the cache refilled first when fewer than want are in it
  // (fewer come back only where the window or the cache ends). Consume(n)
  // passes n of them; the running values are not kept, so the next read
  // must be an entry. For callers that copy packed records whole.
  std::span<const char> Peek(int64_t want) {
    if (FMemoryEnd - FCurrMemoryPos < want) ReadBuffer();
    return {FCurrMemoryPos, static_cast<size_t>(FMemoryEnd - FCurrMemoryPos)};
  }
  void Consume(int64_t n) { FCurrMemoryPos += n; }
  // Write objects: the entry before the next one was copied whole
  // (WriteBuff) and had this document id, the base of the next delta.
  void SetPrevDocId(TDocId id) {
    PrevDocFeatInfo2.DocId = id;
    PrevPos = 0;
    PrevSent = 0;
  }
  TFeatDocSent2 ReadFeatDocSent2(bool with_sent, bool with_len);
  // feat_type_conf: read mask per feature type (Part of the description).
  TDocSentFeat1 ReadDocSentFeat1(std::span<const int32_t> feat_type_conf) {
    return (this->*read_doc_sent_feat1_)(feat_type_conf);
  }
  TDocSentFeat2 ReadDocSentFeat2(bool with_sent, bool with_len) {
    return (this->*read_doc_sent_feat2_)(with_sent, with_len);
  }
  int32_t ReadPos() { return (this->*read_pos_)(); }

  // A packed integer (packing 2) or a raw 4/8-byte one; never raises a range
  // error (0 is returned past the window).
  int32_t ReadIntDef();
  int64_t ReadInt64Def();
  int32_t ReadLen() { return ReadIntDef(); }
  int32_t ReadSent();
  // 0 when the window is exhausted.
  uint8_t ReadByteSlow();
  // Raises the range error when the window is exhausted.
  uint8_t ReadByteFast();
  // Copies count bytes; fewer in the window prints the diagnostic block and
  // raises "SreamReader Range Check Error 1!".
  int32_t ReadBuff(void* buffer, int32_t count);
  // Refills the cache.
  void ReadBuffer();
  // Passes to the underlying stream and empties the read cache.
  int64_t Seek(int64_t offset, int origin);

  // Write side; each returns the bytes it wrote.
  int32_t WriteDocFeatInfo2(const TDocFeatInfo2& r, bool with_rank, bool with_pos);
  int32_t WriteFeatDocSent2(const TFeatDocSent2& r, bool with_sent, bool with_len);
  int32_t WriteDocSentFeat1(const TDocSentFeat1& r, bool with_rank, bool with_pos);
  int32_t WriteDocSentFeat2(const TDocSentFeat2& r, bool with_sent, bool with_len);
  int32_t WritePos(int32_t pos) { return (this->*write_pos_)(pos); }
  int32_t WriteBuff(const void* buffer, int32_t count);
  int32_t WriteByte(uint8_t b);
  // Writes the cache out (to the window, or into the zlib stream).
  void SaveBuffer();
  // Write objects: flushes and, in packing 1, finishes the zlib stream.
  // Raises on failure. Later writes are not allowed.
  void Close();

  // Packed-integer and raw primitives on the cache.
  int32_t ReadIntFastPack2();
  int64_t ReadInt64FastPack2();
  int32_t WriteIntFastPack2(int32_t v);
  int32_t WriteInt64FastPack2(int64_t v);
  int32_t ReadIntFastPack0();
  int64_t ReadInt64FastPack0();
  int32_t WriteIntFastPack0(int32_t v);
  int32_t WriteInt64FastPack0(int64_t v);

  int64_t FPosition() const { return FPos; }
  uint32_t CasheSize() const { return FCasheSize; }
  // Bytes the cache holds now: a private read cache of packings 0 and 2
  // starts at kFirstCache and doubles as reading goes on, up to CasheSize,
  // so a stream that is built and read little costs little.
  static constexpr uint32_t kFirstCache = 16384;
  // What a private cache of packings 0 and 2 reads first after a jump out
  // of its bytes: a skip through a long list reads one entry's occurrences
  // there (a few dozen bytes), where a fill of the whole cache copied
  // 16-64 KiB per jump. At 20,000 documents the first 16 KiB fill of the
  // frequent word's list alone was a fifth of a rare-word intersection's
  // time; below 4 KiB a read costs about as much as its call.
  static constexpr uint32_t kJumpFill = 4096;
  // Before the first read of a read object with a private cache: the first
  // fill is kJumpFill too, for a list that is mostly skipped through.
  void ExpectJumps() {
    if (FIsPack02 && FCreateForAct == TDataAction::daRead && !FIsExternalCashe &&
        FMemoryEnd == FMemory && FCapacity > kJumpFill)
      FCapacity = kJumpFill;
  }
  uint32_t CacheCapacity() const { return FCapacity; }
  int32_t Pack() const { return FPack; }

 private:
  TDocFeatInfo2 ReadDocFeatInfo2_PACK2(bool with_rank, bool with_pos) {
    EnsureFast(20);
    TDocFeatInfo2 r;
    r.DocId = AddDocDelta(PrevDocFeatInfo2.DocId, DecodeVarint());
    r.PosCnt = with_pos ? static_cast<int32_t>(static_cast<uint32_t>(DecodeVarint())) : 0;
    r.Rank = with_rank ? DecodeByte() : 99;
    PrevDocFeatInfo2 = r;
    PrevPos = 0;
    PrevSent = 0;
    return r;
  }
  TDocFeatInfo2 ReadDocFeatInfo2_PACK01(bool with_rank, bool with_pos);
  TDocPosSentLen ReadDocPosSentLen_PACK2(bool with_sent, bool with_len) {
    EnsureFast(20);
    TDocPosSentLen r;
    r.Pos = AddDelta(PrevPos, DecodeInt32(), "position");
    PrevPos = r.Pos;
    if (with_sent) {
      r.Sent = AddDelta(PrevSent, DecodeInt32(), "sentence");
      PrevSent = r.Sent;
    } else {
      r.Sent = 1;
    }
    r.Len = with_len ? static_cast<int32_t>(static_cast<uint32_t>(DecodeVarint())) : 1;
    return r;
  }
  TDocPosSentLen ReadDocPosSentLen_PACK01(bool with_sent, bool with_len);
  TDocSentFeat1 ReadDocSentFeat1_PACK2(std::span<const int32_t> conf);
  TDocSentFeat1 ReadDocSentFeat1_PACK01(std::span<const int32_t> conf);
  TDocSentFeat2 ReadDocSentFeat2_PACK2(bool with_sent, bool with_len);
  TDocSentFeat2 ReadDocSentFeat2_PACK01(bool with_sent, bool with_len);
  int32_t ReadPos_PACK2();
  int32_t ReadPos_PACK01();
  int32_t WritePos_PACK2(int32_t pos);
  int32_t WritePos_PACK01(int32_t pos);

  // JumpToEntry's fill size for a jump to `at` out of the cached bytes.
  void SizeFillAfterJump(int64_t at);
  // Refills when fewer than n bytes remain and the cache was empty or full.
  void EnsureFast(int64_t n) {
    if (FMemoryEnd - FCurrMemoryPos < n &&
        (FMemoryEnd == FMemory || FMemoryEnd == FMemory + FCapacity))
      ReadBuffer();
  }
  // Flushes when fewer than n bytes are free.
  void EnsureFree(int64_t n) {
    if (FMemoryEnd - FCurrMemoryPos < n) SaveBuffer();
  }
  // Bounded by the cache's valid bytes (core::GetVarint64Ptr, inlined here:
  // postings decode through it value by value).
  uint64_t DecodeVarint() {
    uint64_t v;
    const char* next = core::GetVarint64Ptr(FCurrMemoryPos, FMemoryEnd, &v);
    if (next == nullptr) VarintFailed();
    FCurrMemoryPos = const_cast<char*>(next);
    return v;
  }
  // A value cut short by the cache's end, or longer than 10 bytes.
  [[noreturn]] void VarintFailed();
  int32_t DecodeInt32() { return static_cast<int32_t>(static_cast<uint32_t>(DecodeVarint())); }
  // Running values rebuilt from deltas. A delta that carries one past the
  // integer's range was never written (writers store deltas of values in
  // range): the stream is damaged.
  static int32_t AddDelta(int32_t prev, int32_t delta, const char* what) {
    int32_t r;
    if (__builtin_add_overflow(prev, delta, &r)) [[unlikely]]
      DeltaOutOfRange(what);
    return r;
  }
  static TDocId AddDocDelta(TDocId prev, uint64_t delta) {
    TDocId r;
    if (delta > static_cast<uint64_t>(INT64_MAX) ||
        __builtin_add_overflow(prev, static_cast<TDocId>(delta), &r)) [[unlikely]]
      DeltaOutOfRange("document id");
    return r;
  }
  [[noreturn]] static void DeltaOutOfRange(const char* what);
  // One value through ReadByteSlow.
  uint64_t ReadVarintSlow();
  uint8_t DecodeByte() {
    if (FCurrMemoryPos >= FMemoryEnd) RangeError();
    return static_cast<uint8_t>(*FCurrMemoryPos++);
  }
  void EncodeVarint(uint64_t v);
  [[noreturn]] void RangeError();
  void PrintDiagnostics(int32_t count);
  void CheckWritable() const;

  core::TStream* FIndexFS;
  // FIndexFS when it is a file read by ReadBuffer (packings 0 and 2).
  core::TFileStream* FFile = nullptr;
  TDataAction FCreateForAct;
  int64_t FStartPos;
  int64_t FLen;
  int64_t FPos;
  int32_t FPack;
  int32_t FVersion;
  uint32_t FCasheSize = 0;
  uint32_t FCapacity = 0;
  std::unique_ptr<core::TDecompressionStream> DS;
  std::unique_ptr<core::TCompressionStream> CS;
  std::unique_ptr<core::TReadStreamLimit> RLS;
  int32_t PrevPos = 0;
  int32_t PrevSent = 0;
  TDocFeatInfo2 PrevDocFeatInfo2;
  TDocSentFeat1 PrevDocSentFeat1;
  TDocSentFeat2 PrevDocSentFeat2;
  char* FMemory = nullptr;
  char* FMemoryEnd = nullptr;
  char* FCurrMemoryPos = nullptr;
  core::TScratchBuffer own_cache_;
  bool FIsExternalCashe;
  bool FIsPack02;
  bool closed_ = false;

  TDocFeatInfo2 (TStreamReader::*read_doc_feat_info2_)(bool, bool);
  TDocPosSentLen (TStreamReader::*read_doc_pos_sent_len_)(bool, bool);
  TDocSentFeat1 (TStreamReader::*read_doc_sent_feat1_)(std::span<const int32_t>);
  TDocSentFeat2 (TStreamReader::*read_doc_sent_feat2_)(bool, bool);
  int32_t (TStreamReader::*read_pos_)();
  int32_t (TStreamReader::*write_pos_)(int32_t);
};

namespace internal {
// Whether the posting decoder passes occurrences by bit selection (where the
// processor does it fast; the byte counting otherwise); answers the old
// setting. For tests of both ways.
bool SetBitSelectDecode(bool on);
}  // namespace internal

}  // namespace idx
