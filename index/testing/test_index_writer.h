// A test and benchmark tool, not part of the index builder: writes an index
// folder from plain text or HTML files through the index files' own writers,
// so that the readers and the searcher can be tried on real text.
//
// Definition (tests and outside comparisons rely on it):
// - each file is one document, ids 1..N in the given order (or from the
//   record's FirstDocId, so that several folders hold different ids); its text is
//   UTF-8 when it decodes as UTF-8, else Windows-1251; HTML tags ("<" then a
//   letter, "/", "!" or "?", up to the next ">") are removed;
// - a word is a maximal run of letters (Cyrillic А-я, Ё, ё; Latin A-Z, a-z)
//   and digits 0-9, lower-cased in Windows-1251; each word is a feature of
//   type 30 (or the record's FeatType) named by the word, with its position (the word's ordinal in
//   the document, from 1) and its sentence (from 1; a word starts a new sentence when ".", "!" or
//   "?" stands between it and the previous word);
// - feature numbers are given in order of first occurrence, from 1 (or
//   continue a table passed in, so that several folders share numbers).
// - options for the union's fixtures: further zones (zone k >= 1 holds the
//   words of the document's k-th line, with their positions in the whole
//   document), further stored-data fields (field n >= 2 holds its name, a
//   blank and the file name) and a value-index kind on the FEAT_TYPE line
//   (its "idx_docs_ft_<type>.dat" is not written).
// Written: "idx_descr.txt", "idx_feats.dat", "idx_docs.dat" and their
// ".spg", postings "idx_feat_docs.dat" (packing 2 unless the record asks
// for another, positions and sentences), document feature lists
// "idx_docs_data.dat" (the same packing), stored fields "idx_docs_str.dat"
// (file name, folder, and the file name as the title),
// "idx_docs_ids_len.dat", the names file "idx_feat_srt.dat" with its
// ".spg", and last the side file of posting-entry heads
// "idx_feat_heads.dat" (index/posting_heads.h; none in packing 1).
//
// Not thread-safe; no state beyond the record the caller passes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "index/records_format.h"

namespace idx::test_support {

inline constexpr int32_t kTestWordFeatType = 30;

struct TTestWord {
  std::string Word;  // CP1251, lower case
  int32_t Pos = 0;
  int32_t Sent = 0;
  int32_t Offset = 0;  // 0-based, in the decoded text
};

struct TTestOccurrence {
  TDocId DocId = 0;
  int32_t Pos = 0;
  int32_t Sent = 0;
  bool operator==(const TTestOccurrence&) const = default;
};

// What the writer did: the feature numbers (kept across calls) and, for
// the last folder written, every occurrence by feature number.
struct TTestIndexRecord {
  TDocId FirstDocId = 1;  // the id of the first file
  // The type the words are written as (30 "SLF" unless a test needs terms
  // or lemmas), and the rank of a word in a document's feature list (99
  // unless given).
  int32_t FeatType = kTestWordFeatType;
  std::string FeatTypeName = "SLF";
  std::function<uint8_t(const std::string& word)> RankOf;
  // Or per document, when set: the word's weight in that document.
  std::function<uint8_t(const std::string& word, TDocId doc)> DocRankOf;
  // The packing of the postings and document lists: 0, 1 or 2.
  int32_t Pack = 2;
  // Input: store the texts with their shift tables, or the shift tables alone.
  bool StoreText = false;
  bool StoreShifts = false;
  // Zone names, zone 0 the whole document; stored-data field names from 1.
  std::vector<std::string> Zones = {"TEXT"};
  std::vector<std::string> DataFields = {"TITLE"};
  std::string FeatTypeKind;
  std::map<std::string, int32_t> Ids;
  int32_t NextId = 1;
  std::map<int32_t, std::vector<TTestOccurrence>> Occurrences;
  std::map<TDocId, int32_t> DocLengths;
};

// 1 for the bytes that belong to words (all 256 tested).
bool IsTestWordByte(unsigned char c);
// The text as the writer reads it: UTF-8 converted, else as it is.
std::string DecodeTestText(std::string_view raw);
// Decodes, removes tags and splits into words.
std::vector<TTestWord> SplitTestText(std::string_view raw);
// Writes the index folder (created when missing) from the files.
void WriteTestIndex(const std::string& out_folder, const std::vector<std::string>& files,
                    TTestIndexRecord& rec);
// The same from count documents made in memory (a million documents need
// no million files): the d-th is named name_of(d) (where a file's path
// would stand: its title and folder) and holds text_of(d), each asked once,
// in order.
void WriteTestIndex(const std::string& out_folder, size_t count,
                    const std::function<std::string(size_t)>& name_of,
                    const std::function<std::string(size_t)>& text_of, TTestIndexRecord& rec);

}  // namespace idx::test_support
