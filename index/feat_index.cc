/*
 * Finds features in the paged index file through a directory of page boundaries held in parallel
 * arrays. One constructor derives the directory by decoding the pages, the other reads a saved
 * copy, and both then append the file size to Lens. A lookup narrows the type to its range of
 * entries, searches that range for a bracket sm..bg, and walks the pages between the two offsets
 * through the page cache. A successful lookup overwrites FPLFs and FLastFindName.
 */
#include "index/feat_index.h"

#include <algorithm>

#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "index/page_dir_format.h"

namespace idx {
namespace {

using internal::ThrowDamaged;

}  // namespace

TFeatIndex::TFeatIndex(const std::string& index_file, bool load2memory) {
  Scan(index_file);
  source_ = std::make_unique<internal::PageSource>(index_file, load2memory);
  Lens.push_back(source_->Size());
}

TFeatIndex::TFeatIndex(const std::string& page_file, const std::string& index_file,
                       bool load2memory) {
  // The source opens first because LoadSpg reads the index header through it and needs its size to
  // check the offsets.
  source_ = std::make_unique<internal::PageSource>(index_file, load2memory);
  LoadSpg(page_file, source_->Size());
  Lens.push_back(source_->Size());
}

void TFeatIndex::Scan(const std::string& index_file) {
  core::TBuffFileStream f(index_file, core::fmOpenRead | core::fmShareDenyWrite,
                          internal::ScanBufferSize(index_file));
  const int64_t size = f.Size();
  FZoneCount = ReadFeatsHeader(f, index_file).ZoneCount;
  FPLFs.assign(static_cast<size_t>(FZoneCount), TFeatPLF{});
  FCount = 0;  // counted again
  int32_t last_key = 0;
  int32_t cur_type = -1;
  while (f.Position() < size) {
    const int64_t page_off = f.Position();
    int32_t count;
    std::string body;
    TFeatPage page;
    try {
      ReadPageFrame(f, size - page_off, &count, &body);
      page = DecodeFeatPageBody(body, count, FZoneCount);
    } catch (const core::CorruptionError& e) {
      ThrowDamaged(index_file, page_off, e.what());
    }
    // The previous page is closed here, once the next offset is known. This runs before the
    // empty-page test, so an empty page after the first feature repeats the last key at a later
    // offset, while leading empty pages add nothing.
    if (FCount > 0) {
      FeatIds.push_back(last_key);
      Flags.push_back(1);
      Lens.push_back(page_off);
    }
    if (page.Records.empty()) continue;
    if (page.FeatType != cur_type) {
      // FindBigSmallIndex does a binary search in FeatTypes, so types must rise strictly; a type
      // may span pages but not come back later.
      if (!FeatTypes.empty() && page.FeatType <= FeatTypes.back())
        ThrowDamaged(index_file, page_off, "feature types out of order");
      if (cur_type >= 0) FeatTypesPosEnd.back() = static_cast<int32_t>(FeatIds.size()) - 1;
      cur_type = page.FeatType;
      FeatTypes.push_back(cur_type);
      FeatTypesPosBeg.push_back(static_cast<int32_t>(FeatIds.size()));
      FeatTypesPosEnd.push_back(static_cast<int32_t>(FeatIds.size()));
      FeatIds.push_back(page.Records.front().FeatId);
      Flags.push_back(0);
      Lens.push_back(page_off);
    }
    FCount += static_cast<int64_t>(page.Records.size());
    last_key = page.Records.back().FeatId;
  }
  // No page follows the last one, so its closing entry takes the file size as offset.
  if (FCount > 0) {
    FeatIds.push_back(last_key);
    Flags.push_back(1);
    Lens.push_back(size);
    FeatTypesPosEnd.back() = static_cast<int32_t>(FeatIds.size()) - 1;
  }
}

void TFeatIndex::LoadSpg(const std::string& page_file, int64_t index_size) {
  TFeatPageDirectory d = DecodeFeatPageDirectory(internal::ReadWholeFile(page_file), page_file);
  internal::CheckDirectory(d.Offsets, index_size, page_file);
  core::TMemoryStream head(source_->ReadRange(0, std::min<int64_t>(kFeatsHeaderSize, index_size)));
  const TFeatsHeader h = ReadFeatsHeader(head, source_->Path());
  internal::CheckDirectoryCounts(d.Count, d.ZoneCount, h.Count, h.ZoneCount, page_file);
  FCount = d.Count;
  FZoneCount = d.ZoneCount;
  FPLFs.assign(static_cast<size_t>(FZoneCount), TFeatPLF{});
  FeatIds = std::move(d.Keys);
  Flags = std::move(d.Flags);
  Lens = std::move(d.Offsets);
  for (const TFeatTypeRange& t : d.Types) {
    auto it = std::lower_bound(FeatTypes.begin(), FeatTypes.end(), t.FeatType);
    // The position is kept as a number because the first insert invalidates the iterator; the
    // three arrays must get their values at the same k.
    const auto k = it - FeatTypes.begin();
    FeatTypes.insert(it, t.FeatType);
    FeatTypesPosBeg.insert(FeatTypesPosBeg.begin() + k, t.First);
    FeatTypesPosEnd.insert(FeatTypesPosEnd.begin() + k, t.Last);
  }
}

void TFeatIndex::SaveToFile(const std::string& fn) const {
  auto d = StoredDirectory<TFeatPageDirectory>(FCount, FZoneCount, FeatIds, Flags, Lens);
  for (size_t i = 0; i < FeatTypes.size(); ++i)
    d.Types.push_back(
        {.FeatType = FeatTypes[i], .First = FeatTypesPosBeg[i], .Last = FeatTypesPosEnd[i]});
  core::WriteFileAtomic(fn, EncodeFeatPageDirectory(d));
}

bool TFeatIndex::FindBigSmallIndex(int32_t feat_type, int32_t feat_id, int32_t& sm,
                                   int32_t& bg) const {
  auto it = std::lower_bound(FeatTypes.begin(), FeatTypes.end(), feat_type);
  if (it == FeatTypes.end() || *it != feat_type) {
    // An absent type yields entry 0, which FindFeatPosOrFirstNear turns into the first page's
    // offset.
    sm = bg = 0;
    return false;
  }
  const auto k = static_cast<size_t>(it - FeatTypes.begin());
  return internal::FindBigSmall(FeatIds, FeatTypesPosBeg[k], FeatTypesPosEnd[k], feat_id, sm, bg);
}

bool TFeatIndex::FindFeatPosOrFirstNear(int32_t feat_type, int32_t feat_id, const TFeatInfo&,
                                        int64_t& pos) const {
  // Without entries Lens[0] would be the file size, not a page.
  if (FeatIds.empty()) {
    pos = 0;
    return false;
  }
  int32_t sm, bg;
  FindBigSmallIndex(feat_type, feat_id, sm, bg);
  pos = Lens[static_cast<size_t>(sm)];
  return true;
}

bool TFeatIndex::FindFeatInfo(int32_t feat_type, int32_t feat_id, TFeatInfo& feat) {
  int32_t sm, bg;
  if (!FindBigSmallIndex(feat_type, feat_id, sm, bg)) return false;
  internal::WidenRange(Flags, Lens, sm, bg);
  if (!FindInRange(sm, bg, feat_type, feat_id)) return false;
  feat.FeatType = feat_type;
  feat.FeatId = feat_id;
  feat.NewFeatId = feat_id;
  return true;
}

bool TFeatIndex::FindInRange(int32_t sm, int32_t bg, int32_t feat_type, int32_t feat_id) {
  using Page = internal::IndexedPage<int32_t>;
  auto build = [this](std::string body, int32_t count) {
    return Page::Build(
        std::move(body), count,
        [this, count](const char*& p, const char* end, Page* pg) {
          TFeatPage head;
          ReadFeatPageHead(p, end, count, FZoneCount, &head);
          pg->feat_type = head.FeatType;
          pg->first_ordinal = head.FirstOrdinal;
          return head.BaseOffset;
        },
        [this](const char*& p, const char* end, bool first, int32_t& id, int64_t& running, bool) {
          // Passing nullptr while a page is being indexed leaves FPLFs with the last result.
          ReadFeatPageRecord(p, end, first, FZoneCount, id, running, nullptr);
        });
  };
  auto visit = [&](const Page& pg) {
    // The number alone does not identify a feature, so a page of another type is refused before
    // its ids are searched.
    if (pg.feat_type != feat_type) return false;
    size_t i;
    return pg.ReadRecordOf(
        feat_id,
        [this](const char*& p, const char* end, bool first, int32_t& id, int64_t& running,
               bool last) {
          // Only the wanted record fills FPLFs; a record read on the way to it gets nullptr. The
          // name is copied into the member so that it does not depend on the cached page.
          const std::string_view name = ReadFeatPageRecord(p, end, first, FZoneCount, id, running,
                                                           last ? FPLFs.data() : nullptr);
          if (last) FLastFindName = name;
        },
        &i);
  };
  return pages_.Walk(*source_, Lens[static_cast<size_t>(sm)], Lens[static_cast<size_t>(bg)], build,
                     visit);
}

int32_t TFeatIndex::GetFillFeatTypes(std::vector<int32_t>& ftids) const {
  ftids.insert(ftids.end(), FeatTypes.begin(), FeatTypes.end());
  return static_cast<int32_t>(ftids.size());
}

std::string TFeatIndex::Describe() const {
  std::string out;
  // Counting by FeatIds leaves out the file size at the end of Lens.
  for (size_t i = 0; i < FeatIds.size(); ++i)
    out += std::to_string(FeatIds[i]) + "/" + std::to_string(Flags[i]) + "@" +
           std::to_string(Lens[i]) + " ";
  out += "|";
  for (size_t i = 0; i < FeatTypes.size(); ++i) {
    // Appended piece by piece: gcc 12 warns falsely on " " + std::string.
    out += ' ';
    out += std::to_string(FeatTypes[i]);
    out += '[';
    out += std::to_string(FeatTypesPosBeg[i]);
    out += "..";
    out += std::to_string(FeatTypesPosEnd[i]);
    out += ']';
  }
  return out;
}

}  // namespace idx
