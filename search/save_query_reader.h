// TSaveQueryReader: a saved query result (save_query_format.h) read back as a
// result stream: each document with its saved window as its one position and
// the saved rank / 1000. With a main stream, only the saved documents that
// the main stream also holds are yielded, with the main stream's record.
// A missing file reads as empty; a file shorter than its head, or cut inside
// a record, ends the stream at the last whole record.
//
// GetSaveQueryReaderByFile opens a saved result by file name, joining the
// numbered parts ("name.0.tmp", "name.1.tmp" …) of a result saved in parts.
//
// Owns its file stream and the main stream. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "search/near_search_res.h"

namespace core {
class TStream;
}

namespace search {

class TSaveQueryReader final : public TNearSearchRes {
 public:
  static constexpr int32_t kBufferSize = 256 * 1024;

  TSaveQueryReader(const std::string& fn, std::unique_ptr<TNearSearchRes> main_nsr);
  ~TSaveQueryReader() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FCount < FCurrIndex; }
  bool NextPos() override;
  std::string Describe() const override;

 private:
  void End() { FCurrIndex = FCount + 1; }

  std::string FFN;
  std::unique_ptr<core::TStream> FFile;  // the open file, or an empty memory stream
  std::unique_ptr<core::TStream> FS;     // the buffer over it
  int64_t FCount = 0;
  int64_t FCurrIndex = 0;
  int64_t PrevDocId = 0;
  std::unique_ptr<TNearSearchRes> FNSR;
};

std::unique_ptr<TNearSearchRes> GetSaveQueryReaderByFile(const std::string& fn,
                                                         std::unique_ptr<TNearSearchRes> main_nsr);

}  // namespace search
