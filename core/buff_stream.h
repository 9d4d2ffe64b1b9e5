// TBuffStream: the buffering of TBuffFileStream over a stream the caller owns,
// tolerating a stream whose size cannot be asked (a decompressor, a pipe):
// then FSize is -1 and sequential reading from the starting position is what
// it supports; Seek from the end keeps the position.
//
// The main stream is never owned. The first buffer is loaded at
// construction. The destructor saves best-effort and never throws; call
// SaveBuffer to learn of a failed write. Not thread-safe.
#pragma once

#include <cstdint>

#include "core/buffered_stream.h"

namespace core {

class TBuffStream : public TBufferedStream {
 public:
  TBuffStream(TStream* main_stream, int32_t buff_size);
  ~TBuffStream() override;

 protected:
  TStream* Acquire(bool* reopened) override {
    *reopened = false;
    return F;
  }

 private:
  TStream* F;
};

}  // namespace core
