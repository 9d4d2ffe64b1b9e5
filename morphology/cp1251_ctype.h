// The morphology library's own Windows-1251 character classes and case maps
// (Latin, Russian, and the Serbian, Macedonian, Ukrainian and Belarusian
// letters of the code page), as 256-entry tables, a std::ctype<char> facet
// over them, and the string helpers the library shares.
//
// The facet sits on the classic locale and is imbued only into the library's
// own streams; the process locale is never read or changed, so a host's
// locale cannot change how text is classified or how numbers are written.
// Tables are constant; everything here is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <locale>
#include <string>
#include <vector>

namespace morphology {

// Class bits of cp1251Table.
inline constexpr uint16_t kCpUpper = 1;
inline constexpr uint16_t kCpLower = 2;
inline constexpr uint16_t kCpAlpha = 4;
inline constexpr uint16_t kCpDigit = 8;
inline constexpr uint16_t kCpXDigit = 16;
inline constexpr uint16_t kCpSpace = 32;
inline constexpr uint16_t kCpPrint = 64;
inline constexpr uint16_t kCpCntrl = 256;
inline constexpr uint16_t kCpPunct = 512;

extern const std::array<uint16_t, 256> cp1251Table;
extern const std::array<unsigned char, 256> cp1251ToLowerTable;
extern const std::array<unsigned char, 256> cp1251ToUpperTable;

inline bool IsAlnumCp1251(char c) {
  return (cp1251Table[static_cast<unsigned char>(c)] & (kCpAlpha | kCpDigit)) != 0;
}
inline char ToUpperCp1251(char c) {
  return static_cast<char>(cp1251ToUpperTable[static_cast<unsigned char>(c)]);
}
inline char ToLowerCp1251(char c) {
  return static_cast<char>(cp1251ToLowerTable[static_cast<unsigned char>(c)]);
}

// std::ctype<char> over the tables above.
class ctype_cp1251 : public std::ctype<char> {
 public:
  explicit ctype_cp1251(size_t refs = 0);

 protected:
  char do_toupper(char c) const override;
  const char* do_toupper(char* low, const char* high) const override;
  char do_tolower(char c) const override;
  const char* do_tolower(char* low, const char* high) const override;
};

// The classic locale with ctype_cp1251 installed.
const std::locale& locale_cp1251();

std::string UpperCase_win1251(std::string s);
std::string LowerCase_win1251(std::string s);
void ToUpperCase(std::string& s);
void ToLowerCase(std::string& s);

// True when every byte is a space, tab, line feed, vertical tab, form feed or
// carriage return (and for the empty string).
bool IsSpace(const std::string& s);
// Read bytes up to the next letter-or-digit (ReadSpace) or up to the next
// byte that is not one (ReadWord), or to the end of the stream.
void ReadSpace(std::istream& is, std::string& s);
void ReadWord(std::istream& is, std::string& s);

// Pieces of s between occurrences of sep; empty pieces kept, but an empty s
// gives no piece and a trailing separator no empty last piece.
std::vector<std::string> split(const std::string& s, const std::string& sep);

}  // namespace morphology
