// SMorphInfo: one reading of a word form, the packed 9-byte record shared by
// memory, the dictionary automata and the paradigm files. Plain value type.
#pragma once

#include <cstdint>
#include <tuple>

namespace morphology {

struct SMorphInfo {
  uint16_t deftong = 0;    // grammar-code id in the deftong decode table
  uint16_t tail = 0;       // normal-form ending id in the tail decode table
  uint16_t paradigm = 0;   // paradigm id; takes no part in the order
  uint8_t cutLength = 0;   // bytes cut from the form before the ending is added
  char classLetter = 0;    // 'g', 'o', 'n' proper names, 'p' after a prefix, 0 none
  char mark = '-';         // origin of the reading

  friend bool operator<(const SMorphInfo& a, const SMorphInfo& b) {
    return std::make_tuple(a.tail, a.deftong, a.cutLength, static_cast<signed char>(a.mark),
                           static_cast<signed char>(a.classLetter)) <
           std::make_tuple(b.tail, b.deftong, b.cutLength, static_cast<signed char>(b.mark),
                           static_cast<signed char>(b.classLetter));
  }
};

}  // namespace morphology
