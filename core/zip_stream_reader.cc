/*
 * Reads single entries out of an archive stream that stays open between calls. LoadFromStream
 * walks the headers and then keeps the stream; GetUncompressed looks up the entry's position and
 * length and seeks there. Deflated data is first tried whole in memory through InflateWhole, and
 * if that fails it is streamed through a TZReadStream into ZipInflate. Entry reads share and move
 * the one stream position, so each sets its place first, and an archive must be loaded before
 * contents are asked for.
 */
#include "core/zip_stream_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "core/buff_file_stream.h"
#include "core/errors.h"

namespace core {

// size_ is computed from the members because the parameters have been moved from by then. This
// relies on header_ and footer_ being declared before size_ in the class.
TZReadStream::TZReadStream(TStream& s, int64_t pos, int64_t len, std::string header,
                           std::string footer)
    : header_(std::move(header)),
      footer_(std::move(footer)),
      stream_(s),
      size_(static_cast<int64_t>(header_.size()) + len + static_cast<int64_t>(footer_.size())),
      window_pos_(pos),
      window_len_(len) {}

// Serves up to three parts in one call, each moving out and position_ on and lowering wanted. With
// a 2-byte header and a 100-byte window, a first read of 10 takes 2 bytes from the header and 8
// from window_pos_ on.
int32_t TZReadStream::Read(void* buffer, int32_t count) {
  if (position_ < 0 || count < 0 || size_ - position_ <= 0) return 0;
  const auto result = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
  auto* out = static_cast<char*>(buffer);
  int64_t wanted = result;
  const auto header_len = static_cast<int64_t>(header_.size());
  if (position_ < header_len) {
    const int64_t n = std::min(header_len - position_, wanted);
    std::memcpy(out, header_.data() + position_, static_cast<size_t>(n));
    out += n, position_ += n, wanted -= n;
  }
  if (wanted > 0 && position_ < header_len + window_len_) {
    const int64_t at = window_pos_ + position_ - header_len;
    // The inner stream is shared and may have been moved since the last read, so its place is
    // compared each time; reading straight on needs no seek.
    const int64_t cur = stream_.Position();
    if (cur > at) {
      stream_.Seek(at, TSeekOrigin::soBeginning);
    } else if (cur < at) {
      stream_.Seek(at - cur, TSeekOrigin::soCurrent);
    }
    const int64_t n = std::min(header_len + window_len_ - position_, wanted);
    // A window that runs past the end of the archive gives fewer bytes; the
    // inflater then sees the data end early.
    const int32_t got = stream_.Read(out, static_cast<int32_t>(n));
    if (got < n) return static_cast<int32_t>(result - wanted + std::max(got, 0));
    out += n, position_ += n, wanted -= n;
  }
  if (wanted > 0 && position_ < size_) {
    const int64_t off = position_ - header_len - window_len_;
    // wanted fits the footer, as result was capped at the bytes left before size_.
    std::memcpy(out, footer_.data() + off, static_cast<size_t>(wanted));
    position_ += wanted;
  }
  return result;
}

int32_t TZReadStream::Write(const void*, int32_t) { throw Exception("Stream Is ReadOnly!"); }
void TZReadStream::SetSize(int64_t) { throw Exception("Stream Is ReadOnly!"); }

// Moves only this stream's own position. With a size of 102, soEnd and -2 give 100, and 500 from
// the beginning gives 102.
int64_t TZReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      position_ = offset;
      break;
    case TSeekOrigin::soCurrent:
      position_ += offset;
      break;
    case TSeekOrigin::soEnd:
      position_ = size_ + offset;
      break;
  }
  if (position_ > size_) position_ = size_;
  return position_;
}

namespace zip_stream {

void TZipFile::LoadFromFile(const std::string& file_name, int32_t buff_size) {
  if (buff_size != 0) {
    LoadFromStream(
        std::make_unique<TBuffFileStream>(file_name, fmOpenRead | fmShareDenyWrite, buff_size),
        file_name);
  } else {
    LoadFromStream(std::make_unique<TFileStream>(file_name, fmOpenRead | fmShareDenyWrite),
                   file_name);
  }
}

void TZipFile::LoadFromStream(std::unique_ptr<TStream> stream, const std::string& source) {
  // Done before the stream is taken over: if it throws, fs_ still holds what it held before, and
  // the new stream is destroyed with the parameter.
  ReadHeaders(*stream, false, source);
  fs_ = std::move(stream);
  fs_->Seek(0, TSeekOrigin::soBeginning);
}

bool TZipFile::InflateWhole(const TLocalFile& f, std::string& out) {
  const int64_t len = f.CompressedLen;
  // Subtracting len instead of adding it to the position avoids overflow: in a 1000-byte stream,
  // 300 bytes may start at 700 at the latest. Read counts in int32_t, hence the upper limit. The
  // test comes before the buffer is allocated.
  if (len < 0 || len > INT32_MAX || f.CompressedPos > fs_->Size() - len) return false;
  std::string data(static_cast<size_t>(len), '\0');
  fs_->Seek(f.CompressedPos, TSeekOrigin::soBeginning);
  if (fs_->Read(data.data(), static_cast<int32_t>(len)) != len) return false;
  return ZipInflateWhole(data, f.CommonFileHeader.UncompressedSize, out);
}

std::string TZipFile::GetUncompressed(int32_t i) {
  CheckIndex(i);
  const TLocalFile& f = Files[i];
  // Entries added with AddFile have headers only; there is nothing to read.
  if (!fs_ || f.CompressedPos <= 0)
    throw Exception("Zip entry \"" + f.FileName + "\" has no data in an open archive");
  CheckEntrySize(i);
  const TCommonFileHeader& c = f.CommonFileHeader;
  std::string result;
  // Stored contents are read straight into result. The next branch is empty because InflateWhole
  // fills result within the condition; if it fails, the branch after it replaces whatever was left
  // there.
  if (c.CompressionMethod == 0 && c.UncompressedSize == c.CompressedSize) {
    fs_->Seek(f.CompressedPos, TSeekOrigin::soBeginning);
    result.resize(c.UncompressedSize);
    fs_->ReadBuffer(result.data(), c.UncompressedSize);
  } else if (c.CompressionMethod == 8 && InflateWhole(f, result)) {
  } else if (c.CompressionMethod == 0 || c.CompressionMethod == 8) {
    // ZipInflate sets zlib up for wrapped data, so these two bytes must come first; read as one
    // number they are 30876, a multiple of 31, as zlib's header check demands.
    TZReadStream window(*fs_, f.CompressedPos, f.CompressedLen, std::string("\x78\x9C", 2), "");
    result = ZipInflate([&](char* buf, int32_t n) { return window.Read(buf, n); },
                        c.UncompressedSize, c.CompressedSize, f.FileName);
  } else {
    throw CorruptionError("Zip entry \"" + f.FileName + "\" uses compression method " +
                          std::to_string(c.CompressionMethod) + ", which cannot be read");
  }
  // Every way of reading above ends here, so no contents are returned without a CRC match.
  if (ZipCRC32(result) != c.Crc32) throw EZipFileCRCError(f.FileName);
  return result;
}

}  // namespace zip_stream
}  // namespace core
