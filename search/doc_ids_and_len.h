// TDocIdsAndLen: the documents of an index's id-and-length file
// ("idx_docs_ids_len.dat": i32 document count, i32 zone count Z, then per
// document a packed id delta and Z packed lengths), or the documents of an
// inner stream that the file holds. Without an inner stream each document
// carries its length in the chosen zone as PosCnt, rank 99 and the one
// pseudo-position (1, 1, length 0); with one, the inner stream's record and
// positions. A file cut inside an entry ends the stream.
//
// Owns the inner stream and the minus list; the file stream only with
// free_in_stream. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "search/near_search_res.h"

namespace core {
class TStream;
class TBuffFileStream;
}  // namespace core

namespace search {

class TListDocsReader;

class TDocIdsAndLen final : public TNearSearchRes {
 public:
  static constexpr int32_t kBufferSize = 4 * 1024 * 1024;

  TDocIdsAndLen(std::unique_ptr<TNearSearchRes> nsr, core::TStream* doc_ids_and_len_fs,
                int32_t zone_ind, std::unique_ptr<TListDocsReader> minus_docs, bool free_in_stream);
  ~TDocIdsAndLen() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FEOF; }
  bool NextPos() override;
  std::string Describe() const override;

  int32_t DocCount() const { return FDocCount; }
  int32_t ZoneCount() const { return FZoneCount; }

 private:
  // Reads one entry; false at the end of the file (or inside an entry).
  bool ReadEntry();
  bool AtFileEnd();
  bool MinusHolds(int64_t id);

  bool FEOF = true;
  std::unique_ptr<core::TBuffFileStream> FFS;
  core::TStream* FInFS;
  int32_t FDocCount = 0;
  int32_t FZoneCount = 0;
  std::unique_ptr<TListDocsReader> FMinusDocs;
  int64_t FCurrDocIndex = -1;
  int32_t FZoneIndex;
  int32_t FDocPosCnt = 0;
  std::unique_ptr<TNearSearchRes> FNSR;
  int64_t PrevId = 0;
  int64_t XDocId = -1;
  bool FFreeInStream;
  bool FBroken = false;
};

}  // namespace search
