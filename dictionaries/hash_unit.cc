/*
 * Chained hash table from byte strings to nodes that carry an id and a document count, the first
 * nodes in memory and, if a file name was given, later ones in a temporary file. One 32-bit index
 * covers both: below IntHashTableSize2 it is a memory slot, from there up a file offset. AddItem
 * and FindItem hash with GetKey and can mark nodes as seen; GetAddedLemCountAndClear later turns
 * those marks into document counts and clears them, closing a round. FindItemsByMask walks all
 * buckets and leaves the marks alone.
 */
#include "dictionaries/hash_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>

#include "core/coding.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/typed_list.h"

namespace dictionaries::hash_unit {
namespace {

// Fixed 18-byte layout shared with DecodeNode: PNextNode at 0, SDataPos at 4, SDataLen at 8,
// ILemId at 9, DocCnt at 13, IsIs at 17. Both must change together with kNodeSize; negative values
// survive the round trip through uint32_t.
void EncodeNode(char* p, const TNode& n) {
  core::EncodeFixed32(p, static_cast<uint32_t>(n.PNextNode));
  core::EncodeFixed32(p + 4, static_cast<uint32_t>(n.SDataPos));
  p[8] = static_cast<char>(n.SDataLen);
  core::EncodeFixed32(p + 9, static_cast<uint32_t>(n.ILemId));
  core::EncodeFixed32(p + 13, static_cast<uint32_t>(n.DocCnt));
  p[17] = n.IsIs ? 1 : 0;
}

TNode DecodeNode(const char* p) {
  TNode n;
  n.PNextNode = static_cast<int32_t>(core::DecodeFixed32(p));
  n.SDataPos = static_cast<int32_t>(core::DecodeFixed32(p + 4));
  n.SDataLen = static_cast<uint8_t>(p[8]);
  n.ILemId = static_cast<int32_t>(core::DecodeFixed32(p + 9));
  n.DocCnt = static_cast<int32_t>(core::DecodeFixed32(p + 13));
  n.IsIs = p[17] != 0;
  return n;
}

// Equal lengths assumed; stops early where both strings hold a zero byte.
bool SameBytes(const char* a, const char* b, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

[[noreturn]] void IndexError(int32_t index) {
  throw core::ListError("List index (" + std::to_string(index) + ") out of bounds");
}

}  // namespace

// The temporary file: appends go through a write buffer of 1 MiB; reads and
// in-place rewrites of bytes still in the buffer are served from it.
class THashTable::TmpFile {
 public:
  explicit TmpFile(const std::string& name) : name_(name) {
    // Exclusive and without following a link: a file planted under the name
    // is neither truncated nor later deleted.
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
      throw core::FileError("Cannot create file \"" + name + "\". " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd_, &st) == 0) {
      dev_ = st.st_dev;
      ino_ = st.st_ino;
    }
  }
  // Deletes the name only while it still leads to the file opened here, judged by device and
  // inode. Buffered bytes are dropped, not written.
  ~TmpFile() {
    struct stat st;
    if (::lstat(name_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
      ::unlink(name_.c_str());
    ::close(fd_);
  }
  TmpFile(const TmpFile&) = delete;
  TmpFile& operator=(const TmpFile&) = delete;

  // Flushes before adding, so an appended record is never split between the file and the buffer.
  // If the flush throws, end_ and buf_ are unchanged.
  void Append(const char* p, size_t n) {
    if (!buf_.empty() && buf_.size() + n > static_cast<size_t>(kTmpFileBufferSize)) Flush();
    buf_.append(p, n);
    end_ += static_cast<int64_t>(n);
  }

  // The last buf_.size() bytes of the logical file are in buf_, so everything before flushed is in
  // the file itself. With end_ 1000 and 300 bytes buffered, a read of 20 bytes at 690 takes 10
  // from the file and 10 from memory.
  void ReadAt(int64_t pos, char* dst, size_t n) const {
    if (pos < 0 || pos + static_cast<int64_t>(n) > end_)
      throw core::CorruptionError("Read past the end of \"" + name_ + "\" at " +
                                  std::to_string(pos));
    const int64_t flushed = end_ - static_cast<int64_t>(buf_.size());
    if (pos < flushed) {
      const size_t part =
          static_cast<size_t>(std::min<int64_t>(flushed - pos, static_cast<int64_t>(n)));
      PRead(pos, dst, part);
      pos += static_cast<int64_t>(part), dst += part, n -= part;
    }
    if (n > 0) std::memcpy(dst, buf_.data() + (pos - flushed), n);
  }

  // Overwrites existing bytes only: end_ does not move and the range is not checked, so the caller
  // must stay inside records already appended.
  void WriteAt(int64_t pos, const char* src, size_t n) {
    const int64_t flushed = end_ - static_cast<int64_t>(buf_.size());
    if (pos < flushed) {
      const size_t part =
          static_cast<size_t>(std::min<int64_t>(flushed - pos, static_cast<int64_t>(n)));
      PWrite(pos, src, part);
      pos += static_cast<int64_t>(part), src += part, n -= part;
    }
    if (n > 0) std::memcpy(buf_.data() + (pos - flushed), src, n);
  }

 private:
  void Flush() {
    PWrite(end_ - static_cast<int64_t>(buf_.size()), buf_.data(), buf_.size());
    buf_.clear();
  }
  void PRead(int64_t pos, char* dst, size_t n) const {
    while (n > 0) {
      const ssize_t got = ::pread(fd_, dst, n, pos);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        throw core::FileError("Read error in \"" + name_ + "\"");
      }
      dst += got, n -= static_cast<size_t>(got), pos += got;
    }
  }
  void PWrite(int64_t pos, const char* src, size_t n) {
    while (n > 0) {
      const ssize_t put = ::pwrite(fd_, src, n, pos);
      if (put < 0) {
        if (errno == EINTR) continue;
        throw core::FileError("Write error in \"" + name_ + "\"");
      }
      src += put, n -= static_cast<size_t>(put), pos += put;
    }
  }

  std::string name_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string buf_;
  int64_t end_ = 0;
};

THashTable::THashTable(int32_t IntTableSize, int32_t IntTableSize2, const std::string& TmpFileName)
    : IntHashTableSize(IntTableSize), IntHashTableSize2(IntTableSize2), FTmpFileName(TmpFileName) {
  // The key needs a bucket besides bucket 0, and growing by half needs two
  // slots to grow at all.
  if (IntTableSize < 2) throw core::Exception("THashTable needs at least 2 buckets");
  if (IntTableSize2 < 2) throw core::Exception("THashTable needs at least 2 node slots in memory");
  PpnAdd.assign(static_cast<size_t>(IntTableSize), false);
  PpnAddFile.assign(static_cast<size_t>(IntTableSize), false);
  // The value -1 ends a chain, since 0 is a valid node index.
  PpnHashTable.assign(static_cast<size_t>(IntTableSize), -1);
  PpnHashTable2.assign(static_cast<size_t>(IntTableSize2), PackedNode{0, 0, 0, 0, 0, 0});
  // Bucket numbers are never stored, so any seed serves; 255 never occurs.
  std::mt19937 gen(
      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> dist(0, 254);
  for (uint8_t& b : AbRand) b = static_cast<uint8_t>(dist(gen));
  MS.reserve(static_cast<size_t>(IntTableSize2) * 8);
  if (!TmpFileName.empty()) FTmpFileStream = std::make_unique<TmpFile>(TmpFileName);
}

THashTable::~THashTable() { FCount = 0; }

// Runs four byte-wise table hashes that differ in their starting byte and joins them to 32 bits.
// The modulus and the added 1 leave bucket 0 to the empty string. With 101 buckets the one-byte
// string "a" is 0x61000000, or 1627389952, which gives 52 + 1 = 53.
uint32_t THashTable::GetKey(std::string_view StrKey) const {
  const size_t n = StrKey.size();
  if (n == 0) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(StrKey.data());
  uint8_t l0 = s[0], l1 = n > 1 ? s[1] : 0, l2 = n > 2 ? s[2] : 0, l3 = n > 3 ? s[3] : 0;
  for (size_t i = 1; i < n && s[i] != 0; ++i) {
    const uint8_t c = s[i];
    l0 = AbRand[l0 ^ c];
    l1 = AbRand[l1 ^ c];
    l2 = AbRand[l2 ^ c];
    l3 = AbRand[l3 ^ c];
  }
  const uint32_t v = (uint32_t{l0} << 24) | (uint32_t{l1} << 16) | (uint32_t{l2} << 8) | l3;
  return v % static_cast<uint32_t>(IntHashTableSize - 1) + 1;
}

std::string_view THashTable::MemString(const PackedNode& Node) const {
  return std::string_view(MS.data() + Node.SDataPos, Node.SDataLen);
}

// Checks the range alone: a file index must also be the start of a record, as AddItem and FindItem
// return it. The sum is made in 64 bits so that it cannot overflow.
void THashTable::CheckIndex(int32_t Index) const {
  if (Index < 0) IndexError(Index);
  if (!InFile(Index)) {
    if (Index >= FCount) IndexError(Index);
    return;
  }
  if (!FTmpFileStream || int64_t{Index} - IntHashTableSize2 + kNodeSize > FTmpLastPos)
    IndexError(Index);
}

TNode THashTable::ReadFileNode(int32_t Index, std::string* Str) const {
  const int64_t at = int64_t{Index} - IntHashTableSize2;
  char rec[kNodeSize];
  FTmpFileStream->ReadAt(at, rec, kNodeSize);
  TNode n = DecodeNode(rec);
  if (Str != nullptr) {
    Str->resize(n.SDataLen);
    FTmpFileStream->ReadAt(at + kNodeSize, Str->data(), Str->size());
  }
  return n;
}

void THashTable::WriteFileNode(int32_t Index, const TNode& Node) {
  char rec[kNodeSize];
  EncodeNode(rec, Node);
  FTmpFileStream->WriteAt(int64_t{Index} - IntHashTableSize2, rec, kNodeSize);
}

// Does not look for an equal string, so adding one twice makes two nodes. A negative CurrDocCnt
// means seen in the current round: the node starts with DocCnt 0 and its mark set, and the next
// GetAddedLemCountAndClear raises it to 1. Otherwise CurrDocCnt is stored and no mark is set.
int32_t THashTable::AddItem(std::string_view StrAdd, int32_t IntLemId, int32_t CurrDocCnt) {
  // Every limit is checked before anything changes, so a refused item
  // leaves the table as it was.
  if (StrAdd.size() > kMaxStringLen)
    throw core::Exception("String longer than 255 bytes cannot be stored (" +
                          std::to_string(StrAdd.size()) + " bytes)");
  if (FCount == std::numeric_limits<int32_t>::max()) throw core::Exception("THashTable is full");
  const uint32_t k = GetKey(StrAdd);
  const int32_t h = PpnHashTable[k];
  const uint8_t len = static_cast<uint8_t>(StrAdd.size());
  const int32_t doc_cnt = CurrDocCnt < 0 ? 0 : CurrDocCnt;
  const uint8_t is_is = CurrDocCnt < 0 ? 1 : 0;
  int32_t n;
  if (FCount < IntHashTableSize2) {
    if (MS.size() + len > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      throw core::Exception("THashTable string buffer would pass 2 GiB");
    n = FCount;
    // A memory node becomes the new head of its bucket. The bucket is pointed at it only after the
    // string is stored, so a failed append leaves the chain intact.
    PpnHashTable2[static_cast<size_t>(n)] =
        PackedNode{h, static_cast<int32_t>(MS.size()), len, IntLemId, doc_cnt, is_is};
    MS.append(StrAdd);
    PpnHashTable[k] = n;
  } else {
    if (!FTmpFileStream) throw core::Exception("THashTable has no free node slot");
    // Both the node index (IntHashTableSize2 + offset) and the string's
    // position (offset + 18) are 32-bit.
    const int64_t at = FTmpLastPos;
    if (at + kNodeSize + len > std::numeric_limits<int32_t>::max() - int64_t{IntHashTableSize2})
      throw core::Exception("THashTable temporary file is full (32-bit node indexes)");
    // With 1000 slots the first record gets index 1000; if its string has 3 bytes, the next record
    // starts at offset 21 and gets index 1021.
    n = static_cast<int32_t>(at + IntHashTableSize2);
    int32_t last_mem = -1;
    // Finds the last memory node of the chain, because a file node goes right behind it. Memory
    // nodes thus stay ahead of file nodes, which IncCountLemAndClear relies on when it stops at
    // the first file node.
    for (int32_t m = h; m >= 0 && !InFile(m); m = PpnHashTable2[static_cast<size_t>(m)].PNextNode)
      last_mem = m;
    TNode node;
    // Copied out first: a reference to a packed field would be misaligned.
    const int32_t after_mem =
        last_mem >= 0 ? int32_t{PpnHashTable2[static_cast<size_t>(last_mem)].PNextNode} : h;
    node.PNextNode = after_mem;
    node.SDataPos = static_cast<int32_t>(at + kNodeSize);
    node.SDataLen = len;
    node.ILemId = IntLemId;
    node.DocCnt = doc_cnt;
    node.IsIs = is_is != 0;
    char rec[kNodeSize + kMaxStringLen];
    EncodeNode(rec, node);
    std::memcpy(rec + kNodeSize, StrAdd.data(), len);
    FTmpFileStream->Append(rec, kNodeSize + len);
    FTmpLastPos = static_cast<int32_t>(at + kNodeSize + len);
    if (last_mem >= 0) {
      PpnHashTable2[static_cast<size_t>(last_mem)].PNextNode = n;
    } else {
      PpnHashTable[k] = n;
    }
    // Set, never cleared here: clearing it would lose the seen file nodes
    // already in this bucket from the next count.
    if (CurrDocCnt < 0) PpnAddFile[k] = true;
  }
  PpnAdd[k] = true;
  ++FCount;
  // Without a temporary file the node array grows by half, 1000 to 1500 for example. With one,
  // IntHashTableSize2 must stay fixed, since file indexes are counted from it and would all shift.
  if (FCount >= IntHashTableSize2 && !FTmpFileStream) {
    const int64_t grown = int64_t{IntHashTableSize2} + IntHashTableSize2 / 2;
    IntHashTableSize2 =
        static_cast<int32_t>(std::min<int64_t>(grown, std::numeric_limits<int32_t>::max()));
    PpnHashTable2.resize(static_cast<size_t>(IntHashTableSize2), PackedNode{0, 0, 0, 0, 0, 0});
  }
  return n;
}

// Marks the node it finds as seen, so a lookup changes state and affects the next count; repeated
// lookups before that count the node once. Returns -1 when the string is absent.
int32_t THashTable::FindItem(std::string_view StrFind) {
  const uint32_t k = GetKey(StrFind);
  std::string file_str;
  for (int32_t n = PpnHashTable[k]; n != -1;) {
    if (!InFile(n)) {
      PackedNode& node = PpnHashTable2[static_cast<size_t>(n)];
      if (node.SDataLen == StrFind.size() &&
          SameBytes(MS.data() + node.SDataPos, StrFind.data(), StrFind.size())) {
        node.IsIs = 1;
        PpnAdd[k] = true;
        return n;
      }
      n = node.PNextNode;
    } else {
      TNode node = ReadFileNode(n, nullptr);
      if (node.SDataLen == StrFind.size()) {
        file_str.resize(node.SDataLen);
        FTmpFileStream->ReadAt(int64_t{n} - IntHashTableSize2 + kNodeSize, file_str.data(),
                               file_str.size());
        if (SameBytes(file_str.data(), StrFind.data(), StrFind.size())) {
          if (!node.IsIs) {
            node.IsIs = true;
            WriteFileNode(n, node);
            PpnAddFile[k] = true;
          }
          PpnAdd[k] = true;
          return n;
        }
      }
      n = node.PNextNode;
    }
  }
  return -1;
}

std::string THashTable::GetString(int32_t Index) {
  CheckIndex(Index);
  if (!InFile(Index)) return std::string(MemString(PpnHashTable2[static_cast<size_t>(Index)]));
  std::string s;
  ReadFileNode(Index, &s);
  return s;
}

int32_t THashTable::GetFeatId(int32_t Index) { return GetNode(Index).ILemId; }

// Returns a copy with the same fields for both places; SDataPos is an offset in MS for a memory
// node and in the file for a file node.
TNode THashTable::GetNode(int32_t Index) {
  CheckIndex(Index);
  if (InFile(Index)) return ReadFileNode(Index, nullptr);
  const PackedNode& p = PpnHashTable2[static_cast<size_t>(Index)];
  TNode n;
  n.PNextNode = p.PNextNode;
  n.SDataPos = p.SDataPos;
  n.SDataLen = p.SDataLen;
  n.ILemId = p.ILemId;
  n.DocCnt = p.DocCnt;
  n.IsIs = p.IsIs != 0;
  return n;
}

void THashTable::AddDocCount(int32_t Index, int32_t NewDocCnt) {
  CheckIndex(Index);
  if (!InFile(Index)) {
    PpnHashTable2[static_cast<size_t>(Index)].DocCnt += NewDocCnt;
    return;
  }
  TNode n = ReadFileNode(Index, nullptr);
  n.DocCnt += NewDocCnt;
  WriteFileNode(Index, n);
}

int32_t THashTable::GetPNode(int32_t Index) const {
  if (Index < 0 || Index >= IntHashTableSize) IndexError(Index);
  return PpnHashTable[static_cast<size_t>(Index)];
}

int32_t THashTable::IncCountLemAndClear(int32_t N, int32_t FromBucket, int32_t& Cnt) {
  for (int32_t n = N; n != -1;) {
    if (!InFile(n)) {
      PackedNode& node = PpnHashTable2[static_cast<size_t>(n)];
      if (node.IsIs) {
        ++Cnt;
        ++node.DocCnt;
        node.IsIs = 0;
      }
      n = node.PNextNode;
    } else {
      // Every later node in the chain is in the file as well, so without a seen file node the walk
      // can end here and save the reads.
      if (!PpnAddFile[static_cast<size_t>(FromBucket)]) break;
      TNode node = ReadFileNode(n, nullptr);
      if (node.IsIs) {
        ++Cnt;
        ++node.DocCnt;
        node.IsIs = false;
        WriteFileNode(n, node);
      }
      n = node.PNextNode;
    }
  }
  return 0;
}

// Counts the distinct nodes seen since the last call, adds one to the DocCnt of each and removes
// the marks. Only buckets flagged in PpnAdd are walked. If one string was added with CurrDocCnt -1
// and another looked up twice, the result is 2, and an immediate second call gives 0.
int32_t THashTable::GetAddedLemCountAndClear() {
  int32_t result = 0;
  for (int32_t b = 0; b < IntHashTableSize; ++b) {
    if (!PpnAdd[static_cast<size_t>(b)]) continue;
    IncCountLemAndClear(PpnHashTable[static_cast<size_t>(b)], b, result);
    // Cleared after the walk, which still reads PpnAddFile for this bucket.
    PpnAdd[static_cast<size_t>(b)] = false;
    PpnAddFile[static_cast<size_t>(b)] = false;
  }
  return result;
}

// Type 1 compares the end of the name, type 2 its start, anything else the whole. For type 1 with
// the pattern "ing" and the name "running" the comparison starts at offset 7 - 3 = 4.
bool THashTable::CompareMaskAndName(int32_t TypeCompare, const char* PMask, int32_t MaskLen,
                                    const char* PName, int32_t NameLen) {
  switch (TypeCompare) {
    case 1:
      if (NameLen < MaskLen) return false;
      return SameBytes(PName + (NameLen - MaskLen), PMask, static_cast<size_t>(MaskLen));
    case 2:
      if (NameLen < MaskLen) return false;
      return SameBytes(PName, PMask, static_cast<size_t>(MaskLen));
    default:
      if (NameLen != MaskLen) return false;
      return SameBytes(PName, PMask, static_cast<size_t>(MaskLen));
  }
}

void THashTable::FindItemsByMask(std::string_view Mask, int32_t MinFreq, core::TIntegerList* ResIds,
                                 core::TIntegerList* ResCnt, core::TStringList* ResNames) {
  // A leading star is tested first, so a second star at the end is then an ordinary character. A
  // lone star leaves an empty pattern, which every name ends with; an empty mask matches only the
  // empty string.
  int32_t type = 0;
  std::string_view pattern = Mask;
  if (!Mask.empty() && Mask.front() == '*') {
    type = 1;
    pattern = Mask.substr(1);
  } else if (!Mask.empty() && Mask.back() == '*') {
    type = 2;
    pattern = Mask.substr(0, Mask.size() - 1);
  }
  std::string name;
  for (int32_t b = 0; b < IntHashTableSize; ++b) {
    for (int32_t n = PpnHashTable[static_cast<size_t>(b)]; n != -1;) {
      TNode node;
      if (!InFile(n)) {
        node = GetNode(n);
        name.assign(MemString(PpnHashTable2[static_cast<size_t>(n)]));
      } else {
        node = ReadFileNode(n, &name);
      }
      // Advanced before the filters, whose continue would otherwise repeat the same node forever.
      n = node.PNextNode;
      if (node.DocCnt < MinFreq) continue;
      if (!CompareMaskAndName(type, pattern.data(), static_cast<int32_t>(pattern.size()),
                              name.data(), static_cast<int32_t>(name.size())))
        continue;
      // Add may place the name anywhere in a sorted list, so the id and count are inserted at the
      // same index; the three lists must have equal lengths on entry to stay parallel.
      const int before = ResNames->Count();
      const int at = ResNames->Add(name);
      if (ResNames->Count() == before) continue;  // a duplicate the sorted list ignored
      ResIds->Insert(at, node.ILemId);
      ResCnt->Insert(at, node.DocCnt);
    }
  }
}

}  // namespace dictionaries::hash_unit
