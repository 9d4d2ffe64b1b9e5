// The streaming zip reader for large document stores: zip_stream::TZipFile
// walks an archive's headers once, remembers where each entry's compressed
// bytes lie, keeps the archive stream open (it owns it) and inflates one
// entry on request through TZReadStream, a read-only window onto the
// archive with the two zlib header bytes put in front. Memory holds names
// and headers only. The archive must have its sizes in the local headers
// (no data descriptors, no zip64): other archives are refused with a
// CorruptionError. Not thread-safe; one archive object per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/stream.h"
#include "core/zip_directory.h"

namespace core {

// Header bytes, then len bytes of an inner stream from pos, then footer
// bytes, read as one stream. The inner stream is not owned and is moved
// only by Read. Writing raises "Stream Is ReadOnly!".
class TZReadStream : public TStream {
 public:
  TZReadStream(TStream& s, int64_t pos, int64_t len, std::string header, std::string footer);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Positions above the size become the size; below 0 reads give nothing.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;
  int64_t Size() override { return size_; }
  int64_t Position() override { return position_; }

 private:
  std::string header_;
  std::string footer_;
  TStream& stream_;
  int64_t position_ = 0;
  int64_t size_;
  int64_t window_pos_;
  int64_t window_len_;
};

namespace zip_stream {

class TZipFile : public TZipDirectory {
 public:
  TZipFile() = default;

  // Opens the file with writing denied to others and reads its headers.
  // With a buff_size the file is read through a TBuffFileStream of that
  // buffer (512 KiB in the search service), which serves the header walk
  // and the entry reads; 0 reads it unbuffered.
  void LoadFromFile(const std::string& file_name, int32_t buff_size = 0);
  // Reads the headers from the stream's position and takes the stream over.
  void LoadFromStream(std::unique_ptr<TStream> stream, const std::string& source = "stream");

  // The contents of entry i, read from the archive and CRC-checked (stored
  // entries too); a CRC or length that differs raises EZipFileCRCError.
  [[nodiscard]] std::string GetUncompressed(int32_t i);

 private:
  // Reads entry f's deflate data whole and inflates it in one call; false
  // when the data lies outside the archive or does not inflate to its size.
  bool InflateWhole(const TLocalFile& f, std::string& out);

  std::unique_ptr<TStream> fs_;
};

}  // namespace zip_stream
}  // namespace core
