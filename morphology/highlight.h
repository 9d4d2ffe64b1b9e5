// HighlightQuery: the query tree of highlighting. A query names words and
// phrases; each entry carries the index of a mark-up pair. A text word
// matches a query word when it is one of that word's forms.
//
// The tree is keyed by query words, not by forms: each distinct query word
// keeps its own form set (an index from every form to the words it belongs
// to), and an entry of n words is one chain of n nodes. Memory is linear in
// the number of words and forms, however long a phrase or however many
// forms its words have. Matching follows every node whose word holds the
// text word (a word may be a form of several query words), which gives the
// same matches as a tree with one path per combination of forms: a node set
// is live while some entry's prefix fits, and among the entries that end
// there the one added last gives the tag.
//
// Built once per call and read-only afterwards; not shared between threads
// while being built.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace morphology {

// One node of the query tree.
struct SHLNode {
  std::unordered_map<uint32_t, uint32_t> children;  // query word id -> node index
  int32_t tag = -1;    // mark-up pair of an entry that ends here, -1 when none
  uint32_t entry = 0;  // order of that entry: a later one replaces the tag
};

class HighlightQuery {
 public:
  // All forms of an upper-cased query word, upper-cased.
  using FormFinder = std::function<std::set<std::string>(const std::string&)>;

  HighlightQuery();

  // Parses a query: "<l>" opens a list of one-word entries with tag 0,
  // "<tN>" a phrase entry with tag N; words are separated by ASCII white
  // space and upper-cased (cp1251) before their forms are looked up.
  void Parse(const std::string& query, const FormFinder& findAll);
  // Adds one entry: its words (upper-cased) with their form sets. An entry
  // with a word without forms adds nothing.
  void Insert(const std::vector<std::string>& words,
              const std::vector<std::set<std::string>>& forms, int32_t tag);

  // A set of live nodes while a phrase is followed.
  using State = std::vector<uint32_t>;
  static State Root() { return State{0}; }
  // Moves state (start with Root()) on by one upper-cased text word;
  // false when no entry continues with it (state is then empty).
  bool Step(const std::string& upperWord, State* state) const;
  // The tag of the latest entry that ends in the state, -1 when none.
  int32_t Tag(const State& state) const;

  // Entries in tree order: "WORD WORD:tag" separated by "; ".
  std::string Describe() const;
  // Writes the entries to the error stream for debugging, one per line.
  void Output() const;
  size_t NodeCount() const { return nodes_.size(); }
  size_t FormCount() const { return formWords_.size(); }

 private:
  uint32_t WordId(const std::string& word, const std::set<std::string>& forms);
  void Describe(uint32_t node, const std::string& path, std::string* out) const;

  std::vector<SHLNode> nodes_;                                        // nodes_[0] is the root
  std::unordered_map<std::string, std::vector<uint32_t>> formWords_;  // form -> word ids
  std::map<std::string, uint32_t> wordIds_;
  std::vector<std::string> words_;
  uint32_t entries_ = 0;
};

// Splits text into alternating runs (a separator run of bytes that are not
// letters or digits, possibly empty, then a word run), and marks every match
// of the query with its tag's mark-up pair. Text outside the matches is
// copied byte for byte. An unknown tag is reported on the error stream and
// its match written without mark-up.
void HighlightText(const std::string& text, const HighlightQuery& query,
                   const std::vector<std::pair<std::string, std::string>>& tags,
                   std::string* result);

}  // namespace morphology
