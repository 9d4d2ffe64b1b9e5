/*
 * Reads and rewrites ini settings and turns their text into numbers. A TToolIni loads its file
 * once into lines_, and lookups scan those lines through Find, so later changes on disk are not
 * noticed. The Parse functions return nothing for bad text, while the StrTo functions throw
 * EConvertError; integer and flag reads build on the first kind and fall back to the default,
 * decimal reads on the second. WriteString writes the whole file again from lines_, which keeps
 * comments and unrelated keys.
 */
#include "clustertools/tool_ini.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "clustertools/tool_error.h"
#include "clustertools/tool_units.h"
#include "core/cp1251.h"
#include "core/file_util.h"

namespace clustertools {

namespace {

constexpr size_t kMaxValue = 2047;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return core::AnsiUpperCaseN(a) == core::AnsiUpperCaseN(b);
}

// "[name]" → name, trimmed; nothing for other lines.
std::optional<std::string> SectionOf(const std::string& line) {
  const std::string t = core::Trim(line);
  // The size test comes first because front() and back() need a non-empty text. "[]" passes and
  // gives an empty name.
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  return core::Trim(std::string_view(t).substr(1, t.size() - 2));
}

}  // namespace

// Takes an optional sign, then decimal digits or hex digits after 0x or $, so "-$10" gives -16.
// The prefix is removed by hand because from_chars does not accept one; a bare "0x" leaves nothing
// and is refused.
std::optional<int64_t> ParseToolInteger(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (t.starts_with("0x") || t.starts_with("0X")) {
    base = 16;
    t.remove_prefix(2);
  } else if (t.starts_with("$")) {
    base = 16;
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
  // The whole text must be used up, so "1x" is refused. The bound keeps the cast to int64_t exact;
  // 2^32 itself still passes here and is turned away by ReadInteger.
  if (ec != std::errc() || ptr != t.data() + t.size() || value > (uint64_t{1} << 32))
    return std::nullopt;
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// The form is checked by hand first because from_chars would also take "inf" and "nan", and
// because a comma has to become a point: "2,5e-1" is parsed as "2.5e-1" and gives 0.25. Digits on
// both sides of the point are counted together, so ".5" passes and "." does not.
std::optional<double> ParseToolDecimal(std::string_view text) {
  std::string t = core::Trim(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    t[i] = '.';
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size() || !IsDigit(t[i])) return std::nullopt;
    while (i < t.size() && IsDigit(t[i])) ++i;
  }
  if (i != t.size()) return std::nullopt;
  // from_chars accepts a leading minus but no plus. t[0] exists because at least one digit was
  // counted.
  const size_t from = t[0] == '+' ? 1 : 0;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(t.data() + from, t.data() + t.size(), value);
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

double StrToToolDecimal(std::string_view text) {
  const auto v = ParseToolDecimal(text);
  if (!v) throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return *v;
}

int32_t StrToToolInt(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  int64_t value = 0;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool ok = i < t.size();
  // At most 11 digits are let through, which keeps the sum well inside int64_t, so the range test
  // below sees the true number.
  for (size_t k = i; k < t.size() && ok; ++k) ok = IsDigit(t[k]) && k - i < 11;
  if (ok) {
    for (size_t k = i; k < t.size(); ++k) value = value * 10 + (t[k] - '0');
    if (t[0] == '-') value = -value;
    ok = value >= INT32_MIN && value <= INT32_MAX;
  }
  if (!ok) throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

uint32_t StrToToolUnsigned(std::string_view text) {
  uint64_t value = 0;
  // Ten characters are enough for 4294967295 and cannot overflow the 64-bit sum. Signs and spaces
  // fail the digit test.
  bool ok = !text.empty() && text.size() <= 10;
  for (char c : text) ok = ok && IsDigit(c);
  if (ok) {
    for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
    ok = value <= UINT32_MAX;
  }
  if (!ok) throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
  return static_cast<uint32_t>(value);
}

TToolIni::TToolIni(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path_, ec);
  // A file that exists but cannot be read must not be rewritten from
  // nothing; for reading it counts as missing.
  unreadable_ = exists && !std::filesystem::is_regular_file(path_, ec);
  if (!exists || unreadable_) return;
  std::ifstream in(path_, std::ios::binary);
  std::string bytes;
  try {
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    in.setstate(std::ios::badbit);  // the stream reports read errors by throwing
  }
  // A failed open ends here as well as a read error marked above; WriteString then throws.
  if (!in && !in.eof()) {
    unreadable_ = true;
    return;
  }
  lines_ = TextLines(bytes);
}

std::optional<std::string> TToolIni::Find(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const std::string& line : lines_) {
    if (const auto name = SectionOf(line)) {
      // A section may appear more than once: keys under each of its headers are searched, and the
      // first match wins.
      inSection = EqualNoCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (!EqualNoCase(core::Trim(std::string_view(line).substr(0, eq)), key)) continue;
    std::string value = core::Trim(std::string_view(line).substr(eq + 1));
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    return value;
  }
  return std::nullopt;
}

std::string TToolIni::ReadString(std::string_view section, std::string_view key,
                                 const std::string& def) const {
  return Find(section, key).value_or(def);
}

int32_t TToolIni::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const auto text = Find(section, key);
  if (!text) return def;
  const auto v = ParseToolInteger(*text);
  // Values above INT32_MAX are accepted up to UINT32_MAX and wrap in the cast below, so 4294967295
  // gives -1.
  if (!v || *v < INT32_MIN || *v > UINT32_MAX) return def;
  return static_cast<int32_t>(static_cast<uint32_t>(*v));
}

bool TToolIni::ReadFlag(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TToolIni::ReadDecimal(std::string_view section, std::string_view key, double def) const {
  const auto text = Find(section, key);
  if (!text) return def;
  return StrToToolDecimal(*text);
}

std::string TToolIni::ReadPath(std::string_view section, std::string_view key,
                               const std::string& def) const {
  // A default taken from here has its backslashes changed too.
  std::string path = ReadString(section, key, def);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

void TToolIni::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (unreadable_) throw FileError("Cannot read file \"" + path_ + "\"");
  std::vector<std::string> out;
  bool inSection = false;
  bool done = false;
  size_t sectionEnd = std::string::npos;  // where a missing key goes
  for (const std::string& line : lines_) {
    if (const auto name = SectionOf(line)) {
      // Noted before the next header is copied, so it is the index that header would get. With
      // [a], X=1, [b] it is 2, and a new key goes between X=1 and [b].
      if (inSection && !done) sectionEnd = out.size();
      inSection = EqualNoCase(*name, section);
    } else if (inSection && !done) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos &&
          EqualNoCase(core::Trim(std::string_view(line).substr(0, eq)), key)) {
        out.push_back(std::string(key) + "=" + std::string(value));
        done = true;
        continue;
      }
    }
    out.push_back(line);
  }
  if (!done) {
    const std::string entry = std::string(key) + "=" + std::string(value);
    // Still being inside means the section runs to the end of the file, so the key can simply be
    // appended.
    if (inSection) {
      out.push_back(entry);
    } else if (sectionEnd != std::string::npos) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    } else {
      out.push_back("[" + std::string(section) + "]");
      out.push_back(entry);
    }
  }
  std::string bytes;
  for (const std::string& line : out) bytes += line + "\r\n";
  try {
    core::WriteFileAtomic(path_, bytes);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
  // Updated only after the write succeeded, so a throw leaves lines_ as it was.
  lines_ = std::move(out);
}

}  // namespace clustertools
