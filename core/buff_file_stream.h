// TBuffFileStream: a read/write buffer of caller-chosen size (4 bytes to
// 32 MiB; 1 MiB is usual) in front of a file or of any other seekable stream.
// Index files are opened through it almost everywhere.
//
// Ownership: a file opened by name is owned; a wrapped stream is owned only
// when FreeInStream was true. In reopen mode no file stays open between
// calls: each refill and each direct read opens the file (read, deny-write)
// and closes it again; such a stream is for reading only.
//
// Written bytes reach the file when the buffer is saved: a refill,
// SaveBuffer, SaveToStream or destruction. The destructor saves best-effort
// and never throws; writers call SaveBuffer to learn of a failed write.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/buffered_stream.h"

namespace core {

// What a failed write of a file's buffer raises (a MachineError).
inline constexpr char kWriteBufferError[] = "Write Buffer error!";

// Opens file_name in mode as a TFileStream; a failed open prints the
// failure's message and 'Open File Error "NAME"' on standard output, then
// raises FileError with the message.
std::unique_ptr<TStream> OpenGuarded(const std::string& file_name, uint16_t mode);

class TBuffFileStream : public TBufferedStream {
 public:
  // Opens file_name in mode (fmOpenRead | fmShareDenyWrite is the usual one).
  // A failed open prints the failure's message and 'Open File Error "NAME"'
  // on standard output, then the failure propagates.
  TBuffFileStream(const std::string& file_name, uint16_t mode, int32_t buff_size);
  // Wraps an open stream, starting where it stands.
  TBuffFileStream(TStream* af, int32_t buff_size, bool free_in_stream);
  // Reopen mode. Raises 'File not exists "NAME"' (after the two output lines)
  // when the file is missing.
  static std::unique_ptr<TBuffFileStream> CreateWithReopen(const std::string& file_name,
                                                           int32_t buff_size);
  ~TBuffFileStream() override;

  // Saves the buffer, then copies the whole underlying stream into stream.
  // The logical position does not change.
  void SaveToStream(TStream& stream);
  // One line without its LF (and a CR right before the LF); false at the end.
  bool ReadLn(std::string& str);
  // Gives str length count and reads into it; returns the bytes read.
  int32_t ReadStr(std::string& str, int32_t count);
  // Empties the buffer without saving and anchors it at the underlying
  // position; used right after Seek(0) to restart reading a read-only file.
  void BufferGoBegin() { DropBuffer(); }
  // The descriptor of the underlying file stream, 0 for other streams.
  [[nodiscard]] int32_t GetFHandle() const;
  // The underlying stream (null between calls in reopen mode).
  TStream* RealStream() const { return F; }

 protected:
  TStream* Acquire(bool* reopened) override;
  void Release() override;

 private:
  struct ReopenTag {};
  TBuffFileStream(ReopenTag, const std::string& file_name, int32_t buff_size);

  std::string FFileName;
  TStream* F = nullptr;
  std::unique_ptr<TStream> owned_;
  std::unique_ptr<TStream> reopened_;
  bool FWithReopen = false;
  bool OtherF = false;
};

}  // namespace core
