// Build side of the dictionary automata: keys are collected in a prefix tree,
// equal subtrees are merged (post-order, children in ascending signed-byte
// label order, each node looked up once in a register), the nodes are
// numbered in registration order (root last) and written as a ".bin" file
// (dag_format.h). The text form of the same content can be written and read.
//
// CDirectAcyclicGraphConverter holds keys with readings,
// CCommonDirectAcyclicGraphConverter bare keys. Calling order: inserts and
// loads, then convertPrefixTreeToGraph, then saveToBinaryFile (any number of
// times). A converter owns every node; not thread-safe.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "morphology/morph_info.h"

namespace morphology {

// One node of the prefix tree (and, after conversion, of the merged graph).
// Children are kept sorted by signed label, readings as a sorted set (order
// of SMorphInfo, so readings differing only in paradigm are one reading).
struct SPrefixTreeNode {
  std::vector<std::pair<char, SPrefixTreeNode*>> children;
  std::vector<SMorphInfo> readings;
  uint8_t final = 0;    // key sets: the path to this node spells a key
  uint32_t number = 0;  // file position, set by the conversion

  // Frees the whole subtree below this node (children first).
  void erase();
};
using SCommonPrefixTreeNode = SPrefixTreeNode;

// Register order on node contents: fewer edges, then fewer readings (or the
// final flag), then edges by label and child number, then the readings.
struct SPrefixTreeNodePointer {
  SPrefixTreeNode* node;
  friend bool operator<(const SPrefixTreeNodePointer& a, const SPrefixTreeNodePointer& b);
};
using SCommonPrefixTreeNodePointer = SPrefixTreeNodePointer;

class PrefixTreeConverter {
 public:
  PrefixTreeConverter(const PrefixTreeConverter&) = delete;
  PrefixTreeConverter& operator=(const PrefixTreeConverter&) = delete;

  // Minimises and numbers the graph; a second call is reported and ignored.
  void convertPrefixTreeToGraph();
  // Writes the .bin file of the converted graph.
  void saveToBinaryFile(const std::string& path) const;
  // Text form of the tree (before conversion) or graph (after it).
  void savePrefixTreeToFile(const std::string& path) const;
  void output(std::ostream& os, const SPrefixTreeNode* node, std::string prefix) const;

  [[nodiscard]] size_t NodeCount() const { return registered_.size(); }
  [[nodiscard]] const SPrefixTreeNode* Root() const { return root_; }

 protected:
  explicit PrefixTreeConverter(bool withReadings);
  ~PrefixTreeConverter();

  // Walks the key from the root, creating missing children.
  SPrefixTreeNode* Walk(const std::string& key);
  // Recursive step of the conversion: the registered equal node, or null when
  // node itself was registered.
  SPrefixTreeNode* convertPrefixTreeToGraph(SPrefixTreeNode* node);

  bool converted() const { return !registered_.empty(); }

 private:
  const bool withReadings_;
  SPrefixTreeNode* root_;
  std::set<SPrefixTreeNodePointer> register_;
  std::vector<SPrefixTreeNode*> registered_;
};

class CDirectAcyclicGraphConverter : public PrefixTreeConverter {
 public:
  CDirectAcyclicGraphConverter() : PrefixTreeConverter(true) {}

  // Adds the key's path and the reading; false when an equal reading was
  // already there (the first one stays).
  std::pair<SPrefixTreeNode*, bool> insertToPrefixTree(
      const std::pair<std::string, SMorphInfo>& entry);
  // Reads the text form (key, reading per line; a last line without a line
  // end counts); with reverse, the key bytes are reversed first. Lines that
  // do not hold a key and a whole reading are skipped.
  void loadPrefixTreeFromFile(const std::string& path, bool reverse);
};

class CCommonDirectAcyclicGraphConverter : public PrefixTreeConverter {
 public:
  CCommonDirectAcyclicGraphConverter() : PrefixTreeConverter(false) {}

  // Marks the key's last node final.
  void insertToPrefixTree(const std::string& key);
  // Reads white-space separated keys.
  void loadPrefixTreeFromFile(const std::string& path);
};

}  // namespace morphology
