// Sequential readers of "idx_feats.dat" (layout in index/page_format.h):
// TFeatReader walks the features of one index in file order (feature type,
// then number) with their posting locators per zone; TFeatReaderUnion
// merges the readers of several indexes into one sequence of distinct
// features, summing their document counts. On equal features the reader
// with the lowest number supplies the feature.
//
// A reader owns its file; the union owns its readers. Each object is used
// by one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/buff_file_stream.h"
#include "index/page_format.h"
#include "index/records_format.h"

namespace idx {

class TFeatReader {
 public:
  // Opens fn (read, writers denied) through a buffer of buff_count bytes;
  // start_pos > 0 is the offset of the first page to read.
  TFeatReader(const std::string& fn, int64_t start_pos, int32_t buff_count);
  // Reads the open stream s (not owned) through a 1 MiB buffer from its
  // first page.
  explicit TFeatReader(core::TStream& s);
  virtual ~TFeatReader();
  TFeatReader(const TFeatReader&) = delete;
  TFeatReader& operator=(const TFeatReader&) = delete;

  void First();
  void Next();
  const TFeatPLF& PLF(int32_t zone_ind) const {
    return FCurrPLFs.at(static_cast<size_t>(zone_ind));
  }

  const TFeatInfo& Current() const { return FCurrent; }
  const std::string& Name() const { return FName; }
  int64_t CurrIndex() const { return FIndex; }
  bool Eof() const { return FEof; }
  int64_t Count() const { return FCount; }
  int32_t ZoneCount() const { return FZoneCnt; }

 private:
  std::string file_;  // for messages
  std::unique_ptr<core::TBuffFileStream> FS;
  int32_t FZoneCnt = 0;
  TFeatInfo FCurrent;
  int64_t FStartPos = 0;
  std::string FName;
  int64_t FCount = 0;
  int32_t FFeatType = 0;
  int64_t FIndex = -1;
  std::vector<TFeatPLF> FCurrPLFs;
  bool FEof = true;
  // The current page, decoded, and the next record in it.
  TFeatPage page_;
  size_t next_ = 0;
};

class TFeatReaderUnion {
 public:
  // Takes the readers (standing on their first features).
  explicit TFeatReaderUnion(std::vector<std::unique_ptr<TFeatReader>> readers);
  TFeatReaderUnion(const TFeatReaderUnion&) = delete;
  TFeatReaderUnion& operator=(const TFeatReaderUnion&) = delete;

  void First();
  void Next();
  // The current name; empty at the end.
  std::string Name() const;
  // The supplier's locator with DocCount summed over every reader on the
  // same feature; at the end only DocCount is set, to -1.
  TFeatPLF PLF(int32_t zone_ind) const;
  // Reader index_num's own locator when it stands on the current feature;
  // otherwise DocFirstPos -1, Len 0, DocCount 0.
  TFeatPLF PLFByIndex(int32_t zone_ind, int32_t index_num) const;

  const TFeatInfo& Current() const { return FCurrent; }
  bool Eof() const { return FEof; }
  int64_t CurrIndex() const { return FIndex; }
  int32_t ReaderIndex() const { return FReaderIndex; }
  int32_t IndexCount() const { return static_cast<int32_t>(FAar.size()); }

 private:
  bool OnCurrent(const TFeatReader& r) const;

  TFeatInfo FCurrent;
  bool FEof = false;
  bool has_current_ = false;
  int64_t FIndex = -1;
  int32_t FReaderIndex = -1;
  std::vector<std::unique_ptr<TFeatReader>> FAar;
};

}  // namespace idx
