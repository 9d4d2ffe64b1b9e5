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

#include "core/buff_file_stream.h"
#include "core/read_stream_limit.h"
#include "index/feat_name_format.h"
#include "index/internal/feat_name_page.h"

namespace idx::internal {

class FeatNameScanner {
 public:
  // Scans [from, to) of f through a buffer of at most buff_limit bytes; what
  // names the file in messages.
  FeatNameScanner(core::TStream& f, int64_t from, int64_t to, bool paged, int64_t buff_limit,
                  std::string what);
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
