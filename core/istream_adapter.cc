/*
 * Turns calls on the stream class into calls through the COM function table, and failed status
 * codes into exceptions. The byte counts and positions a stream reports are checked before use,
 * because callers advance their pointers by them.
 */
#include "core/istream_adapter.h"

#include <algorithm>

#include "core/errors.h"

namespace core {

// Throws before AddRef, so a failed construction leaves no reference to release.
TIStreamAdapter::TIStreamAdapter(IStream* AStream) : FStream_(AStream) {
  if (AStream == nullptr) throw Exception("Stream is not assigned");
  FStream_->lpVtbl->AddRef(FStream_);
}

TIStreamAdapter::~TIStreamAdapter() { FStream_->lpVtbl->Release(FStream_); }

int32_t TIStreamAdapter::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  uint32_t got = 0;
  com_result r = FStream_->lpVtbl->Read(FStream_, buffer, static_cast<uint32_t>(count), &got);
  if (COM_FAILED(r)) throw FileError("Stream read error");
  // A stream that claims more than was asked is broken, not generous.
  if (got > static_cast<uint32_t>(count)) throw FileError("Stream read error");
  return static_cast<int32_t>(got);
}

int32_t TIStreamAdapter::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  uint32_t put = 0;
  com_result r = FStream_->lpVtbl->Write(FStream_, buffer, static_cast<uint32_t>(count), &put);
  if (COM_FAILED(r) || put > static_cast<uint32_t>(count)) throw FileError("Stream write error");
  return static_cast<int32_t>(put);
}

int64_t TIStreamAdapter::Seek(int64_t offset, TSeekOrigin origin) {
  uint64_t pos = 0;
  com_result r = FStream_->lpVtbl->Seek(FStream_, offset, static_cast<uint32_t>(origin), &pos);
  // Positions are unsigned in COM and signed here; a larger one would turn negative.
  if (COM_FAILED(r) || pos > static_cast<uint64_t>(INT64_MAX)) throw FileError("Stream seek error");
  return static_cast<int64_t>(pos);
}

void TIStreamAdapter::SetSize(int64_t new_size) {
  if (new_size < 0) throw FileError("Stream size error");
  com_result r = FStream_->lpVtbl->SetSize(FStream_, static_cast<uint64_t>(new_size));
  if (COM_FAILED(r)) throw FileError("Stream size error");
}

// Asks for at most 1 GiB at a time, since Read takes a 32-bit count: 3 GiB needs at least three
// calls. The result is below count only when a read gave 0 bytes.
int64_t TIStreamAdapter::ReadFully(void* buffer, int64_t count) {
  auto* p = static_cast<char*>(buffer);
  int64_t total = 0;
  while (total < count) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count - total, 1 << 30));
    int32_t got = Read(p + total, chunk);
    if (got == 0) break;
    total += got;
  }
  return total;
}

}  // namespace core
