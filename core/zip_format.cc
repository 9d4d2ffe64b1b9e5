/*
 * Converts zip headers to and from their byte form, packs MS-DOS stamps, rewrites entry names, and
 * deflates or inflates entry contents. The encoders append fields exactly as given, so signatures,
 * lengths and offsets must be filled in first; the decoders read at fixed offsets and leave bounds
 * and signature checks to the caller. Both stamp writers end in PackDos. Inflating has two ways:
 * ZipInflateWhole works in one call and answers false on trouble, while ZipInflate pulls its input
 * through a callback and throws. libdeflate's compressors and decompressors are kept per thread
 * and reused between calls.
 */
#include "core/zip_format.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "core/coding.h"
#include "core/date_time.h"

namespace core {
namespace {

// Year since 1980, month and day take 7, 4 and 5 bits of the high half; hour, minute and
// half-seconds take 5, 6 and 5 bits of the low half. 2024-03-15 10:30:45 gives date 44 * 512 + 3 *
// 32 + 15 = 22639 and time 10 * 2048 + 30 * 32 + 22 = 21462, so an odd second is rounded down.
uint32_t PackDos(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 unsigned second) {
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  // 2107 is 1980 + 127, the most that 7 bits hold; 2108 would shift out of the 32-bit stamp.
  if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  const uint32_t date = static_cast<uint32_t>(year - 1980) * 512 + month * 32 + day;
  const uint32_t time = hour * 2048 + minute * 32 + second / 2;
  return date << 16 | time;
}

}  // namespace

void EncodeCommonFileHeader(std::string* dst, const TCommonFileHeader& h) {
  PutFixed16(dst, h.VersionNeededToExtract);
  PutFixed16(dst, h.GeneralPurposeBitFlag);
  PutFixed16(dst, h.CompressionMethod);
  PutFixed32(dst, h.LastModFileTimeDate);
  PutFixed32(dst, h.Crc32);
  PutFixed32(dst, h.CompressedSize);
  PutFixed32(dst, h.UncompressedSize);
  PutFixed16(dst, h.FileNameLength);
  PutFixed16(dst, h.ExtraFieldLength);
}

// The offsets are the running sum of the widths written by EncodeCommonFileHeader and end at 26; a
// change of order or width in one must be made in the other.
TCommonFileHeader DecodeCommonFileHeader(const char* p) {
  TCommonFileHeader h;
  h.VersionNeededToExtract = DecodeFixed16(p);
  h.GeneralPurposeBitFlag = DecodeFixed16(p + 2);
  h.CompressionMethod = DecodeFixed16(p + 4);
  h.LastModFileTimeDate = DecodeFixed32(p + 6);
  h.Crc32 = DecodeFixed32(p + 10);
  h.CompressedSize = DecodeFixed32(p + 14);
  h.UncompressedSize = DecodeFixed32(p + 18);
  h.FileNameLength = DecodeFixed16(p + 22);
  h.ExtraFieldLength = DecodeFixed16(p + 24);
  return h;
}

void EncodeLocalHeader(std::string* dst, const TLocalFile& f) {
  PutFixed32(dst, f.LocalFileHeaderSignature);
  EncodeCommonFileHeader(dst, f.CommonFileHeader);
}

void EncodeCentralHeader(std::string* dst, const TFileHeader& h) {
  PutFixed32(dst, h.CentralFileHeaderSignature);
  PutFixed16(dst, h.VersionMadeBy);
  EncodeCommonFileHeader(dst, h.CommonFileHeader);
  PutFixed16(dst, h.FileCommentLength);
  PutFixed16(dst, h.DiskNumberStart);
  PutFixed16(dst, h.InternalFileAttributes);
  PutFixed32(dst, h.ExternalFileAttributes);
  PutFixed32(dst, h.RelativeOffsetOfLocalHeader);
}

// p stands just past the signature, so h's signature is not set here, nor are its name, extra
// field and comment.
void DecodeCentralHeader(const char* p, TFileHeader* h) {
  h->VersionMadeBy = DecodeFixed16(p);
  h->CommonFileHeader = DecodeCommonFileHeader(p + 2);
  // 28 bytes are done; the five fields left take 14, which makes the 42 bytes that follow the
  // signature.
  p += 2 + kCommonFileHeaderSize;
  h->FileCommentLength = DecodeFixed16(p);
  h->DiskNumberStart = DecodeFixed16(p + 2);
  h->InternalFileAttributes = DecodeFixed16(p + 4);
  h->ExternalFileAttributes = DecodeFixed32(p + 6);
  h->RelativeOffsetOfLocalHeader = DecodeFixed32(p + 10);
}

void EncodeEndOfCentralDir(std::string* dst, const TEndOfCentralDir& e) {
  PutFixed32(dst, e.EndOfCentralDirSignature);
  PutFixed16(dst, e.NumberOfThisDisk);
  PutFixed16(dst, e.NumberOfTheDiskWithTheStart);
  PutFixed16(dst, e.TotalNumberOfEntriesOnThisDisk);
  PutFixed16(dst, e.TotalNumberOfEntries);
  PutFixed32(dst, e.SizeOfTheCentralDirectory);
  PutFixed32(dst, e.OffsetOfStartOfCentralDirectory);
  PutFixed16(dst, e.ZipFileCommentLength);
}

void DecodeEndOfCentralDir(const char* p, TEndOfCentralDir* e) {
  e->NumberOfThisDisk = DecodeFixed16(p);
  e->NumberOfTheDiskWithTheStart = DecodeFixed16(p + 2);
  e->TotalNumberOfEntriesOnThisDisk = DecodeFixed16(p + 4);
  e->TotalNumberOfEntries = DecodeFixed16(p + 6);
  e->SizeOfTheCentralDirectory = DecodeFixed32(p + 8);
  e->OffsetOfStartOfCentralDirectory = DecodeFixed32(p + 12);
  e->ZipFileCommentLength = DecodeFixed16(p + 16);
}

uint32_t ZipCRC32(std::string_view data) {
  // The same CRC-32 as zlib's, several times faster on long texts.
  return libdeflate_crc32(0, data.data(), data.size());
}

// Backslashes go first, so that the searches below need to know only "/". "C:\docs\a.txt" becomes
// "docs/a.txt"; "\\srv\share\docs\a.txt" loses "//", then "srv/" and "share/" in the loop, and
// gives "docs/a.txt" too. When no "/" is left, the loop cuts nothing more.
std::string ToZipName(std::string_view file_name) {
  std::string s(file_name);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (size_t p = s.find(":/"); p != std::string::npos) s.erase(0, p + 2);
  if (size_t p = s.find("//"); p != std::string::npos) {
    s.erase(0, p + 2);
    for (int part = 0; part < 2; ++part) {
      size_t q = s.find('/');
      s.erase(0, q == std::string::npos ? 0 : q + 1);
    }
  }
  return s;
}

std::string ToDosName(std::string_view file_name) {
  std::string s = ToZipName(file_name);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// floor, unlike truncation, keeps the time of day from 0 up for negative dates as well.
uint32_t DateTimeToDosStamp(double date_time) {
  double day = std::floor(date_time);
  auto seconds = static_cast<int64_t>(std::llround((date_time - day) * 86400.0));
  // Rounding can reach a full day: 0.999999 of a day is 86399.91 seconds and rounds to 86400,
  // which must become 00:00:00 of the next day and not hour 24.
  if (seconds >= 86400) {
    day += 1;
    seconds -= 86400;
  }
  int y, m, d;
  DecodeDate(day, &y, &m, &d);
  return PackDos(y, static_cast<unsigned>(m), static_cast<unsigned>(d),
                 static_cast<unsigned>(seconds / 3600), static_cast<unsigned>(seconds / 60 % 60),
                 static_cast<unsigned>(seconds % 60));
}

// Takes any 32 bits. Month 0 becomes 1, months 13 to 15 become 12 and day 0 becomes 1, so stamp 0
// reads as 1980-01-01 00:00:00.
double DosStampToDateTime(uint32_t stamp) {
  const uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  const int year = 1980 + static_cast<int>(date >> 9);
  const unsigned month = std::clamp<unsigned>((date >> 5) & 15, 1, 12);
  const unsigned day = std::max<unsigned>(date & 31, 1);
  // A day past the month's end runs on into the next month.
  const double days = EncodeDate(year, static_cast<int>(month), 1) + day - 1;
  // The time fields are not clamped; an hour of 24 to 31 carries the result into the next day
  // through the sum.
  const double secs = (time >> 11) * 3600.0 + ((time >> 5) & 63) * 60.0 + (time & 31) * 2.0;
  return days + secs / 86400.0;
}

uint32_t NowDosStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // std::tm counts years from 1900 and months from 0, PackDos wants the calendar numbers.
  return PackDos(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                 static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                 static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
}

namespace {

// Lets unique_ptr give the object back through libdeflate's own free function, at thread end for
// the thread_local ones.
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Entries are always whole in memory when they are stored, so they are
// deflated in one call by libdeflate: the same format as zlib's stream at
// the same level number and about the same ratio, in a third of zlib's time.
// One compressor per level and thread, as setting one up costs more than
// deflating a small document; its worst-case buffer is reused, so that each
// entry keeps only its deflated bytes.
class TDeflater {
 public:
  explicit TDeflater(int level) : c_(libdeflate_alloc_compressor(level)) {
    if (!c_) throw Exception("Compression error");
  }

  std::string Deflate(std::string_view value) {
    // The empty entry is the one empty fixed-code block, as zlib writes it
    // (libdeflate would write an empty stored block).
    if (value.empty()) return std::string("\x03\x00", 2);
    const size_t bound = libdeflate_deflate_compress_bound(c_.get(), value.size());
    // Grows only, so a thread's buffer stays as large as the worst case of the longest value it
    // has deflated at this level.
    if (scratch_.size() < bound) scratch_.resize(bound);
    const size_t n = libdeflate_deflate_compress(c_.get(), value.data(), value.size(),
                                                 scratch_.data(), scratch_.size());
    // libdeflate returns 0 when the result does not fit the buffer, which the bound above rules
    // out.
    if (n == 0) throw Exception("Compression error");
    return scratch_.substr(0, n);
  }

 private:
  std::unique_ptr<libdeflate_compressor, CompressorFree> c_;
  std::string scratch_;
};

}  // namespace

// slot picks the compressor and zlevel sets it up the first time. As the level is fixed from then
// on, each slot must stand for one zlevel. clDefault keeps the starting values, 6 and 2.
std::string ZipDeflate(std::string_view value, TZipCompressionLevel level) {
  int zlevel = 6;  // zlib's default level
  int slot = 2;
  switch (level) {
    case TZipCompressionLevel::clNone:
      zlevel = 0, slot = 0;
      break;
    case TZipCompressionLevel::clFastest:
      zlevel = 1, slot = 1;
      break;
    case TZipCompressionLevel::clDefault:
      break;
    case TZipCompressionLevel::clMax:
      zlevel = 9, slot = 3;
      break;
  }
  if (value.size() > static_cast<size_t>(kMaxZipOffset))
    throw Exception("Zip entry of " + std::to_string(value.size()) +
                    " bytes is too large (at most 4 GiB without zip64)");
  // Being per thread, the compressors and their scratch buffers need no lock; a thread sets up
  // only the levels it uses.
  thread_local std::unique_ptr<TDeflater> by_level[4];
  if (!by_level[slot]) by_level[slot] = std::make_unique<TDeflater>(zlevel);
  return by_level[slot]->Deflate(value);
}

// A refusal for an implausible size comes first and leaves out and *used_ret untouched. For 100
// bytes of data the limit is 105024. After a later failure out may hold partial contents and must
// not be used.
bool ZipInflateWhole(std::string_view data, uint32_t size, std::string& out, size_t* used_ret) {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d;
  if (!d) d.reset(libdeflate_alloc_decompressor());
  // A header that claims more than deflate can give gets no memory.
  if (!d || uint64_t{size} > uint64_t{data.size()} * 1040 + 1024) return false;
  out.resize(size);
  size_t got = 0;
  // Bytes after the end of the deflate data are left unread, as zlib does.
  size_t used = 0;
  const libdeflate_result rc = libdeflate_deflate_decompress_ex(
      d.get(), data.data(), data.size(), out.data(), out.size(), &used, &got);
  if (used_ret != nullptr) *used_ret = used;
  // Given &got, libdeflate reports success for short output too, so the length needs its own test.
  return rc == LIBDEFLATE_SUCCESS && got == size;
}

// Feeds input in pieces of up to 64 KiB and collects output in pieces of up to 256 KiB. The CRC is
// not compared here; that is left to the caller.
std::string ZipInflate(const std::function<int32_t(char*, int32_t)>& read, uint32_t size,
                       uint32_t compressed_size, const std::string& entry_name) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw Exception("Decompression error");
  // Declared after inflateInit has succeeded, it frees zlib's state on the normal return and on
  // each throw below.
  struct Guard {
    z_stream* zs;
    ~Guard() { inflateEnd(zs); }
  } guard{&zs};

  // Deflate expands at most about 1032 times; a header that claims more
  // than that does not get the memory up front.
  const uint64_t plausible = uint64_t{compressed_size} * 1040 + 1024;
  std::string out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(size, plausible)));
  std::vector<char> in(64 * 1024);
  std::vector<char> chunk(256 * 1024);
  bool input_done = false;
  // Ends as soon as size bytes are out, so zlib's closing checksum, which raw zip data lacks, is
  // not waited for. With size 0 nothing is read.
  while (out.size() < size) {
    if (zs.avail_in == 0 && !input_done) {
      int32_t got = read(in.data(), static_cast<int32_t>(in.size()));
      if (got <= 0) input_done = true;
      zs.next_in = reinterpret_cast<Bytef*>(in.data());
      zs.avail_in = got > 0 ? static_cast<uInt>(got) : 0;
    }
    // Capping the room keeps out from growing past size: 600000 bytes come as at most 262144,
    // 262144 and 75712.
    const size_t want = std::min<size_t>(chunk.size(), size - out.size());
    zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
    zs.avail_out = static_cast<uInt>(want);
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk.data(), want - zs.avail_out);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR means no progress was possible. Before the input is done it only calls for
    // another read; after that it would repeat forever.
    if (rc == Z_BUF_ERROR && input_done) break;  // data ended early
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      throw CorruptionError("Zip entry \"" + entry_name + "\": broken deflate data (" +
                            (zs.msg ? zs.msg : "zlib error " + std::to_string(rc)) + ")");
  }
  if (out.size() != size) throw EZipFileCRCError(entry_name);
  return out;
}

// Both separators split the name whatever the platform. "a/../b" is refused, while "a..b/c" passes
// because only a whole part equal to ".." counts.
bool IsSafeZipEntryName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    // Without this, end + 1 would wrap from npos to 0 and the loop would start over; with it, the
    // last part is tested and start then passes the size.
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string ZipEntryPathIn(const std::string& dir, std::string_view name) {
  if (!IsSafeZipEntryName(name))
    throw FileError("Zip entry name \"" + std::string(name) + "\" leads outside the folder \"" +
                    dir + "\"");
  return dir + "/" + std::string(name);
}

}  // namespace core
