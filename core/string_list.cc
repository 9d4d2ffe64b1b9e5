#include "core/string_list.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/quick_sort.h"

namespace core {

int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int TStringList::DoCompareText(std::string_view a, std::string_view b) const {
  if (case_sensitive_) return CompareBytes(a, b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = UpperCp1251(static_cast<unsigned char>(a[i]));
    unsigned char cb = UpperCp1251(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw ListError("List index (" + std::to_string(index) + ") out of bounds");
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[index].str;
}

void TStringList::Put(int index, std::string s) {
  if (sorted_) throw ListError("Operation not allowed on sorted list");
  CheckIndex(index);
  items_[index].str = std::move(s);
}

intptr_t TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[index].obj;
}

void TStringList::PutObject(int index, intptr_t obj) {
  CheckIndex(index);
  items_[index].obj = obj;
}

int TStringList::Add(std::string s) { return AddObject(std::move(s), 0); }

int TStringList::AddObject(std::string s, intptr_t obj) {
  int index = Count();
  // Names often come in order (a prefix list walks its names file): after
  // the last item, the search would end where it starts.
  if (sorted_ && !(index > 0 && DoCompareText(items_.back().str, s) < 0)) {
    if (Find(s, &index)) {
      if (duplicates_ == TDuplicates::dupIgnore) return index;
      if (duplicates_ == TDuplicates::dupError)
        throw ListError("String list does not allow duplicates");
    }
  }
  items_.insert(items_.begin() + index, Item{std::move(s), obj});
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  for (const Item& it : other.items_) AddObject(it.str, it.obj);
}

void TStringList::Insert(int index, std::string s) { InsertObject(index, std::move(s), 0); }

void TStringList::InsertObject(int index, std::string s, intptr_t obj) {
  if (sorted_) throw ListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count())
    throw ListError("List index (" + std::to_string(index) + ") out of bounds");
  items_.insert(items_.begin() + index, Item{std::move(s), obj});
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TStringList::Clear() { items_.clear(); }

void TStringList::Exchange(int i, int j) {
  CheckIndex(i);
  CheckIndex(j);
  std::swap(items_[i], items_[j]);
}

void TStringList::Move(int from, int to) {
  if (from == to) return;
  if (sorted_) throw ListError("Operation not allowed on sorted list");
  CheckIndex(from);
  CheckIndex(to);
  Item it = std::move(items_[from]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(it));
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    return Find(s, &index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (DoCompareText(items_[i].str, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(intptr_t obj) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].obj == obj) return i;
  return -1;
}

bool TStringList::Find(std::string_view s, int* index) const {
  int l = 0, h = Count() - 1;
  bool found = false;
  while (l <= h) {
    int i = l + (h - l) / 2;
    int c = DoCompareText(items_[i].str, s);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != TDuplicates::dupAccept) l = i;
      }
    }
  }
  *index = l;
  return found;
}

int TStringList::CompareItems(const TStringList& list, int i, int j) {
  return list.DoCompareText(list.items_[i].str, list.items_[j].str);
}

// The system's one quick sort (core/quick_sort.h): equal lines end up in
// the order the stored files expect.
void TStringList::QuickSort(int l, int r, CompareFn compare) {
  QuickSortRange(
      l, r, [&](int i, int j) { return compare(*this, i, j); },
      [&](int i, int j) { std::swap(items_[i], items_[j]); });
}

void TStringList::Sort() { CustomSort(&CompareItems); }

void TStringList::CustomSort(CompareFn compare) {
  if (Count() > 1) QuickSort(0, Count() - 1, compare);
}

void TStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool on) {
  if (on == case_sensitive_) return;
  case_sensitive_ = on;
  if (sorted_) Sort();
}

std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  size_t p = s.find(name_value_separator_);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Strings(index);
  size_t p = s.find(name_value_separator_);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[i].str;
    size_t p = s.find(name_value_separator_);
    if (p != std::string::npos && DoCompareText(std::string_view(s).substr(0, p), name) == 0)
      return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  std::string line = std::string(name) + name_value_separator_ + std::string(value);
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(std::move(line));
  } else {
    items_[i].str = std::move(line);
  }
}

std::string TStringList::Text() const {
  std::string out;
  size_t total = 0;
  for (const Item& it : items_) total += it.str.size() + line_break_.size();
  out.reserve(total);
  for (const Item& it : items_) {
    out += it.str;
    out += line_break_;
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    Add(std::string(text.substr(i, j - i)));
    if (j < text.size() && text[j] == '\r') ++j;
    if (j < text.size() && text[j] == '\n') ++j;
    i = j;
  }
}

std::string TStringList::GetDelimited(char delimiter, char quote, bool strict) const {
  auto needs_quote = [&](const std::string& s) {
    for (char ch : s) {
      if (ch == '\0' || ch == quote || ch == delimiter) return true;
      if (!strict && static_cast<unsigned char>(ch) <= ' ') return true;
    }
    return false;
  };
  auto quoted = [&](const std::string& s) {
    std::string r(1, quote);
    for (char ch : s) {
      r += ch;
      if (ch == quote) r += ch;
    }
    r += quote;
    return r;
  };
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[i].str;
    out += (!strict && needs_quote(s)) ? quoted(s) : s;
    if (i < Count() - 1) out += delimiter;
  }
  if (out.empty() && Count() == 1) out = std::string(2, quote);
  return out;
}

void TStringList::SetDelimited(std::string_view v, char delimiter, char quote, bool strict) {
  Clear();
  const size_t n = v.size();
  auto read_quoted = [&](size_t i, size_t* next) {
    size_t j = i + 1;
    std::string s;
    while (j < n) {
      if (v[j] == quote) {
        if (j + 1 < n && v[j + 1] == quote) {
          s += quote;
          j += 2;
          continue;
        }
        break;
      }
      s += v[j++];
    }
    *next = j < n ? j + 1 : j;
    return s;
  };
  if (strict) {
    if (n == 0) return;
    size_t i = 0;
    while (i <= n) {
      if (i < n && v[i] == quote) {
        size_t next;
        std::string s = read_quoted(i, &next);
        while (next < n && v[next] != delimiter) s += v[next++];
        Add(std::move(s));
        i = next + 1;
      } else {
        size_t j = i;
        while (j < n && v[j] != delimiter) ++j;
        Add(std::string(v.substr(i, j - i)));
        i = j + 1;
      }
      if (i > n) break;
    }
    return;
  }
  size_t i = 0;
  bool not_first = false;
  while (i < n) {
    if (not_first && i < n && v[i] == delimiter) ++i;
    while (i < n && static_cast<unsigned char>(v[i]) <= ' ') ++i;
    if (i < n) {
      if (v[i] == quote) {
        size_t next;
        Add(read_quoted(i, &next));
        i = next;
      } else {
        size_t j = i;
        while (j<n&& static_cast<unsigned char>(v[j])> ' ' && v[j] != delimiter) ++j;
        Add(std::string(v.substr(i, j - i)));
        i = j;
      }
    } else if (not_first) {
      Add(std::string());
    }
    while (i < n && static_cast<unsigned char>(v[i]) <= ' ') ++i;
    not_first = true;
  }
}

std::string TStringList::DelimitedText() const {
  return GetDelimited(delimiter_, quote_char_, strict_delimiter_);
}
void TStringList::SetDelimitedText(std::string_view text) {
  SetDelimited(text, delimiter_, quote_char_, strict_delimiter_);
}
std::string TStringList::CommaText() const { return GetDelimited(',', '"', false); }
void TStringList::SetCommaText(std::string_view text) { SetDelimited(text, ',', '"', false); }

void TStringList::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("Unable to open file \"" + path + "\"");
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw FileError("Read error on file \"" + path + "\"");
  SetText(data);
}

void TStringList::SaveToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw FileError("Unable to create file \"" + path + "\"");
  const std::string text = Text();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) throw FileError("Write error on file \"" + path + "\"");
}

}  // namespace core
