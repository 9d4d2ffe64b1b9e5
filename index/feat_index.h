// TFeatIndex: random access to "idx_feats.dat", the feature pages of an
// index folder (format in index/page_format.h). The page directory - one
// (key, flag, offset) entry per page boundary, and per feature type the
// range of its entries - is built by scanning the file or loaded from its
// ".spg" file; a lookup reads one page range (normally one page) and decodes
// only its pages. Pages met by lookups stay in a bounded cache (plain body
// and per-feature keys, index/internal/page_directory.h), so lookups in pages
// seen before read and inflate nothing and decode one record.
//
// Owns its file handle (or the file's bytes with load2memory). A reader is
// used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/internal/page_directory.h"
#include "index/page_format.h"
#include "index/records_format.h"

namespace idx {

class TFeatIndex {
 public:
  // Scans index_file to build the directory.
  TFeatIndex(const std::string& index_file, bool load2memory);
  // Loads the directory from page_file (".spg").
  TFeatIndex(const std::string& page_file, const std::string& index_file, bool load2memory);
  TFeatIndex(const TFeatIndex&) = delete;
  TFeatIndex& operator=(const TFeatIndex&) = delete;

  // Writes the directory as a ".spg" file.
  void SaveToFile(const std::string& fn) const;

  bool FindFeat(int32_t feat_type, int32_t feat_id, TFeatInfo& fi) {
    return FindFeatInfo(feat_type, feat_id, fi);
  }
  // On success feat gets FeatType, FeatId and NewFeatId = FeatId, and
  // LastFindPLFs / LastFindName describe the feature.
  bool FindFeatInfo(int32_t feat_type, int32_t feat_id, TFeatInfo& feat);
  bool FindBigSmallIndex(int32_t feat_type, int32_t feat_id, int32_t& sm, int32_t& bg) const;
  // Offset of the page where the feature is or would be (the first page
  // when the type is absent); false with pos 0 for an index without features.
  bool FindFeatPosOrFirstNear(int32_t feat_type, int32_t feat_id, const TFeatInfo& fi,
                              int64_t& pos) const;
  // Appends the index's feature types (ascending); returns ftids' size.
  int32_t GetFillFeatTypes(std::vector<int32_t>& ftids) const;

  int64_t Count() const { return FCount; }
  int32_t ZoneCount() const { return FZoneCount; }
  const std::vector<TFeatPLF>& LastFindPLFs() const { return FPLFs; }
  const std::string& LastFindName() const { return FLastFindName; }
  // The directory as text: "key/flag@offset ..." then "type[first..last] ...".
  std::string Describe() const;
  int TEST_RangeLoads() const { return source_->loads; }
  // Bytes the page cache may hold (internal::kPageCacheBytes by default);
  // the last page read always stays.
  void SetPageCacheBytes(size_t bytes) { pages_.Cache().SetBudget(bytes); }
  size_t PageCacheBytes() { return pages_.Cache().Bytes(); }

 private:
  void Scan(const std::string& index_file);
  void LoadSpg(const std::string& page_file, int64_t index_size);
  bool FindInRange(int32_t sm, int32_t bg, int32_t feat_type, int32_t feat_id);

  std::vector<int64_t> Lens;       // entry offsets, then the file size
  std::vector<int32_t> FeatIds;    // entry keys
  std::vector<int32_t> Flags;      // entry flags
  std::vector<int32_t> FeatTypes;  // sorted
  std::vector<int32_t> FeatTypesPosBeg;
  std::vector<int32_t> FeatTypesPosEnd;
  int64_t FCount = 0;
  int32_t FZoneCount = 0;
  std::unique_ptr<internal::PageSource> source_;
  std::vector<TFeatPLF> FPLFs;
  std::string FLastFindName;
  internal::CachedPages<internal::IndexedPage<int32_t>> pages_{internal::kPageCacheBytes};
};

}  // namespace idx
