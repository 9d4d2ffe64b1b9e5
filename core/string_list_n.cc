#include "core/string_list_n.h"

#include <algorithm>
#include <climits>

#include "core/cp1251.h"

namespace core {

int TStringListN::DoCompareText(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
  }
  // Texts longer than INT_MAX are not a concern, but keep the sign right.
  const long long d = static_cast<long long>(a.size()) - static_cast<long long>(b.size());
  return static_cast<int>(std::clamp<long long>(d, INT_MIN, INT_MAX));
}

int TStringListN::IndexOfNameWOSpace(std::string_view name) const {
  const std::string lower_name = CaseSensitive() ? std::string() : AnsiLowerCaseN(name);
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = items_[i].str;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string part = Trim(std::string_view(line).substr(0, eq));
    if (CaseSensitive() ? part == name : AnsiLowerCaseN(part) == lower_name) return i;
  }
  return -1;
}

std::string TStringListN::GetValueWOSpaceName(std::string_view name) const {
  const int i = IndexOfNameWOSpace(name);
  if (i < 0) return std::string();
  const std::string& line = items_[i].str;
  return Trim(std::string_view(line).substr(line.find('=') + 1));
}

namespace {

int CompareObjAsc(const TStringList& list, int i, int j) {
  const auto a = static_cast<int32_t>(list.Objects(i));
  const auto b = static_cast<int32_t>(list.Objects(j));
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareObjDesc(const TStringList& list, int i, int j) { return CompareObjAsc(list, j, i); }

}  // namespace

int TStringListN::SortByObjInt(bool descending) {
  if (Count() >= 2) QuickSort(0, Count() - 1, descending ? &CompareObjDesc : &CompareObjAsc);
  return 0;
}

}  // namespace core
