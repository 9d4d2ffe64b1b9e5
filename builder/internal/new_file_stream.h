// TNewFileStream: an output file of the union created afresh. A leftover of
// the same name (an earlier failed run, or a link planted in its place) is
// unlinked first, then the file is created with O_EXCL | O_NOFOLLOW, so a
// write never follows a symbolic link into some other file. Close flushes
// to disk and reports every failure; the destructor closes best-effort.
// One owner; not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "core/stream.h"

namespace builder::internal {

class TNewFileStream final : public core::TStream {
 public:
  // Raises core::FileError naming the file when it cannot be created.
  explicit TNewFileStream(std::string file_name);
  ~TNewFileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, core::TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;

  // fsync and close; raises core::FileError on failure. Idempotent.
  void Close();
  const std::string& FileName() const { return file_name_; }

 private:
  [[noreturn]] void Fail(const char* what) const;

  std::string file_name_;
  int fd_ = -1;
};

// fsyncs a file written by another writer; a missing file is skipped;
// raises core::FileError on failure.
void SyncFile(const std::string& path);

// fsyncs a folder so that the names created in it survive a crash; raises
// core::FileError on failure.
void SyncFolder(const std::string& dir);

}  // namespace builder::internal
