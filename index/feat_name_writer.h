// The page writer of the feature-name files (layout in
// index/feat_name_format.h). The index builder feeds it every feature of a
// collection in name order; it fills pages, writes each closed page to the
// names file and gathers the page directory, which SaveFeatIndexSpg writes.
//
// TFeatNameFileWriter wraps the whole run (header, first entry, last page,
// directory) for callers that write a complete file at once.
//
// The streams belong to the caller. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/buff_file_stream.h"
#include "core/stream.h"
#include "index/feat_name_format.h"

namespace idx {

// What one run of SaveFeatIndexToPage carries from call to call: the open
// page, the previous feature, the directory gathered so far and the
// per-type bookkeeping of the caller (indexed by feature type, grown as
// needed).
struct TFeatNamePageState {
  std::string PrevFeatName;
  int64_t PageLen = 0;
  int32_t PrevFT = -1;
  std::vector<int32_t> SPG_FeatTypes;
  std::vector<int32_t> SPG_FeatTypesPos;
  std::vector<int32_t> SPG_SL;  // key offsets
  std::vector<int64_t> SPG_IL;  // file positions
  core::TMemoryStream SPG_MS;   // key area
  int32_t SPG_FirstId = 0;
  std::vector<int64_t> N_PagePos;
  std::vector<int64_t> N_Freqs;
  std::vector<int64_t> N_PageCount;
};

// Adds one feature; returns the bytes the record added to the page.
int64_t SaveFeatIndexToPage(core::TMemoryStream& page_stream, core::TStream& main_stream,
                            uint16_t feat_type, int32_t feat_id, std::string_view feat_name,
                            TFeatNamePageState& st, bool zip_feat_sync, int64_t max_page_size);

// Writes the first page_len bytes of page as one stored page, deflated when
// compressed and shorter; rewinds page and sets page_len to 0.
bool SaveFeatIndexPageToMainStream(core::TMemoryStream& page, core::TStream& main_stream,
                                   int64_t& page_len, bool compressed);

// Writes the page directory to fn; returns 0.
int32_t SaveFeatIndexSpg(const std::string& fn, int64_t full_count, const TFeatNamePageState& st);

// A whole paged names file and its directory, written in one run.
class TFeatNameFileWriter {
 public:
  // Creates file_name (replacing it) and writes the zero header.
  TFeatNameFileWriter(const std::string& file_name, bool compress,
                      int64_t max_page_size = kFeatNameMaxPageSize);
  ~TFeatNameFileWriter();
  TFeatNameFileWriter(const TFeatNameFileWriter&) = delete;
  TFeatNameFileWriter& operator=(const TFeatNameFileWriter&) = delete;

  // Features must come in name order; one out of order raises
  // core::ConvertError (the file would not be searchable).
  void Add(uint16_t feat_type, int32_t feat_id, std::string_view name);
  // Closes the last page, the file, and writes the directory to spg_file
  // with spg_count as its feature count (the entries written when negative).
  void Finish(const std::string& spg_file, int64_t spg_count = -1);
  int64_t Count() const { return count_; }
  // The per-type tables gathered so far (first page, pages, entries).
  const TFeatNamePageState& State() const { return st_; }

 private:
  std::unique_ptr<core::TBuffFileStream> main_;
  core::TMemoryStream page_;
  TFeatNamePageState st_;
  bool compress_;
  int64_t max_page_size_;
  int64_t count_ = 0;
};

}  // namespace idx
