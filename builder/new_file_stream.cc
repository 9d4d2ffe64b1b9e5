/*
 * Replaces a file with a freshly created one, gives read-write access to it through one
 * descriptor, and flushes finished files and folders to disk. Close is the step that flushes the
 * stream and reports a failure; the destructor merely closes a descriptor that is still open.
 * Failed system calls surface as core::FileError with the system's reason, except in the
 * destructor.
 */
#include "builder/internal/new_file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace builder::internal {

TNewFileStream::TNewFileStream(std::string file_name) : file_name_(std::move(file_name)) {
  // Removing the old name first lets O_EXCL below insist on a file made by this very call. ENOENT
  // only means that there was nothing to replace.
  if (::unlink(file_name_.c_str()) != 0 && errno != ENOENT) Fail("Unable to create file");
  fd_ = ::open(file_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (fd_ < 0) Fail("Unable to create file");
}

TNewFileStream::~TNewFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TNewFileStream::Fail(const char* what) const {
  throw core::FileError(std::string(what) + " \"" + file_name_ + "\" - " + std::strerror(errno));
}

int32_t TNewFileStream::Read(void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("Unable to read file");
    // End of file: the caller gets a smaller count than it asked for, not an error.
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TNewFileStream::Write(const void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // A zero result counts as a failure too, since repeating such a write might never end.
    if (n <= 0) Fail("Unable to write file");
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TNewFileStream::Seek(int64_t offset, core::TSeekOrigin origin) {
  const int whence = origin == core::TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == core::TSeekOrigin::soCurrent ? SEEK_CUR
                                                              : SEEK_END;
  const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) Fail("Unable to seek in file");
  return static_cast<int64_t>(r);
}

void TNewFileStream::SetSize(int64_t new_size) {
  if (::ftruncate(fd_, static_cast<off_t>(new_size)) != 0) Fail("Unable to resize file");
}

void TNewFileStream::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Given up before the flush, so neither the destructor nor a second Close touches the descriptor
  // after a throw.
  fd_ = -1;
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    Fail("Unable to write file");
  }
  if (::close(fd) != 0) Fail("Unable to close file");
}

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A file that does not exist needs no flush; SyncFolder, by contrast, treats a missing folder
    // as an error.
    if (errno == ENOENT) return;
    throw core::FileError("Unable to open file \"" + path + "\" - " + std::strerror(errno));
  }
  const bool ok = ::fsync(fd) == 0;
  const int e = errno;
  ::close(fd);
  if (!ok) throw core::FileError("Unable to write file \"" + path + "\" - " + std::strerror(e));
}

void SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw core::FileError("Unable to open folder \"" + dir + "\" - " + std::strerror(errno));
  const bool ok = ::fsync(fd) == 0;
  const int e = errno;
  ::close(fd);
  if (!ok) throw core::FileError("Unable to sync folder \"" + dir + "\" - " + std::strerror(e));
}

}  // namespace builder::internal
