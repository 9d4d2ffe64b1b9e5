// hash_unit::THashTable: the string store under the lexical-entry dictionary
// and the thematic library's word index. Maps byte strings of at most 255
// bytes to nodes with a 32-bit id, a counter and a seen flag. Buckets hold
// the node index of their chain's head; nodes are packed 18-byte records in
// one array grown by half when full; strings lie back to back in one buffer.
// It never removes an item and AddItem never looks for an equal string.
//
// With a temporary file every node past the first IntTableSize2 goes to the
// file (its 18-byte record, then the string) and its node index is
// IntTableSize2 + the record's offset. Chains keep their in-memory nodes
// first, so most comparisons never read the file. The file is created
// exclusively (an existing file or a link of that name is refused) and the
// table deletes it, and only it, when destroyed.
//
// Bucket numbers come from a key table filled at random per table and are
// never stored. Not thread-safe: even FindItem writes (seen flags, marks, the
// file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class TIntegerList;
class TStringList;
}  // namespace core

namespace dictionaries::hash_unit {

// A node as the table hands it out. In memory and in the file it is the
// 18-byte little-endian record PNextNode(4) SDataPos(4) SDataLen(1)
// ILemId(4) DocCnt(4) IsIs(1).
struct TNode {
  int32_t PNextNode = -1;  // next node of the bucket's chain, -1 at the end
  int32_t SDataPos = 0;    // offset of the string in memory, or in the file
  uint8_t SDataLen = 0;
  int32_t ILemId = 0;
  int32_t DocCnt = 0;
  bool IsIs = false;  // added or found since the counter was last raised
};

inline constexpr int32_t kNodeSize = 18;
inline constexpr size_t kMaxStringLen = 255;
inline constexpr int32_t kTmpFileBufferSize = 1048576;

class THashTable {
 public:
  // Raises core::Exception for fewer than 2 buckets or 2 node slots, and
  // core::FileError when the temporary file cannot be created anew.
  THashTable(int32_t IntTableSize, int32_t IntTableSize2, const std::string& TmpFileName);
  ~THashTable();
  THashTable(const THashTable&) = delete;
  THashTable& operator=(const THashTable&) = delete;

  // Bucket of a string: 0 only for the empty string, else 1..IntTableSize-1.
  uint32_t GetKey(std::string_view StrKey) const;
  // Appends a node and returns its index. A negative CurrDocCnt makes the
  // node count as seen once (DocCnt 0, IsIs true); otherwise DocCnt starts at
  // CurrDocCnt, unseen. Raises core::Exception, adding nothing, for a string
  // over 255 bytes or when a 32-bit position or node index would overflow.
  int32_t AddItem(std::string_view StrAdd, int32_t IntLemId, int32_t CurrDocCnt);
  // Node index of the newest equal string, marked as seen; -1 when absent.
  int32_t FindItem(std::string_view StrFind);
  int32_t FindItemPtr(std::string_view StrFind) { return FindItem(StrFind); }

  // Node accessors; an index that names no node raises core::ListError
  // "List index (%d) out of bounds".
  std::string GetString(int32_t Index);
  int32_t GetFeatId(int32_t Index);
  TNode GetNode(int32_t Index);
  void AddDocCount(int32_t Index, int32_t NewDocCnt);
  // Head of a bucket's chain, -1 when empty; the bucket is checked.
  int32_t GetPNode(int32_t Index) const;

  // Raises DocCnt by one for every node seen since the last call, clears the
  // flags and marks, and returns how many nodes that were.
  int32_t GetAddedLemCountAndClear();
  // The chain walk behind GetAddedLemCountAndClear; the count goes to Cnt.
  int32_t IncCountLemAndClear(int32_t N, int32_t FromBucket, int32_t& Cnt);

  // Items with DocCnt >= MinFreq whose string matches Mask ("*x" ends with
  // x, "x*" begins with x, else equals). Each match is added to ResNames and
  // its id and count inserted at the index the list gave it (a duplicate a
  // sorted ResNames ignores adds nothing to the other two).
  void FindItemsByMask(std::string_view Mask, int32_t MinFreq, core::TIntegerList* ResIds,
                       core::TIntegerList* ResCnt, core::TStringList* ResNames);
  // TypeCompare 1 suffix, 2 prefix, other exact; bytes unsigned, a zero byte
  // in both ends the comparison early.
  static bool CompareMaskAndName(int32_t TypeCompare, const char* PMask, int32_t MaskLen,
                                 const char* PName, int32_t NameLen);

  int32_t Count() const { return FCount; }
  int32_t FirstNodeCount() const { return IntHashTableSize; }
  int32_t InMemoryNodeCount() const { return IntHashTableSize2; }
  // Moves the end of the temporary file's used part, as if that many bytes
  // of nodes had been written; only for testing the 32-bit limits.
  void TEST_SetTmpFileEnd(int32_t pos) { FTmpLastPos = pos; }

 private:
  class TmpFile;
#pragma pack(push, 1)
  // Accessed member by member only: no reference to a field is taken.
  struct PackedNode {
    int32_t PNextNode;
    int32_t SDataPos;
    uint8_t SDataLen;
    int32_t ILemId;
    int32_t DocCnt;
    uint8_t IsIs;
  };
#pragma pack(pop)
  static_assert(sizeof(PackedNode) == kNodeSize);

  bool InFile(int32_t Index) const { return Index >= IntHashTableSize2; }
  void CheckIndex(int32_t Index) const;
  TNode ReadFileNode(int32_t Index, std::string* Str) const;
  void WriteFileNode(int32_t Index, const TNode& Node);
  std::string_view MemString(const PackedNode& Node) const;

  int32_t FCount = 0;
  uint8_t AbRand[256];
  int32_t IntHashTableSize;
  int32_t IntHashTableSize2;
  std::vector<int32_t> PpnHashTable;
  std::vector<PackedNode> PpnHashTable2;
  std::vector<bool> PpnAdd;
  std::vector<bool> PpnAddFile;
  std::string MS;  // the strings of the in-memory nodes; size() is MSLastPos
  std::string FTmpFileName;
  std::unique_ptr<TmpFile> FTmpFileStream;
  int32_t FTmpLastPos = 0;
};

}  // namespace dictionaries::hash_unit
