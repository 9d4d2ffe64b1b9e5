// The read/write buffering engine shared by TBuffFileStream and TBuffStream:
// one buffer of fixed capacity in front of an underlying seekable stream,
// serving small reads and writes with one seek and one transfer per refill.
//
// Invariants: 0 <= FPos <= FSize (when the size is known);
// 0 <= FBuffLen <= FBuffMaxLen; FSize = max(FFileSize, FBuffStart + FBuffLen);
// the buffer holds the stream's bytes [FBuffStart, FBuffStart + FBuffLen).
// Written bytes reach the underlying stream only when the buffer is saved
// (a refill, SaveBuffer or destruction). The destructor of a derived class
// saves best-effort and never throws; call SaveBuffer to learn of failures.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/stream.h"

namespace core {

class TBufferedStream : public TStream {
 public:
  ~TBufferedStream() override = default;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // From the end a positive offset counts back: FPos := FSize - offset.
  // The result is clamped to [0, FSize]; the underlying stream is untouched.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Only shortens; a larger size changes nothing.
  void SetSize(int64_t new_size) override;
  int64_t Position() override { return FPos; }
  int64_t Size() override { return FSize; }

  // Writes unsaved buffered bytes now; a short write raises FileError.
  void SaveBuffer() { SaveBuff(); }
  int64_t BufferCapacity() const { return FBuffMaxLen; }

  // How the two buffered classes differ.
  struct Policy {
    bool seek_always_on_save;    // seek before saving even when already there
    bool seek_always_on_direct;  // seek before a direct read even when already there
    bool size_may_be_unknown;    // FFileSize -1: the stream did not tell its size
    const char* write_error;     // message of a short write while saving
  };

 protected:
  TBufferedStream(int64_t buff_size, Policy policy);

  // Called once the underlying stream is known: sizes and positions.
  void InitFrom(int64_t file_size, int64_t file_pos);
  // The stream to talk to now, opened on demand in reopen mode; Release
  // closes it again (no-op otherwise). `reopened` tells that the stream is
  // fresh, so its position must be set explicitly.
  virtual TStream* Acquire(bool* reopened) = 0;
  virtual void Release() {}

  // Refills the buffer at FPos (saving it first).
  void ReadBuff();
  // Saves unsaved bytes; returns the number of bytes written (or FBuffLen
  // when nothing needed saving).
  int64_t SaveBuff();
  // Best-effort save for destructors: never throws.
  void SaveBuffQuietly() noexcept;
  // Drops the buffer and anchors it at the underlying position.
  void DropBuffer() {
    FBuffLen = 0;
    FBuffModif = false;
    FBuffStart = FFilePos;
  }

  std::unique_ptr<char[]> FBuff;
  int64_t FSize = 0;
  int64_t FPos = 0;
  int64_t FBuffMaxLen = 0;
  int64_t FBuffLen = 0;
  int64_t FBuffStart = 0;
  int64_t FFileSize = 0;
  int64_t FFilePos = 0;
  bool FBuffModif = false;

 private:
  void RecomputeSize();
  Policy policy_;
};

}  // namespace core
