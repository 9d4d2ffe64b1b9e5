// zlib compression and decompression streams (RFC 1950: 2-byte header and
// Adler-32 trailer). TCompressionStream deflates what is written to it into
// a destination stream; TDecompressionStream inflates what it reads from a
// source stream. Neither owns the stream it wraps.
//
// The compressed data is complete only after Finish (or destruction, which
// finishes best-effort and never throws). The decompressor reads its source
// in chunks, so put it on a TReadStreamLimit to keep it inside one block.
// Not thread-safe.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream.h"

namespace core {

enum class TCompressionLevel { clNone = 0, clFastest = 1, clDefault = 6, clMax = 9 };

class TCompressionStream : public TStream {
 public:
  TCompressionStream(TCompressionLevel level, TStream* dest);
  ~TCompressionStream() override;

  int32_t Write(const void* buffer, int32_t count) override;
  // Write-only: Read raises.
  int32_t Read(void* buffer, int32_t count) override;
  // Only the current position (bytes taken in) can be asked.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;
  // Flushes the deflater and writes the trailer; later writes raise.
  void Finish();

 private:
  void Drain(int flush);

  TStream* dest_;
  z_stream zs_{};
  std::vector<unsigned char> out_;
  bool finished_ = false;
};

class TDecompressionStream : public TStream {
 public:
  explicit TDecompressionStream(TStream* source);
  ~TDecompressionStream() override;

  // Delivers fewer bytes only at the end of the compressed data; damaged
  // data raises CorruptionError with zlib's text.
  int32_t Read(void* buffer, int32_t count) override;
  // Read-only: Write raises.
  int32_t Write(const void* buffer, int32_t count) override;
  // Forward seeks skip by reading, Seek(0) from the beginning restarts;
  // the size cannot be asked (from the end raises).
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;

 private:
  void Reset();

  TStream* source_;
  int64_t source_start_;
  z_stream zs_{};
  std::vector<unsigned char> in_;
  int64_t position_ = 0;
  bool ended_ = false;
};

// zlib's text for a result code, for error messages.
const char* ZlibMessage(int code);

}  // namespace core
