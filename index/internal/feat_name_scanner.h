// Forward scan of one byte range of a feature-name file (paged or flat form,
// index/feat_name_format.h), record by record or page by page. Every scan of
// the name dictionary and of the mask search goes through it.
//
// The stream is not owned and must outlive the scanner; the scanner moves
// its position. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/buff_file_stream.h"
#include "core/read_stream_limit.h"
#include "index/feat_name_format.h"

namespace idx::internal {

// The records of one stored page (paged form) or of one span (flat form),
// names written out whole, kept for repeated lookups.
struct FeatNamePage {
  int64_t end = 0;  // file offset just past the page
  std::string names;
  std::vector<uint32_t> ends;  // end of each name in names
  std::vector<int32_t> ids;
  std::vector<uint16_t> types;
  // Per record Head(name): the binary search compares these first and
  // reads a name only on a tie, so it touches few cache lines.
  std::vector<uint64_t> heads;
  // heads of every kSampleStep-th record, searched first: the search then
  // reads one short block of heads.
  std::vector<uint64_t> samples;
  static constexpr size_t kSampleStep = 16;
  bool sorted = true;      // every record in name order after the one before
  bool one_type = true;    // every record of types[0] (always so when paged)

  // The first 8 bytes of the name, big-endian, zeros past its end: never
  // larger for a name earlier in name order.
  static uint64_t Head(std::string_view name);
  size_t Count() const { return ids.size(); }
  uint16_t Type(size_t i) const { return types[i]; }
  std::string_view Name(size_t i) const {
    const uint32_t b = i == 0 ? 0 : ends[i - 1];
    return std::string_view(names).substr(b, ends[i] - b);
  }
  // The first record in name order not before (type, name): a binary search
  // when the page is sorted, else 0.
  size_t LowerBound(uint16_t type, std::string_view name) const;
  // The first record equal to (type, name), or Count().
  size_t Find(uint16_t type, std::string_view name) const;
  size_t Bytes() const;
};

class FeatNameScanner {
 public:
  // Scans [from, to) of f through a buffer of at most buff_limit bytes; what
  // names the file in messages.
  FeatNameScanner(core::TStream& f, int64_t from, int64_t to, bool paged, int64_t buff_limit, std::string what);
  FeatNameScanner(const FeatNameScanner&) = delete;
  FeatNameScanner& operator=(const FeatNameScanner&) = delete;

  // The next record; false at the end of the range. A stored page pair with
  // a member below 1 is skipped; a record or page cut short raises
  // core::CorruptionError.
  bool Next(TFeatNameItem& item);
  // The rest of the current page, or the next page when the current one is
  // done (flat form: every record left), appended to an empty page; false
  // when nothing is left. page->end is not set.
  bool NextPage(FeatNamePage* page);
  // Offset in the file just past the bytes taken so far.
  int64_t Position() const { return from_ + in_->Position(); }

 private:
  bool OpenPage();
  // Reads one record: type and id, the name into name_.
  bool NextRecord(uint16_t& type, int32_t& id);
  [[noreturn]] void Damaged(const std::string& why);

  core::TReadStreamLimit limit_;
  std::unique_ptr<core::TBuffFileStream> in_;
  int64_t from_;
  bool paged_;
  std::string what_;
  std::string page_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  uint16_t page_type_ = 0;
  std::string name_;  // the last record's name (paged: the base of the next)
};

}  // namespace idx::internal
