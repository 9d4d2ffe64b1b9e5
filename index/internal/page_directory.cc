/*
 * Opens index files for range reads and checks the directories that point into them. PageSource
 * serves ranges from memory or from an open file, WidenRange turns a directory search result into
 * a non-empty page range, and the Check functions reject a directory that disagrees with its index
 * file before its offsets are relied on.
 */
#include "index/internal/page_directory.h"

#include <algorithm>

#include "core/errors.h"

namespace idx::internal {

PageSource::PageSource(const std::string& path, bool load2memory) : path_(path) {
  if (load2memory) {
    auto m = std::make_unique<core::TMemoryStream>();
    m->LoadFromFile(path);
    stream_ = std::move(m);
  } else {
    stream_ = std::make_unique<core::TFileStream>(path, core::fmOpenRead | core::fmShareDenyWrite);
  }
  // Taken once at opening; ReadRange checks every range against this value.
  size_ = stream_->Size();
}

std::string PageSource::ReadRange(int64_t from, int64_t to) {
  if (from < 0 || to < from || to > size_)
    throw core::CorruptionError("Page range " + std::to_string(from) + ".." + std::to_string(to) +
                                " outside \"" + path_ + "\"");
  // Counted before the read, so a read that fails is counted too, while a rejected range is not.
  ++loads;
  std::string out(static_cast<size_t>(to - from), '\0');
  if (core::ReadStreamAt(*stream_, from, out.data(), to - from) != to - from)
    throw core::FileError("Stream read error");
  return out;
}

// With flags {0, 1, 0} and offsets {0, 0, 50, 80}, a hit on entry 1 moves sm back to 0; offsets 0
// and 1 are equal, so bg goes on to 2 and the range is bytes 0 to 50.
void WidenRange(const std::vector<int32_t>& flags, const std::vector<int64_t>& offsets, int32_t& sm,
                int32_t& bg) {
  const auto last_offset = static_cast<int32_t>(offsets.size()) - 1;
  if (sm == bg) {
    if (flags[static_cast<size_t>(sm)] == 1) {
      if (sm > 0) --sm;
    } else {
      ++bg;
    }
  }
  while (bg < last_offset &&
         offsets[static_cast<size_t>(bg)] == offsets[static_cast<size_t>(bg - 1)])
    ++bg;
}

void ThrowDamaged(const std::string& file, int64_t at, const std::string& what) {
  throw core::CorruptionError("Damaged \"" + file + "\" at offset " + std::to_string(at) + ": " +
                              what);
}

int32_t ScanBufferSize(const std::string& path) {
  // The lower bound of 1 keeps the buffer from being empty for an empty file.
  return static_cast<int32_t>(std::clamp<int64_t>(core::FileSizeOf(path), 1, 16 << 20));
}

std::string ReadWholeFile(const std::string& path) {
  core::TMemoryStream m;
  m.LoadFromFile(path);
  return m.Data();
}

// Offsets may repeat but not fall, and the file size itself is allowed; starting prev at 0 also
// rejects a negative first offset.
void CheckDirectory(const std::vector<int64_t>& offsets, int64_t file_size,
                    const std::string& spg) {
  int64_t prev = 0;
  for (int64_t off : offsets) {
    if (off < prev || off > file_size)
      throw core::CorruptionError("Page directory \"" + spg +
                                  "\" does not match its index file (offset " +
                                  std::to_string(off) + ")");
    prev = off;
  }
}

void CheckDirectoryCounts(int64_t dir_count, int32_t dir_zones, int64_t file_count,
                          int32_t file_zones, const std::string& spg) {
  // Only the low 32 bits of the counts are compared, so 5 matches 4294967301; the zone counts must
  // be equal in full.
  if (static_cast<uint32_t>(dir_count) != static_cast<uint32_t>(file_count) ||
      dir_zones != file_zones)
    throw core::CorruptionError("Page directory \"" + spg + "\" does not match its index file (" +
                                std::to_string(dir_count) + " records in " +
                                std::to_string(dir_zones) + " zones, the file holds " +
                                std::to_string(file_count) + " in " + std::to_string(file_zones) +
                                ")");
}

}  // namespace idx::internal
