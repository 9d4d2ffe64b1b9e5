/*
 * Walks the records of one feature file page by page, and merges several such walks by picking the
 * lowest key at each step. First rewinds, reads the header and lands on the first feature through
 * Next, so a reader has its position as soon as it is built. Next hands out records from one
 * decoded page and loads another when that page is used up. The union keeps no queue: it moves the
 * readers standing on its current feature, then scans them all.
 */
#include "index/feat_reader.h"

#include "core/coding.h"
#include "core/errors.h"

namespace idx {
namespace {

constexpr int32_t kStreamBuffer = 1 << 20;

}  // namespace

TFeatReader::TFeatReader(const std::string& fn, int64_t start_pos, int32_t buff_count)
    : file_(fn),
      FS(std::make_unique<core::TBuffFileStream>(fn, core::fmOpenRead | core::fmShareDenyWrite,
                                                 buff_count)),
      FStartPos(start_pos) {
  First();
}

TFeatReader::TFeatReader(core::TStream& s)
    : file_(kIdxFeatsFileName),
      FS(std::make_unique<core::TBuffFileStream>(&s, kStreamBuffer, false)) {
  First();
}

TFeatReader::~TFeatReader() = default;

void TFeatReader::First() {
  FS->Seek(0, core::TSeekOrigin::soBeginning);
  // The header is read from offset 0 even when the walk starts at a later page, because its zone
  // count is needed to decode the pages.
  const TFeatsHeader head = ReadFeatsHeader(*FS, file_);
  FCount = head.Count;
  FZoneCnt = head.ZoneCount;
  FCurrPLFs.assign(static_cast<size_t>(FZoneCnt), TFeatPLF{});
  if (FStartPos > 0) FS->Seek(FStartPos, core::TSeekOrigin::soBeginning);
  page_ = TFeatPage{};
  next_ = 0;
  FEof = false;
  FIndex = -1;
  Next();
}

void TFeatReader::Next() {
  if (FEof) return;
  if (next_ >= page_.Records.size()) {
    const auto decode = [this](const std::string& body, int32_t count) {
      return DecodeFeatPageBody(body, count, FZoneCnt);
    };
    if (!ReadNextFilledPage(*FS, decode, &page_)) {
      FEof = true;
      return;
    }
    next_ = 0;
    FFeatType = page_.FeatType;
    // One less, since the increment below applies to every record: with FirstOrdinal 500 the index
    // becomes 499 and then 500. It follows the page's own numbering even when a start position was
    // given.
    FIndex = page_.FirstOrdinal - 1;
  }
  ++FIndex;
  TFeatPageRecord& r = page_.Records[next_++];
  FCurrent.FeatType = FFeatType;
  FCurrent.FeatId = r.FeatId;
  FCurrent.NewFeatId = r.FeatId;
  FCurrent.FeatStrPos = -1;
  FName = std::move(r.Name);
  for (int32_t z = 0; z < FZoneCnt; ++z) {
    TFeatPLF plf = r.Zones[static_cast<size_t>(z)];
    if (plf.DocCount < 1) {
      plf.Len = 0;
      plf.DocFirstPos = -1;
    }
    FCurrPLFs[static_cast<size_t>(z)] = plf;
  }
}

TFeatReaderUnion::TFeatReaderUnion(std::vector<std::unique_ptr<TFeatReader>> readers)
    : FAar(std::move(readers)) {
  Next();
}

bool TFeatReaderUnion::OnCurrent(const TFeatReader& r) const {
  return has_current_ && !r.Eof() && r.Current().FeatType == FCurrent.FeatType &&
         r.Current().NewFeatId == FCurrent.NewFeatId;
}

void TFeatReaderUnion::First() {
  for (auto& r : FAar) r->First();
  // Cleared before Next, or a rewound reader whose first feature equals the old current one would
  // be moved past it.
  has_current_ = false;
  FEof = false;
  FIndex = -1;
  Next();
}

void TFeatReaderUnion::Next() {
  if (FEof) return;
  // FCurrent is a copy, so it stays fixed while the readers move past it. On the first call
  // has_current_ is false and nobody moves, which keeps the first features.
  for (auto& r : FAar)
    while (OnCurrent(*r)) r->Next();
  int32_t best = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(FAar.size()); ++i) {
    const TFeatReader& r = *FAar[static_cast<size_t>(i)];
    if (r.Eof()) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const TFeatInfo& a = r.Current();
    const TFeatInfo& b = FAar[static_cast<size_t>(best)]->Current();
    if (a.FeatType < b.FeatType || (a.FeatType == b.FeatType && a.NewFeatId < b.NewFeatId))
      best = i;
  }
  if (best < 0) {
    FEof = true;
    has_current_ = false;
    FCurrent.FeatType = -1;
    return;
  }
  FReaderIndex = best;
  FCurrent = FAar[static_cast<size_t>(best)]->Current();
  has_current_ = true;
  ++FIndex;
}

std::string TFeatReaderUnion::Name() const {
  if (FEof || FReaderIndex < 0) return std::string();
  return FAar[static_cast<size_t>(FReaderIndex)]->Name();
}

TFeatPLF TFeatReaderUnion::PLF(int32_t zone_ind) const {
  if (FEof || FReaderIndex < 0) {
    TFeatPLF end;
    end.DocCount = -1;
    return end;
  }
  TFeatPLF plf = FAar[static_cast<size_t>(FReaderIndex)]->PLF(zone_ind);
  // The loop visits the supplier too, so its own count is cleared first: counts 4 and 6 give 10,
  // not 14. Position and length remain the supplier's alone.
  plf.DocCount = 0;
  for (const auto& r : FAar)
    if (OnCurrent(*r) && zone_ind < r->ZoneCount()) plf.DocCount += r->PLF(zone_ind).DocCount;
  return plf;
}

TFeatPLF TFeatReaderUnion::PLFByIndex(int32_t zone_ind, int32_t index_num) const {
  TFeatPLF none;
  none.DocFirstPos = -1;
  if (FEof || index_num < 0 || index_num >= IndexCount()) return none;
  const TFeatReader& r = *FAar[static_cast<size_t>(index_num)];
  if (!OnCurrent(r) || zone_ind < 0 || zone_ind >= r.ZoneCount()) return none;
  return r.PLF(zone_ind);
}

}  // namespace idx
