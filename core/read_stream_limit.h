// TReadStreamLimit: a window of a given start and length over another
// stream, presented as a stream of its own that starts at 0. Reads never
// pass the end of the window, so a decompressor placed on it reads no byte
// of what follows. Writing past the end lengthens the window.
//
// The inner stream is not owned and must outlive the window. Not thread-safe.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace core {

class TReadStreamLimit : public TStream {
 public:
  TReadStreamLimit(TStream* sm, int64_t start_pos, int64_t max_len);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Clamped to [0, FMaxLen]; from the end FPosition := FMaxLen + offset.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // The window cannot be resized; raises.
  void SetSize(int64_t new_size) override;
  int64_t Position() override { return FPosition; }
  int64_t Size() override { return FMaxLen; }

 private:
  void PlaceInner();

  int64_t FPosition = 0;
  int64_t FStartPos;
  int64_t FMaxLen;
  TStream* FSM;
};

}  // namespace core
