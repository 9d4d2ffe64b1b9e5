/*
 * Keeps one window of bytes between the caller and an underlying stream and moves it as the
 * caller's position leaves it. FPos is where the caller stands, FFilePos where the underlying
 * stream stands and FBuffStart where the window begins. Read and Write pass bytes that lie before
 * the window straight to the stream and serve the rest through the window, calling ReadBuff to
 * move it. ReadBuff saves modified bytes before it loads others. Once Acquire has returned a
 * stream, Release follows on the error path too.
 */
#include "core/buffered_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/errors.h"

namespace core {

TBufferedStream::TBufferedStream(int64_t buff_size, Policy policy) : policy_(policy) {
  if (buff_size < 1) throw Exception("Buffer size must be at least 1");
  FBuffMaxLen = buff_size;
  try {
    // Not zeroed: only the FBuffLen bytes filled by a read or a write are
    // ever used, and zeroing the 16-64 MiB buffers of the builder cost more
    // than the work of a small merge.
    FBuff = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(buff_size));
  } catch (const std::bad_alloc&) {
    throw MachineError("Out of memory while expanding memory stream");
  }
}

void TBufferedStream::InitFrom(int64_t file_size, int64_t file_pos) {
  FFileSize = file_size;
  FSize = file_size;
  FFilePos = file_pos;
  FPos = file_pos;
  // An empty window anchored at the start position makes the first Read refill, while a first
  // Write can fill the buffer without loading anything.
  FBuffStart = file_pos;
  FBuffLen = 0;
  FBuffModif = false;
}

void TBufferedStream::RecomputeSize() {
  if (FFileSize < 0 && policy_.size_may_be_unknown) {
    FSize = -1;
    return;
  }
  // Unsaved appended bytes count towards the size: a file of 100 bytes with a window of 20 bytes
  // at 90 gives 110.
  FSize = std::max(FFileSize, FBuffStart + FBuffLen);
}

// Afterwards the window is empty and starts at the end of the saved bytes, but FPos does not move.
// After saving [100, 150) with FPos at 120, the next Read therefore takes up to 30 bytes directly
// from the stream. If the save fails, FBuffModif stays set and the bytes remain pending for
// another try.
int64_t TBufferedStream::SaveBuff() {
  if (!FBuffModif) return FBuffLen;
  bool reopened = false;
  TStream* s = Acquire(&reopened);
  int64_t written = 0;
  try {
    if (reopened || policy_.seek_always_on_save || FFilePos != FBuffStart)
      s->Seek(FBuffStart, TSeekOrigin::soBeginning);
    written = s->Write(FBuff.get(), static_cast<int32_t>(FBuffLen));
    if (written < FBuffLen) {
      // Part of it may have reached the file; the position is unknown now.
      FFilePos = s->Position();
      throw MachineError(policy_.write_error);
    }
  } catch (...) {
    Release();
    throw;
  }
  Release();
  const int64_t end = FBuffStart + FBuffLen;
  if (FFileSize >= 0 || !policy_.size_may_be_unknown) FFileSize = std::max(FFileSize, end);
  FFilePos = end;
  FBuffStart = end;
  FBuffLen = 0;
  FBuffModif = false;
  RecomputeSize();
  return written;
}

void TBufferedStream::SaveBuffQuietly() noexcept {
  try {
    SaveBuff();
  } catch (...) {
    // The destructor is the last chance; callers that care call SaveBuffer.
  }
}

void TBufferedStream::ReadBuff() {
  // Must come before FBuffStart changes, because the save uses it as the target position and the
  // load overwrites the buffer.
  SaveBuff();
  bool reopened = false;
  TStream* s = Acquire(&reopened);
  try {
    FBuffStart = FPos;
    int64_t want = FBuffMaxLen;
    // Asks for no more than the file still holds: size 1000, FPos 900 and capacity 256 give 100,
    // and at the end 0. With an unknown size the full capacity is requested.
    if (FFileSize >= 0) want = std::clamp<int64_t>(FFileSize - FBuffStart, 0, FBuffMaxLen);
    // Cleared before the transfer, so a Seek or Read that throws leaves an empty window, not the
    // old length over the new start.
    FBuffLen = 0;
    if (want > 0 || FFileSize < 0) {
      s->Seek(FPos, TSeekOrigin::soBeginning);
      int32_t got = s->Read(FBuff.get(), static_cast<int32_t>(want));
      FBuffLen = std::max(got, 0);
      FFilePos = s->Position();
    }
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

int32_t TBufferedStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int64_t n = count;
  // With a known size the request is cut at the end of the stream; otherwise only a short transfer
  // shows the end.
  if (FSize >= 0) n = std::min<int64_t>(FSize - FPos, count);
  if (n <= 0) return 0;
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  if (FPos < FBuffStart) {
    // The wanted bytes begin before the buffer: serve them from the stream
    // directly and leave the buffer as it is.
    bool reopened = false;
    TStream* s = Acquire(&reopened);
    int32_t got = 0;
    const int64_t k = std::min(n, FBuffStart - FPos);
    try {
      if (reopened || policy_.seek_always_on_direct || FFilePos != FPos)
        s->Seek(FPos, TSeekOrigin::soBeginning);
      got = s->Read(out, static_cast<int32_t>(k));
      FFilePos = s->Position();
    } catch (...) {
      Release();
      throw;
    }
    Release();
    got = std::max(got, 0);
    FPos += got;
    done += got;
    // A short direct read ends the call, since going on would leave a gap in the caller's data.
    if (got < k) return static_cast<int32_t>(done);
  }
  while (done < n) {
    // Refills once FPos is past the last valid byte: with start 0 and length 10 that byte is 9, so
    // FPos 10 triggers it.
    if (FBuffStart + FBuffLen - 1 < FPos) ReadBuff();
    const int64_t k = std::min(FBuffLen - (FPos - FBuffStart), n - done);
    // A refill that brought nothing leaves k at 0, and this break keeps the loop from running
    // forever.
    if (k <= 0) break;
    std::memcpy(out + done, FBuff.get() + (FPos - FBuffStart), static_cast<size_t>(k));
    FPos += k;
    done += k;
  }
  return static_cast<int32_t>(done);
}

int32_t TBufferedStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  // Bytes before the window go straight to the stream, at most up to FBuffStart, so they never
  // overlap buffered bytes.
  if (FPos < FBuffStart) {
    bool reopened = false;
    TStream* s = Acquire(&reopened);
    const int64_t k = std::min<int64_t>(count, FBuffStart - FPos);
    int32_t put = 0;
    try {
      if (reopened || FFilePos != FPos) s->Seek(FPos, TSeekOrigin::soBeginning);
      put = s->Write(in, static_cast<int32_t>(k));
      FFilePos = s->Position();
    } catch (...) {
      Release();
      throw;
    }
    Release();
    // Unlike Read, a short transfer is an error here; FPos has not moved yet when it is raised.
    if (put < k) throw MachineError(policy_.write_error);
    FPos += put;
    done += put;
    if (FFileSize >= 0) FFileSize = std::max(FFileSize, FPos);
  }
  while (done < count) {
    // Past the buffer's window, or past its valid bytes (the bytes between
    // would be saved as garbage): save and reload at FPos.
    if (FBuffStart + FBuffMaxLen - 1 < FPos || FPos > FBuffStart + FBuffLen) ReadBuff();
    const int64_t off = FPos - FBuffStart;
    // With capacity 8, start 100, length 3 and FPos 102, a write of 10 bytes puts 6 at offset 2;
    // the next pass saves the window, reloads at 108 and buffers the other 4.
    const int64_t k = std::min(FBuffMaxLen - off, count - done);
    std::memcpy(FBuff.get() + off, in + done, static_cast<size_t>(k));
    // Overwriting inside the valid bytes keeps the length; only writing past them extends it.
    if (off + k > FBuffLen) FBuffLen = off + k;
    FBuffModif = true;
    FPos += k;
    done += k;
  }
  RecomputeSize();
  return count;
}

int64_t TBufferedStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      FPos = offset;
      break;
    case TSeekOrigin::soCurrent:
      FPos += offset;
      break;
    case TSeekOrigin::soEnd:
      // An unknown size cannot be sought from; the position stays.
      if (FSize >= 0) FPos = FSize - offset;
      break;
  }
  if (FSize >= 0 && FPos > FSize) FPos = FSize;
  if (FPos < 0) FPos = 0;
  // An empty window follows the position, so that a write after a backward seek is buffered and
  // not sent directly to the stream.
  if (FBuffLen == 0) FBuffStart = FPos;
  return FPos;
}

void TBufferedStream::SetSize(int64_t new_size) {
  if (new_size < 0) new_size = 0;
  if (FSize >= 0 && new_size >= FSize) return;
  // Trims the window to the new end. With start 100 and length 50, a new size of 120 keeps 20
  // bytes; 80 keeps none, which also drops unsaved changes and moves the start to 80.
  FBuffLen = std::clamp<int64_t>(new_size - FBuffStart, 0, FBuffLen);
  if (FBuffLen == 0) FBuffModif = false;
  FBuffStart = std::min(FBuffStart, new_size);
  FPos = std::min(FPos, new_size);
  // The stream is cut only if it is itself longer than the new size; bytes that existed only in
  // the buffer are already gone.
  if (FFileSize > new_size) {
    bool reopened = false;
    TStream* s = Acquire(&reopened);
    try {
      s->SetSize(new_size);
      FFilePos = s->Position();
    } catch (...) {
      Release();
      throw;
    }
    Release();
    FFileSize = new_size;
  }
  RecomputeSize();
}

}  // namespace core
