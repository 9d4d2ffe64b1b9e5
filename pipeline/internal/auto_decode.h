// The parts of the code-page detector under Charset_Set_Win, open to the
// pipeline's tests and to the comparison benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pipeline::internal {

enum class TCharset : uint8_t { kWin1251, kKoi8r, kUtf8, kAlt };

struct TCharsetDecision {
  TCharset Charset = TCharset::kWin1251;
  int64_t Score = 0;  // the winning reading's score; 0 for an empty sample
};

// The decision over the first 20,000 bytes of S.
TCharsetDecision Charset_Decide(std::string_view S);

// S from its start to its last byte >= 0x80 among the first 255 such bytes.
std::string_view Charset_Prepare(std::string_view S);
// Bytes >= 0xC0.
int64_t Charset_Count_Chars(std::string_view S);
// Bytes 0x80-0xBF and below 0x20, except Ё, «, ё and ».
int64_t Charset_Count_Bad(std::string_view S);
// Impossible letter pairs and triples of the lower-cased text T.
int64_t Charset_Count_Pairs(std::string_view T);

std::string Charset_Koi_Win(std::string_view S);
// UTF-8 to Windows-1251: characters the code page lacks are dropped; a byte
// that begins no well-formed sequence (over-long forms and surrogates
// included) stands for the Latin-1 character of its value, which survives
// only where Windows-1251 has it at the same value. IllFormed, when given,
// receives the number of such bytes >= 0x80.
std::string Charset_Utf8_Win(std::string_view S, int64_t* IllFormed = nullptr);
std::string Charset_Alt_Win(std::string_view S);

// The table entries, for tests: whether letter b may not follow letter a
// (both small Windows-1251 letters 0xE0-0xFF), whether the triple a b c is
// in the impossible-triple table, and the size of its row a.
bool Charset_PairImpossible(unsigned char a, unsigned char b);
bool Charset_TripleImpossible(unsigned char a, unsigned char b, unsigned char c);
int Charset_TripleRowSize(unsigned char a);
// The KOI8-R replacement of byte c >= 0x80.
unsigned char Charset_KoiByte(unsigned char c);

}  // namespace pipeline::internal
