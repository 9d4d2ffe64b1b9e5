/*
 * Appends to a file through two blocks: the caller fills one while a task writes the other. A full
 * block is swapped over once the previous task has ended, so at most one task runs. A failed block
 * write is remembered and thrown again by later writes and saves.
 */
#include "builder/internal/write_behind_stream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "core/buff_file_stream.h"
#include "core/errors.h"

namespace builder::internal {

TWriteBehindStream::TWriteBehindStream(const std::string& file_name, uint16_t mode,
                                       size_t block_size)
    : file_(core::OpenGuarded(file_name, mode)), block_size_(block_size > 0 ? block_size : 1) {
  size_ = file_->Seek(0, core::TSeekOrigin::soEnd);
  filling_.reserve(block_size_);
  writing_.reserve(block_size_);
  // The blocks' pages faulted in at once, the second one's on the writer:
  // touched page by page, the first two blocks took a thousand faults each
  // on the thread that fills them. Only a hint.
  Populate(filling_);
  try {
    written_ = std::async(std::launch::async, [this] { Populate(writing_); });
  } catch (const std::system_error&) {
  }
}

// Rounds inward to whole pages, as madvise needs an aligned start. With 4096-byte pages, data at
// 5000 and capacity 10000, the range is 8192 to 12288.
void TWriteBehindStream::Populate(std::string& block) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block.data()) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block.data()) + block.capacity()) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

TWriteBehindStream::~TWriteBehindStream() {
  try {
    SaveBuffer();
  } catch (...) {
    // The last chance; callers that care call SaveBuffer.
  }
  // A running task still uses this object's members, so it must end before they are destroyed.
  if (written_.valid()) written_.wait();
}

int32_t TWriteBehindStream::Read(void*, int32_t) {
  throw core::Exception("The document data file is written only");
}

void TWriteBehindStream::SetSize(int64_t) {
  throw core::Exception("The document data file is appended to only");
}

// The position is fixed at the logical end, which counts bytes still waiting in the blocks.
int64_t TWriteBehindStream::Seek(int64_t, core::TSeekOrigin) { return size_; }

int32_t TWriteBehindStream::Write(const void* buffer, int32_t count) {
  if (failed_) std::rethrow_exception(failed_);
  if (count <= 0) return 0;
  const char* in = static_cast<const char*>(buffer);
  size_t left = static_cast<size_t>(count);
  while (left > 0) {
    // With blocks of 4 and 3 bytes held, a write of 6 takes 1, then 4, and leaves 1 in the new
    // block.
    const size_t k = std::min(left, block_size_ - filling_.size());
    filling_.append(in, k);
    in += k;
    left -= k;
    if (filling_.size() >= block_size_) HandOver();
  }
  size_ += count;
  return count;
}

void TWriteBehindStream::WriteOut(const std::string& block) {
  if (block.empty()) return;
  const int32_t n = static_cast<int32_t>(block.size());
  if (file_->Write(block.data(), n) < n) throw core::MachineError(core::kWriteBufferError);
}

void TWriteBehindStream::WriteHere(const std::string& block) {
  try {
    WriteOut(block);
  } catch (...) {
    failed_ = std::current_exception();
    throw;
  }
}

void TWriteBehindStream::WaitWriting() {
  if (written_.valid()) {
    try {
      // get() rethrows the task's error and empties the future, so each task is collected once.
      written_.get();
    } catch (...) {
      if (!failed_) failed_ = std::current_exception();
    }
  }
  if (failed_) std::rethrow_exception(failed_);
}

void TWriteBehindStream::HandOver() {
  // Must come before the swap, since the running task reads writing_. The first call also waits
  // for the constructor's page task.
  WaitWriting();
  writing_.swap(filling_);
  filling_.clear();
  try {
    written_ = std::async(std::launch::async, [this] { WriteOut(writing_); });
  } catch (const std::system_error&) {
    // No thread to write on: the block is written here.
    WriteHere(writing_);
  }
}

void TWriteBehindStream::SaveBuffer() {
  WaitWriting();
  // Runs after the pending block to keep the file in order. If it throws, filling_ keeps its
  // bytes, but failed_ stops a later call from writing them twice.
  WriteHere(filling_);
  filling_.clear();
}

}  // namespace builder::internal
