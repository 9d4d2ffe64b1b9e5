/*
 * Turns setting text into typed values, and adds path tests and console output helpers. The
 * setting readers all fetch through SettingValue, then compare or parse the text, falling back to
 * a default where one is given.
 */
#include "builder/settings.h"

#include <sys/stat.h>

#include <cstdio>
#include <limits>

#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/string_list.h"

namespace builder {

std::string SettingValue(const core::TStringList& sl, std::string_view key, TTrim trim) {
  std::string v = sl.Values(key);
  return trim == TTrim::kYes ? core::Trim(v) : v;
}

bool SettingOn(const core::TStringList& sl, std::string_view key, TTrim trim) {
  return core::AnsiUpperCaseN(SettingValue(sl, key, trim)) == "TRUE";
}

bool SettingNotOff(const core::TStringList& sl, std::string_view key, TTrim trim) {
  // A missing key gives empty text, which differs from "FALSE", so the switch counts as on.
  return core::AnsiUpperCaseN(SettingValue(sl, key, trim)) != "FALSE";
}

bool ParseInt64(std::string_view s, int64_t* out) { return core::TryStrToInt64(s, out); }

bool ParseInt32(std::string_view s, int32_t* out) {
  int64_t v = 0;
  // Parsing at 64 bits first lets 2147483648 be rejected instead of wrapping negative; *out stays
  // untouched on failure.
  if (!core::TryStrToInt64(s, &v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}

int32_t SettingInt(const core::TStringList& sl, std::string_view key, int32_t def, TTrim trim) {
  int32_t v = 0;
  return ParseInt32(SettingValue(sl, key, trim), &v) ? v : def;
}

int64_t SettingInt64(const core::TStringList& sl, std::string_view key, int64_t def, TTrim trim) {
  int64_t v = 0;
  return ParseInt64(SettingValue(sl, key, trim), &v) ? v : def;
}

double SettingFloat(const core::TStringList& sl, std::string_view key, double def) {
  long double v = 0;
  return core::TryStrToFloat(SettingValue(sl, key), &v) ? static_cast<double>(v) : def;
}

bool IsFile(const std::string& path) {
  struct stat st;
  // A failed stat also gives false, so false does not prove the path is absent.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PrintLine(std::string_view s) {
  // Whole lines: the union's two steps print from two threads.
  flockfile(stdout);
  // Written by length, so s needs no terminating null.
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  funlockfile(stdout);
  std::fflush(stdout);
}

std::string FormatThousands(int64_t v, char sep) {
  const bool neg = v < 0;
  std::string digits = std::to_string(v);
  // Dropping the sign from the text avoids negating v, which would overflow for the smallest
  // int64_t.
  if (neg) digits.erase(0, 1);
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // n - i digits remain: 1234567 gets separators before i = 1 and i = 4, while i > 0 stops
    // 123456 from starting with one.
    if (i > 0 && (n - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return neg ? "-" + out : out;
}

}  // namespace builder
