// TFeatFindIndex: the feature-name dictionary of a collection - a names
// file (paged or flat, index/feat_name_format.h) with its page directory in
// memory. It maps (feature type, name) to the feature number, lists the
// features of a type in name order, and finds names by mask.
//
// The directory (keys and file positions) stays in memory; a lookup reads
// only the span between two directory entries. Pages met by exact lookups
// and prefix completions stay decoded in a bounded cache (names written out
// whole), so that looking up again in them reads and inflates nothing and
// binary-searches the page. Owns the names file (open
// read-only with writers denied, or loaded whole) and, when a marker name is
// given, an in-use marker file beside it that is deleted on destruction.
// Every lookup moves the file position: one caller at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/feat_name_format.h"
#include "index/internal/feat_name_scanner.h"
#include "index/internal/page_cache.h"

namespace idx {

// Document count of a feature: (type, number, zone) -> count.
using TGetDocCountProc =
    std::function<int64_t(int32_t feat_type, int32_t feat_id, int32_t zone_ind)>;

// Lists of the program's data folder that the dictionary consults.
inline constexpr char kProgramListsDir[] = "Brommel";
inline constexpr char kConcTeListFile[] = "conc_te_list.lst";
inline constexpr char kTagReqListFile[] = "tag_req.lst";

class TFeatFindIndex {
 public:
  // Opens a flat names file and builds the directory by one pass over it.
  // A paged file is refused (it travels with its directory).
  TFeatFindIndex(const std::string& index_file, const std::string& use_fn, bool load2memory);
  // Reads the directory from page_file, then opens index_file.
  TFeatFindIndex(const std::string& page_file, const std::string& index_file,
                 const std::string& use_fn, bool load2memory);
  virtual ~TFeatFindIndex();
  TFeatFindIndex(const TFeatFindIndex&) = delete;
  TFeatFindIndex& operator=(const TFeatFindIndex&) = delete;

  // Writes the directory as a ".spg" file.
  void SaveToFile(const std::string& fn) const;

  bool FindFeatInfo(uint16_t feat_type, std::string_view name, int32_t& feat_id);
  // "$type_number", or "$type_0" when not found.
  std::string FindFeat(uint16_t feat_type, std::string_view name);
  // The feature number, -1 when not found.
  int32_t FindFeat(std::string_view name, int32_t feat_type);
  bool FindBigSmallIndex(uint16_t feat_type, std::string_view name, int32_t& sm, int32_t& bg) const;
  // Byte comparison of s1 with the zero-terminated key name at p.
  static int32_t CompareStrings(const char* p, std::string_view s1);
  // Reads one paged record's name (Shared byte, packed length, suffix).
  static std::string ReadName(core::TStream& ss, std::string_view prev_name);
  // Appends the numbers of every feature of the type, in name order.
  void GetFeatByNum4FeatType(uint16_t feat_type, core::TIntegerList& res_feat_ids);

  // The mask search. founded and full_list_cnt are in-out counters;
  // rename_feats / rename_feats_val, get_doc_count and plus_feat_type_ids
  // are optional.
  void FindItemsByMask(int32_t feat_type, int32_t from_beg_index, const std::string& mask,
                       int64_t min_freq, core::TIntegerList& res_ids, core::TIntegerList& res_ft,
                       core::TInt64List& res_cnt, core::TStringList& res_names, int32_t& founded,
                       int32_t& full_list_cnt, int32_t max_res_count,
                       const core::TInt64List* rename_feats = nullptr,
                       const core::TStringList* rename_feats_val = nullptr,
                       const TGetDocCountProc& get_doc_count = nullptr, int32_t zone_ind = 0,
                       const core::TIntegerList* plus_feat_type_ids = nullptr);

  // Keeps the lines of fn whose number is a feature of type 20 or 40; 0 when
  // fn does not exist, else their count.
  int32_t LoadTE_ConcIndex(const std::string& fn);
  // The tag list the mask search reads (default: "tag_req.lst" in the
  // program's data folder).
  void SetTagReqFile(const std::string& fn) { FTagReqFile = fn; }

  int64_t Count() const { return FCount; }
  int32_t FirstFeatId() const { return dir_.FirstFeatId; }
  bool Pagging() const { return FPagging; }
  int32_t EntryCount() const { return static_cast<int32_t>(dir_.KeyOffsets.size()); }
  // Bytes the page cache may hold (internal::kPageCacheBytes by default);
  // the last page read always stays.
  void SetPageCacheBytes(size_t bytes) { pages_.SetBudget(bytes); }
  size_t PageCacheBytes() const { return pages_.Bytes(); }
  const core::TStringList& TEConcIndex() const { return FTEConcIndex; }
  // The directory as text: "type:name@pos ..." then "| type>entry ...".
  std::string Describe() const;

 private:
  void OpenMarker(const std::string& index_file, const std::string& use_fn);
  void OpenNamesFile(const std::string& index_file, bool load2memory);
  void BuildFlatDirectory(const std::string& index_file);
  // Fills key_types_ and key_names_ from the directory.
  void IndexKeys();
  uint16_t KeyType(int32_t entry) const;
  std::string_view KeyName(int32_t entry) const;
  int CompareKey(uint16_t feat_type, std::string_view name, int32_t entry) const;
  int64_t EntryPos(int32_t entry) const;
  struct MaskQuery;
  // Feeds one candidate to the result lists; false when the search stops.
  bool TakeCandidate(MaskQuery& q, int32_t type, int32_t id, std::string_view name, bool exact);
  // Calls visit(page) for the pages (flat form: the records) of [from, to),
  // in file order, through the page cache, until it returns true; false
  // when none did.
  template <typename Visit>
  bool WalkPages(int64_t from, int64_t to, Visit visit);
  bool ListFull(const MaskQuery& q) const;

  TFeatNameDirectory dir_;
  // Per directory entry its key's type and name (a view into dir_.KeyArea):
  // the directory search reads no key bytes to find their length.
  std::vector<uint16_t> key_types_;
  std::vector<std::string_view> key_names_;
  int64_t FCount = 0;
  std::unique_ptr<core::TStream> F;
  bool FPagging = false;
  int64_t FFileSize = 0;
  std::string FFileName;
  std::unique_ptr<core::TFileStream> UseFS;
  std::string FUseFN;
  core::TStringList FTEConcIndex;
  std::string FTagReqFile;
  internal::PageCache<internal::FeatNamePage> pages_{internal::kPageCacheBytes};
};

template <typename Visit>
bool TFeatFindIndex::WalkPages(int64_t from, int64_t to, Visit visit) {
  // Created at the first page missing from the cache: one read for the rest
  // of the span.
  std::unique_ptr<internal::FeatNameScanner> scan;
  for (int64_t off = from; off < to;) {
    const internal::FeatNamePage* page = pages_.Find(off);
    // A kept page that would run past this span is read again, to fail or
    // stop the same way it does without the cache.
    if (page != nullptr && page->end > to) page = nullptr;
    if (page == nullptr) {
      if (scan == nullptr || scan->Position() != off)
        scan = std::make_unique<internal::FeatNameScanner>(
            *F, off, to, FPagging, std::max<int64_t>(to - off, 1), FFileName);
      internal::FeatNamePage fresh;
      if (!scan->NextPage(&fresh)) return false;
      fresh.end = scan->Position();
      const size_t bytes = fresh.Bytes();
      page = pages_.Insert(off, std::move(fresh), bytes);
    }
    if (visit(*page)) return true;
    off = page->end;
  }
  return false;
}

}  // namespace idx
