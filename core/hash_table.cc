/*
 * Keeps byte-string names in hash buckets whose chains run through packed nodes in memory and
 * then, when a spill file is given, through records in that file. Adding a name hashes it to a
 * bucket, stores its bytes, links a node and marks the bucket; it does not look for an equal name,
 * so the caller searches first. A search walks the same chain and sets the touched flag on the
 * node it finds, and a later counting pass visits the marked buckets, turns flags into document
 * counts and clears them. Other threads can read the memory part of the chains through shared
 * views, which the adding thread closes before it moves anything they read.
 */
#include "core/hash_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "core/coding.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/typed_list.h"

namespace core {
namespace {

// Field offsets are running sums of the field sizes: 0, 4, 12, 14, 18 and 22, which makes
// 4+8+2+4+4+1 = 23 bytes. DecodeNode repeats the same offsets, so a change in one needs the same
// change in the other, and in kNodeRecordSize.
void EncodeNode(char* p, const TNode& n) {
  EncodeFixed32(p, static_cast<uint32_t>(n.PNextNode));
  EncodeFixed64(p + 4, static_cast<uint64_t>(n.SDataPos));
  EncodeFixed16(p + 12, static_cast<uint16_t>(n.SDataLen));
  EncodeFixed32(p + 14, static_cast<uint32_t>(n.ILemId));
  EncodeFixed32(p + 18, static_cast<uint32_t>(n.DocCnt));
  p[22] = static_cast<char>(n.IsIs);
}

TNode DecodeNode(const char* p) {
  TNode n;
  n.PNextNode = static_cast<int32_t>(DecodeFixed32(p));
  n.SDataPos = static_cast<int64_t>(DecodeFixed64(p + 4));
  n.SDataLen = static_cast<int16_t>(DecodeFixed16(p + 12));
  n.ILemId = static_cast<int32_t>(DecodeFixed32(p + 14));
  n.DocCnt = static_cast<int32_t>(DecodeFixed32(p + 18));
  n.IsIs = static_cast<uint8_t>(p[22]);
  return n;
}

// Whole number with "," between groups of three digits.
std::string WithThousands(int64_t v) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three: 1234567 gets one at i=1 (6 left) and i=4 (3 left), giving 1,234,567. The i > 0 test
    // stops 123456 from starting with a comma. The sign is added last so that it does not count as
    // a digit.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return v < 0 ? "-" + out : out;
}

}  // namespace

// The values are matched to PackedNode by position, so this list must keep the order in which the
// fields are declared there.
THashTable::PackedNode THashTable::Pack(const TNode& n) {
  return {n.PNextNode, n.SDataPos, n.SDataLen, n.ILemId, n.DocCnt, n.IsIs};
}

TNode THashTable::Unpack(const PackedNode& p) {
  TNode n;
  n.PNextNode = p.PNextNode;
  n.SDataPos = p.SDataPos;
  n.SDataLen = p.SDataLen;
  n.ILemId = p.ILemId;
  n.DocCnt = p.DocCnt;
  n.IsIs = p.IsIs;
  return n;
}

// The spill file: appends go through a write buffer; reads and in-place
// rewrites of bytes still in the buffer are served from it. A write that
// fails raises FileError and keeps the buffer, so nothing linked is lost.
class THashTable::SpillFile {
 public:
  // The buffer limit is raised to at least 64 bytes, so a requested size of 0 still gives a
  // working buffer.
  SpillFile(const std::string& name, size_t buffer_size)
      : file_(name, fmCreate | fmShareDenyWrite), buffer_size_(std::max<size_t>(buffer_size, 64)) {}

  // Counts bytes on disk plus bytes still in the buffer, so it is the position the next appended
  // record will get.
  int64_t End() const { return end_; }

  // Flushes first when the record would overflow the buffer, so a failed
  // write never leaves a half-appended record behind.
  void Append(const char* p, size_t n) {
    // With a limit of 64 and 40 bytes waiting, a 30-byte record first sends the 40 to the file. A
    // record larger than the limit is accepted whole: the string grows past the limit and is
    // written out by the next append.
    if (!buf_.empty() && buf_.size() + n > buffer_size_) Flush();
    buf_.append(p, n);
    end_ += static_cast<int64_t>(n);
  }

  void ReadAt(int64_t pos, char* dst, size_t n) {
    // The buffer holds the last bytes of the logical file, so everything below this position is on
    // disk. With end_ 100 and 30 bytes buffered it is 70: a read of 20 bytes at 60 takes 10 from
    // the file and 10 from the start of the buffer.
    const int64_t flushed = end_ - static_cast<int64_t>(buf_.size());
    if (pos + static_cast<int64_t>(n) > end_) throw CorruptionError("Spill file read past its end");
    if (pos < flushed) {
      const size_t from_file =
          static_cast<size_t>(std::min<int64_t>(flushed - pos, static_cast<int64_t>(n)));
      file_.Seek(pos, TSeekOrigin::soBeginning);
      file_.ReadBuffer(dst, static_cast<int64_t>(from_file));
      pos += static_cast<int64_t>(from_file), dst += from_file, n -= from_file;
    }
    if (n > 0) std::memcpy(dst, buf_.data() + (pos - flushed), n);
  }

  // Overwrites bytes that were appended before, split between file and buffer as in ReadAt. It
  // does not move end_ and does not check the range, so the caller must stay below End().
  void WriteAt(int64_t pos, const char* src, size_t n) {
    const int64_t flushed = end_ - static_cast<int64_t>(buf_.size());
    if (pos < flushed) {
      const size_t to_file =
          static_cast<size_t>(std::min<int64_t>(flushed - pos, static_cast<int64_t>(n)));
      file_.Seek(pos, TSeekOrigin::soBeginning);
      file_.WriteBuffer(src, static_cast<int64_t>(to_file));
      pos += static_cast<int64_t>(to_file), src += to_file, n -= to_file;
    }
    if (n > 0) std::memcpy(buf_.data() + (pos - flushed), src, n);
  }

  void Flush() {
    const int64_t flushed = end_ - static_cast<int64_t>(buf_.size());
    // ReadAt and WriteAt leave the stream position wherever they last worked, so it has to be set
    // again before the buffer is written.
    file_.Seek(flushed, TSeekOrigin::soBeginning);
    file_.WriteBuffer(buf_.data(), static_cast<int64_t>(buf_.size()));
    // Reached only when the write succeeded. The flushed position is derived from the buffer's
    // size, so after an exception the next attempt writes the same bytes to the same place.
    buf_.clear();
  }

 private:
  TFileStream file_;
  size_t buffer_size_;
  std::string buf_;
  int64_t end_ = 0;
};

THashTable::THashTable(int32_t int_table_size, int32_t int_table_size2,
                       const std::string& tmp_file_name, int32_t spill_buffer_size)
    : table_size_(int_table_size), table_size2_(int_table_size2), tmp_file_name_(tmp_file_name) {
  // KeyOf divides by the table size minus one, so a single bucket would mean a division by zero.
  if (int_table_size < 2) throw Exception("THashTable needs at least 2 buckets");
  // With a spill file, zero memory slots are allowed, and then each node goes to the file.
  if (int_table_size2 < (tmp_file_name.empty() ? 2 : 0))
    throw Exception("THashTable needs at least 2 node slots in memory without a spill file");
  if (!tmp_file_name_.empty())
    spill_ = std::make_unique<SpillFile>(tmp_file_name_,
                                         static_cast<size_t>(std::max(spill_buffer_size, 0)));
  buckets_.assign(static_cast<size_t>(table_size_), -1);
  // One bit per bucket, rounded up to whole 64-bit words: 65 buckets need (65+63)/64 = 2 words.
  added_.assign((static_cast<size_t>(table_size_) + 63) / 64, 0);
  added_file_.assign(static_cast<size_t>(table_size_), false);
  // Slots are taken in order and filled as names come: reserved, the array
  // costs memory only as the table fills.
  nodes_.reserve(static_cast<size_t>(table_size2_));
  // Keys are never stored, so any good random source serves; 255 never occurs.
  std::random_device rd;
  // The byte table differs from one THashTable to the next, so a bucket number is only meaningful
  // for the table that produced it, or for a THasher taken from it.
  std::mt19937 gen(rd());
  std::uniform_int_distribution<int> dist(0, 254);
  for (uint8_t& b : ab_rand_) b = static_cast<uint8_t>(dist(gen));
  // Starts with room for 8 bytes per node slot and grows on demand. With zero slots the size is 0,
  // yet one byte is still allocated.
  names_size_ = int64_t{8} * table_size2_;
  names_.reset(new char[static_cast<size_t>(std::max<int64_t>(names_size_, 1))]);
}

THashTable::~THashTable() {
  // Must come first: it waits for readers on other threads before the members they read are
  // destroyed. The shared state itself lives on as long as a view holds it.
  CloseSharedViews();
  count_ = 0;
  if (spill_) {
    // The stream is closed before the removal, since some platforms refuse to delete an open file.
    // Bytes still in the buffer are dropped, as the file goes away with the table.
    spill_.reset();
    std::remove(tmp_file_name_.c_str());
  }
}

namespace {

// Runs four byte-wide hashes side by side, each starting from a different leading byte and
// stepping through the random byte table with the bytes from the second on. Joined, they form a
// 32-bit number that is reduced to 1..table_size-1; bucket 0 is left to the empty name. The
// one-byte name "A" skips the mixing loop: its lanes are 65, 0, 0, 0, the number is 1090519040,
// and with 101 buckets the result is 40 + 1 = 41.
int32_t KeyOf(const uint8_t* ab_rand, int32_t table_size, std::string_view str, size_t n) {
  if (n == 0) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(str.data());
  uint8_t lane[4];
  // Names shorter than four bytes start the missing lanes at 0, which also keeps the read inside
  // the name.
  for (size_t k = 0; k < 4; ++k) lane[k] = k < n ? s[k] : 0;
  for (size_t i = 1; i < n; ++i)
    for (uint8_t& l : lane) l = ab_rand[l ^ s[i]];
  const uint32_t v =
      (uint32_t{lane[0]} << 24) | (uint32_t{lane[1]} << 16) | (uint32_t{lane[2]} << 8) | lane[3];
  return static_cast<int32_t>(v % static_cast<uint32_t>(table_size - 1)) + 1;
}

}  // namespace

int32_t THashTable::GetKey(std::string_view str, int32_t len) const {
  // A negative length means the whole name, and a length past the end is cut to the name's size.
  const size_t n = len < 0 ? str.size() : std::min(static_cast<size_t>(len), str.size());
  return KeyOf(ab_rand_, table_size_, str, n);
}

int32_t THashTable::THasher::Bucket(std::string_view name) const {
  return KeyOf(ab_rand_, table_size_, name, name.size());
}

// Copies all that KeyOf depends on. Neither the byte table nor the bucket count changes after
// construction, so the copy keeps agreeing with Bucket().
THashTable::THasher THashTable::Hasher() const {
  THasher h;
  std::memcpy(h.ab_rand_, ab_rand_, sizeof ab_rand_);
  h.table_size_ = table_size_;
  return h;
}

void THashTable::MarkBucket(int32_t bucket) {
  uint64_t& word = added_[static_cast<size_t>(bucket) / 64];
  const uint64_t bit = uint64_t{1} << (bucket % 64);
  // The bit test puts a bucket into the list once, however often its names are touched between two
  // counting passes. Bucket 70, for example, is bit 6 of word 1.
  if ((word & bit) == 0) {
    word |= bit;
    touched_buckets_.push_back(bucket);
  }
}

// Takes the total bytes the buffer must hold, not the extra bytes. The old buffer is freed here,
// so pointers and string views into it, such as those from PeekName, end with this call.
void THashTable::GrowNameBuffer(int64_t needed) {
  CloseSharedViews();
  // One step of half the size, or more when a single name needs it.
  const int64_t old_size = names_size_;
  // An old size of 800 with 900 needed gives 1200; with 2000 needed it gives 2001. The extra byte
  // is there because AddNode grows whenever the used size would reach the buffer size, not only
  // when it would pass it.
  const int64_t new_size = std::max(old_size + old_size / 2, needed + 1);
  if (new_size >= (int64_t{1} << 32)) throw Exception("THashTable name buffer would pass 4 GiB");
  std::printf("New HashTableSize=%s (Old= %s)\n", WithThousands(new_size).c_str(),
              WithThousands(old_size).c_str());
  // The new buffer is allocated before the old one is given up, so a failed allocation leaves the
  // names as they were.
  std::unique_ptr<char[]> grown(new char[static_cast<size_t>(new_size)]);
  std::memcpy(grown.get(), names_.get(), static_cast<size_t>(names_used_));
  names_ = std::move(grown);
  names_size_ = new_size;
}

// Stores a node in the next free memory slot or, when the slots are used up, as a record at the
// end of the spill file. In both cases the data is written before the chain points to it. The
// bucket must be the one GetKey gives for this name, or later searches will miss it.
int32_t THashTable::AddNode(std::string_view name, int32_t int_lem_id, int32_t cur_doc_cnt,
                            int32_t bucket) {
  // The length is kept in a signed 16-bit field, whose largest value is 32767.
  if (name.size() > 32767) throw Exception("name longer than 32767 bytes");
  // The views read the node array, the name buffer and the chains of
  // memory nodes: the last memory slot (after which the array grows or
  // memory nodes are relinked to spilled ones) and a name that needs more
  // room close them first.
  if (count_ + 1 >= table_size2_ || names_used_ + static_cast<int64_t>(name.size()) >= names_size_)
    CloseSharedViews();
  TNode node;
  node.SDataLen = static_cast<int16_t>(name.size());
  node.ILemId = int_lem_id;
  node.DocCnt = cur_doc_cnt >= 0 ? cur_doc_cnt : 0;
  node.IsIs = cur_doc_cnt >= 0 ? 0 : 1;
  int32_t index;
  if (count_ < table_size2_) {
    // The name is stored before the node is linked: a failure here leaves
    // the bucket chains as they were.
    index = count_;
    if (names_used_ + static_cast<int64_t>(name.size()) >= names_size_)
      GrowNameBuffer(names_used_ + static_cast<int64_t>(name.size()));
    std::memcpy(names_.get() + names_used_, name.data(), name.size());
    node.SDataPos = names_used_;
    // The new node becomes the head of its chain, so of two equal names in memory the later one is
    // found first.
    node.PNextNode = buckets_[bucket];
    nodes_.push_back(Pack(node));
    // Moved only after the node is in the array: if push_back throws, the copied bytes count as
    // free space and the next name overwrites them.
    names_used_ += static_cast<int64_t>(name.size());
    // Published last: a view that finds the node finds its name too.
    std::atomic_ref<int32_t>(buckets_[bucket]).store(index, std::memory_order_release);
  } else {
    if (!spill_) throw Exception("no node slot left and no spill file");
    const int64_t at = spill_->End();
    // A spilled node's index is the slot count plus the byte position of its record, and the sum
    // must fit 32 bits. With 1000 slots the first record gets index 1000; if its name has 5 bytes,
    // the next starts at byte 28 and gets index 1028. Spilled indexes therefore have gaps.
    if (at > std::numeric_limits<int32_t>::max() - int64_t{table_size2_})
      throw Exception("spill file is full (node indexes are 32-bit)");
    index = static_cast<int32_t>(table_size2_ + at);
    // Memory nodes stay in front of spilled ones: after the last memory
    // node of the chain, or first when the chain starts in the file.
    int32_t last_in_memory = -1;
    for (int32_t n = buckets_[bucket]; n >= 0 && !IsSpilled(n); n = nodes_[n].PNextNode)
      last_in_memory = n;
    // The new record takes over the link to the spilled nodes already in the chain, so it stands
    // before them and after the memory nodes.
    node.PNextNode = last_in_memory >= 0 ? nodes_[last_in_memory].PNextNode : buckets_[bucket];
    node.SDataPos = at + kNodeRecordSize;
    char rec[kNodeRecordSize];
    EncodeNode(rec, node);
    // Record and name go out as one block, because ReadSpilled expects the name directly behind
    // its record.
    std::string entry(rec, kNodeRecordSize);
    entry.append(name);
    // Appended before any link is changed, so a write that throws leaves the chain as it was.
    spill_->Append(entry.data(), entry.size());
    if (last_in_memory >= 0) {
      nodes_[last_in_memory].PNextNode = index;
    } else {
      std::atomic_ref<int32_t>(buckets_[bucket]).store(index, std::memory_order_release);
    }
    added_file_[bucket] = cur_doc_cnt < 0;
  }
  max_id_ = std::max(max_id_, int_lem_id);
  MarkBucket(bucket);
  ++count_;
  // Without a spill file the slot limit rises by half once it is reached, for example from 10 to
  // 15, and existing indexes stay valid. With a spill file the limit must stay fixed, because
  // spilled indexes are offset by it and IsSpilled compares against it.
  if (!spill_ && count_ == table_size2_) {
    table_size2_ = std::max(table_size2_ + table_size2_ / 2, table_size2_ + 1);
  }
  return index;
}

int32_t THashTable::AddItem(std::string_view str_add, int32_t int_lem_id, int32_t cur_doc_cnt) {
  return AddReporting(str_add, int_lem_id, cur_doc_cnt, "Error add in THashTable! Msg: ' Str: ");
}

int32_t THashTable::AddItemLen(std::string_view str_add, int32_t len, int32_t int_lem_id,
                               int32_t cur_doc_cnt) {
  // A negative length is taken as 0 here and adds the empty name, whereas in FindItem it means the
  // whole name.
  return AddReporting(str_add.substr(0, static_cast<size_t>(std::max(len, 0))), int_lem_id,
                      cur_doc_cnt, "Error add in THashTable!: Str: ");
}

int32_t THashTable::AddReporting(std::string_view name, int32_t int_lem_id, int32_t cur_doc_cnt,
                                 const char* what) {
  // Computed outside the try block so that the failure line can print it.
  const int32_t bucket = GetKey(name, -1);
  try {
    return AddNode(name, int_lem_id, cur_doc_cnt, bucket);
  } catch (...) {
    std::printf("%s%.*s LemId: %d CurrDocCnt: %d FCount : %d intHashTableSize2: %d kBucket: %d\n",
                what, static_cast<int>(name.size()), name.data(), int_lem_id, cur_doc_cnt, count_,
                table_size2_, bucket);
    throw;
  }
}

// Turns the index back into a byte position: with 1000 slots, node 1028 has its record at byte 28
// and its name at 28 + 23 = 51. Passing null for the name saves the second read when only the
// fields are wanted.
TNode THashTable::ReadSpilled(int32_t node, std::string* name) {
  const int64_t at = int64_t{node} - table_size2_;
  char rec[kNodeRecordSize];
  spill_->ReadAt(at, rec, kNodeRecordSize);
  TNode n = DecodeNode(rec);
  // Checked before the length is used, since a negative value would turn into a huge size in the
  // conversion below.
  if (n.SDataLen < 0)
    throw CorruptionError("Spill file record at " + std::to_string(at) + " is damaged");
  if (name != nullptr) {
    name->resize(static_cast<size_t>(n.SDataLen));
    spill_->ReadAt(at + kNodeRecordSize, name->data(), name->size());
  }
  return n;
}

// Replaces just the 23 record bytes. The name behind them stays, so SDataLen must not differ from
// what was stored.
void THashTable::WriteSpilled(int32_t node, const TNode& n) {
  char rec[kNodeRecordSize];
  EncodeNode(rec, n);
  spill_->WriteAt(int64_t{node} - table_size2_, rec, kNodeRecordSize);
}

void THashTable::PrefetchFirstNode(int32_t bucket) const {
  // The bucket's mark is set by the look-up, found or added.
  __builtin_prefetch(&added_[static_cast<size_t>(bucket) / 64], 1);
  const int32_t n = buckets_[bucket];
  // A spilled index lies past the end of nodes_, so there is no memory to fetch for it.
  if (n < 0 || IsSpilled(n)) return;
  const char* at = reinterpret_cast<const char*>(&nodes_[n]);
  __builtin_prefetch(at);
  // Packed nodes are not aligned to cache lines, so one can straddle two; asking for its last byte
  // as well covers the second line.
  __builtin_prefetch(at + kNodeRecordSize - 1);
}

void THashTable::PrefetchFirstName(int32_t bucket) const {
  const int32_t n = buckets_[bucket];
  if (n < 0 || IsSpilled(n)) return;
  const int64_t at = nodes_[n].SDataPos;
  if (at >= 0 && at < names_used_) __builtin_prefetch(names_.get() + at);
}

void THashTable::CloseSharedViews() {
  // Returns at once when no view was made or the views are closed already. Otherwise it waits
  // until the reader count is zero, so the table's own thread must not hold an open TReads while
  // it adds names: the wait would not end.
  if (!shared_ || shared_->closed.load(std::memory_order_relaxed)) return;
  // With the readers' count raised before they look at the mark, a reader
  // either sees the views closed or is waited for here.
  shared_->closed.store(true);
  while (shared_->readers.load() != 0) std::this_thread::yield();
}

// The acquire load pairs with the release store in AddNode: a thread that sees the index also sees
// the node and its name. The cast is needed because atomic_ref takes a non-const object, although
// nothing is written here.
int32_t THashTable::SharedFirstNode(int32_t bucket) const {
  // Only the table's own thread writes the buckets.
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(buckets_[bucket]))
      .load(std::memory_order_acquire);
}

// The state is created once and kept. After the views have been closed, a view made here shares
// that closed state and finds nothing.
THashTable::TSharedView THashTable::SharedView() const {
  if (!shared_) shared_ = std::make_shared<TSharedState>();
  TSharedView view;
  view.state_ = shared_;
  view.table_ = this;
  return view;
}

THashTable::TSharedView::TReads::TReads(const TSharedView& view) {
  if (!view.state_) return;
  state_ = view.state_.get();
  // Counting first and looking at the mark second is what CloseSharedViews relies on. Both sides
  // use the default sequentially consistent order; with a weaker one, each could miss what the
  // other wrote.
  state_->readers.fetch_add(1);
  if (state_->closed.load()) {
    // The count is given back here and table_ stays null, so the destructor does not subtract a
    // second time.
    state_->readers.fetch_sub(1);
    return;
  }
  table_ = view.table_;
}

THashTable::TSharedView::TReads::~TReads() {
  // Release order keeps this batch's reads before the drop of the count, so the table moves its
  // memory only after they are done.
  if (table_ != nullptr) state_->readers.fetch_sub(1, std::memory_order_release);
}

// Reads only the link, position, length and id of a node, which stay unchanged while the views are
// open. The flag and the count are left alone, because the table's own thread may be writing them.
int32_t THashTable::TSharedView::TReads::FindId(std::string_view name, int32_t bucket) const {
  for (int32_t n = table_->SharedFirstNode(bucket); n >= 0;) {
    // Memory nodes come first in a chain, so by this point each of them has been compared.
    if (table_->IsSpilled(n)) return -1;
    const PackedNode& node = table_->nodes_[static_cast<size_t>(n)];
    if (static_cast<size_t>(node.SDataLen) == name.size() &&
        std::memcmp(table_->names_.get() + node.SDataPos, name.data(), name.size()) == 0)
      return node.ILemId;
    n = node.PNextNode;
  }
  return -1;
}

void THashTable::TSharedView::TReads::PrefetchFirstNode(int32_t bucket) const {
  const int32_t n = table_->SharedFirstNode(bucket);
  if (n < 0 || table_->IsSpilled(n)) return;
  const char* at = reinterpret_cast<const char*>(&table_->nodes_[static_cast<size_t>(n)]);
  __builtin_prefetch(at);
  __builtin_prefetch(at + kNodeRecordSize - 1);
}

// Does not compare the offset with names_used_, as the table's own version does, because the
// adding thread may be changing that counter.
void THashTable::TSharedView::TReads::PrefetchFirstName(int32_t bucket) const {
  const int32_t n = table_->SharedFirstNode(bucket);
  if (n < 0 || table_->IsSpilled(n)) return;
  __builtin_prefetch(table_->names_.get() + table_->nodes_[static_cast<size_t>(n)].SDataPos);
}

int32_t THashTable::FindItem(std::string_view str_find, int32_t len) {
  const std::string_view name = len < 0 ? str_find : str_find.substr(0, static_cast<size_t>(len));
  return FindItemInBucket(name, GetKey(name, -1));
}

// Walks the chain from the head, comparing lengths before bytes since stored names have no
// terminator. The first match is marked as touched, so a look-up made only out of curiosity still
// affects the next counting pass.
int32_t THashTable::FindItemInBucket(std::string_view name, int32_t bucket) {
  std::string spilled_name;
  for (int32_t n = buckets_[bucket]; n != -1;) {
    if (!IsSpilled(n)) {
      PackedNode& node = nodes_[n];
      if (static_cast<size_t>(node.SDataLen) == name.size() &&
          std::memcmp(names_.get() + node.SDataPos, name.data(), name.size()) == 0) {
        node.IsIs = 1;
        MarkBucket(bucket);
        return n;
      }
      n = node.PNextNode;
    } else {
      TNode node = ReadSpilled(n, &spilled_name);
      if (spilled_name == name) {
        // The record is rewritten only on the first touch since the last count; repeated look-ups
        // of the same name cost no further writes.
        if (node.IsIs == 0) {
          node.IsIs = 1;
          WriteSpilled(n, node);
          // Tells the counting pass that it has to follow this chain into the file.
          added_file_[bucket] = true;
        }
        MarkBucket(bucket);
        return n;
      }
      n = node.PNextNode;
    }
  }
  return -1;
}

std::string THashTable::NameOf(int32_t node) {
  std::string_view in_memory;
  if (PeekName(node, &in_memory)) return std::string(in_memory);
  std::string name;
  ReadSpilled(node, &name);
  return name;
}

std::string THashTable::GetString(int32_t node) { return NameOf(node); }

bool THashTable::PeekName(int32_t node, std::string_view* name) const {
  if (IsSpilled(node)) return false;
  const PackedNode& n = nodes_[node];
  *name = std::string_view(names_.get() + n.SDataPos, static_cast<size_t>(n.SDataLen));
  return true;
}

// A name of bytes 5, 1, "a", "b" gives type 5 + 1*256 = 261 and the string "ab". A name shorter
// than two bytes gives type 0 and an empty string.
std::string THashTable::GetStringFeatBeg(int32_t node, uint16_t* feat_type) {
  const std::string name = NameOf(node);
  *feat_type = name.size() >= 2 ? DecodeFixed16(name.data()) : 0;
  return name.size() >= 2 ? name.substr(2) : std::string();
}

int32_t THashTable::GetFeatId(int32_t node) { return GetNode(node).ILemId; }

// Returns a copy, so changing it does not change the table; AddDocCount and SetIsIs do that.
TNode THashTable::GetNode(int32_t node) {
  return IsSpilled(node) ? ReadSpilled(node, nullptr) : Unpack(nodes_[node]);
}

// In memory the field is changed in place. A spilled node needs its whole record read, changed and
// written back, but its name is not read.
void THashTable::AddDocCount(int32_t node, int32_t new_doc_cnt) {
  if (!IsSpilled(node)) {
    nodes_[node].DocCnt += new_doc_cnt;
    return;
  }
  TNode n = ReadSpilled(node, nullptr);
  n.DocCnt += new_doc_cnt;
  WriteSpilled(node, n);
}

void THashTable::SetIsIs(int32_t node, bool val) {
  if (!IsSpilled(node)) {
    nodes_[node].IsIs = val ? 1 : 0;
    return;
  }
  TNode n = ReadSpilled(node, nullptr);
  n.IsIs = val ? 1 : 0;
  WriteSpilled(node, n);
}

// Adds 1 for a touched node no matter how often it was found: three look-ups since the last pass
// take DocCnt from 4 to 5. Clearing the flag in the same step keeps the next pass from counting it
// again.
int32_t THashTable::IncCountLemAndClear(int32_t bucket) {
  int32_t counted = 0;
  for (int32_t n = buckets_[bucket]; n != -1;) {
    if (!IsSpilled(n)) {
      PackedNode& node = nodes_[n];
      if (node.IsIs == 1) {
        ++node.DocCnt;
        node.IsIs = 0;
        ++counted;
      }
      n = node.PNextNode;
    } else {
      // Everything from the first spilled node on is in the file, so a clear flag ends the walk
      // without any file reads.
      if (!added_file_[bucket]) break;
      TNode node = ReadSpilled(n, nullptr);
      if (node.IsIs == 1) {
        ++node.DocCnt;
        node.IsIs = 0;
        WriteSpilled(n, node);
        ++counted;
      }
      n = node.PNextNode;
    }
  }
  return counted;
}

// Meant to run once per document, after its names were looked up or added. Its cost follows the
// number of buckets touched, not the size of the table.
int32_t THashTable::GetAddedLemCountAndClear() {
  // Only the marked buckets are visited, in bucket order as a full scan
  // would visit them.
  std::sort(touched_buckets_.begin(), touched_buckets_.end());
  int32_t result = 0;
  for (int32_t bucket : touched_buckets_) {
    result += IncCountLemAndClear(bucket);
    // Bit and list have to be cleared together: with the bit left set, MarkBucket would not list
    // the bucket again and the next pass would skip it.
    added_[static_cast<size_t>(bucket) / 64] &= ~(uint64_t{1} << (bucket % 64));
    added_file_[bucket] = false;
  }
  touched_buckets_.clear();
  return result;
}

// Scans each chain of the table, spilled records included, so the cost grows with the whole table
// and not with the number of matches.
void THashTable::FindItemsByMask(int32_t feat_type, std::string_view mask, int32_t min_freq,
                                 TIntegerList* res_ids, TIntegerList* res_ft, TIntegerList* res_cnt,
                                 TStringList* res_names) {
  enum class Form { kEquals, kBegins, kEnds, kContains };
  const bool star_front = !mask.empty() && mask.front() == '*';
  // The size test keeps a lone "*" from counting as both front and back star, which would make the
  // length mask.size() - 2 wrap around.
  const bool star_back = mask.size() > 1 && mask.back() == '*';
  Form form = Form::kEquals;
  std::string_view text = mask;
  if (star_front && star_back) {
    form = Form::kContains;
    text = mask.substr(1, mask.size() - 2);
  } else if (star_front) {
    form = Form::kEnds;
    text = mask.substr(1);
  } else if (star_back) {
    form = Form::kBegins;
    text = mask.substr(0, mask.size() - 1);
  }
  // An empty mask, "*" and "**" all leave no text to compare and so return no names.
  if (text.empty()) return;

  std::string name;
  for (int32_t bucket = 0; bucket < table_size_; ++bucket) {
    for (int32_t n = buckets_[bucket]; n != -1;) {
      TNode node;
      if (!IsSpilled(n)) {
        node = Unpack(nodes_[n]);
        name.assign(names_.get() + node.SDataPos, static_cast<size_t>(node.SDataLen));
      } else {
        node = ReadSpilled(n, &name);
      }
      // Advanced before the filters, since each continue below goes straight to the next node.
      n = node.PNextNode;
      if (node.DocCnt < min_freq) continue;
      const int32_t type = name.size() >= 2 ? DecodeFixed16(name.data()) : 0;
      if (feat_type > 0 && (name.size() < 2 || type != feat_type)) continue;
      std::string_view compared = name;
      // Only -1 compares the whole name. For any other feat_type the two prefix bytes are dropped:
      // bytes 5, 0, "cat" with type 0 and mask "c*" compare "cat" with "c" and match.
      if (feat_type != -1) compared = name.size() >= 2 ? compared.substr(2) : std::string_view();
      bool match = false;
      switch (form) {
        case Form::kEquals:
          match = compared == text;
          break;
        case Form::kBegins:
          match = compared.substr(0, text.size()) == text;
          break;
        case Form::kEnds:
          // Without the size test the subtraction would wrap for a name shorter than the text.
          match = compared.size() >= text.size() &&
                  compared.substr(compared.size() - text.size()) == text;
          break;
        case Form::kContains:
          match = compared.find(text) != std::string_view::npos;
          break;
      }
      if (!match) continue;
      const int before = res_names->Count();
      const int at = res_names->Add(std::string(compared));
      // Can happen when the same text occurs under two feature types. Skipping the other lists
      // keeps all four the same length.
      if (res_names->Count() == before) continue;  // a duplicate the list ignored
      // Inserted at the index the name received, not appended, because a sorted list may place the
      // name in the middle.
      res_ids->Insert(at, node.ILemId);
      res_ft->Insert(at, type);
      res_cnt->Insert(at, node.DocCnt);
    }
  }
}

}  // namespace core
