// Sequential readers of the documents of an index: TDocReader walks
// "idx_docs.dat" (layout in index/page_format.h) in id order with each
// document's zone locators and hands out its stored data record (layout in
// index/doc_data_format.h); TDocReaderUnion merges the readers of several
// indexes into one sequence of distinct ids (the lowest-numbered reader
// supplies a shared id); TDocIdReader walks a file of 64-bit ids, skipping
// those of a minus list.
//
// A reader owns its files; the union owns its readers; the minus list
// belongs to the caller. Each object is used by one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/buff_file_stream.h"
#include "core/typed_list.h"
#include "index/page_format.h"
#include "index/records_format.h"

namespace idx {

class TDocDataFields;

class TDocReader {
 public:
  // Opens the document pages fn and the stored-data file str_fn (both read,
  // writers denied). file_name_in_dat tells whether the index stores file
  // names at the start of each record ("HAS_LOAD_DOC_FILENAME").
  TDocReader(const std::string& fn, const std::string& str_fn, bool file_name_in_dat = true);
  virtual ~TDocReader();
  TDocReader(const TDocReader&) = delete;
  TDocReader& operator=(const TDocReader&) = delete;

  void First();
  void Next();
  // The current document's whole stored data record.
  std::string CurrDocDataString();
  // The stored (unexpanded) item of kind doc_data_type in zone zone_ind;
  // empty with unc_len -1 when the record has none.
  std::string GetDocCompTextFromStream(int32_t zone_ind, int32_t doc_data_type, int32_t& unc_len);

  const TDoc2& Current() const { return FCurrent; }
  const std::vector<TDocPLF>& CurrPLFs() const { return FCurrPLFs; }
  bool Eof() const { return FEof; }
  int64_t CurrIndex() const { return FIndex; }
  int32_t ZoneCount() const { return FZoneCount; }
  int32_t DocCount() const { return FDocCount; }
  core::TStream& StrDataStream() { return *FSStr; }

 private:
  std::string file_;  // for messages
  int32_t FDocCount = 0;
  int32_t FZoneCount = 0;
  std::unique_ptr<core::TBuffFileStream> FS;
  std::unique_ptr<core::TBuffFileStream> FSStr;
  TDoc2 FCurrent;
  bool FEof = true;
  int64_t FIndex = -1;
  std::vector<TDocPLF> FCurrPLFs;
  bool file_name_in_dat_;
  TDocPage page_;
  size_t next_ = 0;
  std::unique_ptr<TDocDataFields> fields_;
};

class TDocReaderUnion {
 public:
  explicit TDocReaderUnion(std::vector<std::unique_ptr<TDocReader>> ar);
  TDocReaderUnion(const TDocReaderUnion&) = delete;
  TDocReaderUnion& operator=(const TDocReaderUnion&) = delete;

  void First();
  void Next();
  // The supplying reader's record; empty at the end.
  std::string CurrDocDataString();

  const TDoc2& Current() const { return FCurrent; }
  const std::vector<TDocPLF>& CurrPLFs() const { return FCurrPLFs; }
  bool Eof() const { return FEof; }
  int32_t CurrIndex() const { return FIndex; }
  int32_t ZoneCount() const { return FZoneCount; }
  int32_t ReaderIndex() const { return FReaderIndex; }

 private:
  int32_t FZoneCount = 0;
  std::vector<std::unique_ptr<TDocReader>> Arr;
  int32_t FReaderIndex = -1;
  TDoc2 FCurrent;
  bool FEof = false;
  int32_t FIndex = -1;
  std::vector<TDocPLF> FCurrPLFs;
};

class TDocIdReader {
 public:
  // Reads the caller's stream (not owned) through a 1 MiB buffer.
  TDocIdReader(core::TStream& afs, const core::TDocIdList* minus_docs);
  // Opens fn (read, writers denied).
  TDocIdReader(const std::string& fn, const core::TDocIdList* minus_docs);
  TDocIdReader(const TDocIdReader&) = delete;
  TDocIdReader& operator=(const TDocIdReader&) = delete;

  void First();
  void Next();
  TDocId Current() const { return FCurrent; }
  bool Eof() const { return FEof; }
  int32_t CurrIndex() const { return FIndex; }
  int32_t Count() const { return FCount; }

 private:
  std::unique_ptr<core::TBuffFileStream> FS;
  TDocId FCurrent = -1;
  bool FEof = true;
  int32_t FIndex = -1;
  const core::TDocIdList* FMinusDocs;
  int32_t FMinusDocsInd = 0;
  int32_t FCount = 0;
};

}  // namespace idx
