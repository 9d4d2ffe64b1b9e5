// TListDocsReader: the documents of an id list in list order (the producer
// sorts it ascending), each with the one position 1 (sentence 1, length 1).
// Only DocId is set in the record. The list is owned when the reader made it
// or was told to free it. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/typed_list.h"
#include "search/near_search_res.h"

namespace search {

class TListDocsReader final : public TNearSearchRes {
 public:
  // in_list is not owned unless free_doc_list is set.
  TListDocsReader(core::TDocIdList* in_list, bool free_doc_list);
  // A new owned list, filled from the text file when it exists.
  explicit TListDocsReader(const std::string& doc_list_file_name);
  ~TListDocsReader() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return CurrInd >= IL->Count(); }
  bool NextPos() override;
  std::string Describe() const override;

 private:
  core::TDocIdList* IL;
  std::unique_ptr<core::TDocIdList> owned_;
  int32_t CurrInd = -1;
};

}  // namespace search
