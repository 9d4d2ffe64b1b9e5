// What the feature and document page readers share: the index file opened
// for lookups (whole in memory or read by ranges), the directory search over
// entry keys, and the choice of the page range that holds a key.
// Not thread-safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/stream.h"
#include "index/internal/page_cache.h"
#include "index/page_format.h"

namespace idx::internal {

// The index file for lookups: read into memory, or kept open read-only with
// writers denied.
class PageSource {
 public:
  PageSource(const std::string& path, bool load2memory);
  int64_t Size() const { return size_; }
  // Bytes [from, to) of the file; a range outside it raises CorruptionError.
  std::string ReadRange(int64_t from, int64_t to);
  const std::string& Path() const { return path_; }
  int loads = 0;  // ranges read, for tests

 private:
  std::string path_;
  std::unique_ptr<core::TStream> stream_;
  int64_t size_ = 0;
};

// Binary search of key over keys[first..last]: sm and bg receive the entries
// around it (equal on a hit). False when the key lies before the first or
// after the last entry.
template <typename K>
bool FindBigSmall(const std::vector<K>& keys, int32_t first, int32_t last, K key, int32_t& sm,
                  int32_t& bg) {
  sm = first;
  bg = last;
  int32_t lo = first, hi = last;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (key <= keys[static_cast<size_t>(mid)]) {
      bg = mid;
      if (key == keys[static_cast<size_t>(mid)]) {
        sm = mid;
        break;
      }
      hi = mid - 1;
    } else {
      sm = mid;
      lo = mid + 1;
    }
  }
  return !(sm == bg && keys[static_cast<size_t>(sm)] != key);
}

// Turns an exact hit into the page range that holds the key: a flag-1 entry
// (last key of a page) looks one entry back, a flag-0 entry one forward;
// then the range is widened until it is not empty. offsets has one more
// item than flags (the file size).
void WidenRange(const std::vector<int32_t>& flags, const std::vector<int64_t>& offsets, int32_t& sm,
                int32_t& bg);

// Raises core::CorruptionError naming the file and the offset.
[[noreturn]] void ThrowDamaged(const std::string& file, int64_t at, const std::string& what);

// Buffer for a scan: 16 MiB, or the file's size when smaller.
int32_t ScanBufferSize(const std::string& path);

// The bytes of a small file (a ".spg" directory), read whole.
std::string ReadWholeFile(const std::string& path);
// A directory's count (of which the low 32 bits are stored) and zone count
// against its index file's header; CorruptionError naming the directory.
void CheckDirectoryCounts(int64_t dir_count, int32_t dir_zones, int64_t file_count,
                          int32_t file_zones, const std::string& spg);

// A page kept for lookups: its plain body, every record's key, and every
// kStep-th record's start in the body with the running offset before it. A
// lookup searches every kStep-th key, then one block of kStep keys, and
// decodes the records from the block's start up to the key: a few cache
// lines, and 7 to 11 bytes a record besides the body (a full table of record
// starts and running offsets took 16 more and was no faster).
template <typename Key>
struct IndexedPage {
  static constexpr size_t kStep = 8;
  struct Restart {
    int64_t running;
    uint32_t at;
  };

  int64_t end = 0;  // file offset just past the page's frame
  int32_t feat_type = 0;
  int64_t first_ordinal = 0;
  bool sorted = true;  // keys ascending (a page of ours always is)
  std::string body;
  std::vector<Key> keys;
  std::vector<Key> samples;  // keys[0], keys[kStep], ...
  std::vector<Restart> restarts;

 private:
  // Just past the record the last ReadRecordOf read: its index (0 when
  // none), its start in the body and the running offset before it. Pages
  // are used by one thread at a time, as their reader is.
  struct Resume {
    size_t next = 0;
    uint32_t at = 0;
    int64_t running = 0;
  };
  mutable Resume resume_;

 public:
  size_t Bytes() const {
    // The fixed part, plus about what a cache entry costs around it.
    return sizeof(*this) + 64 + body.capacity() +
           (keys.capacity() + samples.capacity()) * sizeof(Key) +
           restarts.capacity() * sizeof(Restart);
  }

  // Takes a page body of count records: read_head(p, end, this) reads the
  // fields before the records and returns the start of the running offset;
  // read_record(p, end, first, key, running, false) reads one record (key
  // holds the previous key on entry).
  template <typename ReadHead, typename ReadRecord>
  static IndexedPage Build(std::string page_body, int32_t count, ReadHead read_head,
                           ReadRecord read_record) {
    IndexedPage pg;
    pg.body = std::move(page_body);
    const char* const b = pg.body.data();
    const char* p = b;
    const char* const end = b + pg.body.size();
    int64_t run = read_head(p, end, &pg);
    pg.keys.reserve(static_cast<size_t>(count));
    pg.samples.reserve(static_cast<size_t>(count) / kStep + 1);
    pg.restarts.reserve(static_cast<size_t>(count) / kStep + 1);
    Key key{};
    for (int32_t i = 0; i < count; ++i) {
      if (i % kStep == 0) pg.restarts.push_back(Restart{run, static_cast<uint32_t>(p - b)});
      read_record(p, end, i == 0, key, run, false);
      if (i > 0 && key < pg.keys.back()) pg.sorted = false;
      pg.keys.push_back(key);
      if (i % kStep == 0) pg.samples.push_back(key);
    }
    return pg;
  }

  // The record of key k: read_record(p, end, first, key, running, last) as
  // for Build, with last true for k's record itself; false when the page
  // does not hold k.
  template <typename ReadRecord>
  bool ReadRecordOf(Key k, ReadRecord read_record, size_t* index) const {
    const size_t i = LowerBound(k);
    if (i == keys.size() || keys[i] != k) return false;
    const size_t r = i / kStep;
    size_t j = r * kStep;
    const char* p = body.data() + restarts[r].at;
    int64_t run = restarts[r].running;
    Key key = r == 0 ? Key{} : keys[r * kStep - 1];
    if (resume_.next > j && resume_.next <= i) {
      // A pass in key order (every document of a query, one after another)
      // reads on from the record after the last one read instead of from the
      // block's start: one record a lookup instead of four and a half.
      j = resume_.next;
      p = body.data() + resume_.at;
      run = resume_.running;
      key = keys[j - 1];
    }
    for (; j <= i; ++j) read_record(p, body.data() + body.size(), j == 0, key, run, j == i);
    resume_ = {i + 1, static_cast<uint32_t>(p - body.data()), run};
    *index = i;
    return true;
  }

 private:
  // std::lower_bound over keys; in two steps when they ascend.
  size_t LowerBound(Key k) const {
    if (!sorted)
      return static_cast<size_t>(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
    const size_t s =
        static_cast<size_t>(std::lower_bound(samples.begin(), samples.end(), k) - samples.begin());
    // keys[s * kStep] (when there) is the first sample not below k; the
    // answer lies after the sample before it.
    const size_t lo = s == 0 ? 0 : (s - 1) * kStep + 1;
    const size_t hi = std::min(s * kStep, keys.size());
    return static_cast<size_t>(std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(lo),
                                                keys.begin() + static_cast<std::ptrdiff_t>(hi), k) -
                               keys.begin());
  }
};

// The pages of one index file as the lookups meet them, kept in a bounded
// cache; a page missing from it is read with the rest of its range in one
// read and indexed by build(body, count).
template <typename Page>
class CachedPages {
 public:
  explicit CachedPages(size_t budget) : cache_(budget) {}

  // Calls visit(page) for the pages that start at offsets from .. below to,
  // in file order, until it returns true; false when none did.
  template <typename Build, typename Visit>
  bool Walk(PageSource& source, int64_t from, int64_t to, Build build, Visit visit);

  PageCache<Page>& Cache() { return cache_; }

 private:
  PageCache<Page> cache_;
};

// Checks the directory read from a ".spg" file against the index file.
void CheckDirectory(const std::vector<int64_t>& offsets, int64_t file_size, const std::string& spg);

template <typename Page>
template <typename Build, typename Visit>
bool CachedPages<Page>::Walk(PageSource& source, int64_t from, int64_t to, Build build,
                             Visit visit) {
  std::string bytes;  // the rest of the range, read at the first page missing from the cache
  int64_t bytes_from = -1;
  for (int64_t off = from; off < to;) {
    const Page* page = cache_.Find(off);
    // A kept page that would run past this range is read again, to fail the
    // same way it does without the cache.
    if (page != nullptr && page->end > to) page = nullptr;
    if (page == nullptr) {
      if (bytes_from < 0) {
        bytes = source.ReadRange(off, to);
        bytes_from = off;
      }
      const char* const b = bytes.data() + (off - bytes_from);
      try {
        int32_t count;
        std::string body;
        const char* next = ReadPageFrame(b, bytes.data() + bytes.size(), &count, &body);
        Page fresh = build(std::move(body), count);
        fresh.end = off + (next - b);
        const size_t size = fresh.Bytes();
        page = cache_.Insert(off, std::move(fresh), size);
      } catch (const core::CorruptionError& e) {
        ThrowDamaged(source.Path(), off, e.what());
      }
    }
    if (visit(*page)) return true;
    off = page->end;
  }
  return false;
}

}  // namespace idx::internal
