// TZipFile: a whole zip archive held in memory (headers, names and stored
// bytes of every entry). Reads an archive from a file or stream, gives an
// entry's contents inflated and CRC-checked, adds entries, stores new
// contents deflated and writes the archive out again. Entry
// names are stored as the caller's bytes (CP1251 in this system), with no
// character-set flag. Large stores are read with zip_stream::TZipFile
// instead. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/zip_directory.h"

namespace core {

class TStream;

class TZipFile : public TZipDirectory {
 public:
  TZipFile() = default;

  // Compresses value into entry i and rewrites its headers (stamp now,
  // CRC, sizes); the external attributes are kept.
  void SetUncompressed(int32_t i, const std::string& value);
  // The same with the data already deflated at CompressionLevel
  // (ZipDeflate(value, CompressionLevel)), so callers can deflate entries
  // on other threads.
  void SetDeflated(int32_t i, std::string_view value, std::string deflated);
  // The same from the contents' CRC and size alone, so that the contents
  // need not be kept until the entry is stored.
  void SetDeflated(int32_t i, uint32_t crc, uint32_t size, std::string deflated);
  // The contents of entry i. Every method but stored (0) and deflate (8)
  // is refused; a CRC or length that differs raises EZipFileCRCError.
  [[nodiscard]] std::string GetUncompressed(int32_t i) const;
  // The same, and in *deflated the entry's raw deflate data (its stored
  // bytes up to the end of the last block) when it is deflated (8) and
  // inflated whole; otherwise empty. The view lives as long as the entry.
  [[nodiscard]] std::string GetUncompressed(int32_t i, std::string_view* deflated) const;
  // The same into result, whose room is used again (a loop over the entries
  // then takes memory for a text only when it is the longest yet).
  void GetUncompressed(int32_t i, std::string_view* deflated, std::string& result) const;
  // Writes the contents of entry i to stream; false (nothing written) when empty.
  bool ExtractToStream(int32_t i, TStream& stream) const;

  void SaveToFile(const std::string& file_name);
  // More than 65535 entries or offsets past 4 GiB need zip64, which this
  // writer does not produce: they raise before anything is written.
  void SaveToStream(TStream& stream);
  // Opens the file with writing denied to others. With read_whole the file
  // is read into memory first and parsed from there (one read instead of
  // one per record).
  void LoadFromFile(const std::string& file_name, bool read_whole = false);
  // Reads an archive from the stream's position; meant for a fresh object.
  void LoadFromStream(TStream& stream, const std::string& source = "stream");

  TZipCompressionLevel CompressionLevel = TZipCompressionLevel::clDefault;
};

}  // namespace core
