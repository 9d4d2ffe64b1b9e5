#include "core/number_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/errors.h"

namespace core {

size_t FloatToText(long double v, char* buf) {
  char* p = buf;
  auto put = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  if (std::isnan(v)) {
    put("NAN");
    return 3;
  }
  if (std::isinf(v)) {
    put(v < 0 ? "-INF" : "INF");
    return static_cast<size_t>(p - buf);
  }
  if (v == 0) {
    put("0");
    return 1;
  }
  // 15 significant digits, correctly rounded from the binary value:
  // "[-]d.dddddddddddddde[+-]x...".
  char sci[kFloatTextMax];
  const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14);
  const char* q = sci;
  if (*q == '-') {
    put("-");
    ++q;
  }
  char digits[16];
  int nd = 0;
  for (; q < res.ptr && *q != 'e'; ++q)
    if (*q != '.') digits[nd++] = *q;
  int exponent = 0;
  std::from_chars(q + (q[1] == '+' ? 2 : 1), res.ptr, exponent);
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  const std::string_view d(digits, static_cast<size_t>(nd));
  if (exponent >= 15 || exponent <= -5) {
    put(d.substr(0, 1));
    if (nd > 1) {
      put(".");
      put(d.substr(1));
    }
    put("E");
    p = std::to_chars(p, buf + kFloatTextMax, exponent).ptr;
  } else if (exponent >= 0) {
    const auto whole = static_cast<size_t>(exponent) + 1;
    put(d.substr(0, whole));
    for (size_t i = d.size(); i < whole; ++i) put("0");
    if (d.size() > whole) {
      put(".");
      put(d.substr(whole));
    }
  } else {
    put("0.");
    for (int i = -1; i > exponent; --i) put("0");
    put(d);
  }
  return static_cast<size_t>(p - buf);
}

std::string FloatToStr(long double v) {
  char buf[kFloatTextMax];
  return std::string(buf, FloatToText(v, buf));
}

namespace {

// A short plain decimal ("0.8125", "-12", "3,5": a sign, digits, and digits
// after the separator, at most 19 digits in all) converted without the
// normalised copy and the multi-precision parse: its digits as one whole
// number m and the count d of those after the separator give m / 10^d, both
// exact in a long double of 64 or more mantissa bits (10^19 < 2^64), and one
// division rounds the exact quotient once, to nearest, as the parse rounds
// the decimal. The rank of every fragment of a report is such a text, and
// its parse was a seventh of writing the report. False for any other text.
bool PlainDecimal(std::string_view s, long double* out, char decimal_separator) {
  if constexpr (std::numeric_limits<long double>::digits < 64) {
    return false;
  } else {
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) ++i;
    uint64_t m = 0;
    int digits = 0, after = -1;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      if (c >= '0' && c <= '9') {
        if (++digits > 19) return false;
        m = m * 10 + static_cast<uint64_t>(c - '0');
        if (after >= 0) ++after;
      } else if (c == decimal_separator && after < 0 && digits > 0) {
        after = 0;
      } else {
        return false;
      }
    }
    if (digits == 0 || after == 0) return false;
    static constexpr long double kPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                              1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                              1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
    long double v = static_cast<long double>(m);
    if (after > 0) v /= kPowers[after];
    *out = negative ? -v : v;
    return true;
  }
}

}  // namespace

bool TryStrToFloat(std::string_view s, long double* out, char decimal_separator) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (PlainDecimal(s.substr(b, e - b), out, decimal_separator)) return true;
  // Validate the runtime's syntax first, then convert a normalised copy.
  std::string text;
  text.reserve(e - b);
  size_t i = b;
  if (i < e && (s[i] == '+' || s[i] == '-')) text += s[i++];
  size_t digits = 0;
  bool separator = false;
  for (; i < e; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      text += c;
    } else if (c == decimal_separator && !separator) {
      separator = true;
      text += '.';
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    text += 'e';
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) text += s[i++];
    size_t exp_digits = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      text += s[i++];
      ++exp_digits;
    }
    if (exp_digits == 0) return false;
  }
  if (i != e) return false;
  const char* first = text.data();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  long double v;
  auto res = std::from_chars(first, text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  *out = v;
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t* out) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  s.remove_prefix(b);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

int32_t StrToInt(std::string_view s) {
  int64_t v = 0;
  if (!TryStrToInt64(s, &v) || v < INT32_MIN || v > INT32_MAX)
    throw ConvertError("'" + std::string(s) + "' is not a valid integer value");
  return static_cast<int32_t>(v);
}

long double StrToFloat(std::string_view s, char decimal_separator) {
  long double v;
  if (!TryStrToFloat(s, &v, decimal_separator))
    throw ConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

int64_t Round(long double v) {
  const long double r = std::nearbyintl(v);
  // Beyond the 64-bit range (or NaN) the runtime fails; saturate instead of
  // converting out of range.
  if (!(r > -9.2233720368547758e18L)) return INT64_MIN;
  if (!(r < 9.2233720368547758e18L)) return INT64_MAX;
  return static_cast<int64_t>(r);
}

long double RoundTo(long double v, int digit) {
  long double factor = 1;
  for (int k = 0; k < (digit < 0 ? -digit : digit); ++k) factor *= 10;
  if (digit < 0) factor = 1 / factor;
  return static_cast<long double>(Round(v / factor)) * factor;
}

}  // namespace core
