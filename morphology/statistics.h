// Statistics: a counting table of neighbours. For a key (a context string of
// a word) and each of four relative positions (-1, -2, +1, +2) it counts how
// often each name (a context string of a neighbour) was seen there, with up
// to five examples per entry. Postmorphology reads one such table (context
// statistics), the sentence-learning features another (sentence positions).
//
// The text file ("etc/mistat.txt" and friends) holds, per key in ascending
// byte order, a key line and four position lines in the order -2, -1, +1,
// +2; each position line is the entries in ascending name order, each
// " name count" followed, when it has examples, by "[" before each example
// and one "]" after the last (brackets inside examples written as
// parentheses).
//
// A plain value, not thread-safe: even the look-ups build the hashed form
// on first use after a change.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morphology {

struct SStatValue {
  int32_t count = 0;
  std::vector<std::string> examples;  // at most kMaxExamples, in the order added
};

struct SStatGroup {
  using Entries = std::map<std::string, SStatValue>;
  // Slot of a relative position: 0 for -1, 1 for -2, 2 for +1, 3 for +2; -1
  // for any other position.
  static int Slot(int position);
  std::array<Entries, 4> maps;  // positions -1, -2, +1, +2
};

class Statistics {
 public:
  static constexpr size_t kMaxExamples = 5;

  // Counts one observation; a position other than -2, -1, 1, 2 only creates
  // the key's group.
  void add(const std::string& key, const std::string& name, int position,
           const std::string& example);
  // The count of the last of names present under key at position; 0 when
  // none is. text (optional) receives an explanation labelled with *label.
  int get(const std::string& key, const std::vector<std::string>& names, int position,
          std::string* text = nullptr, const std::string* label = nullptr) const;
  // The look-up form postmorphology reads, many keys and names per word:
  // every key and name of the table gets one id (keys and names are the same
  // kind of strings, so they share one numbering, keys first), and the
  // entries of each key and position lie together, sorted by name id. Built
  // on the first look-up after a change of the table; a string that is
  // neither a key nor a name has no id (kNoId) and so no count anywhere.
  static constexpr uint32_t kNoId = UINT32_MAX;
  uint32_t findId(std::string_view s) const;
  // What get() gives, for ids: the count of the last of names present under
  // key at position (names of kNoId are never present).
  int get(uint32_t key, std::span<const uint32_t> names, int position) const;
  void clearExamples();
  // Errors ("Error saving to: ", "Error opening file: ") go to the error
  // stream; a file that cannot be read leaves the table as it was.
  void saveToFile(const std::string& path) const;
  void loadFromFile(const std::string& path);

  // The text file form of the table, and its parser (replacing the table).
  // A text in the order Serialize writes gives the look-up form at once;
  // the table with its examples is parsed from it on first use.
  std::string Serialize() const;
  void Parse(std::string text);

  const std::map<std::string, SStatGroup>& groups() const { return Groups(); }
  bool empty() const;

 private:
  struct Entry {
    uint32_t name;
    int32_t count;
  };
  struct Index {
    std::vector<std::string> strings;  // by id
    // Open addressing over the strings, linear probing: a cell holds the
    // hash of its string and its id (kNoId when free).
    struct Cell {
      uint32_t hash;
      uint32_t id;
    };
    std::vector<Cell> cells;
    uint32_t keys = 0;  // ids below this are keys
    uint32_t intern(std::string_view s);
    uint32_t find(std::string_view s) const;
    // Entries of key id k at slot s: entries[rows[4 * k + s]] up to
    // entries[rows[4 * k + s + 1]].
    std::vector<uint32_t> rows;
    std::vector<Entry> entries;
    // The names of each row as bits, when the table is small enough (as a
    // trained one is: some hundreds of strings): a look-up reads one word
    // of bits for a name, and the entry only for a name that is there,
    // where the search through a row read a cache line at every step.
    // words a row (0: no bits, the rows are searched); the bits of row r
    // and name n at names[r * words + n / 64], beside the number of the
    // entries ahead of their names (an index into counts, which holds the
    // counts of entries): the two are read together, in one cache line.
    struct NameBits {
      uint64_t bits;
      uint32_t before;
    };
    size_t words = 0;
    std::vector<NameBits> names;
    std::vector<int32_t> counts;
  };
  // A built index always has cells: one without (a table moved from) is
  // built afresh. Inline, as every look-up asks.
  const Index& index() const {
    return indexValid_ && !index_.cells.empty() ? index_ : BuildIndex();
  }
  const Index& BuildIndex() const;
  struct Flat;
  static Index MakeIndex(const Flat& flat);
  // The look-up form straight from a text file; false (nothing changed)
  // when its keys or the names of a line are not strictly ascending.
  bool QuickLoad(std::string_view text);
  void ParseGroups(std::string_view text) const;
  const std::map<std::string, SStatGroup>& Groups() const;
  // The table to change: its look-up form is rebuilt on the next look-up.
  std::map<std::string, SStatGroup>& MutableGroups();

  // The table, or (groupsUnparsed_) the text it is still to be parsed from.
  mutable std::map<std::string, SStatGroup> groups_;
  mutable std::string unparsed_;
  mutable bool groupsUnparsed_ = false;
  mutable Index index_;  // of the table when indexValid_
  mutable bool indexValid_ = false;
};

}  // namespace morphology
