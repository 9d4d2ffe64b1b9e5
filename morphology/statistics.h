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
// A plain value, not thread-safe for writers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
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
  // The same count in two steps, for callers that ask about one key at
  // several positions: the key's group (null when absent), then the count.
  const SStatGroup* findGroup(const std::string& key) const;
  static int get(const SStatGroup* group, const std::vector<std::string>& names, int position);
  void clearExamples();
  // Errors ("Error saving to: ", "Error opening file: ") go to the error
  // stream; a file that cannot be read leaves the table as it was.
  void saveToFile(const std::string& path) const;
  void loadFromFile(const std::string& path);

  // The text file form of the table, and its parser (replacing the table).
  std::string Serialize() const;
  void Parse(const std::string& text);

  const std::map<std::string, SStatGroup>& groups() const { return groups_; }
  bool empty() const { return groups_.empty(); }

 private:
  std::map<std::string, SStatGroup> groups_;
};

}  // namespace morphology
