// The position file of a zone ("et1doc_feats.txt.z<zone>"): document groups
// of packed integers (the varint of WritePackInt2Stream).
//
//   group  := DocId (64-bit varint)  N (varint)  record * N
//   record := FeatType  FeatId  Pos  SentNum  [Len  Rank]   (32-bit varints)
//
// Len and Rank are left out for types 10 (lemmas) and 30 (word forms) and
// read back as 0 (the index keeps neither for them). A document whose occurrences were
// flushed in two parts has two groups; groups follow the order of writing.
// The writer is idx::SaveArrayFeatPosInfo with document grouping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/records_format.h"

namespace builder {

// Decodes the group at *p (not past end) into *out (cleared first) and moves
// *p behind it. False, with *p unchanged, when the bytes left do not hold a
// whole group; a count or value that cannot be right raises
// core::CorruptionError naming where.
bool DecodePosGroup(const char** p, const char* end, std::vector<idx::TFeatPosInfo>* out);
// DecodePosGroup with the records appended to *out (left as it was on false).
bool AppendPosGroup(const char** p, const char* end, std::vector<idx::TFeatPosInfo>* out);
// DecodePosGroup without the records: the group's document and number of
// records, its bytes checked the same way (the same false, the same error).
bool SkipPosGroup(const char** p, const char* end, int64_t* doc_id, uint64_t* count);

}  // namespace builder

namespace builder {

// Sequential reading of a position file by whole groups, for the resume
// scan and the sorts: the group at the read offset is decoded from a
// buffer that is refilled (and grown for a large group) as needed. A torn
// last group counts as the end. Not thread-safe.
class TPosFileReader {
 public:
  explicit TPosFileReader(const std::string& path);  // throws core::FileError
  // The groups in [from, to) of the file only, read block_size bytes at a
  // time: the stretch a scan with Skip found.
  TPosFileReader(const std::string& path, int64_t from, int64_t to, size_t block_size);
  ~TPosFileReader();
  TPosFileReader(const TPosFileReader&) = delete;
  TPosFileReader& operator=(const TPosFileReader&) = delete;

  // Decodes the next group into *group; false at the end.
  bool Next(std::vector<idx::TFeatPosInfo>* group);
  // Next with the records appended to *out.
  bool Append(std::vector<idx::TFeatPosInfo>* out);
  // Passes over the next group as Next reads it: its document and number of
  // records; false at the end.
  bool Skip(int64_t* doc_id, uint64_t* count);
  // The document id of the next group without consuming it.
  bool PeekDocId(int64_t* doc_id);
  // File offset of the next unread group.
  int64_t Offset() const { return offset_; }

 private:
  bool Fill(size_t need);
  template <class TDecode>
  bool Take(const TDecode& decode);
  int fd_ = -1;
  size_t block_ = 4u << 20;
  std::string path_;
  std::string buf_;
  size_t pos_ = 0;
  int64_t offset_ = 0;  // file offset of buf_[pos_]
  int64_t file_size_ = 0;
};

}  // namespace builder
