// The side file of posting-entry heads, "idx_feat_heads.dat": for every
// long posting list (at least kMinDocs entries) of "idx_feat_docs.dat" in
// packing 0 or 2, the heads of its entries (document id, occurrence count,
// rank, where the occurrences start) without the occurrences, in blocks of
// kBlockEntries. A dense intersection walks and skips a list's ids there and
// enters the postings only for the occurrences of the entries it keeps. The
// file is optional: a folder without it is complete, and a missing, stale or
// malformed one is ignored (searches read the postings as before). Packing 1
// (one zlib stream, which cannot be entered in the middle) has none.
//
// Layout (integers little-endian):
//   header, 40 bytes:  "VPHD" | u32 version 1 | u64 postings file size |
//                      u32 sample checksum of the postings | u32 entries per
//                      block (64) | u64 directory offset | u32 directory
//                      entries | u32 CRC32 of the directory bytes
//   per list, in directory order:
//     block directory, 24 bytes a block:  i64 LastDocId | i64 EndOffset (in
//       the section, just past the block's last entry; the last block's is
//       the section's Len) | u32 DataOffset (from the list's data start, the
//       byte after its block directory) | u32 DataLen
//     the blocks' data, one after the other
//   directory, 32 bytes a list, ascending by section:  i64 SectionPos
//     (DocFirstPos) | i64 Len | i32 DocCount | u32 BlockCount | i64
//     ListOffset (of the list's block directory)
// Block data: n = 64 entries (the list's last block: the rest), stored as
// four columns, each of fixed width:
//   u8 width codes, two bits a column (width 1 << code bytes): bits 0-1 the
//     document id deltas, 2-3 the occurrence counts, 4-5 the ranks (always
//     code 0), 6-7 the occurrence offset deltas
//   u8 constant flags, bit c: column c holds one value, for all n entries
//   the columns in that order, n values each (one when constant).
// A document id delta is taken from the previous entry's id (a block's first
// from the previous block's LastDocId, the list's first from 0, as in the
// postings); an occurrence offset delta from the previous entry's offset (a
// block's first from the previous block's EndOffset, the list's first from
// 0). The sample checksum is zlib's crc32 over the postings' first 64 KiB,
// their last 64 KiB and 64 pieces of 4 KiB at offsets i * size / 64, each
// clipped to the file; a file of up to 384 KiB is checksummed whole. A file
// rebuilt with the same bytes still matches.
//
// TPostingHeads is read-only after Open and may be used by several threads;
// a TListHeadsReader belongs to one thread and must not outlive its
// TPostingHeads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/scratch_buffer.h"
#include "index/stream_reader.h"

namespace core {
class TFileStream;
}

namespace idx {

inline constexpr const char* PostingHeadsFileName = "idx_feat_heads.dat";

// Writes the side file of the complete index folder idx_dir from its
// description (the packing; the read masks per feature type, as the
// searcher takes them), feature index and postings, through a temporary name
// and one rename, so that a crash leaves the old file or the whole new one.
// Packing 1: removes the side file and writes none. Throws on I/O errors and
// on postings it cannot decode (the folder is damaged); the old side file
// then stays, and is found stale by its checksum.
void WritePostingHeads(const std::string& idx_dir);
// The same over a folder's staged files: every name read and written carries
// name_prefix ("~" while a union's result waits for its swap, which promotes
// "~idx_feat_heads.dat" with the rest).
void WritePostingHeads(const std::string& idx_dir, std::string_view name_prefix);
// The same with the description's text given, as the folder's description
// file is to hold it (the builder writes that file beside the heads).
void WritePostingHeadsWithDescr(const std::string& idx_dir, std::string_view descr_text);

// The side file made from the entries' heads as a writer of the postings
// gives them, without reading the postings back (the index union): the
// bytes WritePostingHeads writes over the same postings when the heads are
// those the description's read masks decode (a count of 0 without the
// count, a rank of 99 without the rank). The file takes its name in Finish;
// a writer destroyed before leaves nothing. Not thread-safe.
class TPostingHeadsWriter {
 public:
  struct THead {
    TDocId DocId = 0;
    int32_t PosCnt = 0;
    uint8_t Rank = 0;
    int64_t OccOffset = 0;  // in the section, where the occurrences start
    int64_t EndOffset = 0;  // in the section, just past the occurrences
  };
  explicit TPostingHeadsWriter(const std::string& path);
  ~TPostingHeadsWriter();
  TPostingHeadsWriter(const TPostingHeadsWriter&) = delete;
  TPostingHeadsWriter& operator=(const TPostingHeadsWriter&) = delete;
  // One list of len bytes at section_pos, above every list added before,
  // with the heads of all its entries; a list of fewer than kMinDocs is
  // passed over, as WritePostingHeads does.
  void AddList(int64_t section_pos, int64_t len, const std::vector<THead>& heads);
  // The header over the complete postings file; the side file takes its name.
  void Finish(const std::string& postings_path);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

class TListHeadsReader;

class TPostingHeads {
 public:
  static constexpr int32_t kBlockEntries = TEntryHeads::kMax;
  // Shorter lists are read from the postings alone.
  static constexpr int32_t kMinDocs = 64;

  // Null when the file is missing, of another version, malformed (magic,
  // sizes, directory CRC, directory entries out of order or out of range)
  // or stale (the postings' size or sample checksum differ). Never throws.
  // The directory is loaded; the blocks are read by TListHeadsReader.
  static std::unique_ptr<TPostingHeads> Open(const std::string& idx_dir);
  ~TPostingHeads();
  TPostingHeads(const TPostingHeads&) = delete;
  TPostingHeads& operator=(const TPostingHeads&) = delete;

  struct TList {
    int64_t SectionPos, Len;
    int32_t DocCount;
    uint32_t BlockCount;
    int64_t ListOffset;
  };
  // The list at section_pos when the file holds it with the same Len and
  // DocCount, else null.
  const TList* Find(int64_t section_pos, int64_t len, int32_t doc_count) const;
  size_t ListCount() const { return lists_.size(); }
  // What the object holds in memory for its lifetime (the directory, about
  // 32 bytes a list), without the block directories it keeps for reuse.
  size_t MemoryBytes() const;
  const std::string& FileName() const { return path_; }

  // The lists' block directories, decoded and checked, are kept for the
  // readers that open the same list later (a search over a frequent word
  // would read and check some 20 KB again each time), up to a budget of
  // bytes (20 a block); the one decoded last always stays. They belong to
  // this object and to the file handle it opened: an index that changes is
  // opened again, with none kept. A directory found damaged is not kept:
  // every reader of it raises the same error.
  static constexpr size_t kDirCacheBytes = 4 << 20;
  void SetDirCacheBudget(size_t bytes);
  size_t DirCacheBytes() const;
  // How many block directories were read from the file so far.
  size_t DirReads() const;
  // Whether the readers take the blocks from a read-only mapping of the
  // file (no read and no copy per block); else through windows.
  bool Mapped() const { return map_ != nullptr && use_map_; }
  // Readers made after the call read through windows of at least
  // read_size bytes (never below one block's data) instead of the mapping;
  // before any reader is in use on another thread.
  void TEST_ReadThroughWindow(uint32_t read_size);
  // Find searches runs of `every` lists (at least 1) from here on.
  void TEST_FindInRunsOf(size_t every);

 private:
  // A list's block directory, decoded: per block its LastDocId and
  // EndOffset, and where its data start (BlockCount + 1 offsets: block k's
  // data is [DataAt[k], DataAt[k + 1])).
  struct TBlockDir {
    std::vector<int64_t> LastIds, Ends;
    std::vector<uint32_t> DataAt;
  };
  friend class TListHeadsReader;
  struct TDirCache;
  TPostingHeads();

  // The block directory of list, from the cache or read and checked (raises
  // core::CorruptionError as TListHeadsReader describes).
  std::shared_ptr<const TBlockDir> Directory(const TList& list) const;
  std::shared_ptr<const TBlockDir> ReadDirectory(const TList& list) const;

  std::string path_;
  std::unique_ptr<core::TFileStream> file_;
  std::vector<TList> lists_;
  // Every kTopEvery-th list's SectionPos, for Find: a few kilobytes that
  // stay in cache, then one run of lists. A binary search over all of them
  // missed the cache at every step: at 200,000 documents it took 3.9% of a
  // rare-word intersection's time, the runs 2.7%.
  static constexpr size_t kTopEvery = 64;
  void IndexRuns(size_t every);
  size_t top_every_ = kTopEvery;
  std::vector<int64_t> top_;
  // Where the directory starts: every list's bytes lie before it.
  int64_t dir_offset_ = 0;
  std::unique_ptr<TDirCache> dirs_;
  // The whole file mapped read-only (null where mapping failed, or for
  // TEST_ReadThroughWindow). The file stays open, shared-locked, for the
  // object's lifetime: no writer of the project can shorten it meanwhile.
  const char* map_ = nullptr;
  size_t map_size_ = 0;
  bool use_map_ = true;
  uint32_t read_size_;
};

// Reads one list's heads, block by block: the block directory once, on first
// use (from the file's kept directories when it is there), then the blocks' data from the file's
// mapping, or, where the file is not mapped, through a window of up to kWindow bytes, read again
// where a block lies outside it. A rare word's skips through a frequent one's heads land blocks
// apart: at 200,000 documents a query of two words read the heads 2.8 times through a window of
// 32 KiB, some 5 us of its 50; windows of 4 KiB took 1.9 times the calls for 0.7 times the bytes
// and were no faster, the mapping reads nothing. Reads through the file's handle
// with positioned reads, so several readers may be alive at once. Damage found in the block
// directory or a block raises core::CorruptionError naming the file; then the reader is not to be
// used further.
class TListHeadsReader {
 public:
  static constexpr uint32_t kWindow = 32 << 10;

  TListHeadsReader(const TPostingHeads& file, const TPostingHeads::TList& list);
  ~TListHeadsReader();
  TListHeadsReader(const TListHeadsReader&) = delete;
  TListHeadsReader& operator=(const TListHeadsReader&) = delete;

  int32_t BlockCount() const { return static_cast<int32_t>(list_.BlockCount); }
  // 0 <= k < BlockCount(). Ids ascend with k; end offsets too, the last
  // block's is the section's Len.
  int64_t BlockLastDocId(int32_t k) {
    Load();
    return last_ids_[k];
  }
  int64_t BlockEndOffset(int32_t k) {
    Load();
    return ends_[k];
  }
  // The first block k >= from whose LastDocId >= doc_id; BlockCount() when
  // none. Gallops from `from`: most targets lie a few blocks on.
  int32_t FindBlock(int64_t doc_id, int32_t from);
  // Decodes block k (0 <= k < BlockCount(), else core::ListError) into
  // heads: DocId[0..n-1] and DocId[n] = INT64_MAX, PosCnt, Rank, OccOffset
  // (in the section, for TStreamReader::JumpToEntry); returns n. The block
  // is checked: ids strictly ascending after the previous block's and ending
  // at its LastDocId, occurrence offsets strictly ascending after the
  // previous block's EndOffset and at most its own, counts non-negative.
  int32_t DecodeBlock(int32_t k, TEntryHeads* heads);
  // DecodeBlock in two steps, for a skip that mostly needs the ids alone:
  // DecodeIds fills DocId (checked as above) and returns n; DecodeRest then
  // fills PosCnt, Rank and OccOffset of the block DecodeIds decoded last
  // (checked as above), before any other block is decoded by this reader.
  int32_t DecodeIds(int32_t k, TEntryHeads* heads);
  void DecodeRest(TEntryHeads* heads);
  // The entry of doc_id when the list holds it: its occurrence count and
  // offset (checked as DecodeBlock checks them). Leaves the block that
  // DecodeRest would decode as it was.
  bool FindEntry(int64_t doc_id, int32_t* pos_cnt, int64_t* occ_offset);

 private:
  void Load() {
    if (!dir_) LoadDirectory();
  }
  void LoadDirectory();
  // The window from list data offset `from`, holding at least need bytes.
  const char* Window(uint32_t from, uint32_t need);
  [[noreturn]] void Damaged(int32_t k, const std::string& what) const;

  const TPostingHeads& file_;
  const TPostingHeads::TList list_;
  // The block directory, shared with the file's cache; the arrays are its.
  std::shared_ptr<const TPostingHeads::TBlockDir> dir_;
  const int64_t* last_ids_ = nullptr;
  const int64_t* ends_ = nullptr;
  const uint32_t* data_at_ = nullptr;
  core::TScratchBuffer window_;
  // The list's data in the file's mapping (null: read through the window).
  const char* mapped_data_ = nullptr;
  const uint32_t read_size_;
  uint32_t window_from_ = 0;
  uint32_t window_len_ = 0;
  // The block DecodeIds decoded last (-1: none), and where its other
  // columns start in the list's data.
  int32_t rest_k_ = -1;
  int32_t rest_n_ = 0;
  uint8_t rest_codes_ = 0;
  uint8_t rest_constants_ = 0;
  uint32_t rest_from_ = 0;
};

}  // namespace idx
