/*
 * Builds the class and case tables at compile time and copies them into the exported arrays, which
 * the case functions index by byte value. Construction starts from identity case maps and empty
 * classes and lays ranges and single bytes over them. Later assignments replace earlier ones, so
 * the order of the steps decides the result.
 */
#include "morphology/ctype_cp1251.h"

#include <initializer_list>

namespace morphology {
namespace {

struct Tables {
  std::array<uint16_t, 256> cls{};
  std::array<unsigned char, 256> lower{};
  std::array<unsigned char, 256> upper{};
};

// Replaces the whole mask and adds no bits to it, so a byte listed here loses whatever class an
// earlier step gave it.
constexpr void Set(Tables& t, std::initializer_list<int> bytes, uint16_t mask) {
  for (int b : bytes) t.cls[b] = mask;
}

// Writes only the two crossing entries. The identity fill already maps each letter to itself in
// its own case.
constexpr void Pair(Tables& t, int up, int low) {
  t.lower[up] = static_cast<unsigned char>(low);
  t.upper[low] = static_cast<unsigned char>(up);
}

constexpr Tables MakeTables() {
  Tables t;
  for (int c = 0; c < 256; ++c) {
    t.lower[c] = t.upper[c] = static_cast<unsigned char>(c);
    t.cls[c] = 0;  // 0x88, 0x99, 0xB9 stay without a class
  }
  for (int c = 0; c <= 0x1F; ++c) t.cls[c] = kCtCntrl;
  t.cls[0x7F] = t.cls[0x98] = kCtCntrl;
  // Must follow the control loop, whose entries for these bytes it replaces; that is why kCtCntrl
  // is repeated in the mask.
  for (int c = 0x0A; c <= 0x0D; ++c) t.cls[c] = kCtCntrl | kCtSpace;
  t.cls[0x09] = kCtCntrl | kCtSpace | kCtPrint;
  t.cls[0x20] = t.cls[0xA0] = kCtSpace | kCtPrint;
  // Marks the whole range as punctuation first; the digit and letter loops below then overwrite
  // their bytes.
  for (int c = 0x21; c <= 0x7E; ++c) t.cls[c] = kCtPunct | kCtPrint;
  for (int c = '0'; c <= '9'; ++c) t.cls[c] = kCtDigit | kCtXDigit | kCtPrint;
  for (int c = 'A'; c <= 'Z'; ++c) {
    const uint16_t hex = c <= 'F' ? kCtXDigit : 0;
    t.cls[c] = kCtAlpha | kCtUpper | kCtPrint | hex;
    t.cls[c + 0x20] = kCtAlpha | kCtLower | kCtPrint | hex;
    Pair(t, c, c + 0x20);
  }
  Set(t, {0x82, 0x84, 0x85, 0x86, 0x87, 0x89, 0x8B, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
          0x97, 0x9B, 0xA4, 0xA6, 0xA7, 0xA9, 0xAB, 0xAC, 0xAE, 0xB0, 0xB1, 0xB6, 0xB7,
          0xBB},
      kCtPunct | kCtPrint);
  t.cls[0xAD] = kCtPunct | kCtCntrl | kCtPrint;  // soft hyphen
  // The lower-case letter is 0x20 above its capital: 0xC0 pairs with 0xE0, 0xDF with 0xFF.
  for (int c = 0xC0; c <= 0xDF; ++c) {
    t.cls[c] = kCtAlpha | kCtUpper | kCtPrint;
    t.cls[c + 0x20] = kCtAlpha | kCtLower | kCtPrint;
    Pair(t, c, c + 0x20);
  }
  // Ё/ё and the letters of the other Cyrillic alphabets, as case pairs.
  constexpr int kPairs[][2] = {{0xA8, 0xB8}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A},
                               {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F},
                               {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xAA, 0xBA},
                               {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (const auto& p : kPairs) {
    t.cls[p[0]] = kCtAlpha | kCtUpper | kCtPrint;
    t.cls[p[1]] = kCtAlpha | kCtLower | kCtPrint;
    Pair(t, p[0], p[1]);
  }
  // Classed as a lower-case letter but given no Pair, so upper-casing returns it unchanged.
  t.cls[0xB5] = kCtAlpha | kCtLower | kCtPunct | kCtPrint;  // micro sign
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

const std::array<uint16_t, 256> cp1251Table = kTables.cls;
const std::array<unsigned char, 256> cp1251ToLowerTable = kTables.lower;
const std::array<unsigned char, 256> cp1251ToUpperTable = kTables.upper;

std::string UpperCase_win1251(std::string s) {
  ToUpperCase(s);
  return s;
}

std::string LowerCase_win1251(std::string s) {
  // Plain char may be signed; without the cast byte 0xE0 would index at -32.
  for (char& c : s) c = static_cast<char>(cp1251ToLowerTable[static_cast<unsigned char>(c)]);
  return s;
}

void ToUpperCase(std::string& s) {
  for (char& c : s) c = static_cast<char>(cp1251ToUpperTable[static_cast<unsigned char>(c)]);
}

}  // namespace morphology
