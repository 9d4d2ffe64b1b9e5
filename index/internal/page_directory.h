// What the feature and document page readers share: the index file opened
// for lookups (whole in memory or read by ranges), the directory search over
// entry keys, and the choice of the page range that holds a key.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"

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

// Checks the directory read from a ".spg" file against the index file.
void CheckDirectory(const std::vector<int64_t>& offsets, int64_t file_size, const std::string& spg);

}  // namespace idx::internal
