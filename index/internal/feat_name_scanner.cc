/*
 * Walks a byte range of a feature-name file and hands out its records singly through Next or
 * gathered into a FeatNamePage through NextPage. Both draw on NextRecord, so they share one
 * position and can be mixed. In paged form OpenPage loads a whole page into page_ and records are
 * decoded from there; in flat form each record comes straight from the buffered stream.
 */
#include "index/internal/feat_name_scanner.h"

#include <algorithm>

#include "core/coding.h"
#include "core/errors.h"
#include "index/compress.h"
#include "index/feat_name_format.h"
#include "index/pack_int.h"

namespace idx::internal {
namespace {

// A plain page is never larger than this; a bigger length is damage.
constexpr int64_t kMaxPlainPage = int64_t{1} << 30;

}  // namespace

FeatNameScanner::FeatNameScanner(core::TStream& f, int64_t from, int64_t to, bool paged,
                                 int64_t buff_limit, std::string what)
    : limit_(&f, from, std::max<int64_t>(to - from, 0)),
      from_(from),
      paged_(paged),
      what_(std::move(what)) {
  const int64_t span = std::max<int64_t>(to - from, 0);
  // An empty range still gets a 4-byte buffer, and a limit of 64 MiB over a 100 MiB range is cut
  // to 32 MiB.
  const auto buff =
      static_cast<int32_t>(std::clamp<int64_t>(std::min(span, buff_limit), 4, 32 << 20));
  in_ = std::make_unique<core::TBuffFileStream>(&limit_, buff, false);
}

void FeatNameScanner::Damaged(const std::string& why) {
  throw core::CorruptionError("Damaged \"" + what_ + "\" at offset " +
                              std::to_string(from_ + in_->Position()) + ": " + why);
}

bool FeatNameScanner::OpenPage() {
  for (;;) {
    if (in_->Position() >= in_->Size()) return false;
    const int64_t stored = ReadPackIntFromStream(*in_);
    const auto plain = static_cast<int32_t>(ReadPackIntFromStream(*in_));
    if (stored < 1 || plain < 1) continue;
    if (stored > in_->Size() - in_->Position())
      Damaged("page of " + std::to_string(stored) + " bytes cut short");
    if (plain > kMaxPlainPage || stored > plain) Damaged("bad page lengths");
    std::string block(static_cast<size_t>(stored), '\0');
    in_->ReadBuffer(block.data(), stored);
    // Equal lengths mean the page was stored as it is; only a shorter stored length means
    // compressed data.
    page_ = stored < plain ? DecompressString(block, plain) : std::move(block);
    if (page_.size() < 2) Damaged("page without its type");
    page_type_ = core::DecodeFixed16(page_.data());
    p_ = page_.data() + 2;
    end_ = page_.data() + page_.size();
    // The first name of a page has no base, so nothing may carry over from the page before.
    name_.clear();
    // A page with its type but no records is passed over, so on true at least one byte of a record
    // is waiting.
    if (p_ < end_) return true;
  }
}

bool FeatNameScanner::NextRecord(uint16_t& type, int32_t& id) {
  if (paged_) {
    if (p_ >= end_ && !OpenPage()) return false;
    if (end_ - p_ < 4) Damaged("record cut short");
    type = page_type_;
    id = static_cast<int32_t>(core::DecodeFixed32(p_));
    p_ += 4;
    try {
      ReadFeatNameInto(p_, end_, &name_);
    } catch (const core::CorruptionError& e) {
      // The page has already been read whole, so the offset reported is the page's end, not the
      // record's.
      Damaged(e.what());
    }
    return true;
  }
  TFeatNameItem item;
  try {
    if (!ReadFlatFeatNameRecord(*in_, &item)) return false;
  } catch (const core::CorruptionError& e) {
    Damaged(e.what());
  }
  type = item.FeatType;
  id = item.FeatId;
  name_ = std::move(item.Name);
  return true;
}

bool FeatNameScanner::Next(TFeatNameItem& item) {
  if (!NextRecord(item.FeatType, item.FeatId)) return false;
  // Copied, not moved: in paged form the next record's name is built on name_.
  item.Name = name_;
  return true;
}

bool FeatNameScanner::NextPage(FeatNamePage* page) {
  uint16_t type;
  int32_t id;
  do {
    if (!NextRecord(type, id)) break;
    page->Add(type, id, name_);
  } while (!paged_ || p_ < end_);
  // Nothing was added, so the range is used up and Finish is not run.
  if (page->Count() == 0) return false;
  page->Finish();
  return true;
}

}  // namespace idx::internal
