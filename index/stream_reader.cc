#include "index/stream_reader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/coding.h"
#include "core/errors.h"
#include "core/read_stream_limit.h"
#include "core/stream.h"
#include "core/zlib_stream.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define VOSTREL_BIT_SELECT 1
#endif

namespace idx {
namespace {

constexpr char kRangeError1[] = "SreamReader Range Check Error 1!";

// Record sizes that the fast path makes sure of before decoding.
constexpr int kFastDocEntry = 15;
constexpr int kFastDocOcc = 15;
constexpr int kFastPackedPos = 6;
constexpr int kFreeEntry = 20;
constexpr int kFreeDocEntry = 14;
constexpr int kFreeOcc = 15;
constexpr int kFreePackedPos = 6;

[[noreturn]] void NegativeDelta(const char* what, int64_t v) {
  throw core::Exception(std::string("SreamReader: negative ") + what + " " + std::to_string(v) +
                        " cannot be packed");
}

uint64_t NonNegative(const char* what, int64_t v) {
  if (v < 0) NegativeDelta(what, v);
  return static_cast<uint64_t>(v);
}

}  // namespace

TStreamReader::TStreamReader(TDataAction create_for_act, core::TStream* index_fs, int64_t start_pos,
                             int64_t len, uint8_t pack, int32_t version, uint32_t cashe_size,
                             char* external_cashe)
    : FIndexFS(index_fs),
      FCreateForAct(create_for_act),
      FStartPos(start_pos),
      FLen(len),
      FPos(start_pos),
      FPack(pack),
      FVersion(version),
      FIsExternalCashe(external_cashe != nullptr),
      FIsPack02(pack == 0 || pack == 2) {
  if (pack > 2) throw core::Exception("SreamReader: unknown packing " + std::to_string(pack));
  if (pack == 2) {
    read_doc_feat_info2_ = &TStreamReader::ReadDocFeatInfo2_PACK01;  // not used: inlined
    read_doc_pos_sent_len_ = &TStreamReader::ReadDocPosSentLen_PACK01;
    read_doc_sent_feat1_ = &TStreamReader::ReadDocSentFeat1_PACK2;
    read_doc_sent_feat2_ = &TStreamReader::ReadDocSentFeat2_PACK2;
    read_pos_ = &TStreamReader::ReadPos_PACK2;
    write_pos_ = &TStreamReader::WritePos_PACK2;
  } else {
    read_doc_feat_info2_ = &TStreamReader::ReadDocFeatInfo2_PACK01;
    read_doc_pos_sent_len_ = &TStreamReader::ReadDocPosSentLen_PACK01;
    read_doc_sent_feat1_ = &TStreamReader::ReadDocSentFeat1_PACK01;
    read_doc_sent_feat2_ = &TStreamReader::ReadDocSentFeat2_PACK01;
    read_pos_ = &TStreamReader::ReadPos_PACK01;
    write_pos_ = &TStreamReader::WritePos_PACK01;
  }
  const bool reading = create_for_act == TDataAction::daRead;
  int64_t size = cashe_size;
  if (!FIsExternalCashe) {
    if (pack == 1 || !reading) size = std::max<int64_t>(size, 1024);
    size = std::max<int64_t>(size, 128);
    if (reading && FIsPack02) size = std::min<int64_t>(size, std::max<int64_t>(len, 0));
  }
  if (size < 128 && size < len) throw core::Exception("StreamRead: To smaller cash");
  FCasheSize = static_cast<uint32_t>(size);
  FCapacity = FCasheSize;
  if (FIsExternalCashe) {
    FMemory = external_cashe;
  } else {
    if (reading && FIsPack02) FCapacity = std::min(FCasheSize, kFirstCache);
    // Left uninitialised: only bytes read into it are ever looked at (the
    // zeroing cost more than a short query's reading).
    FMemory = own_cache_.Reserve(std::max<uint32_t>(FCapacity, 1));
  }
  FCurrMemoryPos = FMemory;
  FMemoryEnd = reading ? FMemory : FMemory + FCasheSize;
  if (reading && FIsPack02) FFile = dynamic_cast<core::TFileStream*>(FIndexFS);
  if (pack == 1) {
    FIndexFS->Seek(start_pos, core::TSeekOrigin::soBeginning);
    if (reading) {
      RLS = std::make_unique<core::TReadStreamLimit>(FIndexFS, start_pos, len);
      DS = std::make_unique<core::TDecompressionStream>(RLS.get());
    } else {
      CS = std::make_unique<core::TCompressionStream>(core::TCompressionLevel::clFastest, FIndexFS);
    }
  }
}

TStreamReader::~TStreamReader() {
  if (FCreateForAct != TDataAction::daWrite || closed_) return;
  try {
    Close();
  } catch (...) {
    // Best effort: callers that must know call Close.
  }
}

void TStreamReader::Close() {
  if (FCreateForAct != TDataAction::daWrite || closed_) return;
  SaveBuffer();
  closed_ = true;
  if (CS) CS->Finish();
}

void TStreamReader::CheckWritable() const {
  if (FCreateForAct != TDataAction::daWrite || closed_)
    throw core::Exception("SreamReader: the object is not open for writing");
}

// ---- cache ---------------------------------------------------------------

void TStreamReader::SizeFillAfterJump(int64_t at) {
  const bool full = FMemoryEnd != FMemory && FMemoryEnd == FMemory + FCapacity;
  if (at > FPos && at - FPos < int64_t{FCapacity}) {
    // Phrases and dense intersections jump from candidate to candidate a
    // little way on: with fills of kJumpFill alone PHRASE2 lost a fifth.
    if (full && FCapacity < FCasheSize) {
      FCapacity = static_cast<uint32_t>(std::min<uint64_t>(FCasheSize, uint64_t{FCapacity} * 2));
      FMemory = own_cache_.Reserve(FCapacity);
    }
  } else if (FCapacity > kJumpFill) {
    FCapacity = kJumpFill;
  }
}

void TStreamReader::ReadBuffer() {
  const int64_t unread = FMemoryEnd - FCurrMemoryPos;
  if (FIsPack02) {
    const int64_t window_end = FStartPos + FLen;
    if (unread > 0 && FPos >= window_end) return;
    // Grown only after a fill that took the whole cache: a stream read a
    // little keeps its first size.
    const bool was_full = FMemoryEnd != FMemory && FMemoryEnd == FMemory + FCapacity;
    if (unread > 0 && FCurrMemoryPos != FMemory)
      std::memmove(FMemory, FCurrMemoryPos, static_cast<size_t>(unread));
    if (was_full && FCapacity < FCasheSize && unread + (window_end - FPos) > FCapacity) {
      // The unread bytes are at the start, where the larger cache takes them.
      FCapacity = static_cast<uint32_t>(std::min<uint64_t>(FCasheSize, uint64_t{FCapacity} * 2));
      FMemory = own_cache_.Reserve(FCapacity, static_cast<size_t>(unread));
    }
    const int64_t want =
        std::min<int64_t>(window_end - FPos, static_cast<int64_t>(FCapacity) - unread);
    int64_t got = 0;
    if (want > 0) {
      // A file is read at the offset in one call: a query refills its
      // readers' caches a few times per list, and the page's occurrences
      // take one small fill each.
      if (FFile) {
        got = std::max(FFile->ReadAt(FPos, FMemory + unread, static_cast<int32_t>(want)), 0);
      } else {
        FIndexFS->Seek(FPos, core::TSeekOrigin::soBeginning);
        got = std::max(FIndexFS->Read(FMemory + unread, static_cast<int32_t>(want)), 0);
      }
      FPos += got;
    }
    FCurrMemoryPos = FMemory;
    FMemoryEnd = FMemory + unread + got;
    return;
  }
  if (unread > 0 && FCurrMemoryPos != FMemory)
    std::memmove(FMemory, FCurrMemoryPos, static_cast<size_t>(unread));
  int64_t filled = unread;
  while (filled < static_cast<int64_t>(FCasheSize)) {
    const int32_t got = DS->Read(FMemory + filled, static_cast<int32_t>(FCasheSize - filled));
    if (got <= 0) break;
    filled += got;
  }
  FCurrMemoryPos = FMemory;
  FMemoryEnd = FMemory + filled;
}

void TStreamReader::PrintDiagnostics(int32_t count) {
  const std::string line(42, '_');
  auto num = [](const char* p) {
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
  };
  long long stream_pos = -1, stream_size = -1;
  try {
    stream_pos = FIndexFS->Position();
    stream_size = FIndexFS->Size();
  } catch (...) {
  }
  std::printf(
      "%s\nFMemoryEnd = %llu\nFCurrMemoryPos = %llu\nCount = %d\nFMemoryEnd - FCurrMemoryPos = "
      "%lld\n"
      "FIndexFS.Position = %lld\nFIndexFS.Size = %lld\nFStartPos = %lld\nFLen = %lld\nFPos = %lld\n"
      "FMemoryEnd = %llu\nFCasheSize = %u\nFPack = %d\n%s\n",
      line.c_str(), num(FMemoryEnd), num(FCurrMemoryPos), count,
      static_cast<long long>(FMemoryEnd - FCurrMemoryPos), stream_pos, stream_size,
      static_cast<long long>(FStartPos), static_cast<long long>(FLen), static_cast<long long>(FPos),
      num(FMemoryEnd), FCasheSize, FPack, line.c_str());
  std::fflush(stdout);
}

void TStreamReader::RangeError() { throw core::CorruptionError(kRangeError1); }

void TStreamReader::DeltaOutOfRange(const char* what) {
  throw core::CorruptionError(std::string("SreamReader: a ") + what +
                              " delta leaves the integer range: the index stream is damaged");
}

int32_t TStreamReader::ReadBuff(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (FMemoryEnd - FCurrMemoryPos < count) ReadBuffer();
  if (FMemoryEnd - FCurrMemoryPos < count) {
    PrintDiagnostics(count);
    RangeError();
  }
  std::memcpy(buffer, FCurrMemoryPos, static_cast<size_t>(count));
  FCurrMemoryPos += count;
  return count;
}

uint8_t TStreamReader::ReadByteSlow() {
  if (FCurrMemoryPos >= FMemoryEnd) {
    ReadBuffer();
    if (FCurrMemoryPos >= FMemoryEnd) return 0;
  }
  return static_cast<uint8_t>(*FCurrMemoryPos++);
}

uint8_t TStreamReader::ReadByteFast() {
  if (FCurrMemoryPos >= FMemoryEnd) {
    ReadBuffer();
    if (FCurrMemoryPos >= FMemoryEnd) RangeError();
  }
  return static_cast<uint8_t>(*FCurrMemoryPos++);
}

int64_t TStreamReader::Seek(int64_t offset, int origin) {
  const int64_t at = FIndexFS->Seek(offset, static_cast<core::TSeekOrigin>(origin));
  FCurrMemoryPos = FMemory;
  FMemoryEnd = FMemory;
  return at;
}

void TStreamReader::SaveBuffer() {
  if (FCreateForAct != TDataAction::daWrite) return;
  const int64_t n = FCurrMemoryPos - FMemory;
  if (n > 0) {
    if (FIsPack02) {
      FIndexFS->Seek(FPos, core::TSeekOrigin::soBeginning);
      if (FIndexFS->Write(FMemory, static_cast<int32_t>(n)) != n)
        throw core::FileError("SreamReader: short write to the index stream");
      FPos += n;
    } else {
      CS->WriteBuffer(FMemory, n);
    }
  }
  FCurrMemoryPos = FMemory;
}

int32_t TStreamReader::WriteBuff(const void* buffer, int32_t count) {
  CheckWritable();
  if (count <= 0) return 0;
  if (FMemoryEnd - FCurrMemoryPos < count) SaveBuffer();
  if (FMemoryEnd - FCurrMemoryPos < count)
    throw core::Exception("SreamReader Range Check Error 3!");
  std::memcpy(FCurrMemoryPos, buffer, static_cast<size_t>(count));
  FCurrMemoryPos += count;
  return count;
}

int32_t TStreamReader::WriteByte(uint8_t b) {
  CheckWritable();
  if (FMemoryEnd - FCurrMemoryPos < 1) SaveBuffer();
  if (FMemoryEnd - FCurrMemoryPos < 1) throw core::Exception("SreamReader Range Check Error 4!");
  *FCurrMemoryPos++ = static_cast<char>(b);
  return 1;
}

// ---- packed integers on the cache ------------------------------------------

void TStreamReader::VarintFailed() {
  if (FMemoryEnd - FCurrMemoryPos >= core::kMaxVarint64Bytes)
    throw core::CorruptionError("SreamReader: packed integer longer than 10 bytes");
  RangeError();
}

uint64_t TStreamReader::ReadVarintSlow() {
  uint64_t result;
  // ReadByteSlow yields 0 past the end, which ends the value.
  if (core::GetVarint64Bytewise(
          [this](unsigned char* b) {
            *b = ReadByteSlow();
            return true;
          },
          &result) == core::VarintRead::kTooLong)
    throw core::CorruptionError("SreamReader: packed integer longer than 10 bytes");
  return result;
}

namespace {

// The high bit of every byte: a packed value ends at a byte without it.
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

// Byte i of the result counts the value ends in bytes 0..i of the word w
// (at most eight, so no byte carries into the next; a portable build has no
// popcount).
inline uint64_t EndsUpTo(uint64_t w) { return ((~w & kHighBits) >> 7) * kLowBits; }

// The byte after the values-th end counted in upto (values at least 1 and at
// most upto's last byte): each byte of (upto | 0x80..) - values * 0x01..
// keeps its high bit exactly from there on (counts and values are at most
// eight, nothing borrows).
inline int AfterNthEnd(uint64_t upto, uint64_t values) {
  return std::countr_zero(((upto | kHighBits) - values * kLowBits) & kHighBits) / 8 + 1;
}

// Steps over `values` packed integers from p and answers the byte after the
// last one; nullptr when [p, end) ends first (values and run then carry the
// count left and the continuation bytes of the value under way into the next
// buffer) or when a value grows past ten bytes (run says so). A packed value
// ends at a byte below 0x80: the ends are counted eight bytes at a time, as a
// branch per byte mispredicts on every irregular value length.
inline const char* SkipPackedValues(const char* p, const char* end, int64_t& values, int& run) {
  while (end - p >= 8) {
    const uint64_t word = core::DecodeFixed64(p);
    const uint64_t ends = ~word & kHighBits;  // byte i is bit 8i+7
    // Continuation bytes up to the first end (all eight when none): a value
    // that grows too long is left to the byte loop, which reports it.
    const int lead = ends == 0 ? 8 : (std::countr_zero(ends) - 7) / 8;
    if (run + lead >= core::kMaxVarint64Bytes) break;
    if (ends == 0) {
      run += 8;
    } else {
      const uint64_t upto = EndsUpTo(word);
      const int64_t n = static_cast<int64_t>(upto >> 56);
      if (n >= values) {
        const int after = AfterNthEnd(upto, static_cast<uint64_t>(values));
        values = 0;
        run = 0;
        return p + after;
      }
      values -= n;
      run = std::countl_zero(ends) / 8;  // after the last end
    }
    p += 8;
  }
  while (p < end) {
    if (static_cast<signed char>(*p++) >= 0) {
      run = 0;
      if (--values == 0) return p;
    } else if (++run >= core::kMaxVarint64Bytes) {
      return nullptr;
    }
  }
  return nullptr;
}

// The fast way for most entries of a long list: a one-byte delta and
// count, and occurrences whose values mostly end within the eight bytes
// after the head - decoded from two words. Decodes into heads from index n while
// there are such entries, at least 16 bytes before end and below max;
// answers the new count, p and id moved past what it took. The caller's
// loop keeps its state in memory around the general decoding: this one
// keeps it in registers.
template <bool kWithRank>
inline int32_t DecodeShortEntries(const char*& p_io, const char* end, TDocId& id_io, int32_t n,
                                  int32_t max, uint32_t occ_values, int64_t base,
                                  const char* memory, TEntryHeads* heads) {
  const char* p = p_io;
  TDocId id = id_io;
  while (n < max && end - p >= 16) {
    const uint64_t w = core::DecodeFixed64(p);
    if ((w & 0x8080) != 0) break;
    const uint32_t count = static_cast<uint32_t>(w >> 8) & 0x7f;
    const uint64_t values = uint64_t{count} * occ_values;
    const char* const occ = p + (kWithRank ? 3 : 2);
    const char* q = occ;
    if (values != 0) {
      // No loop whose length varies entry by entry.
      const uint64_t upto = EndsUpTo(core::DecodeFixed64(occ));
      if (values <= (upto >> 56)) {
        q = occ + AfterNthEnd(upto, values);
      } else {
        // Many occurrences (a frequent word in a long document): word by
        // word up to the last value's end.
        int64_t left = static_cast<int64_t>(values);
        int run = 0;
        if ((q = SkipPackedValues(occ, end, left, run)) == nullptr) break;
      }
    }
    TDocId next;
    if (__builtin_add_overflow(id, static_cast<TDocId>(w & 0x7f), &next)) break;
    heads->DocId[n] = next;
    heads->OccOffset[n] = base + (occ - memory);
    heads->PosCnt[n] = static_cast<int32_t>(count);
    heads->Rank[n] = kWithRank ? static_cast<uint8_t>(w >> 16) : 99;
    p = q;
    id = next;
    ++n;
  }
  p_io = p;
  id_io = id;
  return n;
}

#ifdef VOSTREL_BIT_SELECT
// Bit i set: byte p[i] ends a packed value (its high bit is clear).
inline uint64_t ValueEnds64(const char* p) {
  uint64_t high = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    high |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(v))} << (16 * k);
  }
  return ~high;
}

// DecodeShortEntries' work a 64-byte window at a time: the window's value
// ends as a bit mask; an entry's delta (up to three bytes, so that the
// sparser long lists stay on this way too) is gathered with pext and its
// occurrences passed by selecting the bit of their last value's end with
// pdep, where the byte counting chains two multiplications entry after
// entry. Stops (answering with p at the entry) where an entry's delta is
// longer or its count more than a byte, its occurrences reach past a window
// starting at it, a window would come within eight bytes of end, or the
// window holds a value longer than a packed value can be (left to the
// checked readers, which say so).
template <bool kWithRank, uint32_t kOccValues>
__attribute__((target("bmi2"))) int32_t DecodeEntriesBySelect(const char*& p_io, const char* end,
                                                              TDocId& id_io, int32_t n, int32_t max,
                                                              int64_t base, const char* memory,
                                                              TEntryHeads* heads) {
  constexpr uint32_t kAfterDelta = kWithRank ? 2 : 1;  // count and rank bytes
  const char* p = p_io;
  TDocId id = id_io;
  // An entry's head is read as a word at up to byte 63.
  while (n < max && end - p >= 72) {
    const uint64_t ends = ValueEnds64(p);
    // Runs of continuation bytes: eight, then ten.
    const uint64_t cont = ~ends;
    uint64_t run = cont & (cont >> 1);
    run &= run >> 2;
    run &= run >> 4;
    if ((run & (run >> 2)) != 0) break;
    uint32_t o = 0;
    while (n < max && o < 64) {
      const uint64_t e = ends >> o;
      const uint32_t delta_last = static_cast<uint32_t>(std::countr_zero(e));
      if (delta_last > 2 || ((e >> (delta_last + 1)) & 1) == 0) break;
      const uint32_t occ = o + delta_last + 1 + kAfterDelta;
      if (occ > 64) break;
      const uint64_t w = core::DecodeFixed64(p + o);
      const uint64_t delta = _pext_u64(w, _bzhi_u64(0x7f7f7f7f7f7f7f7full, 8 * (delta_last + 1)));
      const uint32_t count = static_cast<uint32_t>(w >> (8 * (delta_last + 1))) & 0xff;
      const uint32_t values = count * kOccValues;
      uint32_t next = occ;
      if (values != 0) {
        if (occ >= 64 || values > 64) break;
        const uint64_t last = _pdep_u64(uint64_t{1} << (values - 1), ends >> occ);
        if (last == 0) break;
        next = occ + static_cast<uint32_t>(std::countr_zero(last)) + 1;
      }
      TDocId at;
      if (__builtin_add_overflow(id, static_cast<TDocId>(delta), &at)) break;
      heads->DocId[n] = at;
      heads->OccOffset[n] = base + (p + occ - memory);
      heads->PosCnt[n] = static_cast<int32_t>(count);
      heads->Rank[n] = kWithRank ? static_cast<uint8_t>(w >> (8 * (delta_last + 2))) : uint8_t{99};
      id = at;
      o = next;
      ++n;
    }
    if (o == 0) break;
    p += o;
  }
  p_io = p;
  id_io = id;
  return n;
}

using TSelectDecoder = int32_t (*)(const char*&, const char*, TDocId&, int32_t, int32_t, int64_t,
                                   const char*, TEntryHeads*);

// The decoder for entries with or without a rank byte and one to three
// values per occurrence.
TSelectDecoder SelectDecoder(bool with_rank, uint32_t occ_values) {
  static constexpr TSelectDecoder kDecoders[2][3] = {
      {DecodeEntriesBySelect<false, 1>, DecodeEntriesBySelect<false, 2>,
       DecodeEntriesBySelect<false, 3>},
      {DecodeEntriesBySelect<true, 1>, DecodeEntriesBySelect<true, 2>,
       DecodeEntriesBySelect<true, 3>}};
  return kDecoders[with_rank ? 1 : 0][occ_values - 1];
}

// pdep is microcoded, hundreds of cycles, on AMD processors before family
// 19h: there the byte counting is faster.
bool HasFastBitSelect() {
  if (!__builtin_cpu_supports("bmi2")) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
  const bool amd = b == signature_AMD_ebx && c == signature_AMD_ecx && d == signature_AMD_edx;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  uint32_t family = (a >> 8) & 0xf;
  if (family == 0xf) family += (a >> 20) & 0xff;
  return !amd || family >= 0x19;
}

bool g_bit_select = HasFastBitSelect();
#else
bool g_bit_select = false;
#endif

}  // namespace

int32_t TStreamReader::DecodeEntryHeads(int32_t max_entries, bool with_rank, bool with_pos,
                                        bool with_sent, bool with_len, TEntryHeads* heads) {
  if (!FIsPack02 || FCreateForAct != TDataAction::daRead || max_entries <= 0) return 0;
  max_entries = std::min(max_entries, TEntryHeads::kMax);
  const uint32_t occ_values = 1 + (with_sent ? 1 : 0) + (with_len ? 1 : 0);
  int32_t n = 0;
  if (FPack == 2) {
    // Little left: the rest of the window comes in first, so that entries
    // are not cut at the cache's end one block after another.
    EnsureFast(1024);
    const char* p = FCurrMemoryPos;
    const char* const end = FMemoryEnd;
    // The window offset of FMemory[0].
    const int64_t base = FPos - FStartPos - (FMemoryEnd - FMemory);
    TDocId id = PrevDocFeatInfo2.DocId;
    while (n < max_entries) {
      if (with_pos) {
        const int32_t was = n;
        int32_t short_max = max_entries;
#ifdef VOSTREL_BIT_SELECT
        if (g_bit_select) {
          n = SelectDecoder(with_rank, occ_values)(p, end, id, n, max_entries, base, FMemory,
                                                   heads);
          // The entry it left, unless the cache's end is near: back to it
          // after.
          if (end - p >= 72) short_max = std::min(n + 1, max_entries);
        }
#endif
        n = with_rank ? DecodeShortEntries<true>(p, end, id, n, short_max, occ_values, base,
                                                 FMemory, heads)
                      : DecodeShortEntries<false>(p, end, id, n, short_max, occ_values, base,
                                                  FMemory, heads);
        if (n >= max_entries) break;
        if (n > was) continue;
      }
      uint64_t delta = 0;
      uint64_t count = 0;
      const char* q = core::GetVarint64Ptr(p, end, &delta);
      if (q == nullptr) break;
      TDocId next;
      // Out of range, cut short or too long: left to the checked readers.
      if (delta > static_cast<uint64_t>(INT64_MAX) ||
          __builtin_add_overflow(id, static_cast<TDocId>(delta), &next))
        break;
      if (with_pos && (q = core::GetVarint64Ptr(q, end, &count)) == nullptr) break;
      uint8_t rank = 99;
      if (with_rank) {
        if (q >= end) break;
        rank = static_cast<uint8_t>(*q++);
      }
      const char* const occ = q;
      // As the entry reader takes it: a count that reads as negative has no
      // occurrences to pass.
      const int32_t pos_cnt = static_cast<int32_t>(static_cast<uint32_t>(count));
      int64_t values = pos_cnt > 0 ? int64_t{pos_cnt} * occ_values : 0;
      if (values > 0) {
        int run = 0;
        if ((q = SkipPackedValues(q, end, values, run)) == nullptr) break;
      }
      heads->DocId[n] = next;
      heads->OccOffset[n] = base + (occ - FMemory);
      heads->PosCnt[n] = pos_cnt;
      heads->Rank[n] = rank;
      p = q;
      id = next;
      ++n;
    }
    if (n > 0) {
      FCurrMemoryPos = const_cast<char*>(p);
      PrevDocFeatInfo2 = {.DocId = id, .Rank = heads->Rank[n - 1], .PosCnt = heads->PosCnt[n - 1]};
      PrevPos = 0;
      PrevSent = 0;
    }
  }
  // Packing 0, or an entry the cache could not give whole: by the checked
  // readers, which refill as they go and raise what is wrong with it (in
  // packing 2 one entry, and the cache is tried again with the next block).
  while (n == 0 || (FPack == 0 && n < max_entries)) {
    const TDocFeatInfo2 r = ReadDocFeatInfo2(with_rank, with_pos);
    heads->DocId[n] = r.DocId;
    heads->OccOffset[n] = ReadOffset();
    heads->PosCnt[n] = r.PosCnt;
    heads->Rank[n] = r.Rank;
    SkipDocPosSentLen(r.PosCnt, with_sent, with_len);
    ++n;
  }
  heads->DocId[n] = INT64_MAX;
  return n;
}

void TStreamReader::SkipDocPosSentLen(int64_t count, bool with_sent, bool with_len) {
  if (count <= 0) return;
  if (FPack != 2) {
    for (int64_t k = 0; k < count; ++k) (this->*read_doc_pos_sent_len_)(with_sent, with_len);
    return;
  }
  int64_t values = count * (1 + (with_sent ? 1 : 0) + (with_len ? 1 : 0));
  int run = 0;
  for (;;) {
    const char* p = SkipPackedValues(FCurrMemoryPos, FMemoryEnd, values, run);
    if (p != nullptr) {
      FCurrMemoryPos = const_cast<char*>(p);
      return;
    }
    if (run >= core::kMaxVarint64Bytes)
      throw core::CorruptionError("SreamReader: packed integer longer than 10 bytes");
    FCurrMemoryPos = FMemoryEnd;
    ReadBuffer();
    if (FCurrMemoryPos == FMemoryEnd) RangeError();
  }
}

void TStreamReader::EncodeVarint(uint64_t v) {
  FCurrMemoryPos = core::EncodeVarint64(FCurrMemoryPos, v);
}

int32_t TStreamReader::ReadIntFastPack2() {
  EnsureFast(core::kMaxVarint64Bytes);
  return DecodeInt32();
}

int64_t TStreamReader::ReadInt64FastPack2() {
  EnsureFast(core::kMaxVarint64Bytes);
  return static_cast<int64_t>(DecodeVarint());
}

int32_t TStreamReader::WriteIntFastPack2(int32_t v) {
  CheckWritable();
  EnsureFree(core::kMaxVarint32Bytes);
  char* before = FCurrMemoryPos;
  EncodeVarint(NonNegative("value", v));
  return static_cast<int32_t>(FCurrMemoryPos - before);
}

int32_t TStreamReader::WriteInt64FastPack2(int64_t v) {
  CheckWritable();
  EnsureFree(core::kMaxVarint64Bytes);
  char* before = FCurrMemoryPos;
  EncodeVarint(NonNegative("value", v));
  return static_cast<int32_t>(FCurrMemoryPos - before);
}

int32_t TStreamReader::ReadIntFastPack0() {
  char buf[4];
  ReadBuff(buf, 4);
  return static_cast<int32_t>(core::DecodeFixed32(buf));
}

int64_t TStreamReader::ReadInt64FastPack0() {
  char buf[8];
  ReadBuff(buf, 8);
  return static_cast<int64_t>(core::DecodeFixed64(buf));
}

int32_t TStreamReader::WriteIntFastPack0(int32_t v) {
  char buf[4];
  core::EncodeFixed32(buf, static_cast<uint32_t>(v));
  return WriteBuff(buf, 4);
}

int32_t TStreamReader::WriteInt64FastPack0(int64_t v) {
  char buf[8];
  core::EncodeFixed64(buf, static_cast<uint64_t>(v));
  return WriteBuff(buf, 8);
}

int32_t TStreamReader::ReadIntDef() {
  if (FPack == 2) return static_cast<int32_t>(static_cast<uint32_t>(ReadVarintSlow()));
  try {
    return ReadIntFastPack0();
  } catch (const core::CorruptionError&) {
    return 0;  // the diagnostic block has been printed
  }
}

int64_t TStreamReader::ReadInt64Def() {
  if (FPack == 2) return static_cast<int64_t>(ReadVarintSlow());
  try {
    return ReadInt64FastPack0();
  } catch (const core::CorruptionError&) {
    return 0;
  }
}

int32_t TStreamReader::ReadSent() {
  PrevSent = AddDelta(PrevSent, ReadIntDef(), "sentence");
  return PrevSent;
}

// ---- posting entries and occurrences ---------------------------------------

TDocFeatInfo2 TStreamReader::ReadDocFeatInfo2_PACK01(bool, bool) {
  char buf[kDocFeatInfo2Size];
  ReadBuff(buf, kDocFeatInfo2Size);
  TDocFeatInfo2 r;
  DecodeDocFeatInfo2(buf, buf + kDocFeatInfo2Size, &r);
  PrevDocFeatInfo2 = r;
  PrevPos = 0;
  PrevSent = 0;
  return r;
}

TDocPosSentLen TStreamReader::ReadDocPosSentLen_PACK01(bool with_sent, bool with_len) {
  TDocPosSentLen r;
  r.Pos = AddDelta(PrevPos, ReadIntFastPack0(), "position");
  PrevPos = r.Pos;
  if (with_sent) PrevSent = AddDelta(PrevSent, ReadIntFastPack0(), "sentence");
  r.Sent = PrevSent;
  r.Len = with_len ? ReadIntFastPack0() : 1;
  return r;
}

TFeatDocSent2 TStreamReader::ReadFeatDocSent2(bool with_sent, bool with_len) {
  const TDocPosSentLen r = ReadDocPosSentLen(with_sent, with_len);
  return TFeatDocSent2{.Pos = r.Pos, .Sent = r.Sent, .Len = r.Len};
}

int32_t TStreamReader::WriteDocFeatInfo2(const TDocFeatInfo2& r, bool with_rank, bool with_pos) {
  CheckWritable();
  int32_t n;
  if (FPack == 2) {
    EnsureFree(kFreeEntry);
    char* before = FCurrMemoryPos;
    EncodeVarint(NonNegative("document id delta", r.DocId - PrevDocFeatInfo2.DocId));
    if (with_pos) EncodeVarint(NonNegative("occurrence count", r.PosCnt));
    if (with_rank) *FCurrMemoryPos++ = static_cast<char>(r.Rank);
    n = static_cast<int32_t>(FCurrMemoryPos - before);
  } else {
    char buf[kDocFeatInfo2Size];
    EncodeDocFeatInfo2(buf, r);
    n = WriteBuff(buf, kDocFeatInfo2Size);
  }
  PrevDocFeatInfo2 = r;
  PrevPos = 0;
  PrevSent = 0;
  return n;
}

int32_t TStreamReader::WriteFeatDocSent2(const TFeatDocSent2& r, bool with_sent, bool with_len) {
  CheckWritable();
  // A position or sentence below the previous one is stored as 0 and the
  // previous value stays.
  int32_t pos_delta = 0;
  if (r.Pos >= PrevPos) {
    pos_delta = r.Pos - PrevPos;
    PrevPos = r.Pos;
  }
  int32_t sent_delta = 0;
  if (with_sent && r.Sent >= PrevSent) {
    sent_delta = r.Sent - PrevSent;
    PrevSent = r.Sent;
  }
  if (FPack == 2) {
    EnsureFree(kFreeOcc);
    char* before = FCurrMemoryPos;
    EncodeVarint(static_cast<uint32_t>(pos_delta));
    if (with_sent) EncodeVarint(static_cast<uint32_t>(sent_delta));
    if (with_len) EncodeVarint(NonNegative("length", r.Len));
    return static_cast<int32_t>(FCurrMemoryPos - before);
  }
  int32_t n = WriteIntFastPack0(pos_delta);
  if (with_sent) n += WriteIntFastPack0(sent_delta);
  if (with_len) n += WriteIntFastPack0(r.Len);
  return n;
}

// ---- document feature lists ------------------------------------------------

TDocSentFeat1 TStreamReader::ReadDocSentFeat1_PACK2(std::span<const int32_t> conf) {
  EnsureFast(kFastDocEntry);
  TDocSentFeat1 r;
  const uint32_t type_delta = static_cast<uint32_t>(DecodeVarint());
  r.FeatType = static_cast<uint16_t>(PrevDocSentFeat1.FeatType + type_delta);
  const int32_t id = DecodeInt32();
  r.FeatId = r.FeatType == PrevDocSentFeat1.FeatType
                 ? AddDelta(PrevDocSentFeat1.FeatId, id, "feature id")
                 : id;
  if (r.FeatType >= conf.size())
    throw core::CorruptionError("SreamReader: feature type " + std::to_string(r.FeatType) +
                                " is not in the index description");
  const int32_t mask = conf[r.FeatType];
  r.PosCount = (mask & 2) != 0 ? static_cast<int32_t>(static_cast<uint32_t>(DecodeVarint())) : 0;
  r.Rank = (mask & 1) != 0 ? DecodeByte() : 99;
  PrevDocSentFeat1 = r;
  PrevDocSentFeat2 = TDocSentFeat2{};
  return r;
}

TDocSentFeat1 TStreamReader::ReadDocSentFeat1_PACK01(std::span<const int32_t>) {
  char buf[kDocSentFeat1Size];
  ReadBuff(buf, kDocSentFeat1Size);
  TDocSentFeat1 r;
  DecodeDocSentFeat1(buf, buf + kDocSentFeat1Size, &r);
  PrevDocSentFeat1 = r;
  PrevDocSentFeat2 = TDocSentFeat2{};
  return r;
}

TDocSentFeat2 TStreamReader::ReadDocSentFeat2_PACK2(bool with_sent, bool with_len) {
  EnsureFast(kFastDocOcc);
  TDocSentFeat2 r;
  r.Sent = with_sent ? AddDelta(PrevDocSentFeat2.Sent, DecodeInt32(), "sentence") : 1;
  r.Pos = AddDelta(PrevDocSentFeat2.Pos, DecodeInt32(), "position");
  r.Len = with_len ? static_cast<uint8_t>(DecodeVarint()) : 1;
  PrevDocSentFeat2 = r;
  return r;
}

TDocSentFeat2 TStreamReader::ReadDocSentFeat2_PACK01(bool, bool) {
  char buf[kDocSentFeat2Size];
  ReadBuff(buf, kDocSentFeat2Size);
  TDocSentFeat2 stored;
  DecodeDocSentFeat2(buf, buf + kDocSentFeat2Size, &stored);
  TDocSentFeat2 r{.Sent = AddDelta(PrevDocSentFeat2.Sent, stored.Sent, "sentence"),
                  .Pos = AddDelta(PrevDocSentFeat2.Pos, stored.Pos, "position"),
                  .Len = stored.Len};
  PrevDocSentFeat2 = r;
  return r;
}

int32_t TStreamReader::WriteDocSentFeat1(const TDocSentFeat1& r, bool with_rank, bool with_pos) {
  CheckWritable();
  int32_t n;
  if (FPack == 2) {
    EnsureFree(kFreeDocEntry);
    char* before = FCurrMemoryPos;
    EncodeVarint(
        NonNegative("feature type delta", int64_t{r.FeatType} - PrevDocSentFeat1.FeatType));
    if (r.FeatType == PrevDocSentFeat1.FeatType) {
      EncodeVarint(NonNegative("feature id delta", int64_t{r.FeatId} - PrevDocSentFeat1.FeatId));
    } else {
      EncodeVarint(NonNegative("feature id", r.FeatId));
    }
    if (with_pos) EncodeVarint(NonNegative("occurrence count", r.PosCount));
    if (with_rank) *FCurrMemoryPos++ = static_cast<char>(r.Rank);
    n = static_cast<int32_t>(FCurrMemoryPos - before);
  } else {
    char buf[kDocSentFeat1Size];
    EncodeDocSentFeat1(buf, r);
    n = WriteBuff(buf, kDocSentFeat1Size);
  }
  PrevDocSentFeat1 = r;
  PrevDocSentFeat2 = TDocSentFeat2{};
  return n;
}

int32_t TStreamReader::WriteDocSentFeat2(const TDocSentFeat2& r, bool with_sent, bool with_len) {
  CheckWritable();
  int32_t n;
  if (FPack == 2) {
    EnsureFree(kFreeOcc);
    char* before = FCurrMemoryPos;
    if (with_sent)
      EncodeVarint(NonNegative("sentence delta", int64_t{r.Sent} - PrevDocSentFeat2.Sent));
    EncodeVarint(NonNegative("position delta", int64_t{r.Pos} - PrevDocSentFeat2.Pos));
    if (with_len) EncodeVarint(r.Len);
    n = static_cast<int32_t>(FCurrMemoryPos - before);
  } else {
    char buf[kDocSentFeat2Size];
    EncodeDocSentFeat2(buf, TDocSentFeat2{.Sent = r.Sent - PrevDocSentFeat2.Sent,
                                          .Pos = r.Pos - PrevDocSentFeat2.Pos,
                                          .Len = r.Len});
    n = WriteBuff(buf, kDocSentFeat2Size);
  }
  PrevDocSentFeat2 = r;
  return n;
}

// ---- plain positions -------------------------------------------------------

int32_t TStreamReader::ReadPos_PACK2() {
  EnsureFast(kFastPackedPos);
  PrevPos = AddDelta(PrevPos, DecodeInt32(), "position");
  return PrevPos;
}

int32_t TStreamReader::ReadPos_PACK01() {
  PrevPos = AddDelta(PrevPos, ReadIntFastPack0(), "position");
  return PrevPos;
}

int32_t TStreamReader::WritePos_PACK2(int32_t pos) {
  CheckWritable();
  EnsureFree(kFreePackedPos);
  char* before = FCurrMemoryPos;
  EncodeVarint(NonNegative("position delta", int64_t{pos} - PrevPos));
  PrevPos = pos;
  return static_cast<int32_t>(FCurrMemoryPos - before);
}

int32_t TStreamReader::WritePos_PACK01(int32_t pos) {
  int32_t delta = 0;
  if (pos >= PrevPos) {
    delta = pos - PrevPos;
    PrevPos = pos;
  }
  return WriteIntFastPack0(delta);
}

namespace internal {
bool SetBitSelectDecode(bool on) {
  const bool was = g_bit_select;
#ifdef VOSTREL_BIT_SELECT
  g_bit_select = on;
#else
  (void)on;
#endif
  return was;
}
}  // namespace internal

}  // namespace idx
