// TIStreamAdapter: the system's stream class over a caller's COM-style
// IStream (core/com_stream.h). Every library export that takes a stream
// wraps it in an adapter for the length of the call. The adapter holds one
// counted reference (AddRef when made, Release when destroyed); the stream
// stays the caller's. Status codes are checked: a failed Read, Write, Seek or
// SetSize raises core::FileError, so a broken stream is never mistaken for
// an empty one. Positions and sizes are 64-bit.
//
// Not thread-safe; two adapters over one stream share its position.
#pragma once

#include <cstdint>

#include "core/com_stream.h"
#include "core/stream.h"

namespace core {

class TIStreamAdapter : public TStream {
 public:
  // Raises core::Exception for a null stream.
  explicit TIStreamAdapter(IStream* AStream);
  ~TIStreamAdapter() override;

  // The bytes the stream reports, which may be fewer than asked (a short
  // read is not a failure); ReadBuffer of the base class turns a short total
  // into "Stream read error".
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;

  // Reads until count bytes arrived or the stream reports none: streams may
  // hand out fewer bytes than asked before their end.
  int64_t ReadFully(void* buffer, int64_t count);

  IStream* FStream() const { return FStream_; }

 private:
  IStream* FStream_;
};

}  // namespace core
