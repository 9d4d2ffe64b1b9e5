// TDocClassType: keeps the documents of an inner stream whose class (or
// document type) lies in a set, read from a class-and-type stream: records in
// ascending id, each three packed integers (id delta from the previous
// record, from 0 for the first; class id; document type). The form without a
// set keeps every inner document that has a record. A record cut short ends
// the class-and-type stream.
//
// Owns the inner stream and its buffered reader; the class-and-type stream
// only with free_in_stream. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/typed_list.h"
#include "search/near_search_res.h"

namespace core {
class TStream;
class TBuffFileStream;
}  // namespace core

namespace search {

class TDocClassType final : public TNearSearchRes {
 public:
  static constexpr int32_t kBufferSize = 4 * 1024 * 1024;

  TDocClassType(std::unique_ptr<TNearSearchRes> nsr, const core::TIntegerList& type_or_classes,
                core::TStream* doc_class_type_fs, bool is_class, bool free_in_stream);
  TDocClassType(std::unique_ptr<TNearSearchRes> nsr, core::TStream* doc_class_type_fs,
                bool free_in_stream);
  ~TDocClassType() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FEOF; }
  bool NextPos() override;
  std::string Describe() const override;

 private:
  bool ReadRecord();

  bool FEOF = false;
  core::TIntegerList FClasses;
  std::unique_ptr<core::TBuffFileStream> FDocClassTypeFS;
  core::TStream* FInDocClassTypeFS;
  std::unique_ptr<TNearSearchRes> FNSR;
  bool FIsClass = false;
  bool FNowCreated = true;
  int64_t PrevId = 0;
  int64_t ClDocId = -1;
  int32_t ClId = 0;
  int32_t DocTp = 0;
  bool FFreeInStream;
  bool Checking = true;
  bool FClassEnd = false;
};

}  // namespace search
