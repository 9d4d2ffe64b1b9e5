/*
 * Steps an index through the id list; both constructors finish by standing on the first id, and a
 * null list or absent file gives an empty stream.
 */
#include "search/list_docs_reader.h"

#include "core/stream.h"

namespace search {

TListDocsReader::TListDocsReader(core::TDocIdList* in_list, bool free_doc_list) : IL(in_list) {
  // Reading goes through IL in either case; owned_ only decides whether the list is freed with the
  // reader.
  if (free_doc_list) owned_.reset(in_list);
  if (!IL) {
    owned_ = std::make_unique<core::TDocIdList>();
    IL = owned_.get();
  }
  First();
}

TListDocsReader::TListDocsReader(const std::string& doc_list_file_name) {
  owned_ = std::make_unique<core::TDocIdList>();
  if (core::FileExists(doc_list_file_name)) owned_->LoadFromFile(doc_list_file_name);
  IL = owned_.get();
  First();
}

TListDocsReader::~TListDocsReader() = default;

void TListDocsReader::First() {
  CurrInd = -1;
  FCurrDoc.SourceFeats.clear();
  FCurrPosCnt = FCurrPos = FCurrSent = FCurrLen = 1;
  Next(0);
}

void TListDocsReader::Next(int32_t) {
  FCurrPosNumber = 1;
  // The index stops at Count, so calls past the end leave it there.
  if (CurrInd < IL->Count()) ++CurrInd;
  if (CurrInd < IL->Count()) FCurrDoc.DocId = IL->Get(CurrInd);
}

bool TListDocsReader::NextPos() {
  ++FCurrPosNumber;
  return FCurrPosNumber <= FCurrPosCnt;
}

std::string TListDocsReader::Describe() const {
  return "LIST(" + std::to_string(IL->Count()) + ")";
}

}  // namespace search
