/*
 * Lookups over a list of name=value lines. The typed readers fetch their text through KeyValue and
 * turn missing or unreadable text into a default, while SetKey finds its line by the same name
 * lookup, so a later read sees what it wrote.
 */
#include "collection/settings_keys.h"

#include "core/cp1251.h"
#include "core/number_text.h"
#include "index/text/web_text.h"

namespace collection {

std::string KeyValue(const core::TStringList& sl, std::string_view key) {
  const int i = sl.IndexOfName(key);
  return i < 0 ? std::string() : sl.ValueFromIndex(i);
}

bool BoolKey(const core::TStringList& sl, std::string_view key, bool def) {
  const std::string v = core::AnsiUpperCaseN(KeyValue(sl, key));
  // With def true "no" still counts as on, and with def false "yes" still counts as off.
  return def ? v != "FALSE" : v == "TRUE";
}

int32_t IntKey(const core::TStringList& sl, std::string_view key, int32_t def, bool trim) {
  std::string v = KeyValue(sl, key);
  if (trim) v = core::Trim(v);
  int64_t n = 0;
  // Parsing in 64 bits first lets 3000000000 be refused by the range check and give def.
  if (v.empty() || !core::TryStrToInt64(v, &n) || n < INT32_MIN || n > INT32_MAX) return def;
  return static_cast<int32_t>(n);
}

double FloatKey(const core::TStringList& sl, std::string_view key, double def, bool trim) {
  std::string v = KeyValue(sl, key);
  if (trim) v = core::Trim(v);
  return idx::StrToFloatDef2(v, def);
}

void SetKey(core::TStringList& sl, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  const int i = sl.IndexOfName(key);
  if (i >= 0)
    sl.Put(i, std::move(line));
  else
    sl.Add(std::move(line));
}

void SplitAt(std::string_view s, char delimiter, core::TStringList& out) {
  out.Clear();
  if (s.empty()) return;
  size_t from = 0;
  for (;;) {
    const size_t comma = s.find(delimiter, from);
    // from may equal the length here, which substr allows: "a," ends with an empty piece.
    if (comma == std::string_view::npos) {
      out.Add(std::string(s.substr(from)));
      return;
    }
    out.Add(std::string(s.substr(from, comma - from)));
    from = comma + 1;
  }
}

}  // namespace collection
