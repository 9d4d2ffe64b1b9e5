/*
 * Maps Windows-1251 bytes through compile-time tables and converts text between that code page and
 * UTF-8. The reverse table is derived from kToUnicode, so a change there reaches both directions.
 * AnsiToUtf8 copies ready UTF-8 forms from a table of its own; Utf8ToAnsi and IsValidUtf8 share
 * DecodeUtf8 and so agree on what is malformed, but the first replaces it and the second stops
 * there. Bytes are cast to unsigned char before indexing, since a plain char may be negative.
 */
#include "core/cp1251.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {
namespace {

// The elements are signed so that -1 can mark the byte without a code point; test for it before a
// cast to unsigned.
constexpr int32_t kToUnicode[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B,
    0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F, 0x0402, 0x0403, 0x201A, 0x0453,
    0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, -1,     0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F,
};

struct CaseTables {
  std::array<unsigned char, 256> upper;
  std::array<unsigned char, 256> lower;
  std::array<bool, 256> letter;
};

constexpr CaseTables MakeCaseTables() {
  CaseTables t{};
  // Each byte starts as its own upper and lower form, so one without a pair comes back unchanged.
  for (int c = 0; c < 256; ++c) {
    t.upper[c] = static_cast<unsigned char>(c);
    t.lower[c] = static_cast<unsigned char>(c);
    t.letter[c] = false;
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    t.upper[c] = static_cast<unsigned char>(c - 0x20);
    t.letter[c] = t.letter[c - 0x20] = true;
  }
  for (int c = 'A'; c <= 'Z'; ++c) t.lower[c] = static_cast<unsigned char>(c + 0x20);
  // Capitals lie 0x20 below, as in ASCII: 0xE0 pairs with 0xC0 and 0xFF with 0xDF.
  for (int c = 0xE0; c <= 0xFF; ++c) {
    t.upper[c] = static_cast<unsigned char>(c - 0x20);
    t.letter[c] = t.letter[c - 0x20] = true;
  }
  for (int c = 0xC0; c <= 0xDF; ++c) t.lower[c] = static_cast<unsigned char>(c + 0x20);
  // This pair is only 0x10 apart and outside both ranges, so the loops miss it.
  t.upper[0xB8] = 0xA8;
  t.lower[0xA8] = 0xB8;
  t.letter[0xA8] = t.letter[0xB8] = true;
  return t;
}

constexpr CaseTables kCase = MakeCaseTables();

// Writes one to three bytes and has no four-byte form, so cp must be below 0x10000. For 0x0410 the
// two-byte branch gives 0xD0 0x90.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 character at s[i]; returns its length, 0 when malformed.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  uint32_t min;
  // The high bits of the lead byte give the length, and min is the smallest value that needs that
  // length.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, *cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, *cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, *cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (b & 0x3F);
  }
  // The min test refuses overlong forms: 0xC0 0x80 decodes to 0, below 0x80. The output has been
  // written by then, so callers must go by the returned length.
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

unsigned char UpperCp1251(unsigned char c) { return kCase.upper[c]; }
unsigned char LowerCp1251(unsigned char c) { return kCase.lower[c]; }
bool IsLetterCp1251(unsigned char c) { return kCase.letter[c]; }
bool IsDigitAscii(unsigned char c) { return c >= '0' && c <= '9'; }

void AnsiUpperCaseInto(std::string_view s, char* out) {
  for (char c : s) *out++ = static_cast<char>(kCase.upper[static_cast<unsigned char>(c)]);
}

std::string AnsiUpperCaseN(std::string_view s) {
  std::string r(s);
  // Input and output are the same buffer, which works because each byte is read before its own
  // place is written.
  AnsiUpperCaseInto(r, r.data());
  return r;
}

std::string AnsiLowerCaseN(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(kCase.lower[static_cast<unsigned char>(c)]);
  return r;
}

// Without the unsigned cast a Russian letter would be negative where char is signed and count as
// blank. The second loop stops at b, so a text of blanks gives an empty view. The view points into
// the memory of s and is valid only as long as that is.
std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}
std::string Trim(std::string_view s) { return std::string(TrimView(s)); }
std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  return std::string(s.substr(b));
}
std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(0, e));
}

int32_t Cp1251ToUnicode(unsigned char c) { return kToUnicode[c]; }

namespace {

// The byte of every code point below kFromUnicodeEnd (-1 where the page has
// none): code-page detection reads each byte of a Windows-1251 text as a
// code point, most of which have no byte.
constexpr uint32_t kFromUnicodeEnd = 0x2200;  // past the highest, U+2122
constexpr std::array<int16_t, kFromUnicodeEnd> MakeFromUnicode() {
  std::array<int16_t, kFromUnicodeEnd> t{};
  // 0 cannot mean "no byte", because it is the byte of code point 0.
  for (int16_t& b : t) b = -1;
  for (int b = 255; b >= 0; --b)  // the lowest byte of a code point wins
    if (kToUnicode[b] >= 0) t[static_cast<size_t>(kToUnicode[b])] = static_cast<int16_t>(b);
  return t;
}
constexpr std::array<int16_t, kFromUnicodeEnd> kFromUnicode = MakeFromUnicode();

}  // namespace

int UnicodeToCp1251(uint32_t cp) {
  if (cp < kFromUnicodeEnd) return kFromUnicode[cp];
  for (int b = 0x80; b < 0xC0; ++b)
    if (kToUnicode[b] == static_cast<int32_t>(cp)) return b;
  return -1;
}

std::string AnsiToUtf8(std::string_view s) {
  // Each byte's UTF-8 form as one 4-byte block and its length: the length
  // is summed first and the blocks written into a text of that size, and
  // sixteen ASCII bytes in a row go over at once (a report answer of 13 MB
  // went through byte by byte at about 100 MB/s).
  struct TUtf8 {
    char Bytes[4];
    uint8_t Len;
  };
  // Built once, on the first call; the language makes concurrent first calls wait.
  static const std::array<TUtf8, 256> kUtf8 = [] {
    std::array<TUtf8, 256> t{};
    for (int c = 0; c < 256; ++c) {
      std::string u;
      const int32_t cp = kToUnicode[c];
      AppendUtf8(&u, cp < 0 ? 0xFFFD : static_cast<uint32_t>(cp));
      u.copy(t[static_cast<size_t>(c)].Bytes, u.size());
      t[static_cast<size_t>(c)].Len = static_cast<uint8_t>(u.size());
    }
    return t;
  }();
  size_t len = 0;
  for (const unsigned char c : s) len += kUtf8[c].Len;
  // Each table step stores four bytes but moves w on by Len, so the last store can run past len.
  // For A and 0xC0, len is 3 and the stores cover offsets 0-3 and 1-4, within the 7 bytes
  // allocated.
  std::string out(len + sizeof(TUtf8::Bytes), '\0');  // room for the last block
  char* w = out.data();
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // The mask collects the top bit of each byte; 0 means sixteen ASCII bytes, which are the
      // same in UTF-8 and were counted as sixteen in len.
      if (_mm_movemask_epi8(v) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        p += 16;
        w += 16;
        continue;
      }
    }
#endif
    const TUtf8& u = kUtf8[static_cast<unsigned char>(*p++)];
    std::memcpy(w, u.Bytes, sizeof u.Bytes);
    w += u.Len;
  }
  out.resize(len);
  return out;
}

std::string Utf8ToAnsi(std::string_view s) {
  std::string out;
  // Each output byte uses up at least one input byte, so the result never outgrows this.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t len = DecodeUtf8(s, i, &cp);
    if (len == 0) {
      out.push_back('?');
      // Only one byte is skipped, so decoding resumes at the next one: a text ending in 0xE2 0x82
      // gives two question marks.
      ++i;
      continue;
    }
    int b = UnicodeToCp1251(cp);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
    i += len;
  }
  return out;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t len = DecodeUtf8(s, i, &cp);
    // Russian text in Windows-1251 can fail early: in 0xCF 0xF0 the first byte asks for a
    // continuation byte and the second is not one. Empty text passes.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace core
