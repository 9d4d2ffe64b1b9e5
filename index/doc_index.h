// TDocIndex: random access to "idx_docs.dat", the document pages of an
// index folder (format in index/page_format.h): each document's id, the
// locator of its stored data and, per zone, the locator of its feature list.
// The page directory is built by scanning the file or loaded from its
// ".spg" file; a lookup reads and decodes one page range. Pages met by
// lookups stay in a bounded cache (plain body and per-document keys), so
// lookups in pages seen before cost no file access and decode one record.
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

class TDocIndex {
 public:
  TDocIndex(const std::string& index_file, bool load2memory);
  // A ".spg" file that cannot be read prints the error and the file name on
  // standard output, then the error propagates.
  TDocIndex(const std::string& page_file, const std::string& index_file, bool load2memory);
  TDocIndex(const TDocIndex&) = delete;
  TDocIndex& operator=(const TDocIndex&) = delete;

  void SaveToFile(const std::string& fn) const;

  // True at once for the current document; otherwise looks it up and makes
  // it current. PLFs then holds its zone locators.
  bool FindDoc(TDocId doc_id);
  bool FindDocInfo(TDocId doc_id, TDoc2& di);
  bool FindBigSmallIndex(TDocId doc_id, int32_t& sm, int32_t& bg) const;
  int32_t GetPageCount() const { return static_cast<int32_t>(Ids.size()); }
  TDocId GetPageBegDocId(int32_t index) const { return Ids.at(static_cast<size_t>(index)); }
  int32_t GetPageBegDocIndex(int32_t index) const { return Flags.at(static_cast<size_t>(index)); }
  // The largest document id: the last id of the last page; 0 when empty.
  TDocId GetMaxDocId();

  int64_t Count() const { return FCount; }
  int32_t ZoneCount() const { return FZoneCount; }
  const TDoc2& CurrentDoc() const { return LastDI; }
  const std::vector<TDocPLF>& PLFs() const { return FPLFs; }
  std::string Describe() const;
  int TEST_RangeLoads() const { return source_->loads; }
  // Bytes the page cache may hold (internal::kPageCacheBytes by default);
  // the last page read always stays.
  void SetPageCacheBytes(size_t bytes) { pages_.Cache().SetBudget(bytes); }
  size_t PageCacheBytes() { return pages_.Cache().Bytes(); }

 private:
  void Scan(const std::string& index_file);
  void LoadSpg(const std::string& page_file, int64_t index_size);
  using Page = internal::IndexedPage<TDocId>;
  // Calls visit for the pages from entry sm to entry bg until it returns true.
  template <typename Visit>
  bool WalkPages(int32_t sm, int32_t bg, Visit visit);

  std::vector<int64_t> Lens;
  std::vector<TDocId> Ids;
  std::vector<int32_t> Flags;
  int64_t FCount = 0;
  int32_t FZoneCount = 0;
  std::unique_ptr<internal::PageSource> source_;
  TDoc2 LastDI{.DocId = -1};
  std::vector<TDocPLF> FPLFs;
  internal::CachedPages<Page> pages_{internal::kPageCacheBytes};
};

// Writes idx_feats.spg and idx_docs.spg of a newly built index from scans of
// dir/prefix + "idx_feats.dat" and dir/prefix + "idx_docs.dat".
void CreateIndexSpgFile(const std::string& dir_with_new_index, const std::string& prefix);

}  // namespace idx
