/*
 * Converts text in two steps, source to UCS-4 and UCS-4 to target, so an encoding needs two
 * converters and no pair needs its own. Encoding picks them by enum value. The single-byte pages
 * share one class that pairs a 128-entry table with a reverse index, while the UTF-8 pair works by
 * bit arithmetic and borrows that class's static UCS-4 helpers. A character or length that does
 * not fit leaves as EConvException. The Decode866To1251 functions stand apart: they map byte to
 * byte through ConvertSet and never go through UCS-4.
 */
#include "core/code_page.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "core/cp1251.h"

namespace core {
namespace {

// Upper halves (bytes 0x80-0xFF) of the published tables; the lower halves
// are ASCII in every code page here. -1 marks a byte without a mapping.
using HighHalf = std::array<int32_t, 128>;

// Entry i belongs to byte 0x80 + i, so an entry inserted or dropped would shift all later ones.
// The small letters stand in two runs, 0xA0-0xAF and 0xE0-0xEF, with the box-drawing characters
// between them.
constexpr HighHalf kCp866High = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// RFC 1489.
constexpr HighHalf kKoi8rHigh = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580,
    0x2584, 0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451,
    0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x00A9, 0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441,
    0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

// Computes the table from one run: bytes 0xA1-0xFF follow U+0401 onward, so 0xB0 gives 0x0401 +
// 0x0F = 0x0410. Three bytes break the run and are overwritten, so their assignments must stay
// after the loops.
constexpr HighHalf MakeIso88595High() {
  HighHalf t{};
  for (int b = 0x80; b <= 0xA0; ++b) t[b - 0x80] = b;  // C1 controls and NBSP
  for (int b = 0xA1; b <= 0xFF; ++b) t[b - 0x80] = 0x0401 + (b - 0xA1);
  t[0xAD - 0x80] = 0x00AD;  // soft hyphen
  t[0xF0 - 0x80] = 0x2116;  // numero sign
  t[0xFD - 0x80] = 0x00A7;  // section sign
  return t;
}
constexpr HighHalf kIso88595High = MakeIso88595High();

// Takes each code from Cp1251ToUnicode, so this file holds no second copy of that table to keep in
// step.
HighHalf MakeCp1251High() {
  HighHalf t{};
  for (int b = 0x80; b <= 0xFF; ++b) t[b - 0x80] = Cp1251ToUnicode(static_cast<unsigned char>(b));
  return t;
}

// One single-byte code page: its table and its inverse over the BMP.
class SingleByte {
 public:
  // Builds the reverse index once, so that encoding a character is a single array read: with
  // CP866, table entry 0 is 0x0410, so from_unicode_[0x0410] becomes 0x80. Slots left at -1 are
  // characters the page lacks. Table entries of -1 are skipped because they would index before the
  // array, and the others must stay below 0x10000.
  SingleByte(const HighHalf& high, const char* name) : high_(high), name_(name) {
    from_unicode_.fill(-1);
    for (int b = 0; b < 0x80; ++b) from_unicode_[b] = static_cast<int16_t>(b);
    for (int i = 0; i < 128; ++i)
      if (high_[i] >= 0) from_unicode_[high_[i]] = static_cast<int16_t>(0x80 + i);
  }

  std::string ToUCS4(std::string_view s) const {
    std::string out;
    out.reserve(s.size() * 4);
    // The unsigned type matters: as a signed char, byte 0xC0 would be negative, pass the c < 0x80
    // test and bypass the table.
    for (unsigned char c : s) {
      int32_t cp = c < 0x80 ? c : high_[c - 0x80];
      if (cp < 0) {
        char sym[8];
        std::snprintf(sym, sizeof sym, "$%02X", c);
        throw CreateConvException(name_, "UCS4", sym);
      }
      AppendUcs4(&out, static_cast<uint32_t>(cp));
    }
    return out;
  }

  // Reverses ToUCS4 through the index. The length is checked before the loop, so each ReadUcs4 has
  // four bytes to read.
  std::string FromUCS4(std::string_view s) const {
    CheckUcs4Length(s, name_);
    std::string out;
    out.reserve(s.size() / 4);
    for (size_t i = 0; i < s.size(); i += 4) {
      uint32_t cp = ReadUcs4(s, i);
      // The range test must come before the lookup, since the index ends at 0xFFFF; higher codes
      // count as missing from the page.
      int b = cp <= 0xFFFF ? from_unicode_[cp] : -1;
      if (b < 0) throw CreateConvException("UCS4", name_, Ucs4Symbol(cp));
      out.push_back(static_cast<char>(b));
    }
    return out;
  }

  // Appends the most significant byte first: 0x0410 becomes 00 04 10 after a leading 00.
  static void AppendUcs4(std::string* out, uint32_t cp) {
    out->push_back(static_cast<char>(cp >> 24));
    out->push_back(static_cast<char>(cp >> 16));
    out->push_back(static_cast<char>(cp >> 8));
    out->push_back(static_cast<char>(cp));
  }
  // Needs four bytes at i, which callers ensure with CheckUcs4Length. Reading them as unsigned
  // keeps a high byte from being sign-extended over its neighbours.
  static uint32_t ReadUcs4(std::string_view s, size_t i) {
    const auto* u = reinterpret_cast<const unsigned char*>(s.data() + i);
    return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
  }
  static std::string Ucs4Symbol(uint32_t cp) {
    char sym[16];
    std::snprintf(sym, sizeof sym, "$%08X", static_cast<unsigned>(cp));
    return sym;
  }
  // An empty text passes. The symbol stays empty on failure because a cut-off character has no
  // complete code to show.
  static void CheckUcs4Length(std::string_view s, const char* dst) {
    if (s.size() % 4 != 0) throw CreateConvException("UCS4", dst, "");
  }

 private:
  HighHalf high_;
  // Only the pointer is kept, so the name must outlive the page; the string literals passed below
  // do.
  const char* name_;
  // Indexed by code point; holds a byte 0-255 or -1, hence 16 bits. At 128 KiB it is too large to
  // rebuild for each call, so the pages are shared statics.
  std::array<int16_t, 0x10000> from_unicode_;
};

// The page is built on the first call. Initialization of a local static runs once even when
// several threads arrive together, and after that the page is only read.
const SingleByte& Cp1251Page() {
  static const SingleByte page(MakeCp1251High(), "Cp1251");
  return page;
}
const SingleByte& Cp866Page() {
  static const SingleByte page(kCp866High, "Cp866");
  return page;
}
const SingleByte& Koi8rPage() {
  static const SingleByte page(kKoi8rHigh, "Koi8r");
  return page;
}
const SingleByte& Iso88595Page() {
  static const SingleByte page(kIso88595High, "ISO 8859-5");
  return page;
}

std::string ToUCS4(TEncoding e, std::string_view s) {
  switch (e) {
    case TEncoding::UCS4:
      // Passed on without a length check; the converter to the target encoding makes it.
      return std::string(s);
    case TEncoding::UTF8:
      return Utf8ToUCS4(s);
    case TEncoding::KOI8R:
      return Koi8rToUCS4(s);
    case TEncoding::ISO88595:
      return ISO88595ToUCS4(s);
    case TEncoding::CP1251:
      return Cp1251ToUCS4(s);
    case TEncoding::CP866:
      return Cp866ToUCS4(s);
  }
  // Reached only by a value cast to TEncoding from outside its enumerators, since each of them
  // returns above.
  throw ConvertError("Unknown encoding");
}

std::string FromUCS4(TEncoding e, std::string_view s) {
  switch (e) {
    case TEncoding::UCS4:
      return std::string(s);
    case TEncoding::UTF8:
      return UCS4ToUtf8(s);
    case TEncoding::KOI8R:
      return UCS4ToKoi8r(s);
    case TEncoding::ISO88595:
      return UCS4ToISO88595(s);
    case TEncoding::CP1251:
      return UCS4ToCp1251(s);
    case TEncoding::CP866:
      return UCS4ToCp866(s);
  }
  throw ConvertError("Unknown encoding");
}

}  // namespace

// The base class is initialized before the members, so the message is built while src, dst and
// symbol still hold their text; only then are they moved away.
EConvException::EConvException(std::string src, std::string dst, std::string symbol)
    : ConvertError("Can't convert from " + src + " to " + dst + " symbol " + symbol),
      SrcEncoding(std::move(src)),
      DstEncoding(std::move(dst)),
      Symbol(std::move(symbol)) {}

EConvException CreateConvException(const std::string& src, const std::string& dst,
                                   const std::string& sym) {
  return EConvException(src, dst, sym);
}

std::string GetCodePage() { return "CP1251"; }

std::string EncodingName(TEncoding e) {
  switch (e) {
    case TEncoding::UCS4:
      return "UCS4";
    case TEncoding::UTF8:
      return "Utf8";
    case TEncoding::KOI8R:
      return "Koi8r";
    case TEncoding::ISO88595:
      return "ISO 8859-5";
    case TEncoding::CP1251:
      return "Cp1251";
    case TEncoding::CP866:
      return "Cp866";
  }
  // A value outside the enumerators gives an empty name here, whereas converting with it throws.
  return "";
}

std::string Encoding(TEncoding src, TEncoding dst, std::string_view s) {
  // Nothing to convert; returning the text keeps a caller that does not
  // check the pair from losing it.
  if (src == dst) return std::string(s);
  // An exception names the step that failed, not the requested pair: a KOI8-R text with a
  // character CP866 lacks reports UCS4 to Cp866.
  return FromUCS4(dst, ToUCS4(src, s));
}

// The number of leading one bits in the first byte gives the sequence length n, and each
// continuation byte adds six bits. For D0 90, n is 2, the lead leaves 0x10 and the next byte adds
// 0x10: (0x10 << 6) | 0x10 = 0x0410.
std::string Utf8ToUCS4(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 4);
  size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    int n = 0;
    while (n < 8 && (lead & (0x80u >> n)) != 0) ++n;
    // A single leading one marks a continuation byte, which cannot start a character.
    if (n == 1) throw CreateConvException("Utf8", "UCS4", "");
    uint32_t code;
    if (n == 0) {
      code = lead;
      n = 1;
    } else {
      // Bits below the leading ones and their closing zero (none for FE, FF).
      code = n >= 7 ? 0 : lead & ((1u << (7 - n)) - 1);
      // Since i is below the size, the left side cannot wrap. The test must precede the loop,
      // which reads n - 1 bytes past the lead.
      if (s.size() - i - 1 < static_cast<size_t>(n - 1))
        throw CreateConvException("Utf8", "UCS4", "");
      for (int k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) throw CreateConvException("Utf8", "UCS4", "");
        code = (code << 6) | (b & 0x3F);
      }
    }
    SingleByte::AppendUcs4(&out, code);
    i += static_cast<size_t>(n);
  }
  return out;
}

// Chooses the shortest form that holds the code, up to six bytes for 31 bits. 0x2116 needs two
// trailing bytes: the lead is 0xE0 | 2 = E2, then come 84 and 96.
std::string UCS4ToUtf8(std::string_view s) {
  SingleByte::CheckUcs4Length(s, "Utf8");
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i += 4) {
    uint32_t cp = SingleByte::ReadUcs4(s, i);
    // Codes with the top bit set have no UTF-8 form at all (not even the
    // six-byte one); writing them would corrupt the text silently.
    if (cp >= 0x80000000u) throw CreateConvException("UCS4", "Utf8", SingleByte::Ucs4Symbol(cp));
    int trail;
    unsigned char lead_mark;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    } else if (cp < 0x800) {
      trail = 1, lead_mark = 0xC0;
    } else if (cp < 0x10000) {
      trail = 2, lead_mark = 0xE0;
    } else if (cp < 0x200000) {
      trail = 3, lead_mark = 0xF0;
    } else if (cp < 0x4000000) {
      trail = 4, lead_mark = 0xF8;
    } else {
      trail = 5, lead_mark = 0xFC;
    }
    // The branch limits keep the shifted code within the free bits of the lead byte, so it cannot
    // disturb the length mark.
    out.push_back(static_cast<char>(lead_mark | (cp >> (6 * trail))));
    for (int k = trail - 1; k >= 0; --k)
      out.push_back(static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F)));
  }
  return out;
}

std::string Cp1251ToUCS4(std::string_view s) { return Cp1251Page().ToUCS4(s); }
std::string UCS4ToCp1251(std::string_view s) { return Cp1251Page().FromUCS4(s); }
namespace {

constexpr std::array<unsigned char, 256> MakeConvertSet() {
  std::array<unsigned char, 256> t{};
  // Spaces go in first and the lines below overwrite them, so bytes they leave out stay spaces,
  // tab and line feed among them. No entry is zero, which the in-place decoder relies on.
  for (int c = 0; c < 256; ++c) t[c] = 0x20;
  for (int c = 0x20; c <= 0x7F; ++c) t[c] = static_cast<unsigned char>(c);
  // Two shifts cover the letters because CP866 splits them: 0x80 goes to 0xC0 and 0xAF to 0xEF
  // here, then 0xE0 to 0xF0 and 0xEF to 0xFF.
  for (int c = 0x80; c <= 0xAF; ++c) t[c] = static_cast<unsigned char>(c + 0x40);
  for (int c = 0xE0; c <= 0xEF; ++c) t[c] = static_cast<unsigned char>(c + 0x10);
  t[0xF0] = 0xA8;
  t[0xF1] = 0xB8;
  t[0xF2] = 0xB2;
  t[0xF3] = 0xB3;
  t[0xF6] = 0xAF;
  t[0xF7] = 0xBF;
  t[0xF8] = 0xAA;
  t[0xF9] = 0xBA;
  t[0xFB] = 0xB1;
  t[0xFC] = 0xB9;
  return t;
}

}  // namespace

// The maker is constexpr, so the table is filled before any dynamic initializer runs and other
// static objects may use it.
const std::array<unsigned char, 256> ConvertSet = MakeConvertSet();

// Works in place because each byte maps to exactly one byte, and never to zero, so the text keeps
// its terminator and length. A null pointer is ignored.
void Decode866To1251(char* PStr) {
  if (PStr == nullptr) return;
  for (; *PStr != '\0'; ++PStr)
    *PStr = static_cast<char>(ConvertSet[static_cast<unsigned char>(*PStr)]);
}

// Goes by length, not by terminator, so an embedded zero byte is converted too and becomes a
// space.
std::string Decode866To1251(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(ConvertSet[static_cast<unsigned char>(c)]);
  return out;
}

std::string Cp866ToUCS4(std::string_view s) { return Cp866Page().ToUCS4(s); }
std::string UCS4ToCp866(std::string_view s) { return Cp866Page().FromUCS4(s); }
std::string Koi8rToUCS4(std::string_view s) { return Koi8rPage().ToUCS4(s); }
std::string UCS4ToKoi8r(std::string_view s) { return Koi8rPage().FromUCS4(s); }
std::string ISO88595ToUCS4(std::string_view s) { return Iso88595Page().ToUCS4(s); }
std::string UCS4ToISO88595(std::string_view s) { return Iso88595Page().FromUCS4(s); }

}  // namespace core
