#include "core/number_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "core/errors.h"

namespace core {

std::string FloatToStr(long double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  // 15 significant digits, correctly rounded from the binary value.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const bool negative = sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  const size_t e_pos = sci.find('e');
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(),
                  exponent);
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent < 15 && exponent > -5) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
      out += digits;
      out.append(static_cast<size_t>(exponent + 1) - digits.size(), '0');
    } else {
      out += digits.substr(0, static_cast<size_t>(exponent) + 1);
      out += '.';
      out += digits.substr(static_cast<size_t>(exponent) + 1);
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

bool TryStrToFloat(std::string_view s, long double* out, char decimal_separator) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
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
