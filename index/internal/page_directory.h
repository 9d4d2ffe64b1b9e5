// What the feature and document page readers share: the index file opened
// for lookups (whole in memory or read by ranges), the directory search over
// entry keys, and the choice of the page range that holds a key.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stream.h"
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
bool FindBigSmall(const std::vector<K>& keys, int32_t first, int32_t last, K key, int32_t& sm, int32_t& bg) {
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
void WidenRange(const std::vector<int32_t>& flags, const std::vector<int64_t>& offsets, int32_t& sm, int32_t& bg);

// Raises core::CorruptionError naming the file and the offset.
[[noreturn]] void ThrowDamaged(const std::string& file, int64_t at, const std::string& what);

// Buffer for a scan: 16 MiB, or the file's size when smaller.
int32_t ScanBufferSize(const std::string& path);

// Reads whole fixed-width pieces of a ".spg" file.
class SpgReader {
 public:
  explicit SpgReader(core::TStream& s, const std::string& path) : s_(s), path_(path) {}
  void Read(char* buf, int n);
  int64_t Left() { return s_.Size() - s_.Position(); }

 private:
  core::TStream& s_;
  const std::string& path_;
};

// The page range loaded for lookups and its pages, decoded on demand.
template <typename Page>
class PageRange {
 public:
  // Loads entries sm..bg unless that range (or a wider one from sm) is loaded.
  void Load(PageSource& source, const std::vector<int64_t>& offsets, int32_t sm, int32_t bg) {
    if (sm == sm_ && bg <= bg_) return;
    bytes_ = source.ReadRange(offsets[static_cast<size_t>(sm)], offsets[static_cast<size_t>(bg)]);
    start_ = offsets[static_cast<size_t>(sm)];
    sm_ = sm;
    bg_ = bg;
    pages_.clear();
    decoded_end_ = 0;
  }
  // Page i of the range, or nullptr past its end. decode(body, count) gives
  // the page; damage raises with the file and offset.
  template <typename Decode>
  const Page* At(size_t i, const std::string& path, Decode decode);

 private:
  std::string bytes_;
  std::vector<Page> pages_;
  size_t decoded_end_ = 0;
  int64_t start_ = 0;
  int32_t sm_ = -1;
  int32_t bg_ = -1;
};

// Checks the directory read from a ".spg" file against the index file.
void CheckDirectory(const std::vector<int64_t>& offsets, int64_t file_size, const std::string& spg);

template <typename Page>
template <typename Decode>
const Page* PageRange<Page>::At(size_t i, const std::string& path, Decode decode) {
  while (i >= pages_.size()) {
    if (decoded_end_ >= bytes_.size()) return nullptr;
    try {
      int32_t count;
      std::string body;
      const char* next = ReadPageFrame(bytes_.data() + decoded_end_, bytes_.data() + bytes_.size(), &count, &body);
      pages_.push_back(decode(body, count));
      decoded_end_ = static_cast<size_t>(next - bytes_.data());
    } catch (const core::CorruptionError& e) {
      ThrowDamaged(path, start_ + static_cast<int64_t>(decoded_end_), e.what());
    }
  }
  return &pages_[i];
}

}  // namespace idx::internal
