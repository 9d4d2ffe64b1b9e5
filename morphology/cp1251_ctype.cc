/*
 * Builds the Windows-1251 class and case tables at compile time and offers them as plain arrays,
 * through a std::ctype facet and through string and stream helpers. One list of letter pairs feeds
 * both the classes and the case maps, so the two agree on the extra letters. The facet's masks are
 * translated from the class table, and its case conversion uses the same lookups as the string
 * helpers. The tables are constant once built.
 */
#include "morphology/cp1251_ctype.h"

#include <array>
#include <istream>

namespace morphology {

namespace {

constexpr uint16_t kUpperLetter = kCpAlpha | kCpUpper | kCpPrint;
constexpr uint16_t kLowerLetter = kCpAlpha | kCpLower | kCpPrint;
constexpr uint16_t kPunct = kCpPunct | kCpPrint;

// Upper-case letters of the code page beyond А-Я, each with its partner.
constexpr unsigned char kExtraPairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                            {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                                            {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
                                            {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> t{};
  // The first matching branch wins. Tab and the line ends must come before the general control
  // branch, which would leave them without the space bit. Bytes 0x80 to 0xBF, except 0x98 and
  // 0xA0, leave this loop as 0 and are filled below.
  for (int c = 0; c < 256; ++c) {
    uint16_t m = 0;
    if (c >= '0' && c <= '9') {
      m = kCpDigit | kCpXDigit | kCpPrint;
    } else if (c >= 'A' && c <= 'Z') {
      m = kUpperLetter | (c <= 'F' ? kCpXDigit : 0);
    } else if (c >= 'a' && c <= 'z') {
      m = kLowerLetter | (c <= 'f' ? kCpXDigit : 0);
    } else if (c >= 0xC0 && c <= 0xDF) {
      m = kUpperLetter;
    } else if (c >= 0xE0) {
      m = kLowerLetter;
    } else if (c == ' ' || c == 0xA0) {
      m = kCpSpace | kCpPrint;
    } else if (c == '\t') {
      m = kCpCntrl | kCpSpace | kCpPrint;
    } else if (c >= 0x0A && c <= 0x0D) {
      m = kCpCntrl | kCpSpace;
    } else if (c < 0x20 || c == 0x7F || c == 0x98) {
      m = kCpCntrl;
    } else if (c < 0x80) {
      m = kPunct;  // the rest of ASCII is punctuation
    }
    t[c] = m;
  }
  for (const auto& pair : kExtraPairs) {
    t[pair[0]] = kUpperLetter;
    t[pair[1]] = kLowerLetter;
  }
  // Letter and punctuation at once. It has no entry in kExtraPairs, so both case maps return it
  // unchanged.
  t[0xB5] = kLowerLetter | kCpPunct;
  for (int c : {0x82, 0x84, 0x85, 0x86, 0x87, 0x89, 0x8B, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
                0x9B, 0xA4, 0xA6, 0xA7, 0xA9, 0xAB, 0xAC, 0xAE, 0xB0, 0xB1, 0xB6, 0xB7, 0xBB}) {
    t[c] = kPunct;
  }
  t[0xAD] = kCpPunct | kCpCntrl | kCpPrint;  // soft hyphen
  return t;                                  // 0x88, 0x99, 0xB9 stay without class
}

constexpr std::array<unsigned char, 256> MakeCase(bool upper) {
  // Starts as the identity, so digits, punctuation and letters already in the wanted case map to
  // themselves.
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
  // Writes one direction per table: for 0xA8 and 0xB8 the upper map sets t[0xB8] = 0xA8, the lower
  // map t[0xA8] = 0xB8.
  auto pair = [&](int up, int low) {
    if (upper) {
      t[low] = static_cast<unsigned char>(up);
    } else {
      t[up] = static_cast<unsigned char>(low);
    }
  };
  // Latin and the main Cyrillic range have their partners 0x20 apart, 0xC0 with 0xE0 for example.
  // The extra pairs have no common distance and need the list.
  for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 0x20);
  for (int c = 0xC0; c <= 0xDF; ++c) pair(c, c + 0x20);
  for (const auto& p : kExtraPairs) pair(p[0], p[1]);
  return t;
}

constexpr auto kTable = MakeTable();
constexpr auto kUpperMap = MakeCase(true);
constexpr auto kLowerMap = MakeCase(false);

// The same classes in the platform's ctype masks, for the facet.
const std::ctype_base::mask* FacetTable() {
  // Built on the first call and kept in static storage, because the facet holds a bare pointer to
  // it.
  static const auto table = [] {
    std::array<std::ctype_base::mask, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const uint16_t m = kTable[c];
      std::ctype_base::mask f{};
      // The bits are translated one by one because the platform's mask values need not equal the
      // kCp ones.
      if (m & kCpUpper) f |= std::ctype_base::upper;
      if (m & kCpLower) f |= std::ctype_base::lower;
      if (m & kCpAlpha) f |= std::ctype_base::alpha;
      if (m & kCpDigit) f |= std::ctype_base::digit;
      if (m & kCpXDigit) f |= std::ctype_base::xdigit;
      if (m & kCpSpace) f |= std::ctype_base::space;
      if (m & kCpPrint) f |= std::ctype_base::print;
      if (m & kCpCntrl) f |= std::ctype_base::cntrl;
      if (m & kCpPunct) f |= std::ctype_base::punct;
      t[c] = f;
    }
    return t;
  }();
  return table.data();
}

}  // namespace

// Constant-initialised, so usable from other units' static initialisers.
constinit const std::array<uint16_t, 256> cp1251Table = kTable;
constinit const std::array<unsigned char, 256> cp1251ToLowerTable = kLowerMap;
constinit const std::array<unsigned char, 256> cp1251ToUpperTable = kUpperMap;

// The false tells std::ctype not to delete the table, which is static.
ctype_cp1251::ctype_cp1251(size_t refs) : std::ctype<char>(FacetTable(), false, refs) {}

// The table given to std::ctype<char> serves classification alone, so case conversion has to be
// overridden separately.
char ctype_cp1251::do_toupper(char c) const { return ToUpperCp1251(c); }
const char* ctype_cp1251::do_toupper(char* low, const char* high) const {
  for (; low < high; ++low) *low = ToUpperCp1251(*low);
  return high;
}
char ctype_cp1251::do_tolower(char c) const { return ToLowerCp1251(c); }
const char* ctype_cp1251::do_tolower(char* low, const char* high) const {
  for (; low < high; ++low) *low = ToLowerCp1251(*low);
  return high;
}

const std::locale& locale_cp1251() {
  // With refs at 0 the locale owns the facet and deletes it with its last user. The other facets
  // are those of the classic locale.
  static const std::locale loc(std::locale::classic(), new ctype_cp1251);
  return loc;
}

std::string UpperCase_win1251(std::string s) {
  ToUpperCase(s);
  return s;
}

std::string LowerCase_win1251(std::string s) {
  ToLowerCase(s);
  return s;
}

void ToLowerCase(std::string& s) {
  for (char& c : s) c = ToLowerCp1251(c);
}

void ToUpperCase(std::string& s) {
  for (char& c : s) c = ToUpperCp1251(c);
}

bool IsSpace(const std::string& s) {
  for (char c : s) {
    // Narrower than kCpSpace: byte 0xA0 carries that bit in the table but gives false here.
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return false;
  }
  return true;
}

void ReadSpace(std::istream& is, std::string& s) {
  s.clear();
  int c;
  // c is an int so that byte 0xFF, a letter in this code page, differs from eof. The byte that
  // ends the run is only peeked at and stays for the next read.
  while ((c = is.peek()) != std::char_traits<char>::eof() && !IsAlnumCp1251(static_cast<char>(c))) {
    s.push_back(static_cast<char>(is.get()));
  }
}

void ReadWord(std::istream& is, std::string& s) {
  s.clear();
  int c;
  // The opposite test to ReadSpace, so alternating calls walk through the whole stream. At a byte
  // that is no letter or digit, s is empty and nothing is consumed.
  while ((c = is.peek()) != std::char_traits<char>::eof() && IsAlnumCp1251(static_cast<char>(c))) {
    s.push_back(static_cast<char>(is.get()));
  }
}

std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> pieces;
  if (s.empty()) return pieces;
  // An empty separator would be found at start each time, and the loop below would not advance.
  if (sep.empty()) return {s};
  size_t start = 0;
  // "a,,b," split at "," gives "a", "" and "b"; start is then 5, the size, so no empty piece
  // follows.
  while (start < s.size()) {
    const size_t at = s.find(sep, start);
    if (at == std::string::npos) {
      pieces.push_back(s.substr(start));
      break;
    }
    pieces.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  return pieces;
}

}  // namespace morphology
