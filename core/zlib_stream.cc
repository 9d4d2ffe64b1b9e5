/*
 * Adapts zlib's streaming calls to the TStream interface in both directions, each class holding
 * one z_stream and one 64 KiB buffer. On the compressing side, Write and Finish hand input to
 * Drain, which pushes deflate's output to the destination; on the other, Read refills its buffer
 * from the source and inflates straight into the caller's memory. Backward seeks are built on
 * Reset plus Read, so a rewind costs a repeated inflation.
 */
#include "core/zlib_stream.h"

#include <algorithm>
#include <string>

#include "core/errors.h"

namespace core {
namespace {
constexpr size_t kChunk = 64 * 1024;
}  // namespace

const char* ZlibMessage(int code) {
  const char* m = zError(code);
  return m != nullptr ? m : "zlib error";
}

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream* dest)
    : dest_(dest), out_(kChunk) {
  int rc = deflateInit(&zs_, static_cast<int>(level));
  if (rc != Z_OK) throw Exception(std::string("Compression error: ") + ZlibMessage(rc));
}

TCompressionStream::~TCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // Best effort; callers that need to know call Finish.
  }
  deflateEnd(&zs_);
}

void TCompressionStream::Drain(int flush) {
  // Each round offers the whole buffer again. Without Z_FINISH the loop ends only when the input
  // is used up and the buffer was not filled; a full buffer may mean that deflate holds more
  // output.
  for (;;) {
    zs_.next_out = out_.data();
    zs_.avail_out = static_cast<uInt>(out_.size());
    int rc = deflate(&zs_, flush);
    if (rc == Z_STREAM_ERROR) throw Exception(std::string("Compression error: ") + ZlibMessage(rc));
    const size_t have = out_.size() - zs_.avail_out;
    if (have > 0) dest_->WriteBuffer(out_.data(), static_cast<int64_t>(have));
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return;
    } else if (zs_.avail_in == 0 && zs_.avail_out != 0) {
      return;
    }
  }
}

int32_t TCompressionStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (finished_) throw Exception("Compression error: stream already finished");
  zs_.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  zs_.avail_in = static_cast<uInt>(count);
  Drain(Z_NO_FLUSH);
  return count;
}

void TCompressionStream::Finish() {
  if (finished_) return;
  // Set before draining, so that after a failed Drain the destructor's own Finish returns at once
  // instead of writing to the destination again.
  finished_ = true;
  zs_.next_in = nullptr;
  zs_.avail_in = 0;
  Drain(Z_FINISH);
}

int32_t TCompressionStream::Read(void*, int32_t) { throw Exception("Invalid stream operation"); }

int64_t TCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == TSeekOrigin::soCurrent) return static_cast<int64_t>(zs_.total_in);
  throw Exception("Invalid stream operation");
}

void TCompressionStream::SetSize(int64_t) { throw Exception("Invalid stream operation"); }

TDecompressionStream::TDecompressionStream(TStream* source)
    : source_(source), source_start_(source->Position()), in_(kChunk) {
  int rc = inflateInit(&zs_);
  if (rc != Z_OK) throw Exception(std::string("Compression error: ") + ZlibMessage(rc));
}

TDecompressionStream::~TDecompressionStream() { inflateEnd(&zs_); }

int32_t TDecompressionStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || ended_) return 0;
  zs_.next_out = static_cast<Bytef*>(buffer);
  zs_.avail_out = static_cast<uInt>(count);
  while (zs_.avail_out > 0) {
    if (zs_.avail_in == 0) {
      int32_t got = source_->Read(in_.data(), static_cast<int32_t>(in_.size()));
      if (got <= 0) break;  // the compressed data stops early: deliver what we have
      zs_.next_in = in_.data();
      zs_.avail_in = static_cast<uInt>(got);
    }
    int rc = inflate(&zs_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    // Z_BUF_ERROR only means that no progress was possible with the current input and space, so
    // the loop goes on to refill.
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      throw CorruptionError(std::string("Decompression error: ") +
                            (zs_.msg != nullptr ? zs_.msg : ZlibMessage(rc)));
  }
  const int32_t done = count - static_cast<int32_t>(zs_.avail_out);
  position_ += done;
  return done;
}

int32_t TDecompressionStream::Write(const void*, int32_t) {
  throw Exception("Invalid stream operation");
}

void TDecompressionStream::Reset() {
  inflateReset(&zs_);
  // Bytes buffered from the old position must be dropped, or they would be inflated ahead of the
  // data read again from source_start_.
  zs_.avail_in = 0;
  position_ = 0;
  ended_ = false;
  source_->Seek(source_start_, TSeekOrigin::soBeginning);
}

int64_t TDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == TSeekOrigin::soEnd) throw Exception("Invalid stream operation");
  int64_t target = origin == TSeekOrigin::soBeginning ? offset : position_ + offset;
  if (target < position_) Reset();  // backwards: inflate again from the start
  char skip[4096];
  // From position 10000 to 15000 this reads 4096 and then 904 bytes. A target past the end stops
  // at the end, and a negative one leaves the stream at 0, so callers must use the returned
  // position.
  while (position_ < target) {
    int32_t n =
        Read(skip, static_cast<int32_t>(std::min<int64_t>(sizeof skip, target - position_)));
    if (n <= 0) break;
  }
  return position_;
}

void TDecompressionStream::SetSize(int64_t) { throw Exception("Invalid stream operation"); }

}  // namespace core
