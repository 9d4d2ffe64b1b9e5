// Conversion of text between the Cyrillic single-byte code pages (Windows-1251,
// CP866, KOI8-R, ISO-8859-5), UTF-8 and UCS-4, always through UCS-4 (4 bytes
// per character, most significant byte first). The single-byte tables are the
// published mappings with nothing added: a character the target lacks is an
// EConvException, never a replacement character. Stateless and thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace core {

enum class TEncoding { UCS4 = 0, UTF8 = 1, KOI8R = 2, ISO88595 = 3, CP1251 = 4, CP866 = 5 };

// A character or a text that cannot be converted. The message is
// "Can't convert from <SrcEncoding> to <DstEncoding> symbol <Symbol>";
// Symbol is "$" plus the offending code in upper-case hex, or empty.
class EConvException : public ConvertError {
 public:
  EConvException(std::string src, std::string dst, std::string symbol);

  const std::string SrcEncoding;
  const std::string DstEncoding;
  const std::string Symbol;
};

[[nodiscard]] EConvException CreateConvException(const std::string& src, const std::string& dst,
                                                 const std::string& sym);

// The code page of the system's own texts: always "CP1251".
std::string GetCodePage();

// The name used in conversion messages: "UCS4", "Utf8", "Koi8r",
// "ISO 8859-5", "Cp1251", "Cp866".
std::string EncodingName(TEncoding e);

// Converts s from src to dst through UCS-4. Converting to the same encoding
// gives s unchanged.
std::string Encoding(TEncoding src, TEncoding dst, std::string_view s);

// The pipeline's direct CP866 -> Windows-1251 byte table, beside the
// published mapping above: letters as published, every box-drawing, control
// and unmapped byte a space, and its own row for 0xF2-0xFF (0xF2/0xF3 ->
// 0xB2/0xB3, 0xF6/0xF7 -> 0xAF/0xBF, 0xF8/0xF9 -> 0xAA/0xBA, 0xFB -> 0xB1,
// 0xFC -> 0xB9), so a text keeps its length and never fails to convert.
extern const std::array<unsigned char, 256> ConvertSet;
// Recodes the zero-terminated text at PStr in place through ConvertSet.
void Decode866To1251(char* PStr);
// The same over a whole string (zero bytes included).
std::string Decode866To1251(std::string_view s);

std::string Utf8ToUCS4(std::string_view s);
std::string UCS4ToUtf8(std::string_view s);
std::string Cp1251ToUCS4(std::string_view s);
std::string UCS4ToCp1251(std::string_view s);
std::string Cp866ToUCS4(std::string_view s);
std::string UCS4ToCp866(std::string_view s);
std::string Koi8rToUCS4(std::string_view s);
std::string UCS4ToKoi8r(std::string_view s);
std::string ISO88595ToUCS4(std::string_view s);
std::string UCS4ToISO88595(std::string_view s);

}  // namespace core
