/*
 * Keeps a dictionary automaton as one block of bytes and answers lookups by walking its records in
 * place. Load first tries a mapped image next to the file; failing that, it reads the file and has
 * Link check the records and turn child numbers into arena offsets. WriteImage stores the arena
 * after that step, so an image is used without linking. Both graph classes share this storage and
 * differ in head size and in whether records carry readings. Lookups ask HasRoot before they touch
 * a record.
 */
#include "morphology/direct_acyclic_graph.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include "core/coding.h"
#include "core/file_util.h"
#include "core/zip_format.h"
#include "morphology/dag_format.h"

namespace morphology {

namespace {

std::string Num(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Edges are stored in signed label order, so the search has to compare them the same way.
inline signed char Signed(char c) { return static_cast<signed char>(c); }

}  // namespace

namespace {

// The image: kImageMagic, then little-endian head size, record count, root
// offset, size and CRC-32 of the file it was made from, CRC-32 of the arena
// that follows the header.
constexpr char kImageMagic[8] = {'V', 'D', 'A', 'G', 'I', 'M', 'G', '1'};
// Comes to 36 bytes; the arena starts right behind them.
constexpr size_t kImageHeader = 8 + 4 + 4 + 4 + 8 + 4 + 4;

// A file mapped read-only, unmapped when it goes.
class TMappedFile {
 public:
  // errno is kept for the caller when the file cannot be opened.
  explicit TMappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    opened_ = true;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<size_t>(st.st_size);
      // mmap refuses a zero length, so an empty file keeps data_ null and still counts as valid. A
      // mapping stays usable after the descriptor is closed below.
      if (size_ > 0) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) data_ = p;
      }
      regular_ = true;
    }
    ::close(fd);
  }
  // After release() data_ is null and nothing is unmapped here.
  ~TMappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;
  bool opened() const { return opened_; }
  // The bytes; empty for an empty file, or one that is no regular file or
  // could not be mapped (valid() tells).
  std::string_view bytes() const {
    return data_ != nullptr ? std::string_view(static_cast<const char*>(data_), size_) : "";
  }
  // Tells an empty file from a failed mapping, since data_ is null in both cases.
  bool valid() const { return regular_ && (size_ == 0 || data_ != nullptr); }
  // Hands the mapping over to the caller, who unmaps it.
  void* release() { return std::exchange(data_, nullptr); }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  bool opened_ = false;
  bool regular_ = false;
};

}  // namespace

// mapping_ is set only when an image is in use; otherwise arena_ owns the bytes. The size covers
// the image header as well, because the mapping starts there and not at data_.
DagArena::~DagArena() {
  if (mapping_ != nullptr) ::munmap(mapping_, mappingSize_);
}

// Members are assigned only after the last check, so a false return leaves the object as it was
// and Load can go on with the file itself.
bool DagArena::LoadImage(const std::string& path) {
  const std::string image_path = path + ".img";
  TMappedFile image(image_path);
  if (!image.opened()) return false;  // none: the file alone, as always
  const auto refuse = [&](const char* why) {
    std::cerr << "Dictionary image " << image_path << " not used (" << why << "): " << path
              << " is read instead\n";
    return false;
  };
  const std::string_view bytes = image.bytes();
  if (!image.valid() || bytes.size() < kImageHeader ||
      bytes.compare(0, sizeof kImageMagic, std::string_view(kImageMagic, sizeof kImageMagic)) != 0)
    return refuse("not an image");
  const char* h = bytes.data() + sizeof kImageMagic;
  const uint32_t head = core::DecodeFixed32(h);
  const uint32_t nodes = core::DecodeFixed32(h + 4);
  const uint32_t root = core::DecodeFixed32(h + 8);
  const uint64_t source_size = core::DecodeFixed64(h + 12);
  const uint32_t source_crc = core::DecodeFixed32(h + 20);
  const uint32_t arena_crc = core::DecodeFixed32(h + 24);
  const std::string_view arena = bytes.substr(kImageHeader);
  // The head size tells the kinds apart: 4 for the reading automaton, 3 for the key set. Edges
  // would be looked for at the wrong offset otherwise.
  if (head != headSize_) return refuse("another kind of automaton");
  // Link does not run over an image, so this checksum is what ties the offsets in it to those
  // WriteImage stored.
  if (core::ZipCRC32(arena) != arena_crc) return refuse("damaged");
  if (nodes == 0 || root >= arena.size()) return refuse("damaged");
  // The image is matched to the file's present contents, not to its time stamp. After the
  // dictionary is rebuilt with other contents, the old image is refused until it is written anew.
  TMappedFile source(path);
  if (!source.opened()) return false;  // the file's own load says it is missing
  if (!source.valid() || source.bytes().size() != source_size ||
      core::ZipCRC32(source.bytes()) != source_crc)
    return refuse("made from another file");
  mappingSize_ = bytes.size();
  // Ownership must pass to this object; otherwise the destructor of image would unmap the arena on
  // return.
  mapping_ = image.release();
  data_ = static_cast<const char*>(mapping_) + kImageHeader;
  arenaSize_ = arena.size();
  nodeCount_ = nodes;
  root_ = root;
  return true;
}

// Needs an arena that Link has completed. A file that failed part way can have a non-zero
// nodeCount_, so root_ is tested too, and an arena that came from an image is turned down.
bool DagArena::WriteImage(const std::string& path) const {
  if (nodeCount_ == 0 || root_ == kNone || Mapped()) {
    std::cerr << "No image of " << path << ": it is not loaded whole from its file\n";
    return false;
  }
  std::string source;
  if (!core::ReadInputFile(path, source)) return false;
  std::string out(kImageHeader, '\0');
  std::copy(std::begin(kImageMagic), std::end(kImageMagic), out.begin());
  // Points into out, so the header has to be complete before the arena is appended, which may move
  // the buffer.
  char* h = out.data() + sizeof kImageMagic;
  core::EncodeFixed32(h, static_cast<uint32_t>(headSize_));
  core::EncodeFixed32(h + 4, nodeCount_);
  core::EncodeFixed32(h + 8, root_);
  core::EncodeFixed64(h + 12, source.size());
  core::EncodeFixed32(h + 20, core::ZipCRC32(source));
  const std::string_view arena(data_, arenaSize_);
  core::EncodeFixed32(h + 24, core::ZipCRC32(arena));
  out += arena;
  try {
    core::WriteFileAtomic(path + ".img", out);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return false;
  }
  return true;
}

// Failures are reported on cerr only; the caller gets no result and has to ask the object.
void DagArena::Load(const std::string& path) {
  if (nodeCount_ > 0) {
    std::cerr << "Graph was already loaded\n";
    return;
  }
  if (LoadImage(path)) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error occurred opening file: " << path << "\n";
    return;
  }
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure, which the test below catches. The upper limit also keeps each real
  // offset distinct from kNone.
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // Child references become 32-bit arena offsets.
  if (size < 0 || static_cast<uint64_t>(size) >= kNone) {
    std::cerr << "Error occurred opening file: " << path << "\n";
    return;
  }
  // Not zero-filled first: every byte is read over at once.
  arena_.reset(new char[static_cast<size_t>(size)]);
  data_ = arena_.get();
  arenaSize_ = static_cast<size_t>(size);
  // Reading is skipped for an empty file, which then links no records. On a short read the members
  // are reset, so no partly filled arena remains.
  if (size > 0 && !in.read(arena_.get(), size)) {
    arena_.reset();
    data_ = nullptr;
    arenaSize_ = 0;
    std::cerr << "Error occurred opening file: " << path << "\n";
    return;
  }
  // Records before the damaged one are already linked, so the root is what marks the graph as
  // unusable.
  if (!Link()) root_ = kNone;
}

// One pass is enough because children precede their parents. In a reading automaton, a record 0
// with no edges and one reading takes 4 + 9 = 13 bytes, so record 1 starts at 13; an edge in
// record 2 that names child 1 is rewritten to 13.
bool DagArena::Link() {
  std::vector<uint32_t> offsets;  // record number -> arena offset
  const size_t size = arenaSize_;
  // No record is smaller than its head, so this bounds the record count and the vector never
  // regrows.
  offsets.reserve(size / headSize_ + 1);
  size_t pos = 0;
  auto damaged = [&](const std::string& what) {
    std::cerr << "Error loading DAG; node #" << Num(nodeCount_) << " (adress: " << Num(pos) << ") "
              << what << "\n";
    return false;
  };
  while (pos < size) {
    char* rec = arena_.get() + pos;
    // The head must be complete before its counts are read. The full record is measured from those
    // counts next.
    if (size - pos < headSize_) return damaged("record cut short");
    const uint32_t edges = DagEdgeCount(rec);
    const uint32_t readings = withReadings_ ? DagReadingCount(rec) : 0;
    if (edges > kMaxDagEdges) return damaged("too many edges: " + Num(edges));
    const size_t need = headSize_ + kDagEdgeSize * edges + kMorphInfoSize * readings;
    // Compared with the bytes left, so no sum with pos can overflow. With both counts at their
    // limits, need is 4 + 1280 + 589815 = 591099.
    if (need > size - pos) return damaged("record cut short");
    for (uint32_t i = 0; i < edges; ++i) {
      char* ref = rec + headSize_ + kDagEdgeSize * i + 1;
      const uint32_t child = core::DecodeFixed32(ref);
      // nodeCount_ is the current record's own number here, so a reference to itself or to a later
      // record is rejected. This rules out cycles, and the recursive output is bound to end.
      if (child >= nodeCount_) {
        std::cerr << "Error loading DAG; node #" << Num(nodeCount_)
                  << " (adress: " << Num(static_cast<uint64_t>(ref - arena_.get())) << badChildText_
                  << Num(child) << "\n";
        return false;
      }
      // Overwrites the number in place, so an arena may be linked only once; a second pass would
      // take offsets for record numbers.
      core::EncodeFixed32(ref, offsets[child]);
    }
    offsets.push_back(static_cast<uint32_t>(pos));
    ++nodeCount_;
    pos += need;
  }
  // The last record is the root, because a parent always follows its children.
  if (!offsets.empty()) root_ = offsets.back();
  return true;
}

uint16_t DagArena::Edges(const char* node) const { return DagEdgeCount(node); }

// Finds the first label not less than the wanted one. With labels a, c, f and 'c' wanted, mid 1
// lowers hi to 1, mid 0 raises lo to 1, and the label there matches. The result is an arena
// offset, or kNone.
uint32_t DagArena::Child(const char* node, char label) const {
  const uint32_t count = DagEdgeCount(node);
  // Without this return, count - 1 below would wrap around.
  if (count == 0) return kNone;
  const char* edges = node + headSize_;
  const signed char b = Signed(label);
  // Labels outside the node's range are turned away after at most two reads, without a search.
  if (b < Signed(edges[0]) || b > Signed(edges[kDagEdgeSize * (count - 1)])) return kNone;
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (Signed(edges[kDagEdgeSize * mid]) < b) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == count || edges[kDagEdgeSize * lo] != label) return kNone;
  return core::DecodeFixed32(edges + kDagEdgeSize * lo + 1);
}

// ---- reading automaton ----

CDirectAcyclicGraph::CDirectAcyclicGraph() : DagArena(kDagHeadSize, true, " point to node #") {}

void CDirectAcyclicGraph::loadFromBinaryFile(const std::string& path) { Load(path); }

// Readings follow the edges directly: with three edges they start at 4 + 15 = 19.
const char* CDirectAcyclicGraph::Readings(const char* node) {
  return node + kDagHeadSize + kDagEdgeSize * DagEdgeCount(node);
}

// Adds to out without clearing it first.
void CDirectAcyclicGraph::AppendReadings(const char* node, std::vector<SMorphInfo>* out) {
  const uint32_t count = DagReadingCount(node);
  const char* p = Readings(node);
  for (uint32_t i = 0; i < count; ++i, p += kMorphInfoSize) out->push_back(DecodeMorphInfo(p));
}

// The whole key must be walked. An empty key gives the root's readings, and a key that is merely
// the start of longer ones gives none.
std::vector<SMorphInfo> CDirectAcyclicGraph::findExactMatch(const std::string& key) const {
  std::vector<SMorphInfo> result;
  if (!HasRoot()) return result;
  uint32_t node = root_;
  for (char c : key) {
    node = Child(Node(node), c);
    if (node == kNone) return result;
  }
  AppendReadings(Node(node), &result);
  return result;
}

// Pairs each reading with the length of the key prefix it belongs to, shortest first. If "a" and
// "abc" are stored, the key "abc" yields the lengths 1 and 3.
std::vector<std::pair<SMorphInfo, int>> CDirectAcyclicGraph::findAllPartialMatch(
    const std::string& key) const {
  std::vector<std::pair<SMorphInfo, int>> result;
  if (!HasRoot()) return result;
  uint32_t node = root_;
  // The loop ends inside its body, because the node reached after the last byte still has to give
  // its readings.
  for (size_t p = 0;; ++p) {
    const char* rec = Node(node);
    const uint32_t count = DagReadingCount(rec);
    const char* r = Readings(rec);
    for (uint32_t i = 0; i < count; ++i, r += kMorphInfoSize) {
      result.emplace_back(DecodeMorphInfo(r), static_cast<int>(p));
    }
    if (p == key.size()) break;
    node = Child(rec, key[p]);
    if (node == kNone) break;
  }
  return result;
}

// Takes the readings of the longest stored prefix that is shorter than the key and at least
// minLength long. With "a", "ab", "abc" and "abcd" stored, the key "abcd" and minLength 2 give
// those of "abc".
std::vector<SMorphInfo> CDirectAcyclicGraph::findMaxPartialMatch(const std::string& key,
                                                                 size_t minLength) const {
  std::vector<SMorphInfo> result;
  if (!HasRoot() || key.empty() || minLength >= key.size()) return result;
  const char* best = nullptr;
  const char* rec = Node(root_);
  bool complete = true;
  for (size_t p = 0; p + 1 < key.size(); ++p) {
    // rec stands for the first p bytes here, so a later hit is always a longer prefix and may
    // replace best.
    if (p >= minLength && DagReadingCount(rec) > 0) best = rec;
    const uint32_t next = Child(rec, key[p]);
    if (next == kNone) {
      complete = false;
      break;
    }
    rec = Node(next);
  }
  // The loop stops one byte before the key's end. If it was not cut off, rec now stands for all
  // but the last byte, which the loop has not examined.
  if (complete && DagReadingCount(rec) > 0) best = rec;
  if (best != nullptr) AppendReadings(best, &result);
  return result;
}

void CDirectAcyclicGraph::saveToTextFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    std::cerr << "Error occurred opening file: " << path << "\n";
    return;
  }
  if (HasRoot()) output(out, root_, std::string());
}

// Descends depth first and repeats a shared node for each path to it, so the text can be far
// larger than the arena.
void CDirectAcyclicGraph::output(std::ostream& os, uint32_t node, std::string prefix) const {
  const char* rec = Node(node);
  const uint32_t count = DagReadingCount(rec);
  const char* r = Readings(rec);
  for (uint32_t i = 0; i < count; ++i, r += kMorphInfoSize) {
    os.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    os.put(' ');
    os << DecodeMorphInfo(r);
    os.put('\n');
  }
  const uint32_t edges = Edges(rec);
  for (uint32_t i = 0; i < edges; ++i) {
    const char* e = EdgeAt(rec, i);
    // The label is the edge's first byte; the four bytes after it hold the child's arena offset.
    output(os, core::DecodeFixed32(e + 1), prefix + e[0]);
  }
}

// ---- key set ----

CCommonDirectAcyclicGraph::CCommonDirectAcyclicGraph()
    : DagArena(kKeySetHeadSize, false, ") point to node #") {}

void CCommonDirectAcyclicGraph::loadFromBinaryFile(const std::string& path) { Load(path); }

// Returns the lengths of the stored keys that begin the given key, in ascending order. With "a"
// and "ab" stored, "abc" gives 1 and 2; a final root adds 0.
std::vector<int> CCommonDirectAcyclicGraph::findAllPartialMatch(const std::string& key) const {
  std::vector<int> result;
  if (!HasRoot()) return result;
  uint32_t node = root_;
  for (size_t p = 0;; ++p) {
    const char* rec = Node(node);
    if (KeySetFinal(rec)) result.push_back(static_cast<int>(p));
    if (p == key.size()) break;
    node = Child(rec, key[p]);
    if (node == kNone) break;
  }
  return result;
}

void CCommonDirectAcyclicGraph::saveToTextFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    std::cerr << "Error occurred opening file: " << path << "\n";
    return;
  }
  if (HasRoot()) output(out, root_, std::string());
}

// Prints one key per line. An empty key becomes an empty line, which the converter's key loader
// passes over.
void CCommonDirectAcyclicGraph::output(std::ostream& os, uint32_t node, std::string prefix) const {
  const char* rec = Node(node);
  if (KeySetFinal(rec)) {
    os.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    os.put('\n');
  }
  const uint32_t edges = Edges(rec);
  for (uint32_t i = 0; i < edges; ++i) {
    const char* e = EdgeAt(rec, i);
    output(os, core::DecodeFixed32(e + 1), prefix + e[0]);
  }
}

}  // namespace morphology
