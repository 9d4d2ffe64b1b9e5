// The morphology library's own Windows-1251 character classes and case maps.
// The library never asks the system what a byte is: these 256-entry tables
// decide letters, digits, punctuation and white space for the tokenizer, the
// highlighter and the word analysis alike. Unlike core/cp1251.h they know the
// Serbian, Macedonian, Ukrainian and Belarusian letters. The tables are
// constant; everything here is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace morphology {

// Class bits of cp1251Table.
enum Cp1251Class : uint16_t {
  kCtUpper = 1,
  kCtLower = 2,
  kCtAlpha = 4,
  kCtDigit = 8,
  kCtXDigit = 16,
  kCtSpace = 32,
  kCtPrint = 64,
  kCtCntrl = 256,
  kCtPunct = 512,
};

extern const std::array<uint16_t, 256> cp1251Table;
extern const std::array<unsigned char, 256> cp1251ToLowerTable;
extern const std::array<unsigned char, 256> cp1251ToUpperTable;

inline uint16_t Cp1251ClassOf(unsigned char c) { return cp1251Table[c]; }
inline bool IsAlnumCp1251(unsigned char c) {
  return (cp1251Table[c] & (kCtAlpha | kCtDigit)) != 0;
}
inline bool IsPunctCp1251(unsigned char c) { return (cp1251Table[c] & kCtPunct) != 0; }

// Case-mapped copies through the library's tables.
std::string UpperCase_win1251(std::string s);
std::string LowerCase_win1251(std::string s);
void ToUpperCase(std::string& s);

}  // namespace morphology
