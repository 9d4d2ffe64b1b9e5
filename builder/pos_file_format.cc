#include "builder/pos_file_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/coding.h"
#include "core/errors.h"

namespace builder {
namespace {

// Values of one to three bytes (ids, positions, documents) are taken in
// line where ten bytes are known to be there; the rest as GetVarint64Ptr
// reads them.
inline bool Varint(const char** p, const char* end, uint64_t* v) {
  const auto* u = reinterpret_cast<const unsigned char*>(*p);
  if (end - *p >= core::kMaxVarint64Bytes) {
    if (u[0] < 0x80) {
      *p += 1;
      *v = u[0];
      return true;
    }
    if (u[1] < 0x80) {
      *p += 2;
      *v = (u[0] & 0x7fu) | (uint64_t{u[1]} << 7);
      return true;
    }
    if (u[2] < 0x80) {
      *p += 3;
      *v = (u[0] & 0x7fu) | (uint64_t{u[1] & 0x7fu} << 7) | (uint64_t{u[2]} << 14);
      return true;
    }
  }
  const char* q = core::GetVarint64Ptr(*p, end, v);
  if (q == nullptr) return false;
  *p = q;
  return true;
}

// A varint passed over: false where GetVarint64Ptr finds none.
inline bool SkipVarint(const char** p, const char* end) {
  const char* q = *p;
  const char* const lim = end - q > core::kMaxVarint64Bytes ? q + core::kMaxVarint64Bytes : end;
  while (q < lim)
    if ((static_cast<unsigned char>(*q++) & 0x80) == 0) {
      *p = q;
      return true;
    }
  return false;
}

// The words below are loaded and stored as little-endian ones.
static_assert(std::endian::native == std::endian::little);

// Bit i set where byte i of the eight at p ends a varint.
inline uint32_t VarintEnds8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  const uint64_t t = (~w & 0x8080808080808080ULL) >> 7;
  return static_cast<uint32_t>((t * 0x0102040810204080ULL) >> 56);
}

// A record whose type takes one byte passed over in one step, where 17
// bytes are there: the ends of its other varints are found among the
// sixteen bytes after the type. False (nothing moved) where that does not
// decide it: the slow way then gives the same answer.
inline bool SkipShortRecord(const char** p, const char* end) {
  const char* q = *p;
  if (end - q < 17) return false;
  const unsigned type = static_cast<unsigned char>(*q);
  if (type >= 0x80) return false;
  const uint32_t ends = VarintEnds8(q + 1) | (VarintEnds8(q + 9) << 8);
  // The end of the third varint after the type (lemmas and forms), or of
  // the fifth.
  uint32_t m = ends & (ends - 1);
  m &= m - 1;
  if (type != 10 && type != 30) {
    m &= m - 1;
    m &= m - 1;
  }
  if (m == 0) return false;
  const int last = std::countr_zero(m);
  if (last >= core::kMaxVarint64Bytes) {
    // None of them may run past ten bytes: ten continuation bytes in a row.
    uint32_t r = ~ends & ((2u << last) - 1);
    r &= r >> 1;
    r &= r >> 2;
    r &= r >> 4;
    r &= r >> 2;
    if (r != 0) return false;
  }
  *p = q + 2 + last;
  return true;
}

// The group's head: its document and a count that its bytes can hold
// (every record takes at least four).
inline bool GroupHead(const char** q, const char* end, uint64_t* doc, uint64_t* n) {
  if (!Varint(q, end, doc) || !Varint(q, end, n)) return false;
  return *n <= static_cast<uint64_t>(end - *q) / 4;
}

[[noreturn]] void BadType(uint64_t ft) {
  throw core::CorruptionError("Position file: feature type " + std::to_string(ft));
}

}  // namespace

bool DecodePosGroup(const char** p, const char* end, std::vector<idx::TFeatPosInfo>* out) {
  out->clear();
  return AppendPosGroup(p, end, out);
}

bool AppendPosGroup(const char** p, const char* end, std::vector<idx::TFeatPosInfo>* out) {
  const size_t before = out->size();
  const char* q = *p;
  uint64_t doc = 0, n = 0;
  if (!GroupHead(&q, end, &doc, &n)) return false;
  out->resize(before + static_cast<size_t>(n));
  idx::TFeatPosInfo* r = out->data() + before;
  for (uint64_t i = 0; i < n; ++i, ++r) {
    uint64_t ft = 0, id = 0, pos = 0, sent = 0, len = 0, rank = 0;
    if (!Varint(&q, end, &ft) || !Varint(&q, end, &id) || !Varint(&q, end, &pos) ||
        !Varint(&q, end, &sent)) {
      out->resize(before);
      return false;
    }
    if (ft > 0xFFFF) BadType(ft);
    if (ft != 10 && ft != 30 && (!Varint(&q, end, &len) || !Varint(&q, end, &rank))) {
      out->resize(before);
      return false;
    }
    r->FeatType = static_cast<uint16_t>(ft);
    r->FeatId = static_cast<int32_t>(static_cast<uint32_t>(id));
    r->DocId = static_cast<int64_t>(doc);
    r->Pos = static_cast<int32_t>(static_cast<uint32_t>(pos));
    r->SentNum = static_cast<int32_t>(static_cast<uint32_t>(sent));
    r->Len = static_cast<uint8_t>(len);
    r->Rank = static_cast<uint8_t>(rank);
  }
  *p = q;
  return true;
}

bool SkipPosGroup(const char** p, const char* end, int64_t* doc_id, uint64_t* count) {
  const char* q = *p;
  uint64_t doc = 0, n = 0;
  if (!GroupHead(&q, end, &doc, &n)) return false;
  for (uint64_t i = 0; i < n; ++i) {
    if (SkipShortRecord(&q, end)) continue;
    uint64_t ft = 0;
    if (!Varint(&q, end, &ft) || !SkipVarint(&q, end) || !SkipVarint(&q, end) ||
        !SkipVarint(&q, end))
      return false;
    if (ft > 0xFFFF) BadType(ft);
    if (ft != 10 && ft != 30 && (!SkipVarint(&q, end) || !SkipVarint(&q, end))) return false;
  }
  *doc_id = static_cast<int64_t>(doc);
  *count = n;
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

TPosFileReader::TPosFileReader(const std::string& path, int64_t from, int64_t to, size_t block_size)
    : TPosFileReader(path) {
  offset_ = std::max<int64_t>(0, std::min(from, file_size_));
  file_size_ = std::max(offset_, std::min(to, file_size_));
  block_ = std::max<size_t>(block_size, 4096);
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
  const size_t want = static_cast<size_t>(
      std::min<int64_t>(file_size_ - have_end, static_cast<int64_t>(std::max(need, block_))));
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
  return Take([&](const char** p, const char* end) { return DecodePosGroup(p, end, group); });
}

bool TPosFileReader::Append(std::vector<idx::TFeatPosInfo>* out) {
  return Take([&](const char** p, const char* end) { return AppendPosGroup(p, end, out); });
}

bool TPosFileReader::Skip(int64_t* doc_id, uint64_t* count) {
  return Take([&](const char** p, const char* end) { return SkipPosGroup(p, end, doc_id, count); });
}

template <class TDecode>
bool TPosFileReader::Take(const TDecode& decode) {
  size_t need = 64;
  while (true) {
    Fill(need);
    const char* p = buf_.data() + pos_;
    const char* end = buf_.data() + buf_.size();
    if (p == end) return false;
    if (decode(&p, end)) {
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
