// TWriteBehindStream: a file the first pass appends to, written a block at
// a time on a thread of its own while the next block fills. Written from
// the recording thread through a buffered stream, the document data's
// blocks cost that thread a tenth of its first pass in the system's copy
// of each block into the file's cache.
//
// Appending only: Seek finds the end, Read and SetSize are refused. Bytes
// reach the file when a block is full (on the writer) or at SaveBuffer,
// which waits for every block and raises the first failure of a write
// ("Write Buffer error!", a core::MachineError, as the buffered stream
// raised it). A failure on the writer is raised by the next write that
// fills a block, or by SaveBuffer. A failure sticks: the blocks after it
// would leave a hole in the file, so every later Write and SaveBuffer
// raises it again and nothing more is written. The destructor saves
// best-effort and never throws. One owner; not thread-safe.
#pragma once

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <string>

#include "core/stream.h"

namespace builder::internal {

class TWriteBehindStream final : public core::TStream {
 public:
  // Opens file_name in mode (core::TFileStream's modes; an existing file
  // is appended to), reporting a failure as core::TBuffFileStream does.
  TWriteBehindStream(const std::string& file_name, uint16_t mode, size_t block_size);
  ~TWriteBehindStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Only to the end: any offset and origin answer the end.
  int64_t Seek(int64_t offset, core::TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;
  int64_t Position() override { return size_; }
  int64_t Size() override { return size_; }

  // Every byte written so far is in the file.
  void SaveBuffer();

 private:
  // The block filled goes to the writer (after the one before it).
  void HandOver();
  // Waits for the block being written; raises its failure.
  void WaitWriting();
  void WriteOut(const std::string& block);
  // WriteOut on the filling thread; its failure sticks.
  void WriteHere(const std::string& block);
  // Faults in the pages of a block's room.
  static void Populate(std::string& block);

  std::unique_ptr<core::TStream> file_;
  const size_t block_size_;
  int64_t size_ = 0;
  std::string filling_, writing_;
  std::exception_ptr failed_;  // the first failure of a write
  std::future<void> written_;  // of writing_, declared last to end first
};

}  // namespace builder::internal
