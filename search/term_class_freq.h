// TTermClassFreq: counts of terms by document class, read whole from one
// table file, answering how often a term occurs in a set of classes. An
// optional companion of the single-index searcher.
//
// Table file, all integers signed 32-bit little-endian:
//   L | text[L] (not used) | 8 + 4 reserved bytes | N terms | K classes |
//   K class ids ascending | N rows of (4 unused bytes, term id, K counts),
//   rows ascending by term id.
//
// Immutable after construction; safe to read from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {
class TIntegerList;
class TStringList;
}  // namespace core

namespace search {

class TTermClassFreq {
 public:
  // Reads fn through a 64 KiB buffered file stream. A missing file raises
  // the stream's open error, a file shorter than its counts announce the
  // read error ("Stream read error"), before anything is allocated for
  // them. The other arguments are accepted and not used.
  TTermClassFreq(const std::string& fn, const std::string& index_ident_str = std::string(),
                 const std::string& index_main_dir = std::string(),
                 const core::TStringList* index_dirs = nullptr);
  TTermClassFreq(const TTermClassFreq&) = delete;
  TTermClassFreq& operator=(const TTermClassFreq&) = delete;

  // Sum of term_id's counts over the ids of class_ids_sorted that the table
  // holds; 0 for a term the table does not hold.
  [[nodiscard]] int32_t GetTermClassFreq(int32_t term_id,
                                         const core::TIntegerList& class_ids_sorted) const;

  const std::vector<int32_t>& TermIds() const { return FTermIds; }
  const std::vector<int32_t>& ClassIds() const { return FClassIds; }

 private:
  std::vector<int32_t> FTermIds;
  std::vector<int32_t> FClassIds;
  std::vector<int32_t> FFreq;  // row-major: term row, then class column
};

}  // namespace search
