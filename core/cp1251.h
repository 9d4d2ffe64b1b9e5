// Windows-1251 text basics used by every subsystem: the case mapping of the
// system (Latin and Russian letters only, Ё/ё included), character classes,
// Trim, and conversion between CP1251 and UTF-8. Tables are 256 entries
// indexed by unsigned char; no locale is ever consulted. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Upper-case mapping: a-z and а-я minus 0x20, ё (0xB8) to Ё (0xA8); every
// other byte (the Ukrainian and other letters of 0x80-0xBF included) is kept.
unsigned char UpperCp1251(unsigned char c);
unsigned char LowerCp1251(unsigned char c);

std::string AnsiUpperCaseN(std::string_view s);
// AnsiUpperCaseN into out (s.size() bytes), for callers that keep their own
// buffers.
void AnsiUpperCaseInto(std::string_view s, char* out);
std::string AnsiLowerCaseN(std::string_view s);

// Latin a-z/A-Z, Russian а-я/А-Я, Ё and ё.
bool IsLetterCp1251(unsigned char c);
bool IsDigitAscii(unsigned char c);

// Removes bytes <= 0x20 from both ends (or one end).
std::string Trim(std::string_view s);
// The part of s that Trim returns, without a copy.
std::string_view TrimView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Unicode code point of a CP1251 byte; -1 for 0x98, the one unassigned byte.
int32_t Cp1251ToUnicode(unsigned char c);
// CP1251 byte of a code point, or -1 when CP1251 cannot represent it.
int UnicodeToCp1251(uint32_t cp);

// CP1251 → UTF-8. The unassigned byte 0x98 becomes U+FFFD.
std::string AnsiToUtf8(std::string_view s);
// UTF-8 → CP1251. A character CP1251 lacks becomes '?'; each malformed byte
// becomes '?' as well, so the result never loses its place in the text.
std::string Utf8ToAnsi(std::string_view s);
// True when s is well-formed UTF-8 (shortest forms, no surrogates).
bool IsValidUtf8(std::string_view s);

// Shorthand for CP1251 constants written in UTF-8 source: Cp("Ёлка").
inline std::string Cp(std::string_view utf8) { return Utf8ToAnsi(utf8); }

}  // namespace core
