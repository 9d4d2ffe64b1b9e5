// SMorphInfo: one reading of a word form (grammar-code id, normal-form ending
// id, paradigm id, cut length, class letter, origin mark). The same record is
// held in memory, in the dictionary automata and in the paradigm tables; its
// 9-byte stored layout lives in dag_format.h. Plain value; thread-safe.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <utility>

namespace morphology {

struct SMorphInfo {
  uint16_t deftong = 0;   // id in the grammar-code decode table
  uint16_t tail = 0;      // id of the normal-form ending in the tail table
  uint16_t paradigm = 0;  // id in the paradigm table
  uint8_t cutLength = 0;  // bytes cut from the word form before the ending
  char classLetter = 0;   // 'g', 'o', 'n' proper names, 'p' after a prefix
  char mark = '-';        // origin mark printed in every reading line

  // Sets and merges ignore `paradigm`: readings equal in the other five
  // fields are one reading, and the first one kept wins.
  friend bool operator<(const SMorphInfo& a, const SMorphInfo& b) {
    if (a.tail != b.tail) return a.tail < b.tail;
    if (a.deftong != b.deftong) return a.deftong < b.deftong;
    if (a.cutLength != b.cutLength) return a.cutLength < b.cutLength;
    if (a.mark != b.mark)
      return static_cast<signed char>(a.mark) < static_cast<signed char>(b.mark);
    return static_cast<signed char>(a.classLetter) < static_cast<signed char>(b.classLetter);
  }
  // Field-by-field identity, paradigm included (tests and round trips).
  friend bool operator==(const SMorphInfo& a, const SMorphInfo& b) {
    return a.deftong == b.deftong && a.tail == b.tail && a.paradigm == b.paradigm &&
           a.cutLength == b.cutLength && a.classLetter == b.classLetter && a.mark == b.mark;
  }
};

// Text form: "tail deftong cutLength paradigm mark classLetter", the last two
// as raw bytes (a zero class letter is a zero byte).
std::ostream& operator<<(std::ostream& os, const SMorphInfo& mi);
// Reads four integers and two single characters, skipping white space before
// each; on failure the stream's failbit is set and mi is unchanged.
std::istream& operator>>(std::istream& is, SMorphInfo& mi);

// The class letters of proper-name readings: geographic names ('g'),
// organisations ('o') and personal names ('n').
inline bool IsProperNameClass(char c) { return c == 'g' || c == 'o' || c == 'n'; }

// Orders (reading, weight) pairs by descending weight.
inline bool sortMDPair(const std::pair<SMorphInfo, double>& a,
                       const std::pair<SMorphInfo, double>& b) {
  return a.second > b.second;
}

}  // namespace morphology
