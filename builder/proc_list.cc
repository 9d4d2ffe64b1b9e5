#include "builder/proc_list.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/coding.h"
#include "core/errors.h"
#include "core/file_util.h"

namespace builder {
namespace {

constexpr size_t kReadBuffer = 256 * 1024;
// Small, as a list read in another order than its own reads each name apart.
constexpr size_t kNamesWindow = 4096;

int OpenOrThrow(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw core::FileError("Open File Error \"" + path + "\": " + strerror(errno));
  return fd;
}

}  // namespace

TProcListFile::TProcListFile(const std::string& dir, bool writable)
    : list_path_(core::JoinPath(dir, kProcListFile)),
      str_path_(core::JoinPath(dir, kProcListStrFile)) {
  list_fd_ = OpenOrThrow(list_path_, writable ? O_RDWR : O_RDONLY);
  try {
    str_fd_ = OpenOrThrow(str_path_, O_RDONLY);
  } catch (...) {
    ::close(list_fd_);
    throw;
  }
  // Two result writes a document were a pwrite each, an eighth of the
  // first pass's thread on the road (20,000 documents); a store into the
  // mapping costs nothing like a system call. Without the mapping the
  // calls do the same.
  struct stat st;
  if (writable && fstat(list_fd_, &st) == 0 && st.st_size > 0) {
    void* m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED,
                   list_fd_, 0);
    if (m != MAP_FAILED) {
      map_ = static_cast<char*>(m);
      map_size_ = static_cast<int64_t>(st.st_size);
    }
  }
}

TProcListFile::~TProcListFile() {
  if (fault_in_.joinable()) fault_in_.join();
  if (map_ != nullptr) munmap(map_, static_cast<size_t>(map_size_));
  if (list_fd_ >= 0) ::close(list_fd_);
  if (str_fd_ >= 0) ::close(str_fd_);
}

void TProcListFile::FaultInAhead() {
  if (map_ == nullptr || fault_in_.joinable()) return;
  try {
    fault_in_ = std::thread([m = map_, size = static_cast<size_t>(map_size_)] {
      // A failure (an older kernel) leaves the faults to the writes.
      madvise(m, size, MADV_POPULATE_WRITE);
    });
  } catch (const std::system_error&) {
    // No thread: the writes fault the pages in themselves.
  }
}

void TProcListFile::Rewind() {
  order_pos_ = 0;
  buf_.clear();
  buf_pos_ = 0;
  next_index_ = 0;
  file_pos_ = 0;
}

bool TProcListFile::Next(TDocFileListItem* item, int64_t* index) {
  if (!order_.empty()) {
    if (order_pos_ >= order_.size()) return false;
    const int64_t i = order_[order_pos_++];
    *index = i;
    if ((i + 1) * kDocFileListItemSize <= map_size_) {
      *item = DecodeDocFileListItem(map_ + i * kDocFileListItemSize);
      return true;
    }
    char rec[kDocFileListItemSize];
    size_t done = 0;
    while (done < sizeof rec) {
      const ssize_t n = pread(list_fd_, rec + done, sizeof rec - done,
                              i * kDocFileListItemSize + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw core::FileError("Read error on \"" + list_path_ + "\"");
      done += static_cast<size_t>(n);
    }
    *item = DecodeDocFileListItem(rec);
    return true;
  }
  if (buf_.size() - buf_pos_ < static_cast<size_t>(kDocFileListItemSize)) {
    std::string rest = buf_.substr(buf_pos_);
    buf_.assign(kReadBuffer, '\0');
    ssize_t n;
    do {
      n = pread(list_fd_, buf_.data(), kReadBuffer, file_pos_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw core::FileError("Read error on \"" + list_path_ + "\": " + strerror(errno));
    buf_.resize(static_cast<size_t>(n));
    file_pos_ += n;
    buf_.insert(0, rest);
    buf_pos_ = 0;
    if (buf_.size() < static_cast<size_t>(kDocFileListItemSize)) return false;
  }
  *item = DecodeDocFileListItem(buf_.data() + buf_pos_);
  buf_pos_ += kDocFileListItemSize;
  *index = next_index_++;
  return true;
}

namespace {

// The archive part of a document name ("dir/a.zip" of "dir/a.zip/doc.pre");
// empty for a plain file.
std::string_view ArchiveOf(std::string_view name) {
  for (size_t i = 4; i < name.size(); ++i) {
    if (name[i] != '/' && name[i] != '\\') continue;
    const std::string_view ext = name.substr(i - 4, 4);
    if (ext[0] == '.' && (ext[1] | 0x20) == 'z' && (ext[2] | 0x20) == 'i' && (ext[3] | 0x20) == 'p')
      return name.substr(0, i);
  }
  return {};
}

}  // namespace

void TProcListFile::GroupByArchive() {
  Rewind();
  order_.clear();
  archive_after_.clear();
  std::unordered_map<std::string, int32_t> group_of;
  std::vector<std::string> archives;  // by group
  struct TKeyed {
    int32_t group;
    std::string member;  // the name inside the archive
    int64_t index;
  };
  std::vector<TKeyed> keyed;
  TDocFileListItem item;
  int64_t index = 0;
  while (Next(&item, &index)) {
    // A name past the end of the file is the reader's to report, in its turn.
    std::string name;
    try {
      name = ReadName(item.DocPlmNamePos, item.DocPlmNameLen);
    } catch (const core::CorruptionError&) {
    }
    const std::string_view archive = ArchiveOf(name);
    const auto [at, added] =
        group_of.try_emplace(std::string(archive), static_cast<int32_t>(group_of.size()));
    if (added) archives.emplace_back(archive);
    keyed.push_back(
        {at->second, archive.empty() ? std::string() : name.substr(archive.size() + 1), index});
  }
  Rewind();
  // Groups are read in the order of their numbers; plain files (the empty
  // name) have no archive to read ahead.
  std::string last;
  for (const std::string& a : archives) {
    if (a.empty()) continue;
    if (!last.empty()) archive_after_[last] = a;
    last = a;
  }
  // Within an archive the members are read ahead in the order of their
  // names (the archive's sorted order): a list in id order ("1", "2", ...
  // "10") or shuffled would have the readers ahead start and drop blocks
  // for nearly every document.
  auto before = [](const TKeyed& a, const TKeyed& b) {
    return a.group != b.group ? a.group < b.group : a.member < b.member;
  };
  if (std::is_sorted(keyed.begin(), keyed.end(), before)) return;
  std::stable_sort(keyed.begin(), keyed.end(), before);
  order_.reserve(keyed.size());
  for (const TKeyed& k : keyed) order_.push_back(k.index);
}

std::string TProcListFile::ArchiveAfter(const std::string& archive) const {
  const auto it = archive_after_.find(archive);
  return it == archive_after_.end() ? std::string() : it->second;
}

void TProcListFile::WriteError(int64_t index, int16_t code, bool by_call) {
  char b[2];
  core::EncodeFixed16(b, static_cast<uint16_t>(code));
  const off_t at = static_cast<off_t>(index) * kDocFileListItemSize + kDocFileListErrorOffset;
  if (!by_call && index >= 0 && at + 2 <= map_size_) {
    memcpy(map_ + at, b, 2);
    KeepBufferInStep(at, b);
    return;
  }
  ssize_t n;
  do {
    n = pwrite(list_fd_, b, 2, at);
  } while (n < 0 && errno == EINTR);
  if (n != 2) throw core::FileError("Write error on \"" + list_path_ + "\"");
  KeepBufferInStep(at, b);
}

void TProcListFile::KeepBufferInStep(int64_t at, const char* b) {
  // A record still waiting in the read buffer stays in step with the file.
  const int64_t buf_start = file_pos_ - static_cast<int64_t>(buf_.size());
  const int64_t rel = static_cast<int64_t>(at) - buf_start;
  if (rel >= 0 && rel + 2 <= static_cast<int64_t>(buf_.size())) memcpy(buf_.data() + rel, b, 2);
}

std::string TProcListFile::ReadName(int64_t pos, uint16_t len) {
  if (len == 0) return std::string();
  if (pos < 0 || pos + len > str_size_) {
    struct stat st;
    str_size_ = fstat(str_fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    if (pos < 0 || pos + len > str_size_)
      throw core::CorruptionError("Name past the end of \"" + str_path_ + "\" at " +
                                  std::to_string(pos));
  }
  if (pos < names_pos_ || pos + len > names_pos_ + static_cast<int64_t>(names_.size())) {
    // The window from pos on, as far as the file goes.
    names_.resize(std::max<size_t>(kNamesWindow, len));
    size_t done = 0;
    while (done < len) {
      const ssize_t n = pread(str_fd_, names_.data() + done, names_.size() - done,
                              pos + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        names_.clear();
        throw core::FileError("Read error on \"" + str_path_ + "\"");
      }
      done += static_cast<size_t>(n);
    }
    names_.resize(done);
    names_pos_ = pos;
  }
  return names_.substr(static_cast<size_t>(pos - names_pos_), len);
}

bool FindNotProcDoc(const std::string& dir) {
  const std::string path = core::JoinPath(dir, kProcListFile);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string buf(kReadBuffer - kReadBuffer % kDocFileListItemSize, '\0');
  bool found = false;
  off_t at = 0;
  while (!found) {
    const ssize_t n = pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < kDocFileListItemSize) break;
    for (ssize_t i = 0; i + kDocFileListItemSize <= n; i += kDocFileListItemSize)
      if (static_cast<int16_t>(core::DecodeFixed16(buf.data() + i + kDocFileListErrorOffset)) ==
          kDocNotProcessed) {
        found = true;
        break;
      }
    at += n - n % kDocFileListItemSize;
  }
  ::close(fd);
  return found;
}

}  // namespace builder
