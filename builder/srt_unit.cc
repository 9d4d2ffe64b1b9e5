#include "builder/srt_unit.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "core/coding.h"
#include "core/errors.h"
#include "core/stream.h"

namespace builder {

size_t SortWorkers() {
  const unsigned hw = std::thread::hardware_concurrency();
  // Six on a quiet machine: the posting runs' first stage ends with the
  // last chunk's sort, which more and smaller chunks shorten (0.32 to 0.21
  // s of the 20,000-document road, peak 185 to 195 MB; ten and fourteen
  // gave no more time and 215 and 295 MB).
  return std::clamp<size_t>(hw > 1 ? hw - 1 : 1, 1, 6);
}

bool SortFeatPosInfo2(int32_t cnt, std::vector<idx::TFeatPosInfo>& a) {
  std::sort(a.begin(), a.begin() + cnt, [](const idx::TFeatPosInfo& x, const idx::TFeatPosInfo& y) {
    return FeatOrderLess(x, y);
  });
  return true;
}

bool SortFeatSentInfo2(int32_t cnt, std::vector<idx::TFeatPosInfo>& a) {
  std::sort(a.begin(), a.begin() + cnt, [](const idx::TFeatPosInfo& x, const idx::TFeatPosInfo& y) {
    return DocOrderLess(x, y);
  });
  return true;
}

namespace {

// One feature's records of a document: where they lie and their key.
struct TFeatStretch {
  uint64_t Key;  // internal::TypeAndId
  uint32_t Begin, Count;
};

// Sorts one document's records [first, last) by DocOrderLess. The first
// pass writes a document's records feature by feature, each feature's in
// order of place: once every stretch of one feature is found in order and
// no feature has two, putting the stretches in order of their keys (8
// bytes each, some 250 of a document) is the sort, and the records move
// once, through *scratch. Any other layout is sorted whole. The records'
// sort was a seventh of the postings' first stage.
void SortDocRecords(idx::TFeatPosInfo* first, idx::TFeatPosInfo* last,
                    std::vector<TFeatStretch>* stretches, std::vector<idx::TFeatPosInfo>* scratch) {
  const auto n = static_cast<uint32_t>(last - first);
  auto whole = [&] {
    std::sort(first, last, [](const idx::TFeatPosInfo& x, const idx::TFeatPosInfo& y) {
      return DocOrderLess(x, y);
    });
  };
  stretches->clear();
  bool keys_in_order = true;
  for (uint32_t i = 0; i < n;) {
    const uint64_t key = internal::TypeAndId(first[i]);
    uint32_t j = i + 1;
    for (; j < n && internal::TypeAndId(first[j]) == key; ++j)
      if (DocOrderLess(first[j], first[j - 1])) return whole();
    if (!stretches->empty() && stretches->back().Key >= key) keys_in_order = false;
    stretches->push_back({key, i, j - i});
    i = j;
  }
  if (keys_in_order) return;
  std::sort(stretches->begin(), stretches->end(),
            [](const TFeatStretch& x, const TFeatStretch& y) { return x.Key < y.Key; });
  for (size_t k = 1; k < stretches->size(); ++k)
    if ((*stretches)[k].Key == (*stretches)[k - 1].Key) return whole();
  scratch->assign(first, last);
  idx::TFeatPosInfo* out = first;
  for (const TFeatStretch& st : *stretches)
    out = std::copy_n(scratch->data() + st.Begin, st.Count, out);
}

}  // namespace

std::vector<TDocSpan> DocOrderBySpans(int32_t cnt, std::vector<idx::TFeatPosInfo>& a) {
  const uint32_t n = static_cast<uint32_t>(std::max(cnt, 0));
  std::vector<TDocSpan> spans;
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && a[j].DocId == a[i].DocId) ++j;
    spans.push_back({i, j});
    i = j;
  }
  std::sort(spans.begin(), spans.end(), [&](const TDocSpan& x, const TDocSpan& y) {
    return a[x.Begin].DocId < a[y.Begin].DocId;
  });
  for (size_t k = 1; k < spans.size(); ++k)
    if (a[spans[k].Begin].DocId == a[spans[k - 1].Begin].DocId) {
      // A document in two stretches: only the whole sort brings it together.
      SortFeatSentInfo2(cnt, a);
      return {{0, n}};
    }
  // A stretch of one document sorts in about half the comparisons a record
  // of the whole chunk's sort takes (some 450 records against 800,000).
  std::vector<TFeatStretch> stretches;
  std::vector<idx::TFeatPosInfo> scratch;
  for (const TDocSpan& sp : spans)
    SortDocRecords(a.data() + sp.Begin, a.data() + sp.End, &stretches, &scratch);
  return spans;
}

std::vector<uint32_t> SpansAsOrder(std::span<const TDocSpan> spans) {
  bool in_place = true;
  for (size_t k = 0; k < spans.size() && in_place; ++k)
    in_place = spans[k].Begin == (k == 0 ? 0 : spans[k - 1].End);
  std::vector<uint32_t> order;
  if (in_place) return order;
  for (const TDocSpan& sp : spans)
    for (uint32_t i = sp.Begin; i < sp.End; ++i) order.push_back(i);
  return order;
}

std::vector<uint32_t> FeatOrderOfDocOrder(int32_t cnt, std::vector<idx::TFeatPosInfo>& a,
                                          std::span<const TDocSpan> doc_order) {
  const size_t n = static_cast<size_t>(std::max(cnt, 0));
  std::vector<uint32_t> order(n);
  auto sorted_in_place = [&] {
    SortFeatPosInfo2(cnt, a);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    return std::move(order);
  };
  if (n <= 1) return sorted_in_place();
  // The types present, each with the range of its ids.
  std::vector<int32_t> slot_of(65536, -1);
  struct TType {
    uint16_t type;
    uint32_t lo, hi;  // flipped ids, so that negative ones come first
    uint64_t base = 0;
  };
  std::vector<TType> types;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t id = static_cast<uint32_t>(internal::Flip(a[i].FeatId));
    int32_t& s = slot_of[a[i].FeatType];
    if (s < 0) {
      s = static_cast<int32_t>(types.size());
      types.push_back({a[i].FeatType, id, id});
    }
    TType& t = types[static_cast<size_t>(s)];
    t.lo = std::min(t.lo, id);
    t.hi = std::max(t.hi, id);
  }
  std::sort(types.begin(), types.end(),
            [](const TType& x, const TType& y) { return x.type < y.type; });
  uint64_t keys = 0;
  for (size_t k = 0; k < types.size(); ++k) {
    types[k].base = keys;
    slot_of[types[k].type] = static_cast<int32_t>(k);
    keys += uint64_t{types[k].hi} - types[k].lo + 1;
  }
  // Ids spread far apart would need more counts than records: sorted.
  if (keys > n + 65536) return sorted_in_place();
  auto key = [&](const idx::TFeatPosInfo& r) {
    const TType& t = types[static_cast<size_t>(slot_of[r.FeatType])];
    return static_cast<size_t>(t.base + (static_cast<uint32_t>(internal::Flip(r.FeatId)) - t.lo));
  };
  std::vector<uint32_t> at(static_cast<size_t>(keys) + 1, 0);
  for (size_t i = 0; i < n; ++i) ++at[key(a[i]) + 1];
  for (size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
  // Records of a key in the order they come, which is the document order.
  // Only indexes move: moving the 32-byte records themselves into place,
  // one random swap each, took half of a run's sorting time.
  if (doc_order.empty()) {
    for (size_t i = 0; i < n; ++i) order[at[key(a[i])]++] = static_cast<uint32_t>(i);
  } else {
    for (const TDocSpan& sp : doc_order)
      for (uint32_t i = sp.Begin; i < sp.End; ++i) order[at[key(a[i])]++] = i;
  }
  return order;
}

namespace {

// A varint of a run's bytes [*p, end); false when they end inside it or it
// runs too long. Values of one to three bytes (ids, positions, documents of
// the road) are taken in line where ten bytes are known to be there.
inline bool RunVarint(const char*& p, const char* end, uint64_t* v) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  if (end - p >= core::kMaxVarint64Bytes) {
    if (u[0] < 0x80) {
      p += 1;
      *v = u[0];
      return true;
    }
    if (u[1] < 0x80) {
      p += 2;
      *v = (u[0] & 0x7fu) | (uint64_t{u[1]} << 7);
      return true;
    }
    if (u[2] < 0x80) {
      p += 3;
      *v = (u[0] & 0x7fu) | (uint64_t{u[1] & 0x7fu} << 7) | (uint64_t{u[2]} << 14);
      return true;
    }
  }
  const char* q = core::GetVarint64Ptr(p, end, v);
  if (q == nullptr) return false;
  p = q;
  return true;
}

[[noreturn]] void BrokenRun(const std::string& path, const std::string& what) {
  throw core::CorruptionError("Run file \"" + path + "\" " + what);
}

// Decodes the count records of one stretch [p, end) of a run.
void DecodePiece(const char* p, const char* end, bool doc_group, uint32_t count,
                 idx::TFeatPosInfo* out, const std::string& path) {
  uint64_t v = 0;
  auto next = [&]() -> uint64_t {
    if (!RunVarint(p, end, &v)) BrokenRun(path, "ends inside a record");
    return v;
  };
  int64_t doc = 0;
  if (doc_group) {
    doc = static_cast<int64_t>(next());
    if (next() != count) BrokenRun(path, "does not match its directory");
  }
  for (uint32_t i = 0; i < count; ++i) {
    idx::TFeatPosInfo& r = out[i];
    r.DocId = doc_group ? doc : static_cast<int64_t>(next());
    r.FeatType = static_cast<uint16_t>(next());
    r.FeatId = static_cast<int32_t>(static_cast<uint32_t>(next()));
    r.Pos = static_cast<int32_t>(static_cast<uint32_t>(next()));
    r.SentNum = static_cast<int32_t>(static_cast<uint32_t>(next()));
    if (r.FeatType != 10 && r.FeatType != 30) {
      r.Len = static_cast<uint8_t>(next());
      r.Rank = static_cast<uint8_t>(next());
    } else {
      r.Len = 0;
      r.Rank = 0;
    }
    if (!doc_group && i > 0 && (r.FeatType != out[0].FeatType || r.FeatId != out[0].FeatId))
      BrokenRun(path, "does not match its directory");
  }
  if (p != end) BrokenRun(path, "does not match its directory");
}

}  // namespace

// The words below are loaded and stored as little-endian ones.
static_assert(std::endian::native == std::endian::little);

// A 32-bit value as a varint with one store: dst has eight bytes of room.
inline char* PutVarint32(char* dst, uint32_t v) {
  if (v < 0x80) {
    *dst = static_cast<char>(v);
    return dst + 1;
  }
  const uint64_t x = (v & 0x7fu) | (uint64_t{v & 0x3f80u} << 1) | (uint64_t{v & 0x1fc000u} << 2) |
                     (uint64_t{v & 0xfe00000u} << 3) | (uint64_t{v & 0xf0000000u} << 4);
  const int len = (std::bit_width(v) + 6) / 7;
  const uint64_t more = 0x8080808080ULL & ((uint64_t{1} << (8 * (len - 1))) - 1);
  const uint64_t bytes = x | more;
  std::memcpy(dst, &bytes, 8);
  return dst + len;
}

void SaveRun(std::span<const idx::TFeatPosInfo> a, std::span<const uint32_t> order, bool doc_group,
             core::TStream& s, int32_t buff_size, TRunDir* dir, std::vector<uint32_t>* key_docs) {
  const size_t cnt = order.empty() ? a.size() : order.size();
  const ptrdiff_t size = std::max(buff_size, 4096);
  const std::unique_ptr<char[]> buf(new char[static_cast<size_t>(size)]);
  char* const start = buf.get();
  char* out = start;
  uint64_t flushed = 0;
  auto flush = [&] {
    const int32_t len = static_cast<int32_t>(out - start);
    if (len == 0) return;
    if (s.Write(start, len) != len) throw core::MachineError("Error write FeatPosInfo Buffer!");
    flushed += static_cast<uint64_t>(len);
    out = start;
  };
  auto written = [&] { return flushed + static_cast<uint64_t>(out - start); };
  auto put = [&](uint64_t v) { out = core::EncodeVarint64(out, v); };
  // Records taken through order lie anywhere in a: fetched this many ahead,
  // the gather costs little more than the straight walk. Both ends of the
  // record are fetched: a chunk's storage is aligned to 16 bytes only, so
  // every other record of 32 bytes crosses into a second cache line, and
  // the load of its position from there was 40% of the run's writing.
  constexpr size_t kAhead = 16;
  auto rec = [&](size_t i) -> const idx::TFeatPosInfo& {
    if (order.empty()) return a[i];
    if (i + kAhead < cnt) {
      const char* ahead = reinterpret_cast<const char*>(&a[order[i + kAhead]]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + sizeof(idx::TFeatPosInfo) - 1);
    }
    return a[order[i]];
  };
  // A record takes at most 32 bytes, a group header 20: the buffer goes out
  // once it holds more than size - 2048.
  auto put_body = [&](const idx::TFeatPosInfo& r) {
    out = PutVarint32(out, r.FeatType);
    out = PutVarint32(out, static_cast<uint32_t>(r.FeatId));
    out = PutVarint32(out, static_cast<uint32_t>(r.Pos));
    out = PutVarint32(out, static_cast<uint32_t>(r.SentNum));
    if (r.FeatType != 10 && r.FeatType != 30) {
      out = PutVarint32(out, r.Len);
      out = PutVarint32(out, r.Rank);
    }
    if (out - start > size - 2048) flush();
  };
  size_t i = 0;
  if (doc_group) {
    while (i < cnt) {
      const int64_t doc = rec(i).DocId;
      size_t j = i + 1;
      while (j < cnt && j - i < kMaxGroupRecords && rec(j).DocId == doc) ++j;
      const uint64_t from = written();
      const auto n = static_cast<uint32_t>(j - i);
      put(static_cast<uint64_t>(doc));
      put(n);
      for (; i < j; ++i) put_body(rec(i));
      dir->push_back({doc, n, static_cast<uint32_t>(written() - from)});
    }
  } else {
    int64_t key = 0, doc = 0;
    uint64_t from = 0;
    uint32_t n = 0, docs = 0;
    auto close = [&] {
      dir->push_back({key, n, static_cast<uint32_t>(written() - from)});
      if (key_docs != nullptr) key_docs->push_back(docs);
    };
    for (; i < cnt; ++i) {
      const idx::TFeatPosInfo& r = rec(i);
      const int64_t k = FeatRunKey(r.FeatType, r.FeatId);
      // A key's records come in document order: a document starts where
      // the document or the key changes, not where a long stretch is cut.
      const bool new_doc = i == 0 || k != key || r.DocId != doc;
      if (n > 0 && (k != key || n == kMaxGroupRecords)) {
        close();
        n = 0;
        docs = 0;
      }
      if (n == 0) {
        key = k;
        from = written();
      }
      doc = r.DocId;
      docs += new_doc ? 1 : 0;
      put(static_cast<uint64_t>(r.DocId));
      put_body(r);
      ++n;
    }
    if (n > 0) close();
  }
  flush();
}

TRunFile::TRunFile(std::string path, bool doc_group, TRunDir dir, bool unlink_now)
    : path_(std::move(path)), doc_group_(doc_group), unlink_now_(unlink_now), dir_(std::move(dir)) {
  Open();
}

TRunFile::TRunFile(std::string path, bool doc_group, bool unlink_now)
    : path_(std::move(path)), doc_group_(doc_group), unlink_now_(unlink_now) {
  Open();
}

TRunFile::~TRunFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TRunFile::Open() {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw core::FileError("Open File Error \"" + path_ + "\": " + strerror(errno));
  try {
    Check();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  if (unlink_now_) unlink(path_.c_str());
}

void TRunFile::Check() {
  struct stat st;
  if (fstat(fd_, &st) != 0)
    throw core::FileError("Open File Error \"" + path_ + "\": " + strerror(errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (!dir_.empty()) {
    uint64_t sum = 0;
    for (const TRunGroup& g : dir_) sum += g.Bytes;
    if (sum != size) BrokenRun(path_, "does not match its directory");
    return;
  }
  // Read through once, the groups' heads decoded and their records passed
  // over.
  constexpr size_t kBlock = 1 << 20;
  std::string buf;
  uint64_t buf_at = 0;  // file offset of buf[0]
  size_t pos = 0;
  auto fill = [&] {
    buf.erase(0, pos);
    buf_at += pos;
    pos = 0;
    const uint64_t have = buf_at + buf.size();
    if (have >= size) return;
    const size_t old = buf.size();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, size - have));
    buf.resize(old + want);
    ReadAt(have, want, buf.data() + old);
  };
  uint64_t v = 0;
  auto next = [&](const char*& p, const char* end) {
    if (!RunVarint(p, end, &v)) BrokenRun(path_, "ends inside a record");
    return v;
  };
  auto lemma_or_form = [](uint64_t type) {
    return static_cast<uint16_t>(type) == 10 || static_cast<uint16_t>(type) == 30;
  };
  auto skip_body = [&](const char*& p, const char* end) {
    for (int k = lemma_or_form(next(p, end)) ? 3 : 5; k > 0; --k) next(p, end);
  };
  // A record takes at most 70 bytes, even with every varint at its longest.
  constexpr ptrdiff_t kRecordRoom = 128;
  while (buf_at + pos < size) {
    if (buf.size() - pos < 4096) fill();
    const char* p = buf.data() + pos;
    const char* const end = buf.data() + buf.size();
    const uint64_t from = buf_at + pos;
    TRunGroup g;
    if (doc_group_) {
      g.Key = static_cast<int64_t>(next(p, end));
      const uint64_t n = next(p, end);
      if (n > kMaxGroupRecords) BrokenRun(path_, "holds a group of " + std::to_string(n));
      g.Count = static_cast<uint32_t>(n);
      for (uint32_t k = 0; k < g.Count; ++k) {
        if (buf.data() + buf.size() - p < kRecordRoom && buf_at + buf.size() < size) {
          pos = static_cast<size_t>(p - buf.data());
          fill();
          p = buf.data() + pos;
        }
        skip_body(p, buf.data() + buf.size());
      }
    } else {
      bool first = true;
      while (g.Count < kMaxGroupRecords) {
        if (buf.data() + buf.size() - p < kRecordRoom && buf_at + buf.size() < size) {
          pos = static_cast<size_t>(p - buf.data());
          fill();
          p = buf.data() + pos;
        }
        const char* const e = buf.data() + buf.size();
        if (p == e) break;
        const char* q = p;
        next(q, e);  // the document
        const uint64_t type = next(q, e);
        const uint64_t id = next(q, e);
        const int64_t k = FeatRunKey(static_cast<int64_t>(static_cast<uint16_t>(type)),
                                     static_cast<int32_t>(static_cast<uint32_t>(id)));
        if (!first && k != g.Key) break;
        g.Key = k;
        first = false;
        for (int f = lemma_or_form(type) ? 2 : 4; f > 0; --f) next(q, e);
        p = q;
        ++g.Count;
      }
    }
    pos = static_cast<size_t>(p - buf.data());
    g.Bytes = static_cast<uint32_t>(buf_at + pos - from);
    dir_.push_back(g);
  }
}

void TRunFile::ReadAt(uint64_t at, size_t n, char* out) const {
  while (n > 0) {
    const ssize_t got = pread(fd_, out, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw core::FileError("Read error on \"" + path_ + "\"");
    if (got == 0) BrokenRun(path_, "is shorter than its directory");
    out += got;
    n -= static_cast<size_t>(got);
    at += static_cast<uint64_t>(got);
  }
}

namespace {

// Stretches of a directory fetched ahead of the one a walk reads next:
// two cache lines.
constexpr size_t kDirAhead = 8;

int64_t NextKey(const TRunDir& d, size_t next) {
  return next < d.size() ? d[next].Key : std::numeric_limits<int64_t>::max();
}

}  // namespace

TRunWalk::TRunWalk(std::vector<std::pair<const TRunFile*, uint32_t>> runs) {
  for (const auto& [file, run] : runs) {
    cursors_.push_back({file, run});
    next_keys_.push_back(NextKey(file->Dir(), 0));
  }
}

uint64_t TRunWalk::Take(int64_t key, std::vector<TRunPiece>* pieces) {
  uint64_t n = 0;
  for (size_t base = 0; base < cursors_.size(); base += 64) {
    // A run whose next stretch has a larger key gives nothing (a run past
    // its end has none to give either). The runs that give are marked
    // first, without a branch a run, then taken in order: whether a run
    // holds a key is a coin toss the branch kept missing.
    const size_t end = std::min(cursors_.size(), base + 64);
    uint64_t due = 0;
    for (size_t i = base; i < end; ++i) due |= uint64_t{next_keys_[i] <= key} << (i - base);
    for (; due != 0; due &= due - 1)
      TakeRun(base + static_cast<size_t>(std::countr_zero(due)), key, pieces, &n);
  }
  return n;
}

void TRunWalk::TakeRun(size_t i, int64_t key, std::vector<TRunPiece>* pieces, uint64_t* n) {
  TCursor& c = cursors_[i];
  const TRunDir& d = c.File->Dir();
  while (c.Next < d.size() && d[c.Next].Key < key) c.At += d[c.Next++].Bytes;
  for (; c.Next < d.size() && d[c.Next].Key == key; c.At += d[c.Next++].Bytes) {
    const TRunGroup& g = d[c.Next];
    if (g.Count == 0) continue;
    pieces->push_back({c.At, c.Run, g.Count, g.Bytes});
    *n += g.Count;
  }
  next_keys_[i] = NextKey(d, c.Next);
  // Each run's directory is read a stretch at a time between the
  // others': too many streams for the hardware to fetch ahead, the load
  // of the next stretch waited for memory, a third of the merging
  // thread's time at 35 runs.
  if (c.Next + kDirAhead < d.size()) __builtin_prefetch(&d[c.Next + kDirAhead]);
}

void LoadPieces(std::span<const TRunFile* const> runs, std::span<const TRunPiece> pieces,
                idx::TFeatPosInfo* out, std::string* scratch) {
  std::vector<size_t> dest(pieces.size());
  size_t at = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    dest[k] = at;
    at += pieces[k].Count;
  }
  // Run by run, neighbouring pieces in one read: a job's pieces of one run
  // mostly follow each other.
  std::vector<uint32_t> by_run(pieces.size());
  {
    // Counted into place: each run's pieces keep their order.
    std::vector<uint32_t> at_run(runs.size() + 1, 0);
    for (const TRunPiece& q : pieces) {
      if (q.Run >= runs.size()) throw core::CorruptionError("A run piece of no run");
      ++at_run[q.Run + 1];
    }
    for (size_t r = 1; r < at_run.size(); ++r) at_run[r] += at_run[r - 1];
    for (uint32_t k = 0; k < pieces.size(); ++k) by_run[at_run[pieces[k].Run]++] = k;
  }
  constexpr uint64_t kGap = 64 << 10, kSpan = 1 << 20;
  for (size_t b = 0; b < by_run.size();) {
    const TRunPiece& head = pieces[by_run[b]];
    const TRunFile& file = *runs[head.Run];
    uint64_t end = head.At + head.Bytes;
    size_t e = b + 1;
    for (; e < by_run.size(); ++e) {
      const TRunPiece& q = pieces[by_run[e]];
      if (q.Run != head.Run || q.At < end || q.At - end > kGap || q.At + q.Bytes - head.At > kSpan)
        break;
      end = q.At + q.Bytes;
    }
    scratch->resize(static_cast<size_t>(end - head.At));
    file.ReadAt(head.At, scratch->size(), scratch->data());
    for (; b < e; ++b) {
      const TRunPiece& q = pieces[by_run[b]];
      const char* p = scratch->data() + (q.At - head.At);
      DecodePiece(p, p + q.Bytes, file.DocGroup(), q.Count, out + dest[by_run[b]], file.Path());
    }
  }
}

void OrderPieces(idx::TFeatPosInfo* first, std::span<const TRunPiece> pieces, TSrtType type,
                 int64_t key) {
  const bool doc = type == TSrtType::stDocFeatPos;
  size_t at = 0;
  bool in_order = true;
  for (const TRunPiece& q : pieces) {
    if (q.Count == 0) continue;
    if (RunKey(first[at], doc) != key)
      throw core::CorruptionError("A run piece holds another key than " + std::to_string(key));
    // Pieces of one run follow each other in its order; pieces of two runs
    // overlap where a document's records went to two chunks.
    if (at > 0 && FeatPosLess(first[at], first[at - 1], type)) in_order = false;
    at += q.Count;
  }
  if (!in_order)
    std::sort(first, first + at, [type](const idx::TFeatPosInfo& x, const idx::TFeatPosInfo& y) {
      return FeatPosLess(x, y, type);
    });
}

TSrtUnit::TSrtUnit(const std::string& tmp_file, bool doc_group, bool delete_file)
    : TmpFn(tmp_file), FDocGroup(doc_group), FDeleteFile(delete_file) {
  fd_ = ::open(tmp_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw core::FileError("Open File Error \"" + tmp_file + "\": " + strerror(errno));
  struct stat st;
  fstat(fd_, &st);
  XFileSize = st.st_size;
  CurrBuff.reserve(kCurrBuffMaxCnt);
  ReadBuff();
  Next();
}

TSrtUnit::~TSrtUnit() {
  if (fd_ >= 0) ::close(fd_);
  if (FDeleteFile) unlink(TmpFn.c_str());
}

// Moves the undecoded tail to the front and fills the rest from the file.
bool TSrtUnit::Refill() {
  if (ReadSize >= XFileSize) return false;
  Buff.erase(0, BuffPos);
  BuffPos = 0;
  const size_t old = Buff.size();
  Buff.resize(kBuffSize);
  ssize_t n;
  do {
    n = pread(fd_, Buff.data() + old, kBuffSize - old, ReadSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw core::FileError("Read error on \"" + TmpFn + "\"");
  Buff.resize(old + static_cast<size_t>(n));
  ReadSize += n;
  return n > 0;
}

void TSrtUnit::ReadBuff() {
  CurrBuff.clear();
  CurrBuffPos = 0;
  // Decoded through local pointers, kept in the member only around a refill:
  // through the member the decode of every value went back to memory.
  const char* p = Buff.data() + BuffPos;
  const char* end = Buff.data() + Buff.size();
  auto varint = [&]() -> uint64_t {
    // Values of one to three bytes (ids, positions, documents of the road)
    // are taken in line where ten bytes are known to be there.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (end - p >= core::kMaxVarint64Bytes) {
      if (u[0] < 0x80) {
        p += 1;
        return u[0];
      }
      if (u[1] < 0x80) {
        p += 2;
        return (u[0] & 0x7fu) | (uint64_t{u[1]} << 7);
      }
      if (u[2] < 0x80) {
        p += 3;
        return (u[0] & 0x7fu) | (uint64_t{u[1] & 0x7fu} << 7) | (uint64_t{u[2]} << 14);
      }
    }
    uint64_t v;
    const char* q = core::GetVarint64Ptr(p, end, &v);
    if (q == nullptr)
      throw core::CorruptionError("Run file \"" + TmpFn + "\" ends inside a record");
    p = q;
    return v;
  };
  while (static_cast<int>(CurrBuff.size()) < kCurrBuffMaxCnt) {
    // A record with its group header takes at most 37 bytes.
    if (end - p < 1024) {
      BuffPos = static_cast<size_t>(p - Buff.data());
      Refill();
      p = Buff.data() + BuffPos;
      end = Buff.data() + Buff.size();
    }
    if (p >= end) break;
    idx::TFeatPosInfo r;
    if (FDocGroup) {
      if (LastDocIdRead == LastDocIdCnt) {
        LastDocId = static_cast<int64_t>(varint());
        LastDocIdCnt = static_cast<uint32_t>(varint());
        LastDocIdRead = 0;
        if (LastDocIdCnt == 0) continue;
      }
      ++LastDocIdRead;
      r.DocId = LastDocId;
    } else {
      r.DocId = static_cast<int64_t>(varint());
    }
    r.FeatType = static_cast<uint16_t>(varint());
    r.FeatId = static_cast<int32_t>(static_cast<uint32_t>(varint()));
    r.Pos = static_cast<int32_t>(static_cast<uint32_t>(varint()));
    r.SentNum = static_cast<int32_t>(static_cast<uint32_t>(varint()));
    if (r.FeatType != 10 && r.FeatType != 30) {
      r.Len = static_cast<uint8_t>(varint());
      r.Rank = static_cast<uint8_t>(varint());
    }
    CurrBuff.push_back(r);
  }
  BuffPos = static_cast<size_t>(p - Buff.data());
}

bool TSrtUnit::Next() {
  if (FIsEof) return false;
  if (CurrBuffPos == static_cast<int32_t>(CurrBuff.size())) {
    ReadBuff();
    if (CurrBuff.empty()) {
      FIsEof = true;
      std::vector<idx::TFeatPosInfo>().swap(CurrBuff);
      return false;
    }
  }
  FCurr = CurrBuff[static_cast<size_t>(CurrBuffPos++)];
  return true;
}

int32_t TFeatInfoSearch::GetFullIndexCount(int32_t k) {
  int32_t n = k, total = 0;
  while (n > 1) {
    n = (n + 1) / 2;
    total += n;
  }
  return total == 0 ? 1 : total;
}

TFeatInfoSearch::TFeatInfoSearch(const std::vector<TSrtUnit*>& runs, TSrtType sort_type)
    : FSrt(runs), FCnt(static_cast<int32_t>(runs.size())), FSortType(sort_type) {
  if (FCnt == 0) return;
  int32_t n = FCnt, at = 0;
  do {
    n = (n + 1) / 2;
    level_start_.push_back(at);
    level_size_.push_back(n);
    at += n;
  } while (n > 1);
  FArr.assign(static_cast<size_t>(at), -1);
  FEofBuff.assign(static_cast<size_t>(FCnt), true);
  for (int32_t i = 0; i < FCnt; ++i) SetNewItem(i);
  const int32_t root = FArr.back();
  FEof = root < 0;
  if (!FEof) {
    FCurr = &FSrt[static_cast<size_t>(root)]->Current();
    FindChallenger(root);
  }
}

void TFeatInfoSearch::FindChallenger(int32_t winner) {
  // The smallest record of the other runs is the best of the subtrees that
  // the winner's path meets on its way to the root.
  int32_t best = -1;
  auto offer = [&](int32_t c) {
    if (c >= 0 && (best < 0 || Less(c, best))) best = c;
  };
  const int32_t s = winner ^ 1;
  if (s < FCnt && !FEofBuff[static_cast<size_t>(s)]) offer(s);
  int32_t m = winner / 2;
  for (size_t level = 0; level + 1 < level_start_.size(); ++level) {
    const int32_t q = m ^ 1;
    if (q < level_size_[level]) offer(FArr[static_cast<size_t>(level_start_[level] + q)]);
    m /= 2;
  }
  FChallenger = best;
}

bool TFeatInfoSearch::Less(int32_t a, int32_t b) const {
  return FeatPosLess(FSrt[static_cast<size_t>(a)]->Current(),
                     FSrt[static_cast<size_t>(b)]->Current(), FSortType);
}

void TFeatInfoSearch::SetNewItem(int32_t i) {
  FEofBuff[static_cast<size_t>(i)] = FSrt[static_cast<size_t>(i)]->IsEof();
  auto node = [&](size_t level, int32_t m) -> int32_t& {
    return FArr[static_cast<size_t>(level_start_[level] + m)];
  };
  int32_t m = i / 2;
  const int32_t s = (i % 2 == 0) ? i + 1 : i - 1;
  const bool s_alive = s < FCnt && !FEofBuff[static_cast<size_t>(s)];
  int32_t& nm = node(0, m);
  if (FEofBuff[static_cast<size_t>(i)])
    nm = (nm >= 0 && s_alive) ? s : -1;
  else
    nm = (nm < 0 || !s_alive || Less(i, s)) ? i : s;
  for (size_t level = 0; level + 1 < level_start_.size(); ++level) {
    const int32_t p = m;
    const int32_t q = (p % 2 == 0) ? p + 1 : p - 1;
    const bool q_exists = q < level_size_[level];
    const int32_t np = node(level, p);
    const int32_t nq = q_exists ? node(level, q) : -1;
    m = p / 2;
    node(level + 1, m) =
        (np >= 0 && (!q_exists || nq < 0 || Less(np, nq))) ? np : (q_exists ? nq : -1);
  }
}

void TFeatInfoSearch::Next() {
  if (FEof) return;
  const int32_t r = FArr.back();
  TSrtUnit& run = *FSrt[static_cast<size_t>(r)];
  run.Next();
  // Runs mostly give stretches of consecutive records (a document, a
  // feature's documents of one chunk): while the winner's next record is
  // no larger than the best of the others, it wins every match on its path
  // again and the tree stands as it is. Equal records are the same record,
  // so which of two goes first changes no byte.
  if (!run.IsEof() && (FChallenger < 0 || !Less(FChallenger, r))) {
    FCurr = &run.Current();
    return;
  }
  SetNewItem(r);
  const int32_t root = FArr.back();
  FEof = root < 0;
  if (!FEof) {
    FCurr = &FSrt[static_cast<size_t>(root)]->Current();
    FindChallenger(root);
  }
}

}  // namespace builder
