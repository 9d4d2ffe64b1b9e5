/*
 * Keeps the entries of a zip archive as two parallel lists, Files for local records and
 * CentralDirectory for central ones, where one index means the same entry in both, so additions,
 * renames, stamps and swaps are applied to both. ReadHeaders fills the lists by walking a stream
 * from front to back, one signature word at a time, and throws on damaged, unsupported or
 * oversized archives. IndexOf scans entries in any order, while Find needs Sort to have run since
 * the last entry was added or renamed. Size limits begin as process-wide defaults that each object
 * copies when constructed.
 */
#include "core/zip_directory.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "core/coding.h"
#include "core/quick_sort.h"
#include "core/stream.h"
#include "core/string_list.h"

namespace core {
namespace {

// Returns false on a short read and leaves word as it was; the header walk takes that as the quiet
// end of the archive.
bool ReadWord(TStream& stream, uint32_t* word) {
  char buf[4];
  if (stream.Read(buf, 4) != 4) return false;
  *word = DecodeFixed32(buf);
  return true;
}

// The string is allocated at full length before any byte arrives, so callers first make sure,
// through Require or by clipping, that n bytes remain.
std::string ReadBytes(TStream& stream, int64_t n) {
  std::string s(static_cast<size_t>(n), '\0');
  stream.ReadBuffer(s.data(), n);
  return s;
}

// Throws when fewer than `need` bytes remain after the stream's position.
void Require(TStream& stream, int64_t size, int64_t need, const std::string& source,
             const char* what) {
  // With size 100 and position 90, a need of 10 passes and a need of 26 throws.
  const int64_t pos = stream.Position();
  if (size - pos < need)
    throw CorruptionError("Zip archive \"" + source + "\" is damaged: " + what + " at offset " +
                          std::to_string(pos) + " needs " + std::to_string(need) + " bytes, only " +
                          std::to_string(size - pos) + " remain");
}

// Atomic because one thread may construct archives while another changes the defaults.
std::atomic<uint64_t> g_max_entry_size{kDefaultMaxZipEntrySize};
std::atomic<uint64_t> g_max_archive_size{kDefaultMaxZipArchiveSize};

}  // namespace

void SetDefaultZipLimits(uint64_t max_entry_size, uint64_t max_archive_size) {
  g_max_entry_size = max_entry_size;
  g_max_archive_size = max_archive_size;
}

uint64_t DefaultMaxZipEntrySize() { return g_max_entry_size; }
uint64_t DefaultMaxZipArchiveSize() { return g_max_archive_size; }

void TZipDirectory::CheckIndex(int32_t i) const {
  if (i < 0 || i >= GetCount()) throw ListError("Index out of range.");
}

// Judges the size the header claims, so nothing has to be inflated first. The index is not checked
// here; callers run CheckIndex before. A claim equal to the limit passes: under the default,
// 268435456 bytes is accepted and 268435457 throws.
void TZipDirectory::CheckEntrySize(int32_t i) const {
  const uint32_t size = Files[i].CommonFileHeader.UncompressedSize;
  if (MaxEntrySize != 0 && size > MaxEntrySize)
    throw CorruptionError("Zip entry \"" + Files[i].FileName + "\" inflates to " +
                          std::to_string(size) + " bytes, more than the limit of " +
                          std::to_string(MaxEntrySize));
}

std::string TZipDirectory::GetName(int32_t i) const {
  CheckIndex(i);
  return Files[i].FileName;
}

void TZipDirectory::SetName(int32_t i, const std::string& value) {
  CheckIndex(i);
  // The length field has 16 bits, so 65536 would be recorded as 0. Testing before the first
  // assignment leaves the entry unchanged on a throw.
  if (value.size() > 0xFFFF) throw Exception("Zip entry name is longer than 65535 bytes");
  Files[i].FileName = value;
  Files[i].CommonFileHeader.FileNameLength = static_cast<uint16_t>(value.size());
  CentralDirectory[i].FileName = value;
  CentralDirectory[i].CommonFileHeader.FileNameLength = static_cast<uint16_t>(value.size());
}

double TZipDirectory::GetDateTime(int32_t i) const {
  CheckIndex(i);
  return DosStampToDateTime(Files[i].CommonFileHeader.LastModFileTimeDate);
}

void TZipDirectory::SetDateTime(int32_t i, double value) {
  CheckIndex(i);
  const uint32_t stamp = DateTimeToDosStamp(value);
  Files[i].CommonFileHeader.LastModFileTimeDate = stamp;
  CentralDirectory[i].CommonFileHeader.LastModFileTimeDate = stamp;
}

// Duplicates are not looked for: a second entry of the same name is appended, and IndexOf goes on
// returning the earlier one.
void TZipDirectory::AddFile(const std::string& name, uint32_t attribute) {
  if (name.size() > 0xFFFF) throw Exception("Zip entry name is longer than 65535 bytes");
  TLocalFile f;
  f.LocalFileHeaderSignature = kLocalFileHeaderSignature;
  f.CommonFileHeader.VersionNeededToExtract = 20;
  f.CommonFileHeader.CompressionMethod = 8;
  f.CommonFileHeader.LastModFileTimeDate = NowDosStamp();
  f.CommonFileHeader.FileNameLength = static_cast<uint16_t>(name.size());
  f.FileName = name;
  TFileHeader h;
  h.CentralFileHeaderSignature = kCentralFileHeaderSignature;
  h.VersionMadeBy = 20;
  // Copied after the fields are set and before f is moved away, so both records start with the
  // same stamp, method and name length.
  h.CommonFileHeader = f.CommonFileHeader;
  h.ExternalFileAttributes = attribute;
  h.FileName = name;
  Files.push_back(std::move(f));
  CentralDirectory.push_back(std::move(h));
}

int32_t TZipDirectory::IndexOf(std::string_view s) const {
  const std::string name = ToZipName(s);
  for (int32_t i = 0; i < GetCount(); ++i)
    if (Files[i].FileName == name) return i;
  return -1;
}

void TZipDirectory::Sort() {
  if (GetCount() < 2) return;
  QuickSortRange(
      0, GetCount() - 1,
      [this](int32_t x, int32_t y) { return CompareBytes(Files[x].FileName, Files[y].FileName); },
      [this](int32_t x, int32_t y) {
        // Swapping only one list would pair a local record with another entry's central record.
        std::swap(Files[x], Files[y]);
        std::swap(CentralDirectory[x], CentralDirectory[y]);
      });
}

// A match does not end the search: h moves below it so that l settles on the first of equal names.
// For a, b, b, c and the name b, m is 1 (match, h becomes 0), then 0 (l becomes 1), and index
// receives 1. Unlike IndexOf, this compares the name as given, without ToZipName.
bool TZipDirectory::Find(std::string_view name, int32_t* index) const {
  bool found = false;
  int32_t l = 0, h = GetCount() - 1;
  while (l <= h) {
    const int32_t m = (l + h) / 2;
    const int c = CompareBytes(Files[m].FileName, name);
    if (c < 0) {
      l = m + 1;
    } else {
      h = m - 1;
      if (c == 0) found = true;
    }
  }
  *index = l;
  return found;
}

void TZipDirectory::ReadHeaders(TStream& stream, bool keep_data, const std::string& source) {
  const int64_t size = stream.Size();
  uint32_t word = 0;
  // Local headers are looked for in 4-byte steps from where reading began.
  for (;;) {
    if (stream.Position() >= size || !ReadWord(stream, &word)) return;
    if (word == kLocalFileHeaderSignature) break;
  }

  uint64_t inflated = 0;
  while (word == kLocalFileHeaderSignature) {
    TLocalFile f;
    f.LocalFileHeaderSignature = word;
    Require(stream, size, kCommonFileHeaderSize, source, "local header");
    char buf[kCentralFixedSize];
    stream.ReadBuffer(buf, kCommonFileHeaderSize);
    f.CommonFileHeader = DecodeCommonFileHeader(buf);
    const TCommonFileHeader& c = f.CommonFileHeader;
    // Clipped to what remains so that the two errors below can still name the entry; a name cut
    // short is reported after them.
    f.FileName = ReadBytes(stream, std::min<int64_t>(c.FileNameLength, size - stream.Position()));
    // The walk finds the next header by passing over CompressedSize bytes, so it depends on that
    // size being known here.
    if (c.GeneralPurposeBitFlag & kDataDescriptorFlag)
      throw CorruptionError("Zip archive \"" + source + "\": entry \"" + f.FileName +
                            "\" keeps its sizes in a data descriptor after its data (a streamed "
                            "archive); such archives cannot be read here");
    if (c.CompressedSize == 0xFFFFFFFF || c.UncompressedSize == 0xFFFFFFFF)
      throw CorruptionError("Zip archive \"" + source + "\": entry \"" + f.FileName +
                            "\" is a zip64 entry; such archives cannot be read here");
    if (f.FileName.size() != c.FileNameLength)
      Require(stream, size, c.FileNameLength, source, "entry name");
    // Summed in 64 bits: an extra field of 20 and 4294967290 data bytes would wrap to 14 in 32
    // bits and pass the check.
    Require(stream, size, int64_t{c.ExtraFieldLength} + c.CompressedSize, source,
            ("entry \"" + f.FileName + "\"").c_str());
    f.ExtraField = ReadBytes(stream, c.ExtraFieldLength);
    f.CompressedPos = stream.Position();
    f.CompressedLen = c.CompressedSize;
    if (keep_data) {
      f.CompressedData = ReadBytes(stream, c.CompressedSize);
    } else {
      stream.Seek(c.CompressedSize, TSeekOrigin::soCurrent);
    }
    // Adds up claimed sizes, not inflated data. Under the default of 16 GiB, four entries claiming
    // 4294967294 bytes each still fit and a fifth throws.
    inflated += c.UncompressedSize;
    if (MaxArchiveSize != 0 && inflated > MaxArchiveSize)
      throw CorruptionError("Zip archive \"" + source + "\": its entries inflate to more than " +
                            std::to_string(MaxArchiveSize) + " bytes, the limit");
    Files.push_back(std::move(f));
    // An empty placeholder keeps both lists equally long; the central records read below replace
    // these in order.
    CentralDirectory.emplace_back();
    if (!ReadWord(stream, &word)) return;
  }

  // Where the central records say each local record begins, with the least
  // room that record needs; the ranges of a sound archive never meet.
  std::vector<std::pair<int64_t, int64_t>> extents;
  // Numbers the central records. The number is also the index of the local entry a record is
  // stored with, so pairing goes by order, not by name.
  size_t central = 0;
  bool ended = false;
  while (word == kCentralFileHeaderSignature) {
    TFileHeader h;
    h.CentralFileHeaderSignature = word;
    // The signature is already consumed, so 4 bytes fewer than the fixed size are left to read;
    // the end record is handled the same way.
    Require(stream, size, kCentralFixedSize - 4, source, "central record");
    char buf[kCentralFixedSize];
    stream.ReadBuffer(buf, kCentralFixedSize - 4);
    DecodeCentralHeader(buf, &h);
    Require(stream, size,
            int64_t{h.CommonFileHeader.FileNameLength} + h.CommonFileHeader.ExtraFieldLength +
                h.FileCommentLength,
            source, "central record names");
    h.FileName = ReadBytes(stream, h.CommonFileHeader.FileNameLength);
    h.ExtraField = ReadBytes(stream, h.CommonFileHeader.ExtraFieldLength);
    h.FileComment = ReadBytes(stream, h.FileCommentLength);
    const int64_t start = h.RelativeOffsetOfLocalHeader;
    extents.emplace_back(start, start + kLocalFixedSize + h.CommonFileHeader.FileNameLength +
                                    h.CommonFileHeader.CompressedSize);
    // Records beyond the local entries have no entry to belong to.
    if (central < CentralDirectory.size()) CentralDirectory[central] = std::move(h);
    ++central;
    // Setting a flag instead of returning lets the overlap test run even when the stream stops
    // after the central records.
    if (!ReadWord(stream, &word)) {
      ended = true;
      break;
    }
  }
  // Entries that share bytes let a small archive inflate the same data
  // many times over.
  std::sort(extents.begin(), extents.end());
  // After sorting by start, comparing neighbours is enough to find an overlap. Ranges may touch:
  // if one ends at 135, the next may start at 135 but not at 134.
  for (size_t i = 1; i < extents.size(); ++i)
    if (extents[i].first < extents[i - 1].second)
      throw CorruptionError("Zip archive \"" + source + "\" is damaged: the entries at offsets " +
                            std::to_string(extents[i - 1].first) + " and " +
                            std::to_string(extents[i].first) + " overlap");
  if (ended) return;

  if (word == kEndOfCentralDirSignature) {
    Require(stream, size, kEndOfCentralDirSize - 4, source, "end record");
    char buf[kEndOfCentralDirSize];
    stream.ReadBuffer(buf, kEndOfCentralDirSize - 4);
    EndOfCentralDirectory.EndOfCentralDirSignature = word;
    DecodeEndOfCentralDir(buf, &EndOfCentralDirectory);
    Require(stream, size, EndOfCentralDirectory.ZipFileCommentLength, source, "archive comment");
    ZipFileComment = ReadBytes(stream, EndOfCentralDirectory.ZipFileCommentLength);
  }
}

}  // namespace core
