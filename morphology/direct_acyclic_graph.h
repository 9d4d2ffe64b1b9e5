// Run-time dictionary automata loaded from ".bin" files (layout in
// dag_format.h): CDirectAcyclicGraph maps a key to its readings, and
// CCommonDirectAcyclicGraph is a set of keys. Keys are CP1251 bytes; labels
// compare as signed bytes, as the files order them.
//
// A whole file is read into one arena: node records stay as stored, and each
// child number is replaced in place by the byte offset of the child's record,
// so a lookup is pointer arithmetic and binary search with no parsing. Counts
// are checked against the bytes that remain, edge counts against 256 and
// child numbers against the record being loaded; a damaged file is reported
// and leaves the automaton without a root, answering every lookup with an
// empty list.
//
// The prepared image "<file>.img" (WriteImage, written by the dictionary
// build) holds the arena already linked: it is mapped read-only instead, so
// the engines of one machine share one copy in memory and link nothing.
// It is taken only when it is whole (its checksum) and made from the very
// file beside it (that file's size and checksum); else the file is read as
// without it, and the image's fault is said.
//
// An automaton owns its arena. Loading is single-threaded; once loaded, the
// lookups are const and may run in parallel.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morphology/morph_info.h"

namespace morphology {

// The arena and the walk shared by both kinds of automaton.
class DagArena {
 public:
  DagArena(const DagArena&) = delete;
  DagArena& operator=(const DagArena&) = delete;

  [[nodiscard]] bool HasRoot() const { return root_ != kNone; }
  // Records loaded (also after a load that stopped on a damaged record).
  [[nodiscard]] uint32_t NodeCount() const { return nodeCount_; }
  // Bytes held by the arena.
  [[nodiscard]] size_t ArenaBytes() const { return arenaSize_; }
  // True when the arena is the mapped image.
  [[nodiscard]] bool Mapped() const { return mapping_ != nullptr; }
  // Writes the image of the loaded file at path to "<path>.img" (replacing
  // one there); false, with the reason on the error stream, when nothing
  // valid is loaded or the file cannot be written.
  bool WriteImage(const std::string& path) const;

 protected:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  DagArena(size_t headSize, bool withReadings, const char* badChildText)
      : headSize_(headSize), withReadings_(withReadings), badChildText_(badChildText) {}
  ~DagArena();

  void Load(const std::string& path);
  // The record at a byte offset of the arena.
  [[nodiscard]] const char* Node(uint32_t offset) const { return data_ + offset; }
  // The child of node along label, or kNone.
  [[nodiscard]] uint32_t Child(const char* node, char label) const;
  [[nodiscard]] uint16_t Edges(const char* node) const;
  [[nodiscard]] const char* EdgeAt(const char* node, uint32_t i) const {
    return node + headSize_ + 5 * static_cast<size_t>(i);
  }

  uint32_t root_ = kNone;

 private:
  // Checks and links the records of the arena; false on damage (reported).
  bool Link();
  // Maps the image of the file at path: true when it is taken; false when
  // there is none or it does not fit the file (said).
  bool LoadImage(const std::string& path);

  const size_t headSize_;
  const bool withReadings_;
  const char* const badChildText_;
  std::unique_ptr<char[]> arena_;  // read from the file, or
  void* mapping_ = nullptr;        // the image mapped, mappingSize_ bytes
  size_t mappingSize_ = 0;
  const char* data_ = nullptr;  // the arena, either way
  size_t arenaSize_ = 0;
  uint32_t nodeCount_ = 0;
};

class CDirectAcyclicGraph : public DagArena {
 public:
  CDirectAcyclicGraph();

  // Loads the .bin file at path; refused once records are held.
  void loadFromBinaryFile(const std::string& path);
  // Readings of the key itself, in stored order.
  [[nodiscard]] std::vector<SMorphInfo> findExactMatch(const std::string& key) const;
  // Readings of every prefix of the key that has readings, with the prefix
  // length; shorter prefixes first.
  [[nodiscard]] std::vector<std::pair<SMorphInfo, int>> findAllPartialMatch(
      const std::string& key) const;
  // Readings of the longest prefix shorter than the key that has readings,
  // among the prefixes of at least minLength bytes.
  [[nodiscard]] std::vector<SMorphInfo> findMaxPartialMatch(const std::string& key,
                                                            size_t minLength = 0) const;

  // Text form: one line per key and reading, keys in ascending signed-byte
  // order.
  void saveToTextFile(const std::string& path) const;
  void output(std::ostream& os, uint32_t node, std::string prefix) const;

 private:
  static void AppendReadings(const char* node, std::vector<SMorphInfo>* out);
  [[nodiscard]] static const char* Readings(const char* node);
};

class CCommonDirectAcyclicGraph : public DagArena {
 public:
  CCommonDirectAcyclicGraph();

  void loadFromBinaryFile(const std::string& path);
  // Lengths of the prefixes of the key that are keys, ascending.
  [[nodiscard]] std::vector<int> findAllPartialMatch(const std::string& key) const;

  // Text form: one key per line.
  void saveToTextFile(const std::string& path) const;
  void output(std::ostream& os, uint32_t node, std::string prefix) const;
};

}  // namespace morphology
