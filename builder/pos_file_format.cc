#include "builder/pos_file_format.h"

#include "core/coding.h"
#include "core/errors.h"

namespace builder {
namespace {

bool Varint(const char** p, const char* end, uint64_t* v) {
  const char* q = core::GetVarint64Ptr(*p, end, v);
  if (q == nullptr) return false;
  *p = q;
  return true;
}

}  // namespace

bool DecodePosGroup(const char** p, const char* end, std::vector<idx::TFeatPosInfo>* out) {
  out->clear();
  const char* q = *p;
  uint64_t doc = 0, n = 0;
  if (!Varint(&q, end, &doc) || !Varint(&q, end, &n)) return false;
  // Every record takes at least four bytes.
  if (n > static_cast<uint64_t>(end - q) / 4) return false;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t ft = 0, id = 0, pos = 0, sent = 0, len = 0, rank = 0;
    if (!Varint(&q, end, &ft) || !Varint(&q, end, &id) || !Varint(&q, end, &pos) ||
        !Varint(&q, end, &sent))
      return false;
    if (ft > 0xFFFF)
      throw core::CorruptionError("Position file: feature type " + std::to_string(ft));
    if (ft != 10 && ft != 30 && (!Varint(&q, end, &len) || !Varint(&q, end, &rank))) return false;
    idx::TFeatPosInfo r;
    r.FeatType = static_cast<uint16_t>(ft);
    r.FeatId = static_cast<int32_t>(static_cast<uint32_t>(id));
    r.DocId = static_cast<int64_t>(doc);
    r.Pos = static_cast<int32_t>(static_cast<uint32_t>(pos));
    r.SentNum = static_cast<int32_t>(static_cast<uint32_t>(sent));
    r.Len = static_cast<uint8_t>(len);
    r.Rank = static_cast<uint8_t>(rank);
    out->push_back(r);
  }
  *p = q;
  return true;
}

}  // namespace builder

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace builder {

TPosFileReader::TPosFileReader(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw core::FileError("Open File Error \"" + path + "\": " + strerror(errno));
  struct stat st;
  fstat(fd_, &st);
  file_size_ = st.st_size;
}

TPosFileReader::~TPosFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Makes at least need bytes from pos_ available when the file has them.
bool TPosFileReader::Fill(size_t need) {
  if (buf_.size() - pos_ >= need) return true;
  buf_.erase(0, pos_);
  pos_ = 0;
  const int64_t have_end = offset_ + static_cast<int64_t>(buf_.size());
  if (have_end >= file_size_) return false;
  const size_t want = std::max<size_t>(need, 4u << 20);
  const size_t old = buf_.size();
  buf_.resize(old + want);
  ssize_t n;
  do {
    n = pread(fd_, buf_.data() + old, want, have_end);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw core::FileError("Read error on \"" + path_ + "\"");
  buf_.resize(old + static_cast<size_t>(n));
  return buf_.size() >= need;
}

bool TPosFileReader::Next(std::vector<idx::TFeatPosInfo>* group) {
  size_t need = 64;
  while (true) {
    Fill(need);
    const char* p = buf_.data() + pos_;
    const char* end = buf_.data() + buf_.size();
    if (p == end) return false;
    if (DecodePosGroup(&p, end, group)) {
      const size_t used = static_cast<size_t>(p - (buf_.data() + pos_));
      pos_ += used;
      offset_ += static_cast<int64_t>(used);
      return true;
    }
    if (offset_ + static_cast<int64_t>(buf_.size() - pos_) >= file_size_)
      return false;  // torn group
    need = (buf_.size() - pos_) * 2;
  }
}

bool TPosFileReader::PeekDocId(int64_t* doc_id) {
  Fill(16);
  uint64_t v = 0;
  if (core::GetVarint64Ptr(buf_.data() + pos_, buf_.data() + buf_.size(), &v) == nullptr)
    return false;
  *doc_id = static_cast<int64_t>(v);
  return true;
}

}  // namespace builder
