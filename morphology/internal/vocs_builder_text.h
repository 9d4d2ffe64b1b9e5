// Small text helpers shared by the Russian and English halves of the
// dictionary builder. Stateless; thread-safe.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>

namespace morphology::internal {

inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::string Reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// The first white-space delimited token of s from *pos on; *pos moves past it.
inline std::string NextToken(const std::string& s, size_t* pos) {
  size_t i = *pos;
  while (i < s.size() && IsBlank(s[i])) ++i;
  size_t j = i;
  while (j < s.size() && !IsBlank(s[j])) ++j;
  *pos = j;
  return s.substr(i, j - i);
}

// Reads the lines of a text file. The last line counts also without a line
// end, and a carriage return before a line feed is dropped.
class LineReader {
 public:
  explicit LineReader(const std::string& path) : in_(path, std::ios::binary) {}
  [[nodiscard]] bool ok() const { return static_cast<bool>(in_); }
  bool Next(std::string* line) {
    if (!std::getline(in_, *line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }

 private:
  std::ifstream in_;
};

}  // namespace morphology::internal
