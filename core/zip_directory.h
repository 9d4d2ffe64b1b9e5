// TZipDirectory: the entries of a zip archive (local and central records,
// end record, archive comment) and what both archive classes do with them
// alike: names, stamps, adding header-only entries, the byte-order sort and
// its binary search, and the walk over the headers of an archive stream.
// TZipFile (whole archive in memory) and zip_stream::TZipFile (headers only,
// entries read on request) build on it. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip_format.h"

namespace core {

class TStream;

// A document is far below the entry limit, and the largest stores read
// here inflate to a few gigabytes; a bomb claims up to 4 GiB per entry and
// any number of entries.
inline constexpr uint64_t kDefaultMaxZipEntrySize = uint64_t{256} << 20;
inline constexpr uint64_t kDefaultMaxZipArchiveSize = uint64_t{16} << 30;

// The limits that archives created from now on start with: a program sets
// them once from its settings, before it reads archives (0 means no limit).
// Thread-safe.
void SetDefaultZipLimits(uint64_t max_entry_size, uint64_t max_archive_size);
uint64_t DefaultMaxZipEntrySize();
uint64_t DefaultMaxZipArchiveSize();

class TZipDirectory {
 public:
  TZipDirectory() = default;
  TZipDirectory(const TZipDirectory&) = delete;
  TZipDirectory& operator=(const TZipDirectory&) = delete;
  TZipDirectory(TZipDirectory&&) = default;
  TZipDirectory& operator=(TZipDirectory&&) = default;
  virtual ~TZipDirectory() = default;

  [[nodiscard]] int32_t GetCount() const { return static_cast<int32_t>(Files.size()); }
  [[nodiscard]] int32_t Count() const { return GetCount(); }

  // Every entry index outside 0..Count()-1 raises ListError "Index out of range.".
  std::string GetName(int32_t i) const;
  void SetName(int32_t i, const std::string& value);
  // Days since 1899-12-30 of the entry's MS-DOS stamp.
  double GetDateTime(int32_t i) const;
  // Stores the stamp in both the local and the central record.
  void SetDateTime(int32_t i, double value);

  // Appends an entry without contents, stamped now, method deflate.
  void AddFile(const std::string& name, uint32_t attribute = 0);

  // First entry named exactly ToZipName(s), or -1.
  [[nodiscard]] int32_t IndexOf(std::string_view s) const;
  // Orders the entries by name bytes (local and central record together).
  void Sort();
  // Binary search after Sort(): index receives the first entry whose name is
  // not below name (the insertion point when absent).
  bool Find(std::string_view name, int32_t* index) const;

  std::vector<TLocalFile> Files;
  std::vector<TFileHeader> CentralDirectory;  // always as long as Files
  TEndOfCentralDir EndOfCentralDirectory;
  std::string ZipFileComment;

  // Limits on what an archive from outside may inflate to (a few KB of
  // deflate data can claim gigabytes). An entry claiming more than
  // MaxEntrySize is refused when read; an archive whose entries together
  // claim more than MaxArchiveSize is refused when loaded. Set them before
  // loading; 0 means no limit. They start as the process-wide defaults.
  uint64_t MaxEntrySize = DefaultMaxZipEntrySize();
  uint64_t MaxArchiveSize = DefaultMaxZipArchiveSize();

 protected:
  void CheckIndex(int32_t i) const;
  // Throws when entry i claims more inflated bytes than MaxEntrySize.
  void CheckEntrySize(int32_t i) const;
  // Reads the archive from the stream's position: local entries (with their
  // data when keep_data, else only where the data lie), central records and
  // the end record. Stops quietly at the first unexpected signature; a record
  // cut short, a length past the end, a data descriptor or a zip64 entry
  // raises CorruptionError naming source.
  void ReadHeaders(TStream& stream, bool keep_data, const std::string& source);
};

}  // namespace core
