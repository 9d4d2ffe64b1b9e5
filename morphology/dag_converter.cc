/*
 * Collects keys in a tree of separately allocated nodes, folds equal subtrees together and writes
 * the surviving nodes as numbered records. Both converters insert through Walk, whose sorted edges
 * let the node comparison go pairwise and the reader search by halves. registered_ also marks the
 * state: while it is empty the nodes form a tree owned through root_, and after conversion it
 * lists each surviving node once. The binary writer follows registered_, so it needs the
 * conversion first, while text output starts at root_ and works in both states.
 */
#include "morphology/dag_converter.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>

#include "morphology/dag_format.h"

namespace morphology {

namespace {

// Fixes the label order whatever the platform's char is: byte 0xE0 counts as -32 and sorts before
// 'A', which is 65.
inline signed char Signed(char c) { return static_cast<signed char>(c); }

// The largest 64-bit value has 20 digits, so the buffer suffices. to_chars writes no terminator,
// hence the explicit end pointer.
std::string Num(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Leaves the node itself to the caller. It may run only on an unmerged tree, since after merging a
// child can hang under several parents and would be deleted more than once.
void SPrefixTreeNode::erase() {
  for (auto& [label, child] : children) {
    child->erase();
    delete child;
  }
  children.clear();
}

// Sizes come first, so the loops below can index both nodes with one i. Comparing child numbers
// keeps the test one level deep: edges 'a' to node 3 and 'a' to node 5 differ without a descent.
bool operator<(const SPrefixTreeNodePointer& a, const SPrefixTreeNodePointer& b) {
  const SPrefixTreeNode& x = *a.node;
  const SPrefixTreeNode& y = *b.node;
  if (x.children.size() != y.children.size()) return x.children.size() < y.children.size();
  if (x.readings.size() != y.readings.size()) return x.readings.size() < y.readings.size();
  if (x.final != y.final) return x.final < y.final;
  for (size_t i = 0; i < x.children.size(); ++i) {
    const auto& [lx, cx] = x.children[i];
    const auto& [ly, cy] = y.children[i];
    if (lx != ly) return Signed(lx) < Signed(ly);
    // Children are registered nodes by now; their numbers identify them.
    if (cx->number != cy->number) return cx->number < cy->number;
  }
  for (size_t i = 0; i < x.readings.size(); ++i) {
    if (x.readings[i] < y.readings[i]) return true;
    if (y.readings[i] < x.readings[i]) return false;
    // Two nodes whose readings differ only in the paradigm are different
    // nodes: merging them would hand one word the other word's forms
    // (КОШКА would list the forms of ВИЛКА).
    if (x.readings[i].paradigm != y.readings[i].paradigm)
      return x.readings[i].paradigm < y.readings[i].paradigm;
  }
  return false;
}

PrefixTreeConverter::PrefixTreeConverter(bool withReadings)
    : withReadings_(withReadings), root_(new SPrefixTreeNode) {}

// Before conversion the tree is freed from the root down. Afterwards registered_ includes the root
// and names each shared node once, so a flat loop deletes everything exactly once.
PrefixTreeConverter::~PrefixTreeConverter() {
  if (registered_.empty()) {
    root_->erase();
    delete root_;
    return;
  }
  for (SPrefixTreeNode* node : registered_) delete node;
}

// The search position doubles as the insertion point, which keeps the edges sorted. An empty key
// returns the root. Inserts belong before the conversion, because afterwards a node on the path
// may be shared by several keys.
SPrefixTreeNode* PrefixTreeConverter::Walk(const std::string& key) {
  SPrefixTreeNode* node = root_;
  for (char c : key) {
    auto& ch = node->children;
    auto it = std::lower_bound(ch.begin(), ch.end(), c, [](const auto& edge, char label) {
      return Signed(edge.first) < Signed(label);
    });
    // emplace invalidates the old iterator, so its result is taken over. The nodes themselves
    // don't move when the edge vector grows.
    if (it == ch.end() || it->first != c) it = ch.emplace(it, c, new SPrefixTreeNode);
    node = it->second;
  }
  return node;
}

void PrefixTreeConverter::convertPrefixTreeToGraph() {
  if (!registered_.empty()) {
    std::cerr << "Prefix tree was already converted\n";
    return;
  }
  if (SPrefixTreeNode* existing = convertPrefixTreeToGraph(root_)) {
    // Only an empty tree could meet its own copy; keep the registered one.
    delete root_;
    root_ = existing;
  }
  std::cout << "Prefix tree successfully converted; nodes: " << Num(registered_.size()) << "\n";
}

// For bare keys "ab" and "cb", the first leaf becomes node 0 and the node after 'a' node 1. The
// second leaf equals node 0 and is freed; the node after 'c' then has the same edge and equals
// node 1. The root becomes node 2, with both edges leading to 1.
SPrefixTreeNode* PrefixTreeConverter::convertPrefixTreeToGraph(SPrefixTreeNode* node) {
  for (auto& edge : node->children) {
    if (SPrefixTreeNode* existing = convertPrefixTreeToGraph(edge.second)) {
      // Its children are registered nodes already: free the node alone.
      delete edge.second;
      edge.second = existing;
    }
  }
  // The lookup has to wait until the loop has replaced duplicate children, because the comparison
  // reads their numbers. Once in the register, a node's contents must stay as they are, or the
  // set's order breaks.
  auto found = register_.find(SPrefixTreeNodePointer{node});
  if (found != register_.end()) return found->node;
  // The number is the node's index in registered_ and therefore its record number in the saved
  // file.
  node->number = static_cast<uint32_t>(registered_.size());
  register_.insert(SPrefixTreeNodePointer{node});
  registered_.push_back(node);
  return nullptr;
}

// Record numbers are not stored, only implied by position, so the nodes must go out in registered_
// order. Each edge then names an earlier record, as the loader demands.
void PrefixTreeConverter::saveToBinaryFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "Error occurred opening file: " << path << "\n";
    return;
  }
  std::string record;
  for (const SPrefixTreeNode* node : registered_) {
    record.clear();
    size_t readings = node->readings.size();
    if (readings > kMaxDagCount) {
      std::cerr << "Error; too many data: " << Num(readings) << "\n";
      // The record keeps what its 16-bit count can say, so the file loads.
      readings = kMaxDagCount;
    }
    // Fits in 16 bits, because labels within a node are distinct bytes and so number at most 256.
    const auto edges = static_cast<uint16_t>(node->children.size());
    if (withReadings_) {
      EncodeDagHead(&record, edges, static_cast<uint16_t>(readings));
    } else {
      EncodeKeySetHead(&record, edges, node->final != 0);
    }
    for (const auto& [label, child] : node->children) EncodeDagEdge(&record, label, child->number);
    for (size_t i = 0; i < readings; ++i) EncodeMorphInfo(&record, node->readings[i]);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
}

void PrefixTreeConverter::savePrefixTreeToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "Error occurred opening file: " << path << "\n";
    return;
  }
  output(out, root_, std::string());
}

// A merged node is visited once for each path that reaches it, so the text lists every key in full
// even after conversion. A key comes before its longer continuations.
void PrefixTreeConverter::output(std::ostream& os, const SPrefixTreeNode* node,
                                 std::string prefix) const {
  if (withReadings_) {
    for (const SMorphInfo& mi : node->readings) {
      os.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
      os.put(' ');
      os << mi;
      os.put('\n');
    }
  } else if (node->final) {
    os.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    os.put('\n');
  }
  for (const auto& [label, child] : node->children) output(os, child, prefix + label);
}

std::pair<SPrefixTreeNode*, bool> CDirectAcyclicGraphConverter::insertToPrefixTree(
    const std::pair<std::string, SMorphInfo>& entry) {
  SPrefixTreeNode* node = Walk(entry.first);
  auto& rs = node->readings;
  auto it = std::lower_bound(rs.begin(), rs.end(), entry.second);
  // lower_bound already ensures that *it is not less than the entry; if the entry is not less
  // either, the two are equal and nothing is inserted.
  if (it != rs.end() && !(entry.second < *it)) return {node, false};
  rs.insert(it, entry.second);
  return {node, true};
}

void CDirectAcyclicGraphConverter::loadPrefixTreeFromFile(const std::string& path, bool reverse) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error occurred opening file: " << path << "\n";
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    size_t p = 0;
    while (p < line.size() && IsBlank(line[p])) ++p;
    const size_t start = p;
    while (p < line.size() && !IsBlank(line[p])) ++p;
    if (p == start) continue;
    std::string key = line.substr(start, p - start);
    std::istringstream rest(line.substr(p));
    SMorphInfo mi;
    if (!(rest >> mi)) continue;
    // Only the key is reversed: "abc" is stored as "cba", so that endings can be matched by
    // walking from the root.
    if (reverse) std::reverse(key.begin(), key.end());
    insertToPrefixTree({key, mi});
  }
}

void CCommonDirectAcyclicGraphConverter::insertToPrefixTree(const std::string& key) {
  Walk(key)->final = 1;
}

void CCommonDirectAcyclicGraphConverter::loadPrefixTreeFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error occurred opening file: " << path << "\n";
    return;
  }
  std::string word;
  char c;
  while (in.get(c)) {
    if (IsBlank(c)) {
      // Runs of blanks leave the word empty. Inserting it would mark the root final and make the
      // empty string a key.
      if (!word.empty()) insertToPrefixTree(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last key may end at the end of the file with no blank after it.
  if (!word.empty()) insertToPrefixTree(word);
}

}  // namespace morphology
