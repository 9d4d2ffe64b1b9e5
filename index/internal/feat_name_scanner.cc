#include "index/internal/feat_name_scanner.h"

#include <algorithm>

#include "core/coding.h"
#include "core/errors.h"
#include "index/compress.h"
#include "index/pack_int.h"

namespace idx::internal {
namespace {

// A plain page is never larger than this; a bigger length is damage.
constexpr int64_t kMaxPlainPage = int64_t{1} << 30;

}  // namespace

FeatNameScanner::FeatNameScanner(core::TStream& f, int64_t from, int64_t to, bool paged, int64_t buff_limit,
                                 std::string what)
    : limit_(&f, from, std::max<int64_t>(to - from, 0)), from_(from), paged_(paged), what_(std::move(what)) {
  const int64_t span = std::max<int64_t>(to - from, 0);
  const auto buff = static_cast<int32_t>(std::clamp<int64_t>(std::min(span, buff_limit), 4, 32 << 20));
  in_ = std::make_unique<core::TBuffFileStream>(&limit_, buff, false);
}

void FeatNameScanner::Damaged(const std::string& why) {
  throw core::CorruptionError("Damaged \"" + what_ + "\" at offset " + std::to_string(from_ + in_->Position()) +
                              ": " + why);
}

bool FeatNameScanner::NextPage() {
  for (;;) {
    if (in_->Position() >= in_->Size()) return false;
    const int64_t stored = ReadPackIntFromStream(*in_);
    const auto plain = static_cast<int32_t>(ReadPackIntFromStream(*in_));
    if (stored < 1 || plain < 1) continue;
    if (stored > in_->Size() - in_->Position()) Damaged("page of " + std::to_string(stored) + " bytes cut short");
    if (plain > kMaxPlainPage || stored > plain) Damaged("bad page lengths");
    std::string block(static_cast<size_t>(stored), '\0');
    in_->ReadBuffer(block.data(), stored);
    page_ = stored < plain ? DecompressString(block, plain) : std::move(block);
    if (page_.size() < 2) Damaged("page without its type");
    page_type_ = core::DecodeFixed16(page_.data());
    p_ = page_.data() + 2;
    end_ = page_.data() + page_.size();
    prev_name_.clear();
    if (p_ < end_) return true;
  }
}

bool FeatNameScanner::Next(TFeatNameItem& item) {
  if (paged_) {
    if (p_ >= end_ && !NextPage()) return false;
    if (end_ - p_ < 4) Damaged("record cut short");
    item.FeatType = page_type_;
    item.FeatId = static_cast<int32_t>(core::DecodeFixed32(p_));
    p_ += 4;
    try {
      item.Name = ReadFeatName(p_, end_, prev_name_);
    } catch (const core::CorruptionError& e) {
      Damaged(e.what());
    }
    prev_name_ = item.Name;
    return true;
  }
  char head[8];
  const int32_t got = in_->Read(head, 2);
  if (got < 2) return false;
  if (in_->Read(head + 2, 6) != 6) Damaged("record cut short");
  item.FeatType = core::DecodeFixed16(head);
  item.FeatId = static_cast<int32_t>(core::DecodeFixed32(head + 2));
  const auto len = static_cast<int16_t>(core::DecodeFixed16(head + 6));
  if (len < 0 || len > in_->Size() - in_->Position()) Damaged("name cut short");
  item.Name.resize(static_cast<size_t>(len));
  in_->ReadBuffer(item.Name.data(), len);
  return true;
}

}  // namespace idx::internal
