// TDocFeats: the features of one document in stored order, from its feature
// list in "idx_docs_data.dat", each with its occurrences (read lazily). The
// positions and sentences of header feature types read 0. Owns its posting
// reader; the input stream only with free_stream; the additional feature
// stream is borrowed. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream.h"
#include "index/records_format.h"
#include "search/near_search_res.h"

namespace idx {
class TStreamReader;
}

namespace search {

class TDocFeats final : public TDocSearchRes {
 public:
  static constexpr uint32_t kCacheSize = 4194304;

  // read_feat_type_conf: storage mask per feature type; is_hdr_feat_type:
  // header flag per type (null or empty for none). Both are borrowed, not
  // copied (a pass over every query document makes a reader a document),
  // and must outlive the reader, as the searcher's settings do.
  TDocFeats(int64_t doc, const idx::TDocPLF& dz, const std::vector<int32_t>& read_feat_type_conf,
            const std::vector<bool>* is_hdr_feat_type, core::TStream* file_docs_sent, int32_t pack,
            bool free_stream, TDocSearchRes* addition_fr);
  ~TDocFeats() override;

  void First() override;
  bool Next() override;
  TFeatData CurrFeat() override { return FCurrFeat; }
  bool Eof() override { return FDZ.DocSentCount < CurrNum; }
  bool NextPos() override;
  int32_t GetCount() const { return FDZ.DocSentCount; }

 private:
  // Asked for every occurrence read: inline, as the pass over a query's
  // feature lists spent 3% of itself in the call alone.
  int32_t ConfOf(int32_t feat_type) const {
    if (feat_type >= 0 && feat_type < static_cast<int32_t>(ReadFTConf.size()))
      return ReadFTConf[feat_type];
    return 0;
  }

  int64_t D2;
  idx::TDocPLF FDZ;
  core::TStream* FFileIn;
  int32_t CurrNum = 0;
  std::unique_ptr<idx::TStreamReader> ReadSM;
  const std::vector<int32_t>& ReadFTConf;
  int32_t FPack;
  bool FFreeStream;
  TDocSearchRes* FAdditionFR;
  const std::vector<bool>* FIsHdrFeatType;
};

// Reads a stream (not owned) ahead in pieces of piece bytes, for a pass that
// reads many short sections of it in ascending order (the feature lists of a
// query's documents): one seek and one read of the stream a piece instead of
// one a section. Reads the same bytes as the stream itself; the stream is
// sought before each piece, since other readers share its position. For
// reading only.
class TReadAheadStream final : public core::TStream {
 public:
  TReadAheadStream(core::TStream* in, int32_t piece);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, core::TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;
  int64_t Position() override { return pos_; }

 private:
  core::TStream* in_;
  int32_t piece_;
  std::vector<char> buf_;
  int64_t start_ = 0;  // the stream offset of buf_[0]
  int64_t pos_ = 0;
};

}  // namespace search
