// Numbers as the runtime writes and reads them, without any locale: the
// general float text with 15 significant digits (FloatToStr), a strict float
// parser with a chosen decimal separator, rounding half to even (Round) and
// rounding to a power of ten (RoundTo). "Extended precision" is long double.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// The shortest text of v rounded to 15 significant digits: fixed notation
// when the decimal exponent is -5 < e < 15 ("0.5", "0.0001", "1"), otherwise
// mantissa "E" exponent without "+" or padding ("1E-5", "1.5E20"); "-" for
// negatives, "0" for zero, "NAN", "INF", "-INF". Decimal separator ".".
[[nodiscard]] std::string FloatToStr(long double v);
// The same text written into buf, which holds at least kFloatTextMax bytes
// (no terminating zero); returns its length. For writers that fill one
// buffer with many numbers.
inline constexpr size_t kFloatTextMax = 32;
size_t FloatToText(long double v, char* buf);

// Reads the whole of s as a float: optional blanks, optional sign, digits
// with at most one decimal_separator (at least one digit in all), an
// optional exponent ("E" or "e", optional sign, digits), optional blanks.
// False on anything else or on a value out of range.
[[nodiscard]] bool TryStrToFloat(std::string_view s, long double* out,
                                 char decimal_separator = '.');
// Raises ConvertError ("'<s>' is not a valid floating point value").
[[nodiscard]] long double StrToFloat(std::string_view s, char decimal_separator = '.');

// Reads the whole of s as a decimal integer: optional leading blanks, an
// optional sign, digits. False on anything else or out of range.
[[nodiscard]] bool TryStrToInt64(std::string_view s, int64_t* out);
// The same for 32 bits, raising ConvertError ("'<s>' is not a valid integer
// value").
[[nodiscard]] int32_t StrToInt(std::string_view s);

// Nearest integer, ties to the even neighbour (2.5 → 2, 3.5 → 4, -2.5 → -2).
[[nodiscard]] int64_t Round(long double v);
// v rounded to a multiple of 10^digit (digit -2: two decimals), computed as
// Round(v / 10^digit) * 10^digit in extended precision; ties to even.
[[nodiscard]] long double RoundTo(long double v, int digit);

}  // namespace core
