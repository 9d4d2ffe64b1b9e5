#include "core/stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/errors.h"

namespace core {

int64_t TStream::Size() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<char*>(buffer);
  while (count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    int32_t got = Read(p, chunk);
    if (got != chunk) throw FileError("Stream read error");
    p += got;
    count -= got;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* p = static_cast<const char*>(buffer);
  while (count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    int32_t put = Write(p, chunk);
    // A write that stops short is the device's or the system's failure.
    if (put != chunk) throw MachineError("Stream write error");
    p += put;
    count -= put;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<char> buf(
      static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 1 << 20)));
  int64_t left = count;
  while (left > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || pos_ >= static_cast<int64_t>(data_.size())) return 0;
  int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - pos_);
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  size_t end = static_cast<size_t>(pos_) + static_cast<size_t>(count);
  if (static_cast<size_t>(pos_) == data_.size()) {
    // Writing at the end, as most writers do: no zero-filling first.
    data_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
  } else {
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  }
  pos_ = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      pos_ = offset;
      break;
    case TSeekOrigin::soCurrent:
      pos_ += offset;
      break;
    case TSeekOrigin::soEnd:
      pos_ = static_cast<int64_t>(data_.size()) + offset;
      break;
  }
  if (pos_ < 0) pos_ = 0;
  return pos_;
}

void TMemoryStream::SetSize(int64_t new_size) {
  if (new_size < 0) new_size = 0;
  data_.resize(static_cast<size_t>(new_size));
  if (pos_ > new_size) pos_ = new_size;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  TFileStream f(path, fmOpenRead | fmShareDenyWrite);
  int64_t size = f.Size();
  data_.assign(static_cast<size_t>(size), '\0');
  f.ReadBuffer(data_.data(), size);
  pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  TFileStream f(path, fmCreate);
  f.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

bool LockForShareMode(int fd, const std::string& path, uint16_t mode) {
  const uint16_t share = mode & 0x00F0;
  const bool writing = mode == fmCreate || (mode & 0x0003) != fmOpenRead;
  int op;
  if (share == fmShareExclusive || (share == fmShareCompat && writing && mode != fmCreate)) {
    op = LOCK_EX;
  } else if (share == fmShareDenyWrite || share == fmShareDenyRead) {
    op = LOCK_SH;
  } else if (mode == fmCreate) {
    op = LOCK_EX;
  } else {
    return true;
  }
  // fmCreate | fmShareDenyWrite (0xFF20): the writer keeps readers that ask
  // for deny-write out until it is done.
  if ((mode & 0xFF00) == 0xFF00 && share == fmShareDenyWrite) op = LOCK_EX;
  while (flock(fd, op | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  struct stat by_fd, by_path;
  if (fstat(fd, &by_fd) != 0 || stat(path.c_str(), &by_path) != 0) return false;
  return by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

namespace {

// Empties the file fd opened to be created; false with errno on failure. A
// regular file with no bytes is not truncated but has its times moved as a
// truncation moves them: ext4 marks a file truncated to nothing (even from
// nothing) to have its pages written out when it is closed, which cost the
// index builder's closing threads tens of milliseconds a large new file.
// Setting one time alone takes the file's owner, where a truncation takes
// only the right to write: a file of another user is truncated.
bool EmptyAtCreate(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::futimens(fd, times) == 0) return true;
  }
  return ::ftruncate(fd, 0) == 0;
}

}  // namespace

TFileStream::TFileStream(const std::string& file_name, uint16_t mode) : file_name_(file_name) {
  const bool create = (mode & 0xFF00) == 0xFF00;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 0x0003) {
      case fmOpenWrite:
        flags |= O_WRONLY;
        break;
      case fmOpenReadWrite:
        flags |= O_RDWR;
        break;
      default:
        flags |= O_RDONLY;
        break;
    }
  }
  // Truncation waits until the lock is ours, so a refused open never
  // destroys the file another process holds.
  fd_ = ::open(file_name.c_str(), flags & ~O_TRUNC, 0666);
  const char* what = create ? "Unable to create file \"" : "Unable to open file \"";
  if (fd_ < 0) {
    const int err = errno;
    ThrowFileError(std::string(what) + file_name + "\" - " + std::strerror(err), err);
  }
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    // A folder opens read-only like a file here, and its "size" is no byte
    // count: refuse it before anyone allocates or reads by that size.
    ::close(fd_);
    fd_ = -1;
    throw FileError(std::string(what) + file_name + "\" - " + std::strerror(EISDIR));
  }
  if (!LockForShareMode(fd_, file_name, mode)) {
    ::close(fd_);
    fd_ = -1;
    throw FileError(std::string(what) + file_name + "\" - file is locked by another process");
  }
  if (create && !EmptyAtCreate(fd_)) {
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw FileError(std::string(what) + file_name + "\" - " + std::strerror(err));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int32_t TFileStream::Read(void* buffer, int32_t count) { return ReadFrom(-1, buffer, count); }

int32_t TFileStream::ReadAt(int64_t pos, void* buffer, int32_t count) {
  return ReadFrom(pos, buffer, count);
}

int32_t TFileStream::ReadFrom(int64_t pos, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const size_t want = static_cast<size_t>(count - done);
    ssize_t n = pos < 0 ? ::read(fd_, p + done, want)
                        : ::pread(fd_, p + done, want, static_cast<off_t>(pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ThrowFileError("Read error on file \"" + file_name_ + "\" - " + std::strerror(err), err);
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
               : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) return ::lseek(fd_, 0, SEEK_CUR);
  return static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t new_size) {
  if (::ftruncate(fd_, static_cast<off_t>(new_size)) != 0)
    throw FileError("Unable to set size of file \"" + file_name_ + "\" - " + std::strerror(errno));
  if (Position() > new_size) Seek(new_size, TSeekOrigin::soBeginning);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t ReadStreamAt(TStream& s, int64_t pos, char* buf, int64_t count) {
  auto* fs = dynamic_cast<TFileStream*>(&s);
  if (!fs) s.Seek(pos, TSeekOrigin::soBeginning);
  int64_t done = 0;
  while (done < count) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(count - done, int64_t{1} << 30));
    const int32_t n = fs ? fs->ReadAt(pos + done, buf + done, want) : s.Read(buf + done, want);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace core
