// TMinusDocsReader: the ids of an excluded-id file, a plain sequence of
// signed 64-bit little-endian ids in ascending order without a header, as a
// result stream without positions (rank 99). The stream may be shared: the
// reader seeks back to its own offset when someone else moved it. A trailing
// piece shorter than an id ends the stream. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "search/near_search_res.h"

namespace core {
class TStream;
}

namespace search {

class TMinusDocsReader final : public TNearSearchRes {
 public:
  TMinusDocsReader(core::TStream* in_stream, bool free_in_stream);
  ~TMinusDocsReader() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FIsEOF; }
  bool NextPos() override { return false; }
  std::string Describe() const override { return "EXCLUDED"; }

 private:
  core::TStream* FStream;
  int64_t CurrFPos = 0;
  bool FIsEOF = false;
  bool FFreeInStream;
};

}  // namespace search
