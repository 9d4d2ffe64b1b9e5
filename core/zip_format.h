// Records of the zip archive format as the system writes and reads them, and
// the helpers both archive classes share (CRC-32, MS-DOS stamps, zip names,
// raw deflate and inflate). Every field is little-endian; records are
// encoded and decoded field by field.
//
//   local entry:   "PK\3\4" (4) | common header (26) | name | extra | data
//   central entry: "PK\1\2" (4) | made by (2) | common header (26) |
//                  comment len (2) | disk (2) | internal attr (2) |
//                  external attr (4) | local header offset (4) |
//                  name | extra | comment
//   end record:    "PK\5\6" (4) | disk (2) | disk of dir (2) |
//                  entries here (2) | entries (2) | dir size (4) |
//                  dir offset (4) | comment len (2) | comment
//
//   common header: version needed (2) | flags (2) | method (2) |
//                  DOS time (low 16) and date (high 16) (4) | CRC-32 (4) |
//                  compressed size (4) | uncompressed size (4) |
//                  name len (2) | extra len (2)
//
// No zip64 records and no data descriptors: the system's archives never hold
// them, and readers refuse them with a clear error. Stateless, thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace core {

inline constexpr uint32_t kLocalFileHeaderSignature = 0x04034B50;
inline constexpr uint32_t kCentralFileHeaderSignature = 0x02014B50;
inline constexpr uint32_t kEndOfCentralDirSignature = 0x06054B50;
inline constexpr int kCommonFileHeaderSize = 26;
inline constexpr int kCentralFixedSize = 46;  // signature to local offset
inline constexpr int kLocalFixedSize = 30;
inline constexpr int kEndOfCentralDirSize = 22;
// Flag bit 3: sizes and CRC follow the data in a descriptor.
inline constexpr uint16_t kDataDescriptorFlag = 0x0008;
// Without zip64 the end record counts entries in 16 bits and every offset
// and size in 32 bits.
inline constexpr int64_t kMaxZipEntries = 0xFFFF;
inline constexpr int64_t kMaxZipOffset = 0xFFFFFFFF;

struct TCommonFileHeader {
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;
};

void EncodeCommonFileHeader(std::string* dst, const TCommonFileHeader& h);
// p holds kCommonFileHeaderSize bytes.
TCommonFileHeader DecodeCommonFileHeader(const char* p);

// One entry's local record. CompressedData holds the stored bytes in the
// in-memory archive; the streaming reader leaves it empty and remembers
// where the bytes lie instead (CompressedPos, CompressedLen).
struct TLocalFile {
  uint32_t LocalFileHeaderSignature = 0;
  TCommonFileHeader CommonFileHeader;
  std::string FileName;
  std::string ExtraField;
  std::string CompressedData;
  int64_t CompressedPos = 0;
  int64_t CompressedLen = 0;
};

struct TFileHeader {
  uint32_t CentralFileHeaderSignature = 0;
  uint16_t VersionMadeBy = 0;
  TCommonFileHeader CommonFileHeader;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalFileAttributes = 0;
  uint32_t ExternalFileAttributes = 0;
  uint32_t RelativeOffsetOfLocalHeader = 0;
  std::string FileName;
  std::string ExtraField;
  std::string FileComment;
};

struct TEndOfCentralDir {
  uint32_t EndOfCentralDirSignature = 0;
  uint16_t NumberOfThisDisk = 0;
  uint16_t NumberOfTheDiskWithTheStart = 0;
  uint16_t TotalNumberOfEntriesOnThisDisk = 0;
  uint16_t TotalNumberOfEntries = 0;
  uint32_t SizeOfTheCentralDirectory = 0;
  uint32_t OffsetOfStartOfCentralDirectory = 0;
  uint16_t ZipFileCommentLength = 0;
};

// Encodes everything of a record up to (not including) its variable parts.
void EncodeLocalHeader(std::string* dst, const TLocalFile& f);
void EncodeCentralHeader(std::string* dst, const TFileHeader& h);
void EncodeEndOfCentralDir(std::string* dst, const TEndOfCentralDir& e);
// p holds kCentralFixedSize - 4 bytes (after the signature) / 18 bytes.
void DecodeCentralHeader(const char* p, TFileHeader* h);
void DecodeEndOfCentralDir(const char* p, TEndOfCentralDir* e);

// An inflated entry whose CRC-32 or length differs from its header.
class EZipFileCRCError : public CorruptionError {
 public:
  explicit EZipFileCRCError(const std::string& entry_name)
      : CorruptionError("CRC Error in \"" + entry_name + "\".") {}
};

// CRC-32 of the zip format; the empty string gives 0.
uint32_t ZipCRC32(std::string_view data);

// "\" to "/", then the drive ("C:/") and a network server and share
// ("//server/share/") are cut off. ToDosName turns "/" back into "\".
std::string ToZipName(std::string_view file_name);
std::string ToDosName(std::string_view file_name);

// A date-time as days since 1899-12-30 (fraction = time of day) to and from
// the MS-DOS stamp (time in the low 16 bits, date in the high 16 bits).
// Stamps before 1980 clamp to 1980-01-01 00:00:00, after 2107 to
// 2107-12-31 23:59:58: the form cannot hold them.
uint32_t DateTimeToDosStamp(double date_time);
double DosStampToDateTime(uint32_t stamp);
// The current local time as an MS-DOS stamp.
uint32_t NowDosStamp();

// Compression levels of the writer, on zlib's scale: 0 (stored blocks), 1,
// zlib's default 6, 9.
enum class TZipCompressionLevel { clNone, clFastest, clDefault, clMax };

// Raw deflate data of value at level, as zip entries hold it; the empty
// value gives the two-byte empty block. Deflated whole by libdeflate: any
// inflater gives value back, though the bytes are not zlib's own.
std::string ZipDeflate(std::string_view value, TZipCompressionLevel level);

// Inflates the whole raw deflate data of an entry of `size` bytes into out
// in one call; false when the data does not inflate to exactly that many
// bytes (the caller then takes ZipInflate, whose errors tell what is wrong).
// used, when given, receives the length of the deflate data itself: bytes
// after its last block are not part of it.
bool ZipInflateWhole(std::string_view data, uint32_t size, std::string& out,
                     size_t* used = nullptr);

// Inflates deflate data that `read` delivers in the zlib-wrapped form (the
// caller puts the 2-byte header in front) until `size` bytes have come out.
// read(buf, n) returns the bytes given, 0 at the end. Short output raises
// EZipFileCRCError for entry_name; broken data raises CorruptionError.
std::string ZipInflate(const std::function<int32_t(char*, int32_t)>& read, uint32_t size,
                       uint32_t compressed_size, const std::string& entry_name);

// True when writing entry `name` below a folder stays inside it: not empty,
// no absolute path or drive, no ".." part, no NUL byte.
bool IsSafeZipEntryName(std::string_view name);
// dir + "/" + name for a safe name; raises FileError for an unsafe one.
std::string ZipEntryPathIn(const std::string& dir, std::string_view name);

}  // namespace core
