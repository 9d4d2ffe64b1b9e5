// THashTable: maps byte strings (feature names, usually with a two-byte
// feature-type prefix, low byte first) to nodes carrying a 32-bit id, a
// document count and a touched mark. Built for millions of short names:
// packed 23-byte nodes in one array, names back to back in one buffer,
// buckets holding 32-bit node indexes. With a spill file the in-memory node
// array never grows: every node past it is appended to the file (the
// 23-byte record followed by the name) and read back from there, so memory
// stays bounded.
//
// Node index: 0..MaxInMemoryCount()-1 are nodes in memory; a larger index is
// a spilled node whose record starts at byte (index - MaxInMemoryCount()) of
// the spill file. Node indexes passed in must come from this table.
//
// The table owns its spill file and deletes it when destroyed. Not
// thread-safe: even FindItem changes state (marks, spill position). The one
// exception is TSharedView: other threads look names up through it while
// the table's own thread adds them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class TIntegerList;
class TStringList;

// The node record. In memory nodes are kept packed (23 bytes each); the
// same 23 bytes (little-endian, field by field) are the record of the spill
// file.
struct TNode {
  int32_t PNextNode = -1;  // next node of the bucket, -1 at the end
  int64_t SDataPos = 0;    // name offset in the buffer, or in the spill file
  int16_t SDataLen = 0;
  int32_t ILemId = 0;
  int32_t DocCnt = 0;
  uint8_t IsIs = 0;  // touched since the last count
};

inline constexpr int kNodeRecordSize = 23;

class THashTable {
  // What the views of a table share: the readers in progress and whether
  // the views are closed.
  struct TSharedState {
    std::atomic<int32_t> readers{0};
    std::atomic<bool> closed{false};
  };

 public:
  // int_table_size buckets (at least 2), int_table_size2 node slots in
  // memory (at least 2 without a spill file). A non-empty tmp_file_name
  // creates (or truncates) the spill file, held with other writers denied.
  THashTable(int32_t int_table_size, int32_t int_table_size2, const std::string& tmp_file_name,
             int32_t spill_buffer_size = 1048576);
  ~THashTable();
  THashTable(const THashTable&) = delete;
  THashTable& operator=(const THashTable&) = delete;

  // Appends a node for the whole name (no search for an equal one: callers
  // look up first). A negative cur_doc_cnt counts the node as touched by
  // the current document (DocCnt 0, IsIs 1). Returns the node index.
  int32_t AddItem(std::string_view str_add, int32_t int_lem_id, int32_t cur_doc_cnt);
  // AddItem on the first len bytes of the name.
  int32_t AddItemLen(std::string_view str_add, int32_t len, int32_t int_lem_id,
                     int32_t cur_doc_cnt);

  // Node of the first len bytes of the name (-1: the whole name), marked as
  // touched; -1 when absent.
  int32_t FindItem(std::string_view str_find, int32_t len = -1);
  int32_t FindItemPtr(std::string_view str_find, int32_t len = -1) {
    return FindItem(str_find, len);
  }
  // FindItem of a whole name whose bucket Bucket(name) of this table gave.
  int32_t FindItemInBucket(std::string_view name, int32_t bucket);
  // A caller that knows its next names can fetch their memory ahead: the
  // bucket first, some names later the bucket's first node (which reads the
  // bucket), and later still that node's name (which reads the node). Each
  // only hints the processor; none changes the table.
  int32_t Bucket(std::string_view name) const { return GetKey(name, -1); }
  // The bucket function of a table as a value of its own: other threads
  // find the buckets of names while the table changes, or after it is gone.
  class THasher {
   public:
    int32_t Bucket(std::string_view name) const;

   private:
    friend class THashTable;
    uint8_t ab_rand_[256] = {};
    int32_t table_size_ = 2;
  };
  THasher Hasher() const;
  void PrefetchBucket(int32_t bucket) const { __builtin_prefetch(&buckets_[bucket]); }
  void PrefetchFirstNode(int32_t bucket) const;
  void PrefetchFirstName(int32_t bucket) const;

  // Look-ups from other threads while the table's own thread adds names.
  // A view answers only what it can answer without a lock: the id of a
  // name among the nodes in memory, or -1 when the name is not there (yet),
  // its chain reaches the spill file, or the view is closed. It sets no
  // marks. The table closes its views for good before it moves what they
  // read (the name buffer or the node array growing, the first spilled
  // node) and when it is destroyed, each time waiting for the look-ups in
  // progress; a view may outlive its table. Copies share one state.
  class TSharedView {
   public:
    TSharedView() = default;
    // A batch of look-ups: the table stays as it is for the reader while
    // it lives (the view must outlive it). Open() is false when the view is
    // closed (or none).
    class TReads {
     public:
      explicit TReads(const TSharedView& view);
      ~TReads();
      TReads(const TReads&) = delete;
      TReads& operator=(const TReads&) = delete;
      bool Open() const { return table_ != nullptr; }
      // Only while Open(); bucket is the name's Bucket().
      int32_t FindId(std::string_view name, int32_t bucket) const;
      void PrefetchBucket(int32_t bucket) const { table_->PrefetchBucket(bucket); }
      void PrefetchFirstNode(int32_t bucket) const;
      void PrefetchFirstName(int32_t bucket) const;

     private:
      const THashTable* table_ = nullptr;
      TSharedState* state_ = nullptr;
    };

    // A view of this table (not of an earlier one of the same address).
    bool Of(const THashTable& table) const { return state_ && state_ == table.shared_; }

   private:
    friend class THashTable;
    std::shared_ptr<TSharedState> state_;
    const THashTable* table_ = nullptr;
  };
  // Made on the table's own thread.
  TSharedView SharedView() const;

  std::string GetString(int32_t node);
  // The name of a node in memory, without a copy: valid until the table
  // changes. False (and nothing) for a spilled node.
  bool PeekName(int32_t node, std::string_view* name) const;
  // The name without its first two bytes; feat_type receives them (low first).
  std::string GetStringFeatBeg(int32_t node, uint16_t* feat_type);
  int32_t GetFeatId(int32_t node);
  TNode GetNode(int32_t node);
  // First node of a bucket, -1 when empty; the bucket is not checked.
  int32_t GetPNode(int32_t bucket) const { return buckets_[bucket]; }
  void AddDocCount(int32_t node, int32_t new_doc_cnt);
  void SetIsIs(int32_t node, bool val);

  // Adds 1 to the document count of every touched node, clears all marks
  // and returns how many nodes were counted.
  int32_t GetAddedLemCountAndClear();

  // Names matching a mask with "*" at either or both ends (contains, ends
  // with, begins with, equals), of one feature type (feat_type > 0), of any
  // (0), or without a type prefix (-1), with DocCnt >= min_freq. Each match
  // is added to res_names and, at the index the list gave it, its id, type
  // and count are inserted into the three parallel lists. No list is cleared.
  void FindItemsByMask(int32_t feat_type, std::string_view mask, int32_t min_freq,
                       TIntegerList* res_ids, TIntegerList* res_ft, TIntegerList* res_cnt,
                       TStringList* res_names);

  int32_t Count() const { return count_; }
  int32_t FirstNodeCount() const { return table_size_; }
  int32_t MaxInMemoryCount() const { return table_size2_; }
  int32_t MaxID() const { return max_id_; }

  // The bucket of the first len bytes of a name (-1: whole name).
  int32_t TEST_GetKey(std::string_view str, int32_t len = -1) const { return GetKey(str, len); }

 private:
  class SpillFile;
#pragma pack(push, 1)
  // Only ever copied or accessed member by member: no reference to a
  // field may be taken.
  struct PackedNode {
    int32_t PNextNode;
    int64_t SDataPos;
    int16_t SDataLen;
    int32_t ILemId;
    int32_t DocCnt;
    uint8_t IsIs;
  };
#pragma pack(pop)
  static_assert(sizeof(PackedNode) == 23);
  static PackedNode Pack(const TNode& n);
  static TNode Unpack(const PackedNode& p);

  int32_t GetKey(std::string_view str, int32_t len) const;
  int32_t AddNode(std::string_view name, int32_t int_lem_id, int32_t cur_doc_cnt, int32_t bucket);
  // AddNode that writes the failure line beginning with `what` and rethrows.
  int32_t AddReporting(std::string_view name, int32_t int_lem_id, int32_t cur_doc_cnt,
                       const char* what);
  void GrowNameBuffer(int64_t needed);
  TNode ReadSpilled(int32_t node, std::string* name);
  void WriteSpilled(int32_t node, const TNode& n);
  bool IsSpilled(int32_t node) const { return node >= table_size2_; }
  void MarkBucket(int32_t bucket);
  int32_t IncCountLemAndClear(int32_t bucket);
  std::string NameOf(int32_t node);

  int32_t count_ = 0;
  uint8_t ab_rand_[256];
  int32_t table_size_;
  int32_t table_size2_;
  std::vector<int32_t> buckets_;   // ppnHashTable
  std::vector<PackedNode> nodes_;  // ppnHashTable2
  // ppnAdd, a bit a bucket in words whose addresses can be prefetched: the
  // mark's word was the slowest load of the builder's look-ups (a tenth of
  // its first pass, profiled on the road's 20,000 documents).
  std::vector<uint64_t> added_;
  std::vector<bool> added_file_;  // ppnAddFile
  // Buckets whose ppnAdd mark is set, so counting visits only them.
  std::vector<int32_t> touched_buckets_;
  std::unique_ptr<char[]> names_;  // msStr
  int64_t names_used_ = 0;         // msLastPos
  int64_t names_size_ = 0;         // StrBufSizemsStr
  std::string tmp_file_name_;
  std::unique_ptr<SpillFile> spill_;
  int32_t max_id_ = 0;
  // What the views share (readers in progress, closed); none until the
  // first view is made.
  mutable std::shared_ptr<TSharedState> shared_;
  // Closes the views and waits for their look-ups in progress.
  void CloseSharedViews();
  int32_t SharedFirstNode(int32_t bucket) const;
};

}  // namespace core
